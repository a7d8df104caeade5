// The impulse-train oscillator: plain and band-limited trains at exact sample positions,
// DC removal, the period gain, the restarts, very long periods (where the harmonic index
// would pass the int32 range), an endless period and not-a-number pitches.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "harness.h"

using norva::test::ModuleRun;

namespace {

struct Train {
    int pitchMode;
    float pitch;  // pin value
    bool bandLimited;
    bool removeDc = false;
    int gainMode = 0;
    float amplitude = 1.0f;
};

std::vector<float> render(const Train& s, int samples)
{
    ModuleRun run("NorvaDspMac", "Dirac");
    run.set("On", true)
        .set("Amplitude", s.amplitude)
        .set("Gain Mode", s.gainMode)
        .set("Pitch", s.pitch)
        .set("Pitch Mode", s.pitchMode)
        .set("Band-Limited", s.bandLimited)
        .set("Remove DC", s.removeDc)
        .run(samples);
    return run.output("Output");
}

// The band-limited kernel as the sine table gives it, in exact integer index arithmetic:
// o = trunc(phase x 262144), K = sin(2 pi (o M mod 262144) / 262144) / sin(2 pi o / 262144).
std::vector<double> tableKernel(double period, int samples, bool removeDc)
{
    const int64_t d = 2 * static_cast<int64_t>(period * 0.5), m = d + 1;
    const double increment = 0.5 / period;
    std::vector<double> out;
    double phase = 0.0;
    for (int n = 0; n < samples; ++n) {
        const int64_t o = static_cast<int64_t>(phase * 262144.0);
        double k = static_cast<double>(m);
        if (o != 0 && o != 131072)
            k = std::sin(2.0 * M_PI * double((o * m) % 262144) / 262144.0) / std::sin(2.0 * M_PI * double(o) / 262144.0);
        out.push_back((removeDc ? k - 1.0 : k) / double(d));
        phase += increment;
        if (phase >= 1.0)
            phase -= 1.0;
    }
    return out;
}

}  // namespace

