// The stereo VCA: gain curve, per-sample control, muting, streaming, the wrap of the
// fast power for very large controls, and the fast power itself.
#include <gtest/gtest.h>

#include <cmath>

#include "dsp/fast_pow2.h"
#include "harness.h"

using norva::OutputEvent;
using norva::test::ModuleRun;

namespace {

// (e^(3(c - 1)) - e^-3) / (1 - e^-3) in double precision.
double idealGain(double c) { return (std::exp(3.0 * (c - 1.0)) - std::exp(-3.0)) / (1.0 - std::exp(-3.0)); }

std::vector<OutputEvent> streamingEvents(const ModuleRun& run, norva::test::PinKey pin)
{
    std::vector<OutputEvent> out;
    for (const auto& e : run.events(pin))
        if (e.kind != OutputEvent::Value)
            out.push_back(e);
    return out;
}

}  // namespace

TEST(FastPow2, RelativeErrorStaysBelowOneInTenThousand)
{
    for (float d = -120.0f; d < 120.0f; d += 0.0137f) {
        const double rel = double(dsp::fastPow2(d)) / std::exp2(double(d)) - 1.0;
        ASSERT_LT(std::fabs(rel), 1e-4) << "d = " << d;
    }
    EXPECT_EQ(dsp::fastPow2(0.0f), 1.0f);
    EXPECT_NEAR(dsp::fastPow2(-126.0f), std::exp2(-126.0), std::exp2(-126.0) * 1e-4);
}

// Beyond the float range the bit pattern wraps; beyond int64 (or for not-a-number) the
// pattern is 0. None of it may be undefined behaviour.
TEST(FastPow2, HugeAndNotANumberArgumentsGiveDefinedPatterns)
{
    EXPECT_TRUE(std::isnan(dsp::fastPow2(128.5f)));  // wraps into the not-a-number patterns
    EXPECT_LT(std::fabs(dsp::fastPow2(400.0f)), 1e-30f);  // wrapped past 2^32
    EXPECT_EQ(dsp::fastPow2(2e12f), 0.0f);
    EXPECT_EQ(dsp::fastPow2(INFINITY), 0.0f);
    EXPECT_EQ(dsp::fastPow2(NAN), 0.0f);
}

TEST(StereoVCA, GainFollowsTheNormalisedExponential)
{
    struct Case {
        float control;
        double gain;
        double tolerance;
    };
    const Case cases[] = {
        {1.0f, 1.0, 0.0},   // unity, exactly
        {0.0f, 0.0, 0.0},   // silence, exactly
        {-0.3f, 0.0, 0.0},  // negative controls mute
        {-1e30f, 0.0, 0.0},
        {0.25f, idealGain(0.25), 1e-5},
        {0.5f, 0.1824, 1e-4},
        {0.8f, idealGain(0.8), 1e-4},
        {1.5f, 4.664, 1e-3},  // amplifies above 10 V
        {2.0f, idealGain(2.0), 2e-3},
        {10.0f, idealGain(10.0), idealGain(10.0) * 1e-4},  // without limit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        ModuleRun run("NorvaCore", "ZJ_StereoVCA");
        run.set("Gain", c.control).feed("Left In", std::vector<float>(96, 0.5f)).feed("Right In", std::vector<float>(96, -1.0f)).run(96);
        EXPECT_NEAR(run.output("Left Out")[50], 0.5 * c.gain, 0.5 * c.tolerance);
        EXPECT_NEAR(run.output("Right Out")[50], -c.gain, c.tolerance);
    }
}

TEST(StereoVCA, ControlIsReadPerSample)
{
    const std::vector<float> control = {0.0f, 1.0f, 1.0f, 0.5f, -2.0f, 1.0f, 0.0f, NAN, 1.0f, 0.0f};
    const std::vector<float> expected = {0.0f, 1.0f, 1.0f, 0.182417f, 0.0f, 1.0f, 0.0f, -0.0523946f, 1.0f, 0.0f};
    ModuleRun run("NorvaCore", "ZJ_StereoVCA");
    run.feed("Left In", std::vector<float>(control.size(), 1.0f)).feed("Right In", std::vector<float>(control.size(), 2.0f));
    run.feed("Gain", control).run(96);
    for (size_t i = 0; i < control.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(run.output("Left Out")[i], expected[i], 1e-5);
        EXPECT_NEAR(run.output("Right Out")[i], 2.0f * expected[i], 2e-5);
    }
}

// Kept: a control far above 10 V (here 1000 V) wraps the fast power; the gain falls to
// about -0.052.
TEST(StereoVCA, VeryLargeControlWrapsTheGain)
{
    ModuleRun run("NorvaCore", "ZJ_StereoVCA");
    run.set("Gain", 100.0f).feed("Left In", std::vector<float>(96, 1.0f)).run(96);
    EXPECT_NEAR(run.output("Left Out")[10], -0.0523946, 1e-6);
}

TEST(StereoVCA, OutputsStopAtTheEndOfACallWhenTheControlRestsAtZero)
{
    ModuleRun run("NorvaCore", "ZJ_StereoVCA");
    run.feed("Left In", std::vector<float>(1000, 0.5f)).feed("Right In", std::vector<float>(1000, 0.5f));
    run.at(300, "Gain", 0.5f).at(400, "Gain", 0.0f).run(1200);
    for (const char* pin : {"Left Out", "Right Out"}) {
        SCOPED_TRACE(pin);
        const auto ev = streamingEvents(run, pin);
        // Start from onSetPins and graph start at 0; stop at the end of the first call;
        // each control change is a streaming stop on the control, so onSetPins
        // re-announces the outputs at 300 and 400, and the zero control stops them at the
        // end of the call that starts at 400; the inputs end at 1000.
        const std::vector<std::pair<int64_t, OutputEvent::Kind>> expected = {
            {0, OutputEvent::StreamingStart},   {0, OutputEvent::StreamingStart},  {96, OutputEvent::StreamingStop},
            {300, OutputEvent::StreamingStart}, {400, OutputEvent::StreamingStart}, {480, OutputEvent::StreamingStop},
            {1000, OutputEvent::StreamingStop}};
        ASSERT_EQ(ev.size(), expected.size());
        for (size_t i = 0; i < ev.size(); ++i) {
            EXPECT_EQ(ev[i].sample, expected[i].first) << i;
            EXPECT_EQ(ev[i].kind, expected[i].second) << i;
        }
    }
    EXPECT_NEAR(run.output("Left Out")[350], 0.5f * 0.182417f, 1e-6);
    EXPECT_EQ(run.output("Left Out")[400], 0.0f);
}
