// The float maximum: a when a > b, else b (so b whenever a comparison is unordered).
#include <gtest/gtest.h>

#include <cmath>

#include "harness.h"

using norva::test::ModuleRun;

TEST(FMax, LargerOfTwoFloats)
{
    struct Case {
        float a, b, expected;
    };
    // -0 against 0 gives 0 because -0 is not greater; NaN first gives b and NaN second gives NaN,
    // since every comparison with NaN is false.
    const Case cases[] = {
        {1.0f, 2.0f, 2.0f}, {3.0f, -2.0f, 3.0f}, {-0.0f, 0.0f, 0.0f}, {5.0f, 5.0f, 5.0f},
        {NAN, 2.0f, 2.0f},  {2.0f, NAN, NAN},    {INFINITY, 1e30f, INFINITY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << ", " << c.b);
        ModuleRun run("NorvaCore", "ZJ_FMax");
        run.set(0, c.a).set(1, c.b).run(96);
        // Output pin 2, judged by its last value after 96 samples.
        const auto values = run.floatValues(2);
        ASSERT_FALSE(values.empty());
        // NaN is checked with isnan because it never compares equal, not even to itself.
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(values.back()));
        else
            EXPECT_EQ(values.back(), c.expected);
    }
}

TEST(FMax, SendsAtTheEventSampleOnlyOnChange)
{
    ModuleRun run("NorvaCore", "ZJ_FMax");
    // At 50, b falls to 0.25 while a is still 0.75, so the maximum stays 0.75 and no event is
    // expected there.
    run.set(0, 1.0f).set(1, 2.0f).at(30, 1, 0.5f).at(40, 0, 0.75f).at(50, 1, 0.25f).at(60, 0, 3.0f).run(96);
    std::vector<std::pair<int64_t, float>> got;
    for (const auto& e : run.events(2))
        got.emplace_back(e.sample, e.asFloat());
    // 0.0 at graph start, then 2; 1 at 30; 0.75 at 40; unchanged at 50; 3 at 60.
    const std::vector<std::pair<int64_t, float>> expected = {{0, 0.0f}, {0, 2.0f}, {30, 1.0f}, {40, 0.75f}, {60, 3.0f}};
    EXPECT_EQ(got, expected);
}
