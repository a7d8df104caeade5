// NorvaGui's registration list: the pairs built so far, in the order the file runs its
// registration functions, aliases answering with the same kind of part, colour tables
// built once.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "gmpi/mp_gui_api.h"
#include "harness.h"

TEST(NorvaGui, RegistersItsModulesInRunOrder)
{
    constexpr int dsp = gmpi::MP_SUB_TYPE_AUDIO, gui = gmpi::MP_SUB_TYPE_GUI2;
    // (run, identifier, subtype): the file runs its registration functions by run.
    std::vector<std::tuple<int, std::string, int>> rows = {
        {11, "QX_ScrollBar", gui}, {27, "QX_Int2TxtC", gui}, {30, "QX_Image", gui}, {33, "QX_Float2TxtC", gui}};
    for (const char* suffix : {"", "2"})
        for (const char* type : {"Int", "Float", "Bool", "Text", "Blob"}) {
            const std::string id = std::string("QX_") + type + "DspGuiBridge" + suffix;
            rows.push_back({40, id, dsp});
            rows.push_back({40, id, gui});
        }
    rows.push_back({44, "QX_ARGB2Str", gui});

    // Value routing and small logic.
    for (const char* type : {"Int", "Float", "String", "Bool", "Blob"})
        rows.push_back({3, std::string("QX_Trigger") + type + "2", gui});
    for (const char* type : {"Int", "Float", "String", "Bool", "Blob"})
        rows.push_back({4, std::string("QX_Trigger") + type, gui});
    rows.push_back({5, "QX_ToggleSwitch", gui});
    for (const char* type : {"Int", "Float", "Text", "Bool", "Blob"})
        rows.push_back({9, std::string("QX_Splitter") + type, gui});
    rows.push_back({17, "QX_PMInc", gui});
    for (const char* way : {"LR", "RL"})
        for (const char* type : {"Bool", "Float", "Int"})
            rows.push_back({21, std::string("QX_CheckValve") + way + "_" + type, gui});
    rows.push_back({28, "QX_FloatInc", gui});
    rows.push_back({28, "QX_IntInc", gui});
    rows.push_back({29, "QX_ImgM2C", gui});
    for (const char* type : {"Int", "Float", "String", "Bool"})
        rows.push_back({34, std::string("QX_Fixed_") + type, gui});
    rows.push_back({37, "QX_DblClckRes", gui});
    for (const char* type : {"Int", "Float", "String"})
        rows.push_back({38, std::string("QX_Cmp") + type, gui});
    for (const char* type : {"Int", "Float", "Text", "Bool", "Blob"})
        rows.push_back({39, std::string("QX_CheckValve") + type, gui});

    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
    std::vector<std::pair<std::string, int>> expected;
    for (const auto& [run, id, subtype] : rows)
        expected.push_back({id, subtype});

    const auto& file = norva::test::plugin("NorvaGui");
    std::vector<std::pair<std::string, int>> registered;
    for (const auto& r : file.registrations())
        registered.push_back({r.id, r.subtype});
    EXPECT_EQ(registered, expected);
    EXPECT_EQ(file.gammaTableBuildCount(), 1);
}

TEST(NorvaGui, AliasIdentifiersCreateTheSameKindOfParts)
{
    const auto& file = norva::test::plugin("NorvaGui");
    for (const char* type : {"Int", "Float", "Bool", "Text", "Blob"}) {
        const std::string id = std::string("QX_") + type + "DspGuiBridge";
        for (const std::string& name : {id, id + "2"}) {
            SCOPED_TRACE(name);
            gmpi::IMpUnknown* dsp = file.create(name, gmpi::MP_SUB_TYPE_AUDIO);
            gmpi::IMpUnknown* gui = file.create(name, gmpi::MP_SUB_TYPE_GUI2);
            ASSERT_NE(dsp, nullptr);
            ASSERT_NE(gui, nullptr);
            void* p = nullptr;
            EXPECT_EQ(dsp->queryInterface(gmpi::MP_IID_PLUGIN2, &p), gmpi::MP_OK);
            static_cast<gmpi::IMpUnknown*>(p)->release();
            EXPECT_EQ(gui->queryInterface(gmpi::MP_IID_GUI_PLUGIN2, &p), gmpi::MP_OK);
            static_cast<gmpi::IMpUnknown*>(p)->release();
            // Same pins under both names.
            gmpi::IMpPinIntrospection* pins = nullptr;
            gui->queryInterface(gmpi::MP_IID_PIN_INTROSPECTION, reinterpret_cast<void**>(&pins));
            EXPECT_EQ(pins->getPinSlotCount(), 1);
            pins->release();
            dsp->release();
            gui->release();
        }
    }
}
