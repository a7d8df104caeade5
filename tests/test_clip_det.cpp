// The clip detector: raised at the first sample above full scale, lowered a hold time
// after the last; the mended zero hold; sleep once the hold has run out.
#include <gtest/gtest.h>

#include <cmath>

#include "harness.h"

using norva::OutputEvent;
using norva::test::ModuleRun;

namespace {

std::vector<std::pair<int64_t, bool>> sent(const ModuleRun& run)
{
    std::vector<std::pair<int64_t, bool>> out;
    for (const auto& e : run.events("Clipping"))
        out.emplace_back(e.sample, e.asBool());
    return out;
}

std::vector<float> signal(size_t n, std::initializer_list<std::pair<size_t, float>> peaks)
{
    std::vector<float> v(n, 0.5f);
    for (auto [i, x] : peaks)
        v[i] = x;
    return v;
}

}  // namespace

TEST(ClipDet, SingleClipHoldsForTheHoldTime)
{
    for (const char* pin : {"Left In", "Right In"}) {
        SCOPED_TRACE(pin);
        ModuleRun run("NorvaCore", "ZJ_ClipDet");
        run.set("Hold (ms)", 10.0f).feed(pin, signal(2000, {{100, 1.01f}})).run(2000);
        const std::vector<std::pair<int64_t, bool>> expected = {{0, false}, {100, true}, {580, false}};
        EXPECT_EQ(sent(run), expected);
    }
}

TEST(ClipDet, FullScaleAndNegativePeaksDoNotCount)
{
    ModuleRun run("NorvaCore", "ZJ_ClipDet");
    run.set("Hold (ms)", 10.0f).feed("Left In", signal(500, {{10, 1.0f}, {20, -5.0f}, {30, -INFINITY}, {40, NAN}}));
    run.feed("Right In", signal(500, {{50, 1.0f}, {60, -1.5f}})).run(500);
    const std::vector<std::pair<int64_t, bool>> expected = {{0, false}};
    EXPECT_EQ(sent(run), expected);
}

TEST(ClipDet, ContinuedClippingIsSentOnceAndRestartsTheHold)
{
    ModuleRun run("NorvaCore", "ZJ_ClipDet");
    std::vector<float> left(3000, 0.2f);
    for (size_t i = 200; i < 700; ++i)
        left[i] = i % 2 ? 1.5f : 0.9f;  // clipping every other sample up to 699
    // The right channel clips at 1000, before the left's hold from 699 has run out.
    run.set("Hold (ms)", 10.0f).feed("Left In", left).feed("Right In", signal(3000, {{1000, 2.0f}})).run(3000);
    const std::vector<std::pair<int64_t, bool>> expected = {{0, false}, {201, true}, {1000 + 480, false}};
    EXPECT_EQ(sent(run), expected);
}

// A clip on the very sample where the hold runs out: the flag is lowered and raised again
// there, and the new hold counts from that sample.
TEST(ClipDet, ClipWhereTheHoldEndsLowersAndRaisesAtThatSample)
{
    struct Case {
        float holdMs;
        std::vector<size_t> clips;
        std::vector<std::pair<int64_t, bool>> expected;
    };
    const Case cases[] = {
        {10.0f, {100, 580}, {{0, false}, {100, true}, {580, false}, {580, true}, {1060, false}}},
        {10.0f, {100, 579}, {{0, false}, {100, true}, {1059, false}}},
        {10.0f, {100, 581}, {{0, false}, {100, true}, {580, false}, {581, true}, {1061, false}}},
        {1.0f, {10, 58, 106}, {{0, false}, {10, true}, {58, false}, {58, true}, {106, false}, {106, true}, {154, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clips.back());
        std::vector<float> left(1500, 0.5f);
        for (size_t i : c.clips)
            left[i] = 1.25f;
        ModuleRun run("NorvaCore", "ZJ_ClipDet");
        run.set("Hold (ms)", c.holdMs).feed("Left In", left).run(1500);
        EXPECT_EQ(sent(run), c.expected);
    }
}

// Mended: with a hold of 0 ms the countdown restarted at 0, its "no hold" value, so the
// flag stayed up for good after the first clip. A hold shorter than one sample now lasts
// one sample (negative and not-a-number holds alike): each further clipping sample ends
// the last one's hold and starts its own.
TEST(ClipDet, ZeroHoldFollowsTheClipping)
{
    for (float hold : {0.0f, 0.01f, -5.0f, NAN}) {
        SCOPED_TRACE(hold);
        ModuleRun run("NorvaCore", "ZJ_ClipDet");
        run.set("Hold (ms)", hold).feed("Left In", signal(400, {{100, 1.1f}, {101, 1.1f}, {102, 1.1f}, {300, 3.0f}})).run(400);
        // The flag follows the clipping: up once while it lasts, down at the first clean sample.
        const std::vector<std::pair<int64_t, bool>> expected = {{0, false}, {100, true}, {103, false}, {300, true},
                                                                {301, false}};
        EXPECT_EQ(sent(run), expected);
    }
}

TEST(ClipDet, HugeHoldNeverRunsOut)
{
    ModuleRun run("NorvaCore", "ZJ_ClipDet");
    run.set("Hold (ms)", 1e30f).feed("Left In", signal(200, {{10, 1.5f}})).run(4800);
    const std::vector<std::pair<int64_t, bool>> expected = {{0, false}, {10, true}};
    EXPECT_EQ(sent(run), expected);
    EXPECT_FALSE(run.sleeping());
}

TEST(ClipDet, StaysAwakeUntilTheHoldRunsOutThenSleeps)
{
    ModuleRun run("NorvaCore", "ZJ_ClipDet");
    // The input stops streaming at 150, long before the hold ends at 1060.
    run.set("Hold (ms)", 20.0f).feed("Right In", signal(150, {{100, 1.2f}})).run(960);
    EXPECT_FALSE(run.sleeping());
    run.run(960);
    const std::vector<std::pair<int64_t, bool>> expected = {{0, false}, {100, true}, {1060, false}};
    EXPECT_EQ(sent(run), expected);
    EXPECT_TRUE(run.sleeping());
}
