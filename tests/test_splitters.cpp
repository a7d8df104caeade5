// Splitters in the host's GUI runtime: what a value at each index sends, in which order,
// with the host's echo of every send, and what setPin answers.
#include <gtest/gtest.h>

#include <climits>

#include "fake_host.h"
#include "gui_rig.h"

using namespace norva;
using norva::test::bytesOf;
using norva::test::GuiRig;
using Bytes = std::vector<char>;

namespace {

struct Case {
    int32_t mode;
    bool cross;
    int32_t index;
    std::vector<int> sends;  // in order, each with the arriving bytes
    int32_t result;
};

}  // namespace

// Outputs 3, 4 and 5. A send to the input comes back to the splitter as the host's echo,
// which in a forwarding mode fans out to every output (the output it came from too).
TEST(Splitter, SendsByModeOptionAndIndex)
{
    const std::vector<Case> cases = {
        {1, false, 2, {3, 4, 5}, 0},
        {0, false, 2, {}, 0},
        {0, false, 4, {2}, -1},
        {2, false, 3, {2, 3, 4, 5}, -1},
        {2, false, 2, {3, 4, 5}, 0},
        {1, false, 4, {}, -1},
        {1, true, 4, {3, 5}, -1},
        {0, true, 4, {2, 3, 5}, -1},
        {2, true, 5, {2, 3, 4, 5, 3, 4}, -1},
        {3, false, 2, {}, 0},  // (3 + 1) has bit 1 clear; 3 is odd
        {3, true, 3, {4, 5}, -1},
        {-1, false, 2, {}, 0},
        {-1, false, 4, {}, -1},
        {4, false, 2, {}, 0},
        {4, false, 4, {2}, -1},
        {5, false, 2, {3, 4, 5}, 0},
        {5, false, 4, {}, -1},
        {INT32_MAX, false, 2, {}, 0},
        {INT32_MIN, false, 3, {2}, -1},
        {1, true, 0, {}, 0},
        {2, true, 1, {}, 0},
    };
    const Bytes value = bytesOf(int32_t{42});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " option " << c.cross << " index " << c.index);
        GuiRig rig("QX_SplitterInt", 3);
        rig.init(0, c.mode);
        rig.init(1, c.cross);
        rig.start();
        EXPECT_EQ(rig.store(c.index, value), c.result);
        EXPECT_EQ(rig.sentPins(), c.sends);
        for (const auto& [pin, bytes] : rig.transmits())
            EXPECT_EQ(bytes, value);
        // No test against earlier values: the same value again sends the same again.
        rig.forget();
        rig.store(c.index, value);
        EXPECT_EQ(rig.sentPins(), c.sends);
    }
}

// What reaches a wired output comes from the splitter; a module on an output that sends
// to the splitter reaches the input and, with the option set, the other outputs.
TEST(Splitter, WiredPartsOnBothSides)
{
    GuiRig rig("QX_SplitterFloat", 2);
    rig.init(0, int32_t{2});
    rig.init(1, true);
    auto* input = rig.wire<float>(2);
    auto* out1 = rig.wire<float>(3);
    auto* out2 = rig.wire<float>(4);
    rig.start();
    input->value = 0.5f;
    EXPECT_EQ(out1->received, std::vector<float>{0.5f});
    EXPECT_EQ(out2->received, std::vector<float>{0.5f});
    rig.forget();
    out2->value = 0.75f;
    EXPECT_EQ(input->received, std::vector<float>{0.75f});
    EXPECT_EQ(out1->received, (std::vector<float>{0.75f, 0.75f}));  // through the input's echo, then the cross-send
    EXPECT_TRUE(rig.graph.runawayError().empty());
}

TEST(Splitter, TextAndBlobPassTheirSizeUnchangedEmptyIncluded)
{
    for (const char* id : {"QX_SplitterText", "QX_SplitterBlob"})
        for (const Bytes& value : {Bytes{}, Bytes{'a', 0, 0, 0, 'b', 0, 0, 0}, Bytes(1001, '\x7f')}) {
            SCOPED_TRACE(std::string(id) + " size " + std::to_string(value.size()));
            GuiRig rig(id, 2);
            rig.init(0, int32_t{1});
            rig.start();
            EXPECT_EQ(rig.store(2, value), 0);
            EXPECT_EQ(rig.sentPins(), (std::vector<int>{3, 4}));
            for (const auto& [pin, bytes] : rig.transmits())
                EXPECT_EQ(bytes, value);
        }
}

// With no outputs (no copies of the last pin) there is nowhere to send.
TEST(Splitter, NoOutputsSendsNothing)
{
    for (int32_t mode : {0, 1, 2}) {
        GuiRig rig("QX_SplitterBool", 0);
        rig.init(0, mode);
        rig.start();
        rig.set(2, true);
        EXPECT_TRUE(rig.sent.empty()) << mode;
    }
}

// Indices the host never gives the part (negative, at or past its pin count) are stored
// as the base does (-1), counted as no output and send nothing.
TEST(Splitter, IndicesOutsideThePinCountAreNeitherCountedNorSentFrom)
{
    GuiRig rig("QX_SplitterInt", 3);  // pins 0 to 5
    rig.init(0, int32_t{2});
    rig.init(1, true);
    rig.start();
    for (int32_t index : {INT32_MIN, -1, 6, 7, 1000000, INT32_MAX}) {
        EXPECT_EQ(rig.store(index, bytesOf(int32_t{1})), -1) << index;
        EXPECT_TRUE(rig.sent.empty()) << index;
    }
    rig.store(2, bytesOf(int32_t{3}));
    EXPECT_EQ(rig.sentPins(), (std::vector<int>{3, 4, 5}));
}

// Our host gives every pin a value at start; a host that does not, and does not say its
// pin count, has the splitter learn its outputs from the highest index that arrives.
TEST(Splitter, TheHighestIndexSeenCountsOutputsItNeverSaw)
{
    test::BareGuiHost host;
    gmpi::IMpUserInterface2* part = test::createGuiPart("NorvaGui", "QX_SplitterInt");
    part->setHost(host.unknown());
    const int32_t one = 1, mode = 1;
    part->setPin(0, 0, 4, &mode);
    part->setPin(2, 0, 4, &one);
    EXPECT_TRUE(host.sent.empty());  // count 0
    EXPECT_EQ(part->setPin(7, 0, 4, &one), -1);
    part->setPin(2, 0, 4, &one);
    EXPECT_EQ(host.sentPins(), (std::vector<int>{3, 4, 5, 6, 7}));

    // A value at a higher output index during the splitter's own sends sends nothing
    // itself but is counted at once, so the running fan-out reaches it too.
    host.pinCount = 10;
    host.sent.clear();
    host.duringTransmit = [&](int pin) {
        if (pin == 4)
            part->setPin(9, 0, 4, &one);
    };
    part->setPin(2, 0, 4, &one);
    EXPECT_EQ(host.sentPins(), (std::vector<int>{3, 4, 5, 6, 7, 8, 9}));
    host.duringTransmit = nullptr;
    host.sent.clear();
    part->setPin(2, 0, 4, &one);
    EXPECT_EQ(host.sentPins(), (std::vector<int>{3, 4, 5, 6, 7, 8, 9}));
    part->release();
}
