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
    std::vector<std::pair<std::string, int>> expected = {
        {"QX_V2dB", gui}, {"QX_dB2V", gui},
        {"QX_GUITimer", gui},
        {"QX_ScrollBar", gui},
        {"QX_RndInt", gui}, {"QX_RndFloat", gui},
        {"QX_RadioButtons", gui},
        {"QX_Pitch2Note", gui},
        {"QX_Oct2Hz", gui}, {"QX_Hz2Oct", gui},
        {"QX_GUI_MIDI2Pitch", gui}, {"QX_GUI_Pitch2MIDI", gui},
        {"QX_MIDI2Note", gui},
        {"QX_Int2TxtC", gui}, {"QX_Image", gui}, {"QX_Float2TxtC", gui}};
    for (const char* suffix : {"", "2"})
        for (const char* type : {"Int", "Float", "Bool", "Text", "Blob"}) {
            const std::string id = std::string("QX_") + type + "DspGuiBridge" + suffix;
            expected.push_back({id, dsp});
            expected.push_back({id, gui});
        }
    expected.push_back({"QX_ARGB2Str", gui});
    {
        // Vector knob, mouse box, line and hover box, each before the row that follows it.
        const auto before = [&](const char* next) {
            return std::find(expected.begin(), expected.end(), std::pair<std::string, int>{next, gui});
        };
        expected.insert(before("QX_ScrollBar"), {"QX_VecJS", gui});
        expected.insert(before("QX_Int2TxtC"), {{"QX_MouseBox", gui}, {"QX_Line", gui}});
        expected.insert(before("QX_Float2TxtC"), {"QX_HoverBox", gui});
    }

    // The skinned handle controls, each in its place of the run.
    auto insertBefore = [&expected](const std::string& next, std::pair<std::string, int> row) {
        auto at = std::find_if(expected.begin(), expected.end(), [&next](const auto& r) { return r.first == next; });
        expected.insert(at, std::move(row));
    };
    insertBefore("QX_Int2TxtC", {"QX_PolarPickerImg", gui});
    insertBefore("QX_Int2TxtC", {"QX_JogShuttleImg", gui});
    insertBefore("QX_ARGB2Str", {"QX_BetterJoystickImg", gui});
    insertBefore("QX_ARGB2Str", {"QX_BetterJoystickImgC", gui});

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

TEST(NorvaGui, BothJoystickIdentifiersCreateTheSameControl)
{
    const auto& file = norva::test::plugin("NorvaGui");
    for (const char* id : {"QX_BetterJoystickImg", "QX_BetterJoystickImgC"}) {
        SCOPED_TRACE(id);
        gmpi::IMpUnknown* gui = file.create(id, gmpi::MP_SUB_TYPE_GUI2);
        ASSERT_NE(gui, nullptr);
        EXPECT_EQ(file.create(id, gmpi::MP_SUB_TYPE_AUDIO), nullptr);
        gmpi::IMpPinIntrospection* pins = nullptr;
        ASSERT_EQ(gui->queryInterface(gmpi::MP_IID_PIN_INTROSPECTION, reinterpret_cast<void**>(&pins)), gmpi::MP_OK);
        EXPECT_EQ(pins->getPinSlotCount(), 23);
        int32_t direction = -1, type = -1;
        pins->getPinInfo(7, direction, type);
        EXPECT_EQ(type, gmpi::MP_FLOAT32);
        pins->release();
        gui->release();
        // The description gives the alias the same pins.
        const auto* d = file.descriptions().find(id);
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->gui.pins.size(), 23u);
        EXPECT_EQ(d->gui.pins[7].name, "X");
    }
}
