// NorvaGui's registration list: the pairs built so far, in the order the file runs its
// registration functions, aliases answering with the same kind of part, colour tables
// built once.
#include <gtest/gtest.h>

#include <algorithm>

#include "gmpi/mp_gui_api.h"
#include "harness.h"

TEST(NorvaGui, RegistersItsModulesInRunOrder)
{
    constexpr int dsp = gmpi::MP_SUB_TYPE_AUDIO, gui = gmpi::MP_SUB_TYPE_GUI2;
    std::vector<std::pair<std::string, int>> expected = {{"QX_ScrollBar", gui}, {"QX_Int2TxtC", gui}, {"QX_Image", gui},
                                                         {"QX_Float2TxtC", gui}};
    for (const char* suffix : {"", "2"})
        for (const char* type : {"Int", "Float", "Bool", "Text", "Blob"}) {
            const std::string id = std::string("QX_") + type + "DspGuiBridge" + suffix;
            expected.push_back({id, dsp});
            expected.push_back({id, gui});
        }
    expected.push_back({"QX_ARGB2Str", gui});

    // Sample rate (run 12) and patch memory (run 19) after the scroll bar (run 11), set to
    // trigger (run 32) before the float text converter (run 33).
    {
        auto at = [&](const char* id) { return std::find(expected.begin(), expected.end(), std::make_pair(std::string(id), gui)); };
        std::vector<std::pair<std::string, int>> rows;
        rows.push_back({"QX_GUISampleRate", dsp});
        rows.push_back({"QX_GUISampleRate", gui});
        for (const char* type : {"INT", "FLOAT", "BOOL", "TEXT", "BLOB", "LIST"})
            for (const char* suffix : {"_NAC", "_NAC_VOL"}) {
                rows.push_back({std::string("QX_PM_") + type + suffix, dsp});
                rows.push_back({std::string("QX_PM_") + type + suffix, gui});
            }
        expected.insert(at("QX_ScrollBar") + 1, rows.begin(), rows.end());
        expected.insert(at("QX_Float2TxtC"), {{"QX_GUISet2Trig", dsp}, {"QX_GUISet2Trig", gui}});
    }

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

TEST(NorvaGui, PatchMemoryVolatileIdentifiersCreateTheSameClasses)
{
    const auto& file = norva::test::plugin("NorvaGui");
    // Objects of one class share their virtual table.
    auto classOf = [&](const std::string& id, int subtype) {
        gmpi::IMpUnknown* object = file.create(id, subtype);
        EXPECT_NE(object, nullptr) << id;
        const void* table = object ? *reinterpret_cast<void* const*>(object) : nullptr;
        if (object)
            object->release();
        return table;
    };
    for (const char* type : {"INT", "FLOAT", "BOOL", "TEXT", "BLOB", "LIST"}) {
        const std::string id = std::string("QX_PM_") + type + "_NAC";
        SCOPED_TRACE(id);
        for (int subtype : {gmpi::MP_SUB_TYPE_AUDIO, gmpi::MP_SUB_TYPE_GUI2})
            EXPECT_EQ(classOf(id, subtype), classOf(id + "_VOL", subtype));
    }
    EXPECT_NE(classOf("QX_PM_INT_NAC", gmpi::MP_SUB_TYPE_GUI2), classOf("QX_PM_FLOAT_NAC", gmpi::MP_SUB_TYPE_GUI2));
}
