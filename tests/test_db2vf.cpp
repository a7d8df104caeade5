// Decibels to volts: 10 ^ (0.05 dB + 1), sent only when the voltage changes.
#include <gtest/gtest.h>

#include <cmath>

#include "harness.h"

using norva::test::ModuleRun;

TEST(dB2VF, ConvertsDecibelsToVolts)
{
    struct Case {
        float db;
        float volts;
    };
    // Worked case: -6 dB gives 10^(-0.3 + 1) = 10^0.7, about 5.0119 V; -1e6 dB underflows the
    // float to 0.
    const Case cases[] = {{0.0f, 10.0f}, {-20.0f, 1.0f}, {-6.0f, 5.0118723f}, {20.0f, 100.0f}, {-200.0f, 1e-9f}, {-1e6f, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.db);
        ModuleRun run("NorvaCore", "ZJ_dB2VF");
        run.set(0, c.db).run(96);
        ASSERT_FALSE(run.floatValues(1).empty());
        EXPECT_FLOAT_EQ(run.floatValues(1).back(), c.volts);
    }
}

TEST(dB2VF, SendsOnlyWhenTheVoltageChanges)
{
    ModuleRun run("NorvaCore", "ZJ_dB2VF");
    run.at(10, 0, -20.0f).at(20, 0, -20.0f).at(40, 0, 0.0f).run(96);
    std::vector<std::pair<int64_t, float>> got;
    for (const auto& e : run.events(1))
        got.emplace_back(e.sample, e.asFloat());
    // Sample 0 carries 0 and then 10 V for the 0 dB start; the repeated -20 dB at 20 sends
    // nothing, since the voltage stays 1 V.
    const std::vector<std::pair<int64_t, float>> expected = {{0, 0.0f}, {0, 10.0f}, {10, 1.0f}, {40, 10.0f}};
    EXPECT_EQ(got, expected);
}
