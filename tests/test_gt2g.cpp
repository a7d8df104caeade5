// The gate converter: 1.0 where the gate is not 0 and the trigger is exactly 0.
#include <gtest/gtest.h>

#include <cmath>

#include "harness.h"

using norva::OutputEvent;
using norva::test::ModuleRun;

namespace {
}

TEST(GT2G, TriggersOpenGapsInTheGate)
{
    // Trigger pulses fall at samples 10, 11 and 40. With the gate held at 1, those three samples,
    // and only those, must read 0.
    std::vector<float> trigger(96, 0.0f);
    for (size_t i : {10u, 11u, 40u})
        trigger[i] = 1.0f;
    ModuleRun run("NorvaCore", "ZJ_GT2G");
    run.feed("Trigger", trigger).set("Gate", 1.0f).run(96);
    for (size_t i = 0; i < 96; ++i)
        ASSERT_EQ(run.output("Gate Out")[i], (i == 10 || i == 11 || i == 40) ? 0.0f : 1.0f) << i;

    // A closed gate stays 0 on every sample, whatever the trigger does.
    ModuleRun closed("NorvaCore", "ZJ_GT2G");
    closed.feed("Trigger", trigger).set("Gate", 0.0f).run(96);
    for (float v : closed.output("Gate Out"))
        ASSERT_EQ(v, 0.0f);
}

TEST(GT2G, EdgeValuesPerSample)
{
    // Reading column by column: a -0.0 trigger compares equal to 0, so it counts as no trigger.
    // NaN and 1e-30 are not exactly 0, so they close the gate. A NaN gate is not 0, so it opens,
    // while a -0.0 gate is shut.
    const std::vector<float> trigger = {0.0f, -0.0f, NAN, 0.0f, 0.0f, 1e-30f, 0.0f};
    const std::vector<float> gate = {0.5f, -1.0f, 1.0f, NAN, -0.0f, 1.0f, 0.0f};
    const std::vector<float> expected = {1.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f};
    ModuleRun run("NorvaCore", "ZJ_GT2G");
    run.feed("Trigger", trigger).feed("Gate", gate).run(96);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(run.output("Gate Out")[i], expected[i]) << i;
}

TEST(GT2G, OutputStreamsWhileEitherInputStreams)
{
    ModuleRun run("NorvaCore", "ZJ_GT2G");
    // The gate streams for 200 samples and the trigger for 50. At 50 the output is announced as
    // streaming again because the gate still streams, and it stops at 200 when neither input
    // streams.
    run.feed("Gate", std::vector<float>(200, 1.0f)).feed("Trigger", std::vector<float>(50, 0.0f)).run(480);
    std::vector<std::pair<int64_t, OutputEvent::Kind>> got;
    for (const auto& e : run.events("Gate Out"))
        got.emplace_back(e.sample, e.kind);
    const std::vector<std::pair<int64_t, OutputEvent::Kind>> expected = {
        {0, OutputEvent::StreamingStart}, {0, OutputEvent::StreamingStart}, {50, OutputEvent::StreamingStart},
        {200, OutputEvent::StreamingStop}};
    EXPECT_EQ(got, expected);
}
