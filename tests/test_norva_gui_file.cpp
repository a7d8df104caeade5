// NorvaGui's registration list: the pairs built so far, in the order the file runs its
// registration functions, aliases answering with the same kind of part, colour tables
// built once.
#include <gtest/gtest.h>

#include "gmpi/mp_gui_api.h"
#include "harness.h"

TEST(NorvaGui, RegistersItsModulesInRunOrder)
{
    constexpr int dsp = gmpi::MP_SUB_TYPE_AUDIO, gui = gmpi::MP_SUB_TYPE_GUI2;
    std::vector<std::pair<std::string, int>> expected = {{"QX_StringSaver", gui}, {"QX_StringLoader", gui},
                                                         {"QX_SplitFName", gui}, {"QX_ScrollBar", gui},
                                                         {"QX_Int2TxtC", gui}, {"QX_Image", gui},
                                                         {"QX_Float2TxtC", gui}, {"QX_FileReq", gui},
                                                         {"QX_FileBrowser", gui}};
    for (const char* suffix : {"", "2"})
        for (const char* type : {"Int", "Float", "Bool", "Text", "Blob"}) {
            const std::string id = std::string("QX_") + type + "DspGuiBridge" + suffix;
            expected.push_back({id, dsp});
            expected.push_back({id, gui});
        }
    expected.push_back({"QX_ARGB2Str", gui});
    expected.push_back({"QX_AppendFName", gui});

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
