// The voice filter: response against the bilinear designs, the three cutoff modes with
// their limits, the resonance law, the clear pin, the quiet-run sleep rule, and the
// mended cutoff and resonance faults.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>

#include "harness.h"
#include "signals.h"

using norva::OutputEvent;
using norva::test::ModuleRun;

using norva::test::rms;
using norva::test::sine;

namespace {

constexpr double kRate = 48000.0;

// The resonance law, in double precision.
double lawQ(double resonance, int sections) { return std::max(0.1, std::pow(100.0, 10 * resonance / sections - 0.07745)); }

// Low-pass, one section, resonance 0 (Q about 0.70), cutoff mode 0 at 1 kHz and depth 0;
// `configure` changes what a case needs.
ModuleRun& base(ModuleRun& run)
{
    run.set("Filter Type", 0).set("Resonance", 0.0).set("Sections", 1).set("Cutoff Mode", 0).set("Base Cutoff", 0.1).set("Depth", 0.0);
    run.set("Mod A", 0.0).set("Mod B", 0.0).set("Crossfade", 0.0).set("Pitch", 0.0).set("Key Track", 0.0);
    return run;
}

double measuredGain(const std::function<void(ModuleRun&)>& configure, double probeHz, int n = 24000, float amp = 0.5f)
{
    ModuleRun run("NorvaVoice", "MorvelFilter");
    base(run);
    configure(run);
    const auto in = sine(probeHz, n, kRate, amp);
    run.feed("Left In", in).feed("Right In", in).run(n);
    return rms(run.output("Left Out"), static_cast<size_t>(n / 2), static_cast<size_t>(n)) / rms(in, static_cast<size_t>(n / 2), static_cast<size_t>(n));
}

std::vector<float> render(const std::function<void(ModuleRun&)>& configure, int n = 4800)
{
    ModuleRun run("NorvaVoice", "MorvelFilter");
    base(run);
    configure(run);
    const auto in = sine(700.0, n);
    run.feed("Left In", in).feed("Right In", in).run(n);
    return run.output("Left Out");
}

}  // namespace

TEST(MorvelFilter, ResponseMatchesTheDesignsWithTheResonanceLaw)
{
    struct Case {
        int type, sections;
        float resonance;
        double probeHz;
    };
    const Case cases[] = {
        {0, 1, 0.0f, 500},     {0, 1, 0.0f, 1000},  {0, 1, 0.0f, 4000},   {0, 8, 0.02f, 700}, {0, 8, 0.02f, 1000},
        {1, 1, 0.0f, 300},     {1, 8, 0.02f, 1500}, {2, 1, 0.01f, 1000},  {2, 1, 0.01f, 3000}, {3, 1, 0.0f, 1000},
        {3, 1, 0.0f, 2500},    {0, 32, 0.0f, 300},  {0, 32, 0.1f, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " sections " << c.sections << " resonance " << c.resonance
                                        << " at " << c.probeHz);
        const double measured = measuredGain(
            [&](ModuleRun& r) { r.set("Filter Type", c.type).set("Sections", c.sections).set("Resonance", c.resonance); }, c.probeHz);
        const double expected = std::pow(norva::test::biquadSectionGain(c.type, 1000.0, lawQ(c.resonance, c.sections), c.probeHz, kRate), c.sections);
        EXPECT_NEAR(measured, expected, 0.001 + 0.02 * expected);
    }
}

TEST(MorvelFilter, ResonanceLaw)
{
    // Gain of a low-pass section at its cutoff is Q; the cascade's is Q to the N.
    struct Case {
        float resonance;
        int sections;
        double q;
    };
    const Case cases[] = {
        {0.0f, 1, 0.7003}, {0.0f, 4, 0.7003}, {0.1f, 1, 70.03}, {0.1f, 2, 7.003}, {-0.1f, 1, 0.1}, {-1.0f, 3, 0.1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.resonance << " / " << c.sections);
        const double measured = measuredGain(
            [&](ModuleRun& r) { r.set("Resonance", c.resonance).set("Sections", c.sections); }, 1000.0, 48000, 0.005f);
        EXPECT_NEAR(measured, std::pow(c.q, c.sections), 0.03 * std::pow(c.q, c.sections));
    }
}

