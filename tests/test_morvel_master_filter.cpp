// The master state-variable filter: response of its four outputs against the prewarped
// analog prototype with Q = 1, mode switching, streaming, the quiet run, and the mended
// cutoff range.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "harness.h"
#include "signals.h"

using norva::OutputEvent;
using norva::test::ModuleRun;

using norva::test::rms;
using norva::test::sine;

namespace {

constexpr double kRate = 48000.0;

// Analog prototype 1 / (s^2 + s + 1) after the bilinear transform prewarped at the cutoff.
double expectedGain(int mode, double cutoffHz, double f)
{
    const double w = std::tan(M_PI * f / kRate) / std::tan(M_PI * cutoffHz / kRate);
    const std::complex<double> s(0.0, w), den = s * s + s + 1.0;
    switch (mode) {
    case 0: return std::abs(1.0 / den);
    case 1: return std::abs(s * s / den);
    case 2: return std::abs(s / den);
    default: return std::abs((s * s + 1.0) / den);
    }
}

std::vector<float> render(int mode, float cutoffKHz, const std::vector<float>& in)
{
    ModuleRun run("NorvaVoice", "MorvelMasterFilter");
    run.set("Mode", mode).set("Cutoff", cutoffKHz).feed("Left In", in).feed("Right In", in).run(static_cast<int64_t>(in.size()));
    return run.output("Left Out");
}

}  // namespace

TEST(MorvelMasterFilter, ResponseMatchesThePrototype)
{
    struct Case {
        int mode;
        double probeHz;
    };
    const Case cases[] = {{0, 300}, {0, 1000}, {0, 4000}, {1, 300}, {1, 1000}, {1, 5000},
                          {2, 250}, {2, 1000}, {2, 4000}, {3, 400}, {3, 1000}, {3, 3000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " at " << c.probeHz);
        const int n = 24000;
        const auto in = sine(c.probeHz, n);
        const double measured = rms(render(c.mode, 1.0f, in), n / 2, n) / rms(in, n / 2, n);
        EXPECT_NEAR(measured, expectedGain(c.mode, 1000.0, c.probeHz), 0.002 + 0.01 * expectedGain(c.mode, 1000.0, c.probeHz));
    }
}

TEST(MorvelMasterFilter, DcSettlesThroughTheLowPassOnly)
{
    const std::vector<float> dc(9600, 0.3f);
    EXPECT_NEAR(render(0, 1.0f, dc).back(), 0.3f, 1e-5f);
    EXPECT_NEAR(render(1, 1.0f, dc).back(), 0.0f, 1e-5f);
    EXPECT_NEAR(render(2, 1.0f, dc).back(), 0.0f, 1e-5f);
    EXPECT_NEAR(render(3, 1.0f, dc).back(), 0.3f, 1e-5f);
}

// The states run whatever the filter mode, so a switch between filter modes continues
// the signal; leaving the pass-through restarts from silent states.
TEST(MorvelMasterFilter, ModeSwitches)
{
    const int n = 4800, at = 2000;
    const auto in = sine(700.0, n);
    ModuleRun switched("NorvaVoice", "MorvelMasterFilter");
    switched.set("Mode", 0).set("Cutoff", 1.0).at(at, "Mode", 1).feed("Left In", in).feed("Right In", in).run(n);
    const auto highPass = render(1, 1.0f, in);
    for (int i = at; i < n; ++i)
        ASSERT_EQ(switched.output("Left Out")[static_cast<size_t>(i)], highPass[static_cast<size_t>(i)]) << i;

    ModuleRun bypassed("NorvaVoice", "MorvelMasterFilter");
    bypassed.set("Mode", 0).set("Cutoff", 1.0).at(1000, "Mode", 4).at(at, "Mode", 0).feed("Left In", in).feed("Right In", in).run(n);
    for (int i = 1000; i < at; ++i)
        ASSERT_EQ(bypassed.output("Left Out")[static_cast<size_t>(i)], in[static_cast<size_t>(i)]) << i;
    std::vector<float> late(in);
    std::fill(late.begin(), late.begin() + at, 0.0f);
    const auto fresh = render(0, 1.0f, late);
    for (int i = at; i < n; ++i)
        ASSERT_EQ(bypassed.output("Left Out")[static_cast<size_t>(i)], fresh[static_cast<size_t>(i)]) << i;
}

