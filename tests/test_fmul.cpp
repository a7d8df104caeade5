// The float product, with a not-a-number result sent on every event.
#include <gtest/gtest.h>

#include <cmath>

#include "harness.h"

using norva::test::ModuleRun;

TEST(FMul, ProductOfTwoFloats)
{
    struct Case {
        float a, b, expected;
    };
    // The last row overflows: 1e30 times 1e30 is beyond the float range, and the product must be
    // positive infinity rather than a clamped maximum.
    const Case cases[] = {{2.0f, 3.0f, 6.0f}, {-1.5f, 4.0f, -6.0f}, {0.0f, 123.0f, 0.0f}, {7.0f, 0.0f, 0.0f}, {1e30f, 1e30f, INFINITY}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " x " << c.b);
        ModuleRun run("NorvaCore", "ZJ_FMul");
        run.set(0, c.a).set(1, c.b).run(96);
        // This check comes first so that back() is never called on an empty list of values sent on
        // output pin 2.
        ASSERT_FALSE(run.floatValues(2).empty());
        EXPECT_EQ(run.floatValues(2).back(), c.expected);
    }
}

TEST(FMul, ZeroTimesInfinityIsSentAgainOnEveryEvent)
{
    ModuleRun run("NorvaCore", "ZJ_FMul");
    // Sample 0 sends two values: the start value, then NaN from 0 times infinity. Setting the same
    // inputs again at 20 and 40 must send NaN each time. Then 2 times infinity gives infinity at
    // 60, and 2 times 1 gives 2 at 80.
    run.set(0, 0.0f).set(1, INFINITY).at(20, 0, 0.0f).at(40, 1, INFINITY).at(60, 0, 2.0f).at(80, 1, 1.0f).run(96);
    std::vector<int64_t> times;
    std::vector<float> values;
    for (const auto& e : run.events(2)) {
        times.push_back(e.sample);
        values.push_back(e.asFloat());
    }
    const std::vector<int64_t> expectedTimes = {0, 0, 20, 40, 60, 80};
    EXPECT_EQ(times, expectedTimes);
    ASSERT_EQ(values.size(), 6u);
    EXPECT_EQ(values[0], 0.0f);  // graph start
    for (size_t i : {1u, 2u, 3u})
        EXPECT_TRUE(std::isnan(values[i])) << i;
    EXPECT_EQ(values[4], INFINITY);
    EXPECT_EQ(values[5], 2.0f);
}