TEST(MorvelFilter, ChangingOnlyTheSectionCountRecomputesQ)
{
    const int n = 48000;
    ModuleRun run("NorvaVoice", "MorvelFilter");
    base(run).set("Resonance", 0.1).set("Sections", 1).at(n / 2, "Sections", 2);
    const auto in = sine(1000.0, n, kRate, 0.001f);
    run.feed("Left In", in).feed("Right In", in).run(n);
    // Two sections of Q 7 (49 at the cutoff), not two of Q 70.
    const double gain = rms(run.output("Left Out"), n - 4800, n) / rms(in, n - 4800, n);
    EXPECT_NEAR(gain, 49.0, 1.5);
}

// A new type takes effect whether it arrives alone or on the same sample as a new Q
// (from the section count or the resonance), which redesigns the poles at that sample.
TEST(MorvelFilter, TypeChangeTakesEffectWithOrWithoutANewQ)
{
    struct Case {
        const char* what;
        int sections;
        float resonance;
    };
    const Case cases[] = {{"type alone", 1, 0.0f}, {"with the section count", 2, 0.0f}, {"with the resonance", 1, 0.02f}};
    const int n = 48000, at = 4800;
    const auto in = sine(300.0, n);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ModuleRun run("NorvaVoice", "MorvelFilter");
        base(run).at(at, "Filter Type", 1).at(at, "Sections", c.sections).at(at, "Resonance", c.resonance);
        run.feed("Left In", in).feed("Right In", in).run(n);
        const double gain = rms(run.output("Left Out"), n / 2, n) / rms(in, n / 2, n);
        const double highPass = std::pow(norva::test::biquadSectionGain(1, 1000.0, lawQ(c.resonance, c.sections), 300.0, kRate), c.sections);
        EXPECT_NEAR(gain, highPass, 0.002 + 0.02 * highPass);
    }
}