TEST(MorvelMasterFilter, CutoffChangeTakesEffectAtItsSample)
{
    const int n = 960, at = 333;
    const auto in = sine(700.0, n);
    ModuleRun run("NorvaVoice", "MorvelMasterFilter");
    run.set("Mode", 0).set("Cutoff", 1.0).at(at, "Cutoff", 0.2).feed("Left In", in).feed("Right In", in).run(n);
    const auto steady = render(0, 1.0f, in);
    for (int i = 0; i < at; ++i)
        ASSERT_EQ(run.output("Left Out")[static_cast<size_t>(i)], steady[static_cast<size_t>(i)]);
    EXPECT_NE(run.output("Left Out")[at], steady[at]);
}

TEST(MorvelMasterFilter, StreamingFollowsModeAndInputs)
{
    auto lastKind = [](const ModuleRun& run) {
        OutputEvent::Kind k = OutputEvent::Value;
        for (const auto& e : run.events("Left Out"))
            if (e.kind != OutputEvent::Value && e.sample == 0)
                k = e.kind;
        return k;
    };
    ModuleRun through("NorvaVoice", "MorvelMasterFilter");
    through.set("Mode", 4).set("Cutoff", 1.0).set("Left In", 0.0).set("Right In", 0.0).run(96);
    EXPECT_EQ(lastKind(through), OutputEvent::StreamingStop);
    ModuleRun filter("NorvaVoice", "MorvelMasterFilter");
    filter.set("Mode", 2).set("Cutoff", 1.0).set("Left In", 0.0).set("Right In", 0.0).run(96);
    EXPECT_EQ(lastKind(filter), OutputEvent::StreamingStart);
}

TEST(MorvelMasterFilter, QuietRunStopsStreamingAtTheEndOfACall)
{
    ModuleRun run("NorvaVoice", "MorvelMasterFilter");
    run.set("Mode", 0).set("Cutoff", 2.0).feed("Left In", sine(500.0, 480)).set("Right In", 0.0).run(9600);
    std::vector<OutputEvent> stops;
    for (const auto& e : run.events("Left Out"))
        if (e.kind == OutputEvent::StreamingStop)
            stops.push_back(e);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].sample % 96, 0);
    EXPECT_GT(stops[0].sample, 480 + 100);
    for (size_t i = static_cast<size_t>(stops[0].sample); i < 9600; ++i)
        ASSERT_EQ(run.output("Left Out")[i], 0.0f);
    EXPECT_TRUE(run.sleeping());
}

// Mended: a cutoff at or above half the sample rate, or below 0, put the prewarp tangent
// past its pole or below 0 and the filter ran away into not-a-number states. The cutoff
// is now kept within 0 .. 0.49 of the sample rate; one that is not a number counts as 0.
TEST(MorvelMasterFilter, CutoffIsKeptInsideTheStableRange)
{
    const int n = 48000;
    const auto in = sine(3000.0, n);
    const auto top = render(2, 23.52f, in);
    for (float cutoff : {24.0f, 30.0f, 47.9f, 48.0f, 1e9f, INFINITY}) {
        SCOPED_TRACE(cutoff);
        EXPECT_EQ(render(2, cutoff, in), top);
    }
    for (float v : top)
        ASSERT_TRUE(std::isfinite(v));
    // At 0 Hz the low-pass passes nothing and the high-pass everything.
    for (float cutoff : {-1.0f, -INFINITY, NAN}) {
        SCOPED_TRACE(cutoff);
        for (float v : render(0, cutoff, in))
            ASSERT_EQ(v, 0.0f);
        EXPECT_EQ(render(1, cutoff, in), in);
    }
}
