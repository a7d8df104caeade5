// Pitch control: volts to the detuned frequency pair, stretch, streaming, and the mended
// pole of the raised frequency.
#include <gtest/gtest.h>

#include <cmath>

#include "harness.h"

using norva::OutputEvent;
using norva::test::ModuleRun;

namespace {

enum Pin { Pitch = 0, StretchMod, Semitones, Detune, Stretch, Lower, Higher };

struct Pair {
    float lower, higher;
};

Pair frequencies(float pitch, float semitones = 0.0f, float detune = 0.0f, float stretch = 0.0f, float stretchMod = 0.0f)
{
    ModuleRun run("NorvaVoice", "MorvelPitchCtrl");
    run.feed(Pitch, std::vector<float>(96, pitch)).set(Semitones, semitones).set(Detune, detune).set(Stretch, stretch);
    run.set(StretchMod, stretchMod).run(96);
    return {run.output(Lower)[50], run.output(Higher)[50]};
}

}  // namespace

TEST(MorvelPitchCtrl, VoltsToFrequencyPair)
{
    struct Case {
        float pitch, semitones, detune;
        double lower, higher;
    };
    const Case cases[] = {
        {0.5f, 0.0f, 0.0f, 0.044, 0.044},
        {0.6f, 0.0f, 0.0f, 0.088, 0.088},
        {0.5f, 1.2f, 0.0f, 0.088, 0.088},     // 12 semitones: one octave
        {0.45f, 0.6f, 0.0f, 0.044, 0.044},    // half an octave down, six semitones up
        {0.3f, 0.0f, 0.0f, 0.011, 0.011},
        {0.5f, 0.0f, 0.1f, 1.76 / 40.44, 1.76 / 39.56},
        {0.6f, 0.0f, 0.1f, 3.52 / 40.88, 3.52 / 39.12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pitch << " " << c.semitones << " " << c.detune);
        const Pair p = frequencies(c.pitch, c.semitones, c.detune);
        EXPECT_NEAR(p.lower, c.lower, 2e-4 * c.lower);
        EXPECT_NEAR(p.higher, c.higher, 2e-4 * c.higher);
    }
}

TEST(MorvelPitchCtrl, StretchGrowsWithTheCubeOfThePitch)
{
    // At 6 V with a x s = 1 the exponent gains 6^3 / 100 = 2.16 octaves.
    const Pair stretched = frequencies(0.6f, 0.0f, 0.0f, 0.1f, 1.0f);
    EXPECT_NEAR(stretched.lower, 0.044 * std::pow(2.0, 3.16), 2e-4 * 0.044 * std::pow(2.0, 3.16));
    const Pair plain = frequencies(0.6f), noMod = frequencies(0.6f, 0.0f, 0.0f, 0.5f, 0.0f);
    EXPECT_EQ(noMod.lower, plain.lower);
    EXPECT_EQ(noMod.higher, plain.higher);
}

TEST(MorvelPitchCtrl, OutputsStreamWhileAnInputStreams)
{
    ModuleRun run("NorvaVoice", "MorvelPitchCtrl");
    run.feed(Detune, std::vector<float>(192, 0.0f)).set(Pitch, 0.5).set(Semitones, 0.0).set(StretchMod, 0.0);
    run.at(500, Stretch, 0.2).run(960);
    std::vector<std::pair<int64_t, OutputEvent::Kind>> seen;
    for (const auto& e : run.events(Higher))
        if (e.kind != OutputEvent::Value)
            seen.emplace_back(e.sample, e.kind);
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[seen.size() - 3], std::make_pair(int64_t{0}, OutputEvent::StreamingStart));
    EXPECT_EQ(seen[seen.size() - 2], std::make_pair(int64_t{192}, OutputEvent::StreamingStop));
    // A change of the stretch amount alone re-announces the current state.
    EXPECT_EQ(seen.back(), std::make_pair(int64_t{500}, OutputEvent::StreamingStop));
}

// Mended: the raised frequency 4F / (40 - e^2 F) divided by zero where e^2 F reaches 40
// (detune 0.3 at about 8.3 V) and turned negative above it. It is now held at ten times
// the undetuned frequency (F), which it reaches where e^2 F = 36.
TEST(MorvelPitchCtrl, RaisedFrequencyStaysFiniteAndRising)
{
    float last = 0.0f;
    for (int mv = 7000; mv <= 10000; mv += 25) {
        const float pitch = static_cast<float>(mv) * 1e-4f;
        const Pair p = frequencies(pitch, 0.0f, 0.3f);
        const Pair centre = frequencies(pitch);
        SCOPED_TRACE(mv);
        ASSERT_TRUE(std::isfinite(p.higher));
        ASSERT_GE(p.higher, last);
        ASSERT_LE(p.higher, 10.0f * centre.higher * 1.0001f);
        ASSERT_GT(p.higher, centre.higher);
        ASSERT_LT(p.lower, centre.lower);
        last = p.higher;
    }
    // Below the limit the formula is unchanged.
    const Pair low = frequencies(0.7f, 0.0f, 0.3f), centre = frequencies(0.7f);
    const double f = 10.0 * centre.higher;
    EXPECT_NEAR(low.higher, 4.0 * f / (40.0 - 9.0 * f), 1e-5);
}
