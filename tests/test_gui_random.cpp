// Random values with history in the host's GUI runtime: the walk through the history,
// the ranges, replayed values keeping the range of their draw, and the seed.
#include <gtest/gtest.h>

#include <climits>
#include <set>

#include "../gui/logic/random_history.h"
#include "gui_rig.h"

using norva::test::GuiRig;

namespace {

void seed(GuiRig& rig, uint32_t s)
{
    void* p = nullptr;
    ASSERT_EQ(rig.ui->queryInterface(MP_IID_RANDOM_SEED, &p), gmpi::MP_OK);
    static_cast<IRandomSeed*>(p)->setSeed(s);
    static_cast<IRandomSeed*>(p)->release();
}

// The state whose next xorshift32 state is x.
uint32_t previousState(uint32_t x)
{
    auto unshiftLeft = [](uint32_t v, int n) {
        uint32_t r = v;
        for (int i = 0; i < 32 / n + 1; ++i)
            r = v ^ (r << n);
        return r;
    };
    auto unshiftRight = [](uint32_t v, int n) {
        uint32_t r = v;
        for (int i = 0; i < 32 / n + 1; ++i)
            r = v ^ (r >> n);
        return r;
    };
    return unshiftLeft(unshiftRight(unshiftLeft(x, 5), 17), 13);
}

template <typename T>
struct RandomRig : GuiRig {
    RandomRig(const char* id, T min, T max) : GuiRig(id)
    {
        init("Minimum", min);
        init("Maximum", max);
        startKeepingLog();
    }
    // The values the next n presses give (a press that repeats the value sends nothing,
    // so the value is read from the pin's last transmit).
    std::vector<T> draw(int n)
    {
        std::vector<T> out;
        for (int i = 0; i < n; ++i) {
            set("Next", true);
            auto sentValues = sentOn<T>("Value");
            out.push_back(sentValues.empty() ? T{} : sentValues.back());
        }
        return out;
    }
};

}  // namespace

TEST(RandomValues, HistoryWalk)
{
    RandomRig<int32_t> rig("QX_RndInt", 1, 1000);
    seed(rig, 12345);
    uint32_t x = 12345;
    std::vector<int32_t> drawn;
    for (int i = 0; i < 4; ++i) {
        x = dsp::xorshift32(x);
        drawn.push_back(1 + static_cast<int32_t>(x % 1000));
    }
    ASSERT_EQ(std::set<int32_t>(drawn.begin(), drawn.end()).size(), 4u) << "the seed should give four values";

    rig.set("Back", true);  // nothing given yet: nothing happens
    EXPECT_TRUE(rig.sent.empty());
    rig.set("Next", true);
    rig.set("Next", false);  // false does nothing
    rig.set("Next", true);
    rig.set("Next", true);  // true twice advances twice
    rig.set("Back", true);
    rig.set("Back", true);
    rig.set("Back", true);  // stays on the first: nothing is sent
    rig.set("Next", true);  // replays the second and the third
    rig.set("Next", true);
    rig.set("Next", true);  // draws a fourth
    EXPECT_EQ(rig.sentOn<int32_t>("Value"),
              (std::vector<int32_t>{drawn[0], drawn[1], drawn[2], drawn[1], drawn[0], drawn[1], drawn[2], drawn[3]}));
}

TEST(RandomValues, ReplayedValuesKeepTheRangeOfTheirDraw)
{
    RandomRig<float> rig("QX_RndFloat", 0.0f, 1.0f);
    float first = rig.draw(1)[0];
    rig.set("Minimum", 100.0f);
    rig.set("Maximum", 200.0f);
    float second = rig.draw(1)[0];
    rig.set("Back", true);
    EXPECT_EQ(rig.sentOn<float>("Value").back(), first);
    EXPECT_EQ(rig.draw(1)[0], second);
    EXPECT_GE(first, 0.0f);
    EXPECT_LE(first, 1.0f);
    EXPECT_GE(second, 100.0f);
    EXPECT_LE(second, 200.0f);
}

TEST(RandomValues, IntRanges)
{
    struct Case {
        int32_t min, max;
        int64_t low, high;  // every value within
        size_t distinct;    // at least this many different values in 600 draws
    };
    const Case cases[] = {
        {1, 6, 1, 6, 6},
        {5, 5, 5, 5, 1},
        {7, 3, 3, 3, 1},  // a minimum above the maximum gives the maximum
        {INT_MIN, INT_MAX, INT_MIN, INT_MAX, 590},
        {-2000000000, 2000000000, -2000000000, 2000000000, 590},  // a span above INT32_MAX
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.min << ".." << c.max);
        RandomRig<int32_t> rig("QX_RndInt", c.min, c.max);
        auto values = rig.draw(600);
        std::set<int32_t> seen(values.begin(), values.end());
        EXPECT_GE(*seen.begin(), c.low);
        EXPECT_LE(*seen.rbegin(), c.high);
        EXPECT_GE(seen.size(), c.distinct);
    }
    // The full range takes the generator's state whole.
    RandomRig<int32_t> rig("QX_RndInt", INT_MIN, INT_MAX);
    seed(rig, 99);
    EXPECT_EQ(rig.draw(1)[0], static_cast<int32_t>(0x80000000u + dsp::xorshift32(99)));
}

TEST(RandomValues, FloatRangesReachTheMaximum)
{
    RandomRig<float> unit("QX_RndFloat", 0.0f, 1.0f);
    auto values = unit.draw(500);
    std::set<float> seen(values.begin(), values.end());
    EXPECT_GE(*seen.begin(), 0.0f);
    EXPECT_LE(*seen.rbegin(), 1.0f);
    EXPECT_GT(seen.size(), 490u);

    RandomRig<float> fixed("QX_RndFloat", 2.5f, 2.5f);
    for (float v : fixed.draw(20))
        EXPECT_EQ(v, 2.5f);

    // A generator state within 128 of 2^32 rounds u up to 1.0: the value is the maximum.
    ASSERT_EQ(dsp::xorshift32(previousState(0xFFFFFFC0u)), 0xFFFFFFC0u);
    RandomRig<float> top("QX_RndFloat", -2.0f, 3.0f);
    seed(top, previousState(0xFFFFFFC0u));
    EXPECT_EQ(top.draw(1)[0], 3.0f);
}

TEST(RandomValues, AZeroSeedStillGivesRandomValues)
{
    RandomRig<int32_t> rig("QX_RndInt", 1, 1000);
    seed(rig, 0);
    auto values = rig.draw(20);
    EXPECT_GT(std::set<int32_t>(values.begin(), values.end()).size(), 15u);
}
