// Fixed values in the host's GUI runtime: the value reaches the second output, then the
// first; with hold set an output written from outside snaps back.
#include <gtest/gtest.h>

#include <cmath>

#include "gui_rig.h"

using namespace norva;
using norva::test::bytesOf;
using norva::test::GuiRig;
using Bytes = std::vector<char>;

TEST(FixedValue, SendsTheSecondOutputThenTheFirstOnlyWhenTheyDiffer)
{
    struct Case {
        const char* id;
        Bytes value;
    };
    for (const Case& c : {Case{"QX_Fixed_Int", bytesOf(int32_t{3})}, Case{"QX_Fixed_Float", bytesOf(3.0f)},
                          Case{"QX_Fixed_String", bytesOf(L"three")}, Case{"QX_Fixed_Bool", bytesOf(true)}}) {
        SCOPED_TRACE(c.id);
        GuiRig rig(c.id);
        rig.start();
        rig.setBytes("Value", c.value);
        EXPECT_EQ(rig.sentPinNames(), (std::vector<std::string>{"Output 2", "Output 1"}));
        for (const auto& [pin, bytes] : rig.transmits())
            EXPECT_EQ(bytes, c.value);
        rig.forget();
        rig.setBytes("Value", c.value);
        EXPECT_TRUE(rig.sent.empty());
    }
}

TEST(FixedValue, HoldDecidesWhetherAForeignOutputSnapsBack)
{
    for (bool hold : {false, true})
        for (const char* output : {"Output 1", "Output 2"}) {
            SCOPED_TRACE(testing::Message() << "hold " << hold << " output " << output);
            GuiRig rig("QX_Fixed_Int");
            rig.init("Value", int32_t{3});
            rig.init("Hold", hold);
            auto* panel = rig.wire<int32_t>(output);
            rig.start();
            panel->value = 8;  // a module on the output's wire writes it
            if (hold) {
                EXPECT_EQ(rig.sentOn<int32_t>(output), std::vector<int32_t>{3});
                EXPECT_EQ(panel->received.back(), 3);
            } else {
                EXPECT_TRUE(rig.sent.empty());
            }
            rig.forget();
            rig.set(output, int32_t{3});  // an output notified with the value: nothing
            EXPECT_TRUE(rig.sent.empty());
            if (!hold) {
                rig.set(output, int32_t{8});
                rig.set("Value", int32_t{3});  // the value again overwrites what differs
                EXPECT_EQ(rig.sentOn<int32_t>(output), std::vector<int32_t>{3});
            }
        }
}

TEST(FixedValue, SettingHoldRestoresNothingUntilTheOutputIsNotifiedAgain)
{
    GuiRig rig("QX_Fixed_String");
    rig.init("Value", std::wstring(L"fixed"));
    rig.start();
    rig.set("Output 1", std::wstring(L"foreign"));
    rig.set("Hold", true);
    EXPECT_TRUE(rig.sent.empty());
    rig.set("Output 1", std::wstring(L"foreign"));
    EXPECT_EQ(rig.sentOn<std::wstring>("Output 1"), std::vector<std::wstring>{L"fixed"});
}

// NaN never equals itself, so it is sent on every notification of the value and, with
// hold set, of an output; the echo of the module's own write does not start it again.
TEST(FixedValue, NaNIsSentOncePerNotificationEvenWithHold)
{
    for (bool hold : {false, true}) {
        SCOPED_TRACE(hold);
        GuiRig rig("QX_Fixed_Float");
        rig.init("Hold", hold);
        rig.start();
        rig.set("Value", NAN);
        rig.set("Value", NAN);
        EXPECT_EQ(rig.sentPinNames(), (std::vector<std::string>{"Output 2", "Output 1", "Output 2", "Output 1"}));
        rig.forget();
        rig.set("Output 1", 1.0f);
        rig.set("Output 2", NAN);
        EXPECT_EQ(rig.sentPinNames(), hold ? (std::vector<std::string>{"Output 1", "Output 2"}) : std::vector<std::string>{});
        for (const auto& [pin, bytes] : rig.transmits())
            EXPECT_TRUE(std::isnan(test::valueOf<float>(bytes)));
        EXPECT_TRUE(rig.graph.runawayError().empty()) << rig.graph.runawayError();
    }
}
