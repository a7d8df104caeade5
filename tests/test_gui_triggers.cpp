// Triggered copies, held triggered copies and the toggle switch in the host's GUI
// runtime, with its echo.
#include <gtest/gtest.h>

#include <cmath>

#include "logic_rig.h"

using namespace norva;
using norva::test::bytesOf;
using norva::test::LogicRig;
using Bytes = std::vector<char>;

namespace {

// Two distinct values of each type, as the host sends them.
struct TypedValues {
    const char* suffix;
    Bytes a, b;
};
const std::vector<TypedValues>& typedValues()
{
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
    for (const auto& t : typedValues())
        for (int trigger : {2, 3}) {
            SCOPED_TRACE(std::string("QX_Trigger") + t.suffix + " trigger pin " + std::to_string(trigger));
            LogicRig rig(std::string("QX_Trigger") + t.suffix);
            rig.start();
            rig.setBytes(1, t.a);
            rig.set(trigger, false);
            EXPECT_TRUE(rig.sent.empty());
            rig.set(trigger, true);
            EXPECT_EQ(rig.sentBytes(0), std::vector<Bytes>{t.a});
            rig.forget();
            rig.set(trigger, true);  // equal: nothing
            rig.setBytes(1, t.b);    // the input alone is not passed on
            EXPECT_TRUE(rig.sent.empty());
            rig.set(trigger, true);  // no edge needed: the trigger was true already
            EXPECT_EQ(rig.sentBytes(0), std::vector<Bytes>{t.b});
            EXPECT_EQ(rig.sentPins(), std::vector<int>{0});
        }
}

TEST(TriggeredCopy, NaNIsCopiedOnEveryTrueTrigger)
{
    LogicRig rig("QX_TriggerFloat");
    rig.start();
    rig.set(1, NAN);
    for (int i = 0; i < 3; ++i)
        rig.set(2 + i % 2, true);
    auto sent = rig.sentOn<float>(0);
    ASSERT_EQ(sent.size(), 3u);
    for (float v : sent)
        EXPECT_TRUE(std::isnan(v));
}

TEST(HeldTriggeredCopy, SendsTheHeldValueBeforeTheOutput)
{
    for (const auto& t : typedValues()) {
        SCOPED_TRACE(t.suffix);
        LogicRig rig(std::string("QX_Trigger") + t.suffix + "2");
        rig.start();
        rig.setBytes(0, t.a);
        rig.set(3, false);
        EXPECT_TRUE(rig.sent.empty());
        rig.set(3, true);
        EXPECT_EQ(rig.sentPins(), (std::vector<int>{4, 1}));
        EXPECT_EQ(rig.sentBytes(4), std::vector<Bytes>{t.a});
        EXPECT_EQ(rig.sentBytes(1), std::vector<Bytes>{t.a});
    }
}

TEST(HeldTriggeredCopy, AForeignHeldValueIsReplacedButAnEqualOutputIsNotSent)
{
    LogicRig rig("QX_TriggerInt2");
    rig.init(0, int32_t{5});
    rig.init(1, int32_t{5});
    rig.start();
    rig.set(4, int32_t{9});
    rig.set(2, true);
    EXPECT_EQ(rig.sentOn<int32_t>(4), std::vector<int32_t>{5});
    EXPECT_TRUE(rig.sentOn<int32_t>(1).empty());
}

// A module wired to the held value answers 7 while it receives 5: the held value is read
// again after its send, so the output takes 7.
TEST(HeldTriggeredCopy, AValueWrittenIntoTheHeldNetDuringTheSendReachesTheOutput)
{
    LogicRig rig("QX_TriggerInt2");
    auto* held = rig.wire<int32_t>(4);
    held->reply = [](test::PanelPin<int32_t>& p) {
        if (p.value == 5)
            p.value = 7;
    };
    rig.start();
    rig.set(0, int32_t{5});
    rig.set(2, true);
    EXPECT_EQ(rig.sentOn<int32_t>(4), std::vector<int32_t>{5});
    EXPECT_EQ(rig.sentOn<int32_t>(1), std::vector<int32_t>{7});
}

TEST(ToggleSwitch, ATrueTriggerInvertsEachPinFromItsOwnValue)
{
    struct Case {
        bool first, second;
    };
    for (Case c : {Case{false, true}, Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(testing::Message() << c.first << c.second);
        LogicRig rig("QX_ToggleSwitch");
        rig.init(0, c.first);
        rig.init(1, c.second);
        rig.start();
        rig.set(2, false);
        EXPECT_TRUE(rig.sent.empty());
        rig.set(2, true);
        EXPECT_EQ(rig.sentPins(), (std::vector<int>{0, 1}));
        EXPECT_EQ(rig.sentOn<bool>(0), std::vector<bool>{!c.first});
        EXPECT_EQ(rig.sentOn<bool>(1), std::vector<bool>{!c.second});
        for (const auto& [pin, bytes] : rig.sent)
            EXPECT_EQ(bytes.size(), 1u);
        rig.forget();
        rig.set(2, true);
        EXPECT_EQ(rig.sentOn<bool>(0), std::vector<bool>{c.first});
        EXPECT_EQ(rig.sentOn<bool>(1), std::vector<bool>{c.second});
    }
}
