// The synth-voice example patch, rendered as `make demo` renders it and measured as a
// listener would: audible notes, silence between them, no not-a-number, no sample at or
// above full scale and no click-sized jumps.
#include <gtest/gtest.h>

#include <cmath>

#include "example_render.h"
#include "signals.h"

using norva::test::rmsSeconds;

TEST(VoiceDemo, SynthVoiceRendersCleanly)
{
    const auto written = norva::test::renderExample("synth-voice.json");
    ASSERT_EQ(written.size(), 1u);
    const norva::AudioData& audio = written[0];

    ASSERT_EQ(audio.channels.size(), 2u);
    const double rate = audio.sampleRate;
    ASSERT_EQ(audio.channels[0].size(), static_cast<size_t>(4.0 * rate));
    for (const auto& ch : audio.channels) {
        ASSERT_EQ(norva::test::firstNonFinite(ch), ch.size());
        const float peak = norva::test::peak(ch);
        float jump = 0.0f;
        for (size_t i = 1; i < ch.size(); ++i)
            jump = std::max(jump, std::fabs(ch[i] - ch[i - 1]));
        EXPECT_LT(peak, 0.9f);
        EXPECT_GT(peak, 0.2f);
        EXPECT_LT(jump, 0.25f);
        // Silent before the first gate and after the last release; every note is heard.
        EXPECT_LT(rmsSeconds(ch, 0.0, 0.19, rate), 1e-6);
        EXPECT_LT(rmsSeconds(ch, 3.8, 4.0, rate), 1e-6);
        for (double note : {0.25, 1.15, 1.85, 2.55})
            EXPECT_GT(rmsSeconds(ch, note, note + 0.3, rate), 0.03) << note;
        // The releases fall away between the notes.
        EXPECT_LT(rmsSeconds(ch, 1.05, 1.1, rate), 0.5 * rmsSeconds(ch, 0.6, 0.9, rate));
    }
    // Two detuned oscillators and independent noise: the channels differ.
    EXPECT_NE(audio.channels[0], audio.channels[1]);
}
