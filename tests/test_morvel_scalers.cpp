// NorvaVoice's registration list, and the three per-sample scalers: envelope by
// velocity, signal by velocity/aftertouch, and the square root.
#include <gtest/gtest.h>

#include <cmath>

#include "harness.h"

using norva::OutputEvent;
using norva::test::ModuleRun;

namespace {

// Fed inputs built with this stream for n samples and then stop, which lets a test see when the
// output stops streaming.
std::vector<float> constant(float v, int n) { return std::vector<float>(static_cast<size_t>(n), v); }

// Keeps only the streaming announcements, in the order they were sent, so back() is the last state
// the pin declared.
std::vector<OutputEvent::Kind> streamingKinds(const ModuleRun& run, int pin)
{
    std::vector<OutputEvent::Kind> kinds;
    for (const auto& e : run.events(pin))
        if (e.kind != OutputEvent::Value)
            kinds.push_back(e.kind);
    return kinds;
}

}  // namespace

TEST(NorvaVoice, RegistersTheNineModulesInOrder)
{
    const char* expected[] = {"MorvelVelAt",  "MorvelScalSqrt", "MorvelPitchCtrl", "MorvelNoiseGen", "MorvelMasterFilter",
                              "MorvelLFO",    "MorvelFilter",   "MorvelFBCtrl",    "MorvelEnvVel"};
    const auto regs = norva::test::plugin("NorvaVoice").registrations();
    // The size is asserted first so that the loop below never reads past the end of expected.
    ASSERT_EQ(regs.size(), std::size(expected));
    for (size_t i = 0; i < regs.size(); ++i) {
        EXPECT_EQ(regs[i].id, expected[i]);
        EXPECT_EQ(regs[i].subtype, gmpi::MP_SUB_TYPE_AUDIO);
    }
}

TEST(MorvelEnvVel, ScalesTheEnvelopeByVelocityAndDepth)
{
    struct Case {
        float envelope, velocity, depth, expected;
    };
    // The cases fit output = envelope × (1 − velocity × depth × 10), so a depth of 0.1 is full
    // depth. For example, depth 0.05 and velocity 0.5 give 0.8 × (1 − 0.25) = 0.6.
    const Case cases[] = {
        {0.8f, 0.0f, 0.1f, 0.8f},   // full depth, velocity 0: unchanged
        {0.8f, 1.0f, 0.1f, 0.0f},   // full depth, velocity 1: silent
        {0.8f, 0.5f, 0.1f, 0.4f},
        {0.8f, 1.0f, 0.0f, 0.8f},   // depth 0: unchanged
        {0.8f, 0.5f, 0.05f, 0.6f},  // half depth
        {-0.4f, 0.25f, 0.1f, -0.3f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.envelope << " " << c.velocity << " " << c.depth);
        ModuleRun run("NorvaVoice", "MorvelEnvVel");
        run.feed(0, constant(c.envelope, 192)).set(1, c.velocity).set(2, c.depth).run(192);
        // Sample 100 lies well inside the 192 fed samples, so it reads the steady value and not
        // the start of the block.
        EXPECT_NEAR(run.output(3)[100], c.expected, 1e-6f);
    }
}

TEST(MorvelVelAt, CrossfadesVelocityAndAftertouchWithDepth)
{
    struct Case {
        float crossfade, depth, expected;
    };
    const float velocity = 0.5f, aftertouch = 0.25f, signal = 0.8f;
    // The cases fit scaler = crossfade × 10 mixing velocity toward aftertouch. Crossfade 0.05
    // gives 0.5 × 0.5 + 0.5 × 0.25 = 0.375. Depth × 10 then blends that scaler with 1, so depth
    // 0.05 gives 0.5 × 0.25 + 0.5.
    const Case cases[] = {
        {0.0f, 0.1f, velocity * signal},
        {0.1f, 0.1f, aftertouch * signal},
        {0.05f, 0.1f, 0.375f * signal},
        {0.0f, 0.0f, signal},
        {0.1f, 0.05f, (0.5f * aftertouch + 0.5f) * signal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.crossfade << " " << c.depth);
        ModuleRun run("NorvaVoice", "MorvelVelAt");
        run.set(0, velocity).set(1, aftertouch).feed(2, constant(signal, 192)).set(3, c.crossfade).set(4, c.depth).run(192);
        EXPECT_NEAR(run.output(5)[100], c.expected, 1e-6f);
    }
}

TEST(MorvelScalSqrt, SquareRootSampleBySample)
{
    ModuleRun run("NorvaVoice", "MorvelScalSqrt");
    // Only six samples are fed, and each index is checked on its own. The -0.25 at index 4 gives
    // NaN.
    run.feed(0, {0.25f, 0.0f, 1.0f, 4.0f, -0.25f, 0.01f}).run(96);
    const auto& out = run.output(1);
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_FLOAT_EQ(out[2], 1.0f);
    EXPECT_FLOAT_EQ(out[3], 2.0f);
    EXPECT_TRUE(std::isnan(out[4]));  // kept: a negative input has no real root
    EXPECT_FLOAT_EQ(out[5], 0.1f);
}

// The output streams exactly while an input streams; after the last input stops, the
// value computed from the held inputs is still written during the countdown.
TEST(MorvelScalers, OutputStreamsWhileAnyInputStreams)
{
    ModuleRun run("NorvaVoice", "MorvelEnvVel");
    // Velocity 0 with depth 0 passes the envelope unchanged. The stream of 0.5 therefore shows in
    // the output until the feed ends at sample 200.
    run.feed(0, constant(0.5f, 200)).set(1, 0.0f).set(2, 0.0f).run(960);
    const auto kinds = streamingKinds(run, 3);
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(kinds.back(), OutputEvent::StreamingStop);
    std::vector<OutputEvent> stops;
    for (const auto& e : run.events(3))
        if (e.kind == OutputEvent::StreamingStop)
            stops.push_back(e);
    ASSERT_FALSE(stops.empty());
    EXPECT_EQ(stops.back().sample, 200);
    EXPECT_FLOAT_EQ(run.output(3)[199], 0.5f);
    EXPECT_EQ(run.output(3)[200], 0.0f);  // the fed source holds 0 after its samples
    EXPECT_TRUE(run.sleeping());

    ModuleRun idle("NorvaVoice", "MorvelVelAt");
    // No input is fed here, so nothing streams. The output still takes the value from the held
    // inputs: depth 0 leaves the 0.5 signal unscaled, and a final StreamingStop is still
    // announced.
    idle.set(0, 1.0f).set(1, 1.0f).set(2, 0.5f).set(3, 0.0f).set(4, 0.0f).run(96);
    EXPECT_FLOAT_EQ(idle.output(5)[10], 0.5f);
    const auto idleKinds = streamingKinds(idle, 5);
    ASSERT_FALSE(idleKinds.empty());
    EXPECT_EQ(idleKinds.back(), OutputEvent::StreamingStop);
}
