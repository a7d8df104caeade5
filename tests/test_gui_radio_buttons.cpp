// Radio buttons in the host's GUI runtime: presses of every size in both modes, the
// buttons rewritten one timer period later, the selection from the patch at start.
#include <gtest/gtest.h>

#include <cstring>

#include "gui_rig.h"

using norva::test::GuiRig;

namespace {

std::vector<char> floatBytes(float v, size_t size)
{
    std::vector<char> bytes(size, '\x55');  // bytes past the float are junk
    std::memcpy(bytes.data(), &v, std::min(size, sizeof v));
    return bytes;
}

struct Radio : GuiRig {
    explicit Radio(bool mode, int32_t selection, int buttons = 3) : GuiRig("QX_RadioButtons", buttons)
    {
        useTimerClock();
        init("Selection", selection);
        init("Mode", mode);
        startKeepingLog();
    }
    // The values last written to each button, or -1 for a button not written since `from`.
    std::vector<float> buttons(size_t from = 0) const
    {
        const int first = pin("Button");  // the buttons are the copies of this pin, in order
        std::vector<float> out(graph.partPins(module).size() - first, -1.0f);
        for (size_t i = from; i < sent.size(); ++i)
            if (sent[i].pin >= first)
                out[static_cast<size_t>(sent[i].pin - first)] = norva::test::valueOf<float>(sent[i].bytes);
        return out;
    }
};

}  // namespace

TEST(QX_RadioButtons, PressesInBothModes)
{
    struct Case {
        bool mode;
        int32_t selection;
        int button;
        std::vector<char> value;
        std::vector<int32_t> sent;  // on the selection pin
        std::vector<float> after;   // the buttons after the tick
    };
    const Case cases[] = {
        // Mode 0: any value written to a button selects it.
        {false, 0, 1, floatBytes(0.0f, 4), {1}, {0, 1, 0}},
        {false, 0, 1, floatBytes(0.5f, 4), {1}, {0, 1, 0}},
        {false, 0, 2, floatBytes(1.0f, 8), {2}, {0, 0, 1}},
        {false, 2, 0, {'\x01'}, {0}, {1, 0, 0}},
        {false, 1, 1, floatBytes(1.0f, 4), {}, {0, 1, 0}},
        // Mode 1: 1.0 selects, anything else on the selected button clears the selection.
        {true, 2, 1, floatBytes(0.0f, 4), {0}, {0, 0, 0}},
        {true, 2, 2, floatBytes(1.0f, 4), {3}, {0, 0, 1}},
        {true, 2, 0, floatBytes(0.5f, 4), {}, {0, 1, 0}},  // not selected: only rewritten
        {true, 0, 0, floatBytes(1.0f, 8), {1}, {1, 0, 0}},
        {true, 1, 0, {'\x01'}, {0}, {0, 0, 0}},            // a bool's true is no 1.0
        {true, 1, 0, floatBytes(1.0f, 2), {0}, {0, 0, 0}},  // half a float neither
        {true, 3, 2, floatBytes(1.0f, 4), {}, {0, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " selection " << c.selection << " button " << c.button
                                        << " size " << c.value.size());
        Radio rig(c.mode, c.selection);
        rig.sent.clear();
        rig.graph.setPinFromOutside({rig.module, rig.pin("Button") + c.button}, c.value);
        EXPECT_EQ(rig.sentOn<int32_t>("Selection"), c.sent);
        // The buttons wait for the tick, one default period (10 ms) later.
        rig.advanceTo(9);
        EXPECT_EQ(rig.buttons(), std::vector<float>(3, -1.0f));
        rig.advanceTo(10);
        EXPECT_EQ(rig.buttons(), c.after);
        // The timer ticks once.
        const size_t written = rig.sent.size();
        rig.advanceTo(100);
        EXPECT_EQ(rig.sent.size(), written);
    }
}

TEST(QX_RadioButtons, SelectionAndModeRewriteTheButtonsAtOnce)
{
    struct Case {
        bool mode;
        int32_t selection;
        std::vector<float> buttons;
    };
    // Out of range, the buttons clamp the selection; the selection pin keeps its number.
    const Case cases[] = {
        {false, 1, {0, 1, 0}}, {true, 1, {1, 0, 0}}, {false, 7, {0, 0, 1}},
        {true, 7, {0, 0, 1}},  {false, -4, {1, 0, 0}}, {true, -4, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " selection " << c.selection);
        Radio rig(c.mode, 0);
        rig.sent.clear();
        rig.set("Selection", c.selection);
        EXPECT_EQ(rig.buttons(), c.buttons);
        EXPECT_TRUE(rig.sentOn<int32_t>("Selection").empty());
    }
    // Switching the mode rewrites the buttons with the other numbering.
    Radio rig(false, 1);
    rig.sent.clear();
    rig.set("Mode", true);
    EXPECT_EQ(rig.buttons(), (std::vector<float>{1, 0, 0}));
    rig.set("Mode", false);
    EXPECT_EQ(rig.buttons(), (std::vector<float>{0, 1, 0}));
}

TEST(QX_RadioButtons, TheSelectionFromThePatchStandsAtStart)
{
    // The host sets every pin, the buttons' 0.0 among them, before initialize: those are
    // start values, not presses.
    for (bool mode : {false, true}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        Radio rig(mode, 1);
        EXPECT_TRUE(rig.sentOn<int32_t>("Selection").empty());
        EXPECT_EQ(rig.buttons(), (mode ? std::vector<float>{1, 0, 0} : std::vector<float>{0, 1, 0}));
        const size_t written = rig.sent.size();
        rig.advanceTo(100);  // no timer was started
        EXPECT_EQ(rig.sent.size(), written);
    }
}

TEST(QX_RadioButtons, WithoutButtonsNothingIsWritten)
{
    Radio rig(false, 0, 0);
    rig.set("Selection", 2);
    rig.set("Mode", true);
    rig.advanceTo(100);
    EXPECT_TRUE(rig.sent.empty());
    EXPECT_EQ(rig.timer().file.defaultTimerPeriod(), 10);  // the constructor set it for the file
}
