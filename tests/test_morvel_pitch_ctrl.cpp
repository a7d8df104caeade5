// Pitch control: volts to the detuned frequency pair, stretch, streaming, and the mended
// pole of the raised frequency.
#include <gtest/gtest.h>

#include <cmath>

#include "dsp/fast_pow2.h"
#include "harness.h"

using norva::OutputEvent;
using norva::test::ModuleRun;

namespace {

struct Pair {
    float lower, higher;
};

Pair frequencies(float pitch, float semitones = 0.0f, float detune = 0.0f, float stretch = 0.0f, float stretchMod = 0.0f)
{
    ModuleRun run("NorvaVoice", "MorvelPitchCtrl");
    run.feed("Pitch", std::vector<float>(96, pitch)).set("Semitones", semitones).set("Detune", detune).set("Stretch", stretch);
    run.set("Stretch Mod", stretchMod).run(96);
    return {run.output("Lower Freq")[50], run.output("Higher Freq")[50]};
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
    run.feed("Detune", std::vector<float>(192, 0.0f)).set("Pitch", 0.5).set("Semitones", 0.0).set("Stretch Mod", 0.0);
    run.at(500, "Stretch", 0.2).run(960);
    std::vector<std::pair<int64_t, OutputEvent::Kind>> seen;
    for (const auto& e : run.events("Higher Freq"))
        if (e.kind != OutputEvent::Value)
            seen.emplace_back(e.sample, e.kind);
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[seen.size() - 3], std::make_pair(int64_t{0}, OutputEvent::StreamingStart));
    EXPECT_EQ(seen[seen.size() - 2], std::make_pair(int64_t{192}, OutputEvent::StreamingStop));
    // A change of the stretch amount alone re-announces the current state.
    EXPECT_EQ(seen.back(), std::make_pair(int64_t{500}, OutputEvent::StreamingStop));
}

// Mended: the raised frequency 4F / (40 - e^2 F) divides by zero where e^2 F reaches 40
// (detune 0.3 at about 8.3 V). Only there, where the result would be infinite, is it
// replaced (by 0); every finite result is the formula's, up to the pole and beyond it,
// where it turns negative.
TEST(MorvelPitchCtrl, RaisedFrequencyFollowsTheFormulaUpToAndBeyondItsPole)
{
    bool below = false, beyond = false;
    for (int mv = 7000; mv <= 10000; mv += 25) {
        const float pitch = static_cast<float>(mv) * 1e-4f;
        SCOPED_TRACE(mv);
        const Pair p = frequencies(pitch, 0.0f, 0.3f);
        const double f = 10.0 * frequencies(pitch).higher;  // F, the undetuned frequency x 10
        const double denominator = 40.0 - 9.0 * f;
        ASSERT_TRUE(std::isfinite(p.higher));
        ASSERT_LT(p.lower, f / 10.0);
        if (std::fabs(denominator) < 0.5)
            continue;  // next to the pole the float32 result is too sensitive to compare
        EXPECT_NEAR(p.higher, 4.0 * f / denominator, 1e-4 * std::fabs(4.0 * f / denominator));
        below = below || (denominator > 0.0 && denominator < 4.0);  // where the old mend held it
        beyond = beyond || denominator < 0.0;
        EXPECT_EQ(p.higher < 0.0f, denominator < 0.0);
    }
    EXPECT_TRUE(below);
    EXPECT_TRUE(beyond);
}

// At the pole itself: a pitch near 8.5 V and a detune that make 40 - e^2 F exactly 0 in
// float32, found with the module's own arithmetic.
TEST(MorvelPitchCtrl, RaisedFrequencyAtThePoleIsZero)
{
    float pitch = 0.0f, detune = 0.0f, f = 0.0f;
    for (int mv = 8500; mv < 8600 && detune == 0.0f; ++mv) {
        pitch = static_cast<float>(mv) * 1e-4f;
        const float b = 0.0f * 0.8333333f + pitch * 10.0f;
        const float q = b * b * 0.01f;
        f = dsp::fastPow2((0.0f * 0.0f + 1.0f) * (q * b) + (1.0f - q) * b - 5.0f) * 0.44f;
        float d = std::sqrt(40.0f / f) / 10.0f;
        for (int k = 0; k < 8; ++k)
            d = std::nextafter(d, 0.0f);
        for (int k = 0; k < 16 && detune == 0.0f; ++k, d = std::nextafter(d, 1.0f))
            if (40.0f - (10.0f * d) * (10.0f * d) * f == 0.0f)
                detune = d;
    }
    ASSERT_NE(detune, 0.0f) << "no pitch and detune put the pole exactly on 0";
    const Pair p = frequencies(pitch, 0.0f, detune);
    EXPECT_EQ(p.higher, 0.0f);
    EXPECT_FLOAT_EQ(p.lower, 4.0f * f / 80.0f);
}
