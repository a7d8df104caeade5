// The stereo biquad cascade: response, recalculation, section count, quiet-run sleep,
// and the mended table and zero-cutoff faults.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "harness.h"
#include "signals.h"

using norva::OutputEvent;
using norva::test::ModuleRun;

using norva::test::rms;
using norva::test::sine;

TEST(StBiquad, ResponseMatchesTheBilinearDesigns)
{
    struct Case {
        int type;
        int sections;
        double probeHz;
    };
    const Case cases[] = {{0, 1, 200}, {0, 1, 4000}, {0, 4, 3000}, {1, 1, 300}, {1, 2, 3000}, {2, 1, 1000}, {2, 1, 5000}, {3, 1, 1000}, {3, 1, 2500}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " sections " << c.sections << " at " << c.probeHz);
        const int n = 48000;
        ModuleRun run("NorvaCore", "ZJ_StBiquad");
        run.set("Filter Type", c.type).set("Cutoff", 100.0).set("Resonance", 0.1).set("Sections", c.sections);
        run.feed("Left In", sine(c.probeHz, n)).feed("Right In", sine(c.probeHz, n)).run(n);
        double expected = std::pow(norva::test::biquadSectionGain(c.type, 1000.0, 1.0, c.probeHz, 48000.0), c.sections);
        double measured = rms(run.output("Left Out"), n / 2, n) / rms(sine(c.probeHz, n), n / 2, n);
        EXPECT_NEAR(measured, expected, 0.01 + 0.01 * expected);
        EXPECT_EQ(run.output("Left Out"), run.output("Right Out"));
    }
}

TEST(StBiquad, SectionCountIsClampedToOneToThirtyTwo)
{
    auto render = [](int sections) {
        ModuleRun run("NorvaCore", "ZJ_StBiquad");
        run.set("Cutoff", 100.0).set("Resonance", 0.0707).set("Sections", sections);
        run.feed("Left In", sine(3000, 4800)).feed("Right In", sine(3000, 4800)).run(4800);
        return run.output("Left Out");
    };
    EXPECT_EQ(render(0), render(1));
    EXPECT_EQ(render(-5), render(1));
    EXPECT_EQ(render(1000), render(32));
    EXPECT_NE(render(2), render(1));
}

TEST(StBiquad, OutputsGoSilentAfterAQuietRunAtTheLastSampleOfACall)
{
    // 480 samples of signal, then the input stops streaming; the tail decays and the
    // outputs are declared not streaming at the last sample of a block.
    ModuleRun run("NorvaCore", "ZJ_StBiquad");
    run.set("Cutoff", 100.0).set("Resonance", 0.0707);
    run.feed("Left In", sine(500, 480)).feed("Right In", sine(500, 480)).run(48000);
    std::vector<OutputEvent> stops;
    for (const auto& e : run.events("Left Out"))
        if (e.kind == OutputEvent::StreamingStop)
            stops.push_back(e);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].sample % 96, 95);
    const auto& out = run.output("Left Out");
    // More than 100 quiet samples precede the stop.
    for (int64_t i = stops[0].sample - 100; i <= stops[0].sample; ++i)
        EXPECT_LT(std::fabs(out[static_cast<size_t>(i)]), 1e-5f);
    EXPECT_TRUE(run.sleeping());
}

TEST(StBiquad, AStreamingEventOnAnInputWakesTheOutputs)
{
    ModuleRun run("NorvaCore", "ZJ_StBiquad");
    run.set("Cutoff", 100.0).set("Resonance", 0.0707).run(960);  // inputs constant: goes to sleep
    auto starts = [&] {
        int n = 0;
        for (const auto& e : run.events("Left Out"))
            n += e.kind == OutputEvent::StreamingStart;
        return n;
    };
    int before = starts();
    run.at(960 + 10, "Left In", 0.25).run(960);  // a new constant: announced as a streaming stop
    EXPECT_EQ(starts(), before + 1);
    EXPECT_FLOAT_EQ(run.output("Left Out").back() == 0.0f ? 0.0f : 1.0f, 1.0f);
}

// Mended: the table position is wrapped, so a cutoff below 0, at or above the sample rate,
// or not a number reads inside the table.
TEST(StBiquad, CutoffOutsideTheTableStaysInside)
{
    const float cutoffs[] = {-100.0f, 4800.0f, 9600.0f, 1e30f, -1e30f, NAN, INFINITY, -INFINITY};
    for (float c : cutoffs) {
        SCOPED_TRACE(c);
        ModuleRun run("NorvaCore", "ZJ_StBiquad");
        run.set("Cutoff", c).set("Resonance", 0.0707).feed("Left In", sine(440, 960)).feed("Right In", sine(440, 960)).run(960);
        for (float v : run.output("Left Out"))
            ASSERT_TRUE(std::isfinite(v));
    }
}

// Mended: a cutoff of exactly 0 from the start used to leave the zero-state coefficients
// (poles on the unit circle at a quarter of the sample rate), so that frequency grew
// without bound. The first sample now always designs the filter.
TEST(StBiquad, ZeroCutoffFromTheStartDoesNotResonate)
{
    const int n = 48000;
    ModuleRun run("NorvaCore", "ZJ_StBiquad");
    run.set("Cutoff", 0.0).set("Resonance", 0.5).feed("Left In", sine(12000, n)).feed("Right In", sine(12000, n)).run(n);
    EXPECT_LT(rms(run.output("Left Out"), n - 4800, n), 1e-3);
}

// A cutoff between half the sample rate and the sample rate designs the mirrored filter,
// whose poles stay inside the unit circle.
TEST(StBiquad, UpperHalfTurnCutoffIsStable)
{
    const int n = 24000;
    ModuleRun run("NorvaCore", "ZJ_StBiquad");
    run.set("Cutoff", 3000.0).set("Resonance", 0.0707).feed("Left In", sine(1000, n)).feed("Right In", sine(1000, n)).run(n);
    EXPECT_LT(rms(run.output("Left Out"), n - 4800, n), 1.0);
}