TEST(MorvelFilter, CutoffModesGiveTheirCutoffs)
{
    // Each case is measured at its expected cutoff, where the low-pass gain is Q (0.70).
    struct Case {
        const char* what;
        std::function<void(ModuleRun&)> configure;
        double cutoffHz;
    };
    const Case cases[] = {
        {"pitch table at 5 V", [](ModuleRun& r) { r.set("Cutoff Mode", 2).set("Pitch", 0.5); }, 440.0},
        {"pitch table at 6 V", [](ModuleRun& r) { r.set("Cutoff Mode", 2).set("Pitch", 0.6); }, 880.0},
        {"pitch table at 10 V", [](ModuleRun& r) { r.set("Cutoff Mode", 2).set("Pitch", 1.0); }, 14080.0},
        {"pitch table above 10 V", [](ModuleRun& r) { r.set("Cutoff Mode", 2).set("Pitch", 3.0); }, 14080.0},
        {"pitch table at 0 V: floor", [](ModuleRun& r) { r.set("Cutoff Mode", 2).set("Pitch", 0.0); }, 100.0},
        {"key-tracked at 4.25 V",
         [](ModuleRun& r) { r.set("Cutoff Mode", 1).set("Base Cutoff", 0.2).set("Pitch", 0.425).set("Key Track", 0.1); }, 2000.0},
        {"key-tracked, amount 0",
         [](ModuleRun& r) { r.set("Cutoff Mode", 1).set("Base Cutoff", 0.2).set("Pitch", 0.9).set("Key Track", 0.0); }, 2000.0},
        {"key-tracked, 1 kHz per volt",
         [](ModuleRun& r) { r.set("Cutoff Mode", 1).set("Base Cutoff", 0.2).set("Pitch", 0.525).set("Key Track", 0.1); }, 3000.0},
        {"key-tracked above 15 kHz",
         [](ModuleRun& r) { r.set("Cutoff Mode", 1).set("Base Cutoff", 1.0).set("Pitch", 1.0).set("Key Track", 0.5); }, 15000.0},
        {"key-tracked below 0.1 kHz",
         [](ModuleRun& r) { r.set("Cutoff Mode", 1).set("Base Cutoff", 0.0).set("Pitch", 0.0).set("Key Track", 0.1); }, 100.0},
        {"modulated, depth 1, u = 0.5",
         [](ModuleRun& r) { r.set("Base Cutoff", 0.4).set("Depth", 0.1).set("Mod A", 0.5); }, 2000.0},
        {"modulated, crossfade to B",
         [](ModuleRun& r) { r.set("Base Cutoff", 0.4).set("Depth", 0.1).set("Mod A", 0.0).set("Mod B", 0.25).set("Crossfade", 0.1); }, 1000.0},
        {"modulated, inverted",
         [](ModuleRun& r) { r.set("Base Cutoff", 0.4).set("Depth", 0.1).set("Mod A", 0.75).set("Invert", true); }, 1000.0},
        {"modulated, u = 0: floor", [](ModuleRun& r) { r.set("Base Cutoff", 0.4).set("Depth", 0.1).set("Mod A", 0.0); }, 100.0},
        {"unknown mode: floor", [](ModuleRun& r) { r.set("Cutoff Mode", 7); }, 100.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // About 0.06 lower a tenth above the cutoff, so the tolerance pins it to about 1%.
        EXPECT_NEAR(measuredGain(c.configure, c.cutoffHz, 48000), norva::test::biquadSectionGain(0, c.cutoffHz, 0.7003, c.cutoffHz, kRate), 0.007);
    }
}

TEST(MorvelFilter, ClearSilencesTheHistoriesOncePerNonZeroValue)
{
    const int n = 2400, at = 1000;
    const auto in = sine(700.0, n);
    auto cleared = [&](float value) {
        ModuleRun run("NorvaVoice", "MorvelFilter");
        base(run).set("Resonance", 0.05).set("Sections", 4).at(at, "Clear", value);
        run.feed("Left In", in).feed("Right In", in).run(n);
        return run.output("Left Out");
    };
    // A filter that received only zeros before `at` has silent histories there.
    std::vector<float> late(in);
    std::fill(late.begin(), late.begin() + at, 0.0f);
    ModuleRun fresh("NorvaVoice", "MorvelFilter");
    base(fresh).set("Resonance", 0.05).set("Sections", 4);
    fresh.feed("Left In", late).feed("Right In", late).run(n);

    const auto one = cleared(1.0f);
    const auto nan = cleared(NAN);
    const auto zero = cleared(0.0f);
    const auto none = render([](ModuleRun& r) { r.set("Resonance", 0.05).set("Sections", 4); }, n);
    for (int i = at; i < n; ++i) {
        ASSERT_EQ(one[static_cast<size_t>(i)], fresh.output("Left Out")[static_cast<size_t>(i)]) << i;
        ASSERT_EQ(nan[static_cast<size_t>(i)], one[static_cast<size_t>(i)]) << i;
    }
    EXPECT_NE(one[at], none[at]);
    EXPECT_EQ(zero, none);
}

TEST(MorvelFilter, QuietRunEndsStreamingAfterTheCallAndIdles)
{
    ModuleRun run("NorvaVoice", "MorvelFilter");
    base(run);
    run.set("Right In", 0.0).feed("Left In", sine(500.0, 480)).run(9600);
    std::vector<OutputEvent> stops;
    for (const auto& e : run.events("Left Out"))
        if (e.kind == OutputEvent::StreamingStop)
            stops.push_back(e);
    ASSERT_EQ(stops.size(), 1u);
    // Just after the last sample of a call: a block boundary.
    EXPECT_EQ(stops[0].sample % 96, 0);
    const auto& out = run.output("Left Out");
    for (int64_t i = stops[0].sample - 101; i < stops[0].sample; ++i)
        ASSERT_LT(std::fabs(out[static_cast<size_t>(i)]), 1e-5f);
    EXPECT_TRUE(run.sleeping());

    // A new constant on an input is a streaming event: the outputs stream again and the
    // filter answers the step from its kept histories.
    const int64_t wake = run.graph().samplePosition() + 10;
    run.at(wake, "Right In", 0.5).run(960);
    int starts = 0;
    for (const auto& e : run.events("Right Out"))
        starts += e.kind == OutputEvent::StreamingStart && e.sample == wake;
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(run.output("Right Out")[static_cast<size_t>(wake - 1)], 0.0f);
    EXPECT_NEAR(run.output("Right Out").back(), 0.5f, 1e-3f);
}

// Mended: mode 0 had no upper limit, so the cutoff could pass half the sample rate (an
// unstable design) or the end of the table; a cutoff that was not a number passed the
// floor. The cutoff is now kept between 100 Hz and 0.49 of the sample rate.
TEST(MorvelFilter, CutoffIsKeptBetweenTheFloorAndBelowHalfTheSampleRate)
{
    const auto floorRun = render([](ModuleRun& r) { r.set("Base Cutoff", 0.4).set("Depth", 0.1).set("Mod A", 0.0); });
    EXPECT_EQ(render([](ModuleRun& r) { r.set("Base Cutoff", NAN); }), floorRun);
    EXPECT_EQ(render([](ModuleRun& r) { r.set("Base Cutoff", -3.0); }), floorRun);
    EXPECT_EQ(render([](ModuleRun& r) { r.set("Cutoff Mode", 2).set("Pitch", NAN); }), floorRun);
    EXPECT_EQ(render([](ModuleRun& r) { r.set("Cutoff Mode", 1).set("Key Track", NAN); }), floorRun);

    // Every cutoff from 0.49 of the sample rate up designs the same, wide open, low-pass.
    const auto ceiling = render([](ModuleRun& r) { r.set("Base Cutoff", 3.0); });
    EXPECT_NEAR(rms(ceiling, 2400, 4800), 0.5 / std::sqrt(2.0), 0.01);
    EXPECT_NE(render([](ModuleRun& r) { r.set("Base Cutoff", 2.3); }), ceiling);
    for (float base : {4.8f, 9.6f, 1e30f, INFINITY}) {
        SCOPED_TRACE(base);
        EXPECT_EQ(render([&](ModuleRun& r) { r.set("Base Cutoff", base); }), ceiling);
    }

    // A resonant cascade swept from 10 kHz to 40 kHz and back stays bounded.
    const int n = 48000;
    std::vector<float> sweep(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        sweep[static_cast<size_t>(i)] = 2.5f - 1.5f * static_cast<float>(std::cos(2.0 * M_PI * i / n));
    ModuleRun run("NorvaVoice", "MorvelFilter");
    base(run).set("Resonance", 0.05).set("Sections", 4).set("Filter Type", 2);
    const auto in = sine(5000.0, n);
    run.feed("Left In", in).feed("Right In", in).feed("Base Cutoff", sweep).run(n);
    for (float v : run.output("Left Out"))
        ASSERT_LT(std::fabs(v), 50.0f);
}

// Mended: a resonance that is not a number made Q not a number, which the floor let
// through into every history. It now takes the floor Q of 0.1.
TEST(MorvelFilter, ResonanceThatIsNotANumberTakesTheFloorQ)
{
    const auto lowest = render([](ModuleRun& r) { r.set("Resonance", -1.0); });
    EXPECT_EQ(render([](ModuleRun& r) { r.set("Resonance", NAN); }), lowest);
}

TEST(MorvelFilter, SectionCountIsClamped)
{
    EXPECT_EQ(render([](ModuleRun& r) { r.set("Sections", 0); }), render([](ModuleRun& r) { r.set("Sections", 1); }));
    EXPECT_EQ(render([](ModuleRun& r) { r.set("Sections", 99); }), render([](ModuleRun& r) { r.set("Sections", 32); }));
}

TEST(MorvelFilter, TwoInstancesShareNothing)
{
    ModuleRun a("NorvaVoice", "MorvelFilter"), b("NorvaVoice", "MorvelFilter");
    base(a).set("Resonance", 0.05);
    base(b).set("Resonance", 0.05);
    a.feed("Left In", sine(700.0, 960)).feed("Right In", sine(700.0, 960)).run(480);
    b.feed("Left In", sine(700.0, 960)).feed("Right In", sine(700.0, 960)).run(960);
    a.run(480);
    EXPECT_EQ(a.output("Left Out"), b.output("Left Out"));
}
