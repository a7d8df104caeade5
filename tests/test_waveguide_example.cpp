// The waveguide example patch, rendered as `make demo` renders it and measured as a
// listener would: no not-a-number, below full scale, silence before the first pluck and
// after the last release, every note heard, the first note in tune.
#include <gtest/gtest.h>

#include <cmath>

#include "example_render.h"
#include "signals.h"
#include "pitch.h"

using norva::test::rmsSeconds;

TEST(WaveguideExample, PluckedNotesRenderCleanlyAndInTune)
{
    const auto written = norva::test::renderExample("waveguide-string.json");
    ASSERT_EQ(written.size(), 1u);
    const norva::AudioData& audio = written[0];

    ASSERT_EQ(audio.channels.size(), 1u);
    const auto& x = audio.channels[0];
    const double rate = audio.sampleRate;
    ASSERT_EQ(x.size(), static_cast<size_t>(6.0 * rate));
    ASSERT_EQ(norva::test::firstNonFinite(x), x.size());
    const float peak = norva::test::peak(x);
    EXPECT_LT(peak, 0.9f);
    EXPECT_GT(peak, 0.3f);

    EXPECT_EQ(rmsSeconds(x, 0.0, 0.1, rate), 0.0);
    EXPECT_LT(rmsSeconds(x, 5.4, 6.0, rate), 1e-5);
    // Every pluck is heard over what still rings (the bass at 2.2 s over the string's note).
    for (double note : {0.1, 0.6, 1.0, 1.8, 2.2, 2.6, 3.8, 4.2}) {
        EXPECT_GT(rmsSeconds(x, note, note + 0.1, rate), 0.02) << "pluck at " << note;
        EXPECT_GT(rmsSeconds(x, note, note + 0.1, rate), 1.4 * rmsSeconds(x, note - 0.05, note, rate)) << "pluck at " << note;
    }

    // The first note, A3 alone until the bass comes in at 0.6 s.
    const double f = norva::test::fundamental(x, static_cast<size_t>(0.15 * rate), 220.0 / rate) * rate;
    EXPECT_NEAR(norva::test::cents(f, 220.0), 0.0, 3.0) << f << " Hz";
}