TEST(Dirac, TrainsAtExactSamplePositions)
{
    struct Case {
        const char* what;
        Train setup;
        std::vector<std::pair<int, float>> expected;  // (sample, value)
    };
    const Case cases[] = {
        // 4.8 kHz at 48 kHz: T = 10.
        {"plain T = 10", {0, 0.48f, false}, {{0, 1}, {1, 0}, {9, 0}, {10, 1}, {20, 1}, {95, 0}, {100, 1}}},
        {"plain T = 10 without DC", {0, 0.48f, false, true}, {{0, 0.9f}, {1, -0.1f}, {10, 0.9f}, {15, -0.1f}, {90, 0.9f}}},
        {"band-limited T = 10", {0, 0.48f, true}, {{0, 1.1f}, {10, 1.1f}, {20, 1.1f}}},
        {"band-limited T = 10 without DC", {0, 0.48f, true, true}, {{0, 1.0f}, {10, 1.0f}}},
        // 30 kHz is above Nyquist: T = 2, M = 3, the kernel alternates 3 and -1.
        {"band-limited above Nyquist", {0, 3.0f, true}, {{0, 1.5f}, {1, -0.5f}, {2, 1.5f}, {3, -0.5f}}},
        {"band-limited above Nyquist without DC", {0, 3.0f, true, true}, {{0, 1.0f}, {1, -1.0f}, {50, 1.0f}}},
        {"plain above Nyquist", {0, 3.0f, false}, {{0, 1}, {1, 0}, {2, 1}, {3, 0}}},
        // Period mode: T = 100; gain mode 1 multiplies by T / 2.
        {"plain gain mode 1", {2, 10.0f, false, false, 1, 0.2f}, {{0, 10.0f}, {1, 0}, {50, 0}}},
        {"band-limited gain mode 1", {2, 10.0f, true, false, 1, 0.2f}, {{0, 0.2f * 50 * 1.01f}, {100, 0.2f * 50 * 1.01f}}},
        {"period mode below 2", {2, 0.05f, false}, {{0, 1}, {1, 0}, {2, 1}}},
        // 5 V at 1 V per octave: 0.44 kHz, T = 109.09, D = 108.
        {"volts 5 V", {1, 0.5f, true}, {{0, 109.0f / 108.0f}}},
        // 0 V is not silence: 13.75 Hz, T = 3490.9, D = 3490.
        {"volts 0 V", {1, 0.0f, true}, {{0, 3491.0f / 3490.0f}}},
        {"volts 0 V plain", {1, 0.0f, false}, {{0, 1}, {1, 0}, {191, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto out = render(c.setup, 192);
        for (const auto& [n, v] : c.expected)
            EXPECT_NEAR(out[static_cast<size_t>(n)], v, 2e-6f * std::max(1.0f, std::fabs(v))) << "sample " << n;
    }
}

TEST(Dirac, BandLimitedPeriodIsTheSumOfItsHarmonics)
{
    // T = 100: D = 100, M = 101. Minus its DC the kernel is 2 x the sum of the cosines of
    // harmonics 1 to 50, over D.
    const auto out = render({2, 10.0f, true, true}, 300);
    for (int n = 0; n < 300; ++n) {
        double sum = 0.0;
        for (int h = 1; h <= 50; ++h)
            sum += std::cos(2.0 * M_PI * h * n / 100.0);
        ASSERT_NEAR(out[static_cast<size_t>(n)], 2.0 * sum / 100.0, 2e-3) << n;
    }
}

// The band-limited member divides m by the frequency in double (both stay the float32
// values of the formulas), so its phase follows the exact period: a second of 440 Hz and
// of 700 Hz keeps to the kernel of that period. The same period rounded to float32 drifts
// enough to move single samples by more than the tolerance.
TEST(Dirac, BandLimitedPeriodIsDividedInDouble)
{
    const float m = 48000.0f * 0.001f;
    for (float pitch : {0.044f, 0.07f}) {
        SCOPED_TRACE(pitch);
        const float f = 10.0f * pitch;
        const double period = static_cast<double>(m) / static_cast<double>(f);
        const auto out = render({0, pitch, true, true}, 48000);
        const auto expected = tableKernel(period, 48000, true);
        const auto rounded = tableKernel(static_cast<double>(m / f), 48000, true);
        double worst = 0.0, drift = 0.0;
        for (size_t n = 0; n < out.size(); ++n) {
            worst = std::max(worst, std::fabs(out[n] - expected[n]));
            drift = std::max(drift, std::fabs(rounded[n] - expected[n]));
        }
        EXPECT_LT(worst, 2e-6);
        EXPECT_GT(drift, 1e-5);  // what float32 rounding of the period would cost
    }
}

// From a period of 8192 on, o x M passes the int32 range; the harmonic index is taken
// modulo the table size all the same.
TEST(Dirac, LongPeriodsReadTheKernelModuloTheTable)
{
    for (float period : {8191.0f, 8192.0f, 8193.0f, 100000.0f}) {
        SCOPED_TRACE(period);
        const auto out = render({2, period / 10.0f, true, true}, 960);
        const auto expected = tableKernel(std::max(2.0f, 10.0f * (period / 10.0f)), 960, true);
        for (size_t n = 0; n < out.size(); ++n) {
            ASSERT_TRUE(std::isfinite(out[n])) << n;
            ASSERT_NEAR(out[n], expected[n], 1e-4 * std::max(1.0, std::fabs(expected[n]))) << n;
        }
    }
}

// A frequency of 0 gives an endless period: silent in both members and both gain modes
// (the period gain would otherwise multiply 0 by infinity). Not-a-number and negative
// pitches count as 0.
TEST(Dirac, EndlessPeriodIsSilent)
{
    for (float pitch : {0.0f, -0.3f, NAN})
        for (bool bandLimited : {false, true})
            for (int gainMode : {0, 1})
                for (bool removeDc : {false, true}) {
                    SCOPED_TRACE(testing::Message() << "pitch " << pitch << " band-limited " << bandLimited
                                                    << " gain mode " << gainMode << " DC " << removeDc);
                    const auto out = render({0, pitch, bandLimited, removeDc, gainMode}, 192);
                    for (size_t n = 0; n < out.size(); ++n)
                        ASSERT_EQ(out[n], 0.0f) << n;
                }
    // In volts a not-a-number is 0 V, a real pitch.
    EXPECT_EQ(render({1, NAN, true}, 96), render({1, 0.0f, true}, 96));
}

TEST(Dirac, ANotANumberPitchMidTrainIsPitchZero)
{
    auto trainWithPitchAt50 = [](float pitch) {
        ModuleRun run("NorvaDspMac", "Dirac");
        run.set("On", true).set("Amplitude", 1.0f).set("Pitch", 0.48f).set("Pitch Mode", 1).set("Band-Limited", true);
        run.at(50, "Pitch", pitch).run(288);
        return run.output("Output");
    };
    const auto withNan = trainWithPitchAt50(NAN);
    for (float s : withNan)
        ASSERT_TRUE(std::isfinite(s));
    EXPECT_EQ(withNan, trainWithPitchAt50(0.0f));
}

// The phase restarts when the member or the pitch mode is chosen, or the module is
// switched on; a pitch change alone lets it run on.
TEST(Dirac, RestartsOnMemberModeAndOnButNotOnPitch)
{
    ModuleRun run("NorvaDspMac", "Dirac");
    run.set("On", true).set("Amplitude", 1.0f).set("Pitch", 0.48f);  // plain, T = 10
    run.at(35, "Pitch", 0.24f);                                 // T = 20, the phase (0.5) runs on
    run.at(60, "Pitch Mode", 0);                                 // same mode, sent again: restart
    run.at(91, "On", true);                                     // restart
    run.at(100, "On", false).at(110, "On", true);                 // off: silence; on: restart
    run.at(125, "Band-Limited", true);                           // band-limited from 125, restarted
    run.run(192);
    const auto& out = run.output("Output");
    std::vector<size_t> impulses;
    for (size_t n = 0; n < 125; ++n)
        if (out[n] != 0.0f)
            impulses.push_back(n);
    EXPECT_EQ(impulses, (std::vector<size_t>{0, 10, 20, 30, 45, 60, 80, 91, 110}));
    // Band-limited at T = 20: D = 20, M = 21, restarted at 125.
    EXPECT_NEAR(out[125], 21.0f / 20.0f, 1e-6f);
    EXPECT_NEAR(out[145], 21.0f / 20.0f, 1e-6f);
    std::vector<std::pair<int64_t, bool>> streaming;
    for (const auto& e : run.streamingChanges("Output"))
        streaming.emplace_back(e.sample, e.kind == norva::OutputEvent::StreamingStart);
    EXPECT_EQ(streaming, (std::vector<std::pair<int64_t, bool>>{{91, true}, {100, false}, {110, true}}));
}
