// The NorvaCoreMac voice example, rendered as `make demo` renders it and measured as a
// listener would: every note heard, silence around them, no not-a-number, and the pitch
// gliding into the notes that have a glide.
#include <gtest/gtest.h>

#include <cmath>

#include "example_render.h"
#include "signals.h"

using norva::test::rmsSeconds;

namespace {

// Frequency from the first to the last upward zero crossing in the window, each placed
// between its two samples.
double frequency(const std::vector<float>& v, double from, double to, double rate)
{
    const size_t a = static_cast<size_t>(from * rate), b = static_cast<size_t>(to * rate);
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = a + 1; i < b; ++i) {
        if (v[i - 1] < 0.0f && v[i] >= 0.0f) {
            const double t = double(i - 1) + double(-v[i - 1]) / double(v[i] - v[i - 1]);
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    return crossings < 2 ? 0.0 : (crossings - 1) * rate / (last - first);
}

}  // namespace

TEST(CoreMacVoiceDemo, NotesGlideAndRenderCleanly)
{
    const auto written = norva::test::renderExample("coremac-voice.json");
    ASSERT_EQ(written.size(), 1u);
    const norva::AudioData& audio = written[0];

    ASSERT_EQ(audio.channels.size(), 2u);
    const double rate = audio.sampleRate;
    ASSERT_EQ(audio.channels[0].size(), static_cast<size_t>(3.6 * rate));
    for (const auto& ch : audio.channels) {
        ASSERT_EQ(norva::test::firstNonFinite(ch), ch.size());
        const float peak = norva::test::peak(ch);
        EXPECT_GT(peak, 0.1f);
        EXPECT_LT(peak, 0.9f);
        // Silent before the first number arrives and after the last release.
        EXPECT_LT(rmsSeconds(ch, 0.0, 0.19, rate), 1e-6);
        EXPECT_LT(rmsSeconds(ch, 3.4, 3.6, rate), 1e-4);
        for (double note : {0.2, 0.8, 1.4, 2.0, 2.6}) {
            EXPECT_GT(rmsSeconds(ch, note + 0.05, note + 0.35, rate), 0.05) << note;
            EXPECT_LT(rmsSeconds(ch, note - 0.1, note - 0.02, rate), 0.01) << note;  // the previous note has ended
        }
    }

    // The left oscillator plays the lower of the detuned pair: 4F / (e^2 F + 40) with
    // e = 0.4, F = 0.44 at 440 Hz.
    auto lower = [](double hz) {
        const double f = hz / 1000.0;
        return 10000.0 * 4.0 * f / (0.16 * f + 40.0);
    };
    const auto& left = audio.channels[0];
    // The first note has nothing to glide from: its pitch at once.
    EXPECT_NEAR(frequency(left, 0.21, 0.25, rate), lower(440.0), 2.0);
    EXPECT_NEAR(frequency(left, 0.4, 0.6, rate), lower(440.0), 1.0);
    // Half an octave up in 0.125 s: the pitch rises through the first part of the note.
    const double up[] = {frequency(left, 0.805, 0.835, rate), frequency(left, 0.85, 0.88, rate),
                         frequency(left, 0.89, 0.92, rate), frequency(left, 1.0, 1.15, rate)};
    EXPECT_GT(up[0], lower(440.0) + 5.0);
    EXPECT_LT(up[0], up[1]);
    EXPECT_LT(up[1], up[2]);
    EXPECT_NEAR(up[3], lower(622.25), 1.5);
    // An octave down in 0.25 s.
    const double down[] = {frequency(left, 1.41, 1.44, rate), frequency(left, 1.5, 1.53, rate),
                           frequency(left, 1.7, 1.75, rate)};
    EXPECT_LT(down[0], lower(622.25) - 5.0);
    EXPECT_LT(down[1], down[0]);
    EXPECT_NEAR(down[2], lower(311.13), 1.0);
    // The same number again starts the same pitch with no glide.
    EXPECT_NEAR(frequency(left, 2.01, 2.04, rate), lower(311.13), 2.0);
    // Three quarters of an octave up in 0.375 s.
    const double last[] = {frequency(left, 2.61, 2.64, rate), frequency(left, 2.75, 2.78, rate),
                           frequency(left, 2.98, 3.01, rate)};
    EXPECT_LT(last[0], last[1]);
    EXPECT_NEAR(last[2], lower(880.0), 3.0);
}
