// Triggered copies, held triggered copies and the toggle switch in the host's GUI
// runtime, with its echo.
#include <gtest/gtest.h>

#include <cmath>

#include "gui_rig.h"

using namespace norva;
using norva::test::bytesOf;
using norva::test::GuiRig;
using Bytes = std::vector<char>;

namespace {

// Two distinct values of each type, as the host sends them.
struct TypedValues {
    // Appended to "QX_Trigger" to name the part type under test; the held variant adds "2" after
    // it.
    const char* suffix;
    // Each pair differs only slightly (a letter's case, a trailing zero byte, a sign), so sending
    // b after a shows that the part compares every byte of the value.
    Bytes a, b;
};
const std::vector<TypedValues>& typedValues()
{
    // Built once on the first call and shared by every test that loops over it.
    static const std::vector<TypedValues> v = {
        {"Int", bytesOf(int32_t{5}), bytesOf(int32_t{-9})},
        {"Float", bytesOf(2.5f), bytesOf(-0.125f)},
        {"String", bytesOf(L"left"), bytesOf(L"lefT")},
        {"Bool", bytesOf(true), bytesOf(false)},
        {"Blob", Bytes{1, 2, 3}, Bytes{1, 2, 3, 0}},
    };
    return v;
}

}  // namespace

TEST(TriggeredCopy, EachTrueTriggerCopiesTheInputWhenItDiffers)
{
    // Five types times two triggers gives ten separate rigs, each starting with an empty log.
    for (const auto& t : typedValues())
        for (const char* trigger : {"Trigger 1", "Trigger 2"}) {
            SCOPED_TRACE(std::string("QX_Trigger") + t.suffix + " " + trigger);
            GuiRig rig(std::string("QX_Trigger") + t.suffix);
            rig.start();
            rig.setBytes("Input", t.a);
            // A false trigger sends nothing, even though the output has never been written.
            rig.set(trigger, false);
            EXPECT_TRUE(rig.sent.empty());
            rig.set(trigger, true);
            EXPECT_EQ(rig.sentBytes("Output"), std::vector<Bytes>{t.a});
            // Clears the log of sent values, so the checks below see only what the following calls
            // send.
            rig.forget();
            rig.set(trigger, true);  // equal: nothing
            rig.setBytes("Input", t.b);  // the input alone is not passed on
            EXPECT_TRUE(rig.sent.empty());
            rig.set(trigger, true);  // no edge needed: the trigger was true already
            EXPECT_EQ(rig.sentBytes("Output"), std::vector<Bytes>{t.b});
            EXPECT_EQ(rig.sentPinNames(), std::vector<std::string>{"Output"});
        }
}

TEST(TriggeredCopy, NaNIsCopiedOnEveryTrueTrigger)
{
    GuiRig rig("QX_TriggerFloat");
    rig.start();
    rig.set("Input", NAN);
    // i % 2 alternates Trigger 1, Trigger 2, Trigger 1: three true triggers and, because NaN never
    // compares equal to itself, three sends.
    for (int i = 0; i < 3; ++i)
        rig.set(i % 2 ? "Trigger 2" : "Trigger 1", true);
    auto sent = rig.sentOn<float>("Output");
    ASSERT_EQ(sent.size(), 3u);
    for (float v : sent)
        EXPECT_TRUE(std::isnan(v));
}

TEST(HeldTriggeredCopy, SendsTheHeldValueBeforeTheOutput)
{
    for (const auto& t : typedValues()) {
        SCOPED_TRACE(t.suffix);
        GuiRig rig(std::string("QX_Trigger") + t.suffix + "2");
        rig.start();
        rig.setBytes("Input", t.a);
        rig.set("Trigger 2", false);
        EXPECT_TRUE(rig.sent.empty());
        rig.set("Trigger 2", true);
        // The held value goes out first, so a module on the held net can act before the output
        // changes.
        EXPECT_EQ(rig.sentPinNames(), (std::vector<std::string>{"Held Value", "Output"}));
        EXPECT_EQ(rig.sentBytes("Held Value"), std::vector<Bytes>{t.a});
        EXPECT_EQ(rig.sentBytes("Output"), std::vector<Bytes>{t.a});
    }
}

TEST(HeldTriggeredCopy, AForeignHeldValueIsReplacedButAnEqualOutputIsNotSent)
{
    GuiRig rig("QX_TriggerInt2");
    // Input and Output both start at 5, so the trigger finds the output already equal and sends
    // nothing on it.
    rig.init("Input", int32_t{5});
    rig.init("Output", int32_t{5});
    rig.start();
    // A value of 9 arriving on the held pin from outside; the trigger overwrites it with the
    // input's 5.
    rig.set("Held Value", int32_t{9});
    rig.set("Trigger 1", true);
    EXPECT_EQ(rig.sentOn<int32_t>("Held Value"), std::vector<int32_t>{5});
    EXPECT_TRUE(rig.sentOn<int32_t>("Output").empty());
}

// A module wired to the held value answers 7 while it receives 5: the held value is read
// again after its send, so the output takes 7.
TEST(HeldTriggeredCopy, AValueWrittenIntoTheHeldNetDuringTheSendReachesTheOutput)
{
    GuiRig rig("QX_TriggerInt2");
    auto* held = rig.wire<int32_t>("Held Value");
    // Runs when the wired pin receives a send and may change the value it carries.
    held->reply = [](test::PanelPin<int32_t>& p) {
        if (p.value == 5)
            p.value = 7;
    };
    rig.start();
    rig.set("Input", int32_t{5});
    rig.set("Trigger 1", true);
    EXPECT_EQ(rig.sentOn<int32_t>("Held Value"), std::vector<int32_t>{5});
    EXPECT_EQ(rig.sentOn<int32_t>("Output"), std::vector<int32_t>{7});
}

TEST(ToggleSwitch, ATrueTriggerInvertsEachPinFromItsOwnValue)
{
    struct Case {
        bool first, second;
    };
    // Covers mixed, both-true and both-false starting states, so each pin is shown to invert from
    // its own value and not from the other's.
    for (Case c : {Case{false, true}, Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(testing::Message() << c.first << c.second);
        GuiRig rig("QX_ToggleSwitch");
        rig.init("Switch 1", c.first);
        rig.init("Switch 2", c.second);
        rig.start();
        rig.set("Trigger", false);
        EXPECT_TRUE(rig.sent.empty());
        rig.set("Trigger", true);
        EXPECT_EQ(rig.sentPinNames(), (std::vector<std::string>{"Switch 1", "Switch 2"}));
        EXPECT_EQ(rig.sentOn<bool>("Switch 1"), std::vector<bool>{!c.first});
        EXPECT_EQ(rig.sentOn<bool>("Switch 2"), std::vector<bool>{!c.second});
        // Each bool is sent as a single byte.
        for (const auto& [pin, bytes] : rig.transmits())
            EXPECT_EQ(bytes.size(), 1u);
        rig.forget();
        // A second true trigger inverts both pins again, back to the values they started with.
        rig.set("Trigger", true);
        EXPECT_EQ(rig.sentOn<bool>("Switch 1"), std::vector<bool>{c.first});
        EXPECT_EQ(rig.sentOn<bool>("Switch 2"), std::vector<bool>{c.second});
    }
}
