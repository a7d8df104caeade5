// The synth-voice example patch, rendered as `make demo` renders it and measured as a
// listener would: audible notes, silence between them, no not-a-number, no sample at or
// above full scale and no click-sized jumps.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "harness.h"
#include "norva/patch.h"
#include "norva/wav.h"

namespace fs = std::filesystem;

namespace {

double rms(const std::vector<float>& v, double from, double to, double rate)
{
    const size_t a = static_cast<size_t>(from * rate), b = static_cast<size_t>(to * rate);
    double s = 0.0;
    for (size_t i = a; i < b; ++i)
        s += double(v[i]) * v[i];
    return std::sqrt(s / double(b - a));
}

}  // namespace

TEST(VoiceDemo, SynthVoiceRendersCleanly)
{
    const fs::path dir = fs::temp_directory_path() / ("norva-voice-demo-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    norva::PatchOptions options;
    options.pluginFolders = {norva::test::pluginDir()};
    options.outputDir = dir.string();
    auto patch = norva::Patch::load(std::string(NORVA_SOURCE_DIR) + "/examples/synth-voice.json", options);
    const auto written = patch->render();
    ASSERT_EQ(written.size(), 1u);
    const norva::AudioData audio = norva::readAudioFile(written[0]);
    fs::remove_all(dir);

    ASSERT_EQ(audio.channels.size(), 2u);
    const double rate = audio.sampleRate;
    ASSERT_EQ(audio.channels[0].size(), static_cast<size_t>(4.0 * rate));
    for (const auto& ch : audio.channels) {
        float peak = 0.0f, jump = 0.0f;
        for (size_t i = 0; i < ch.size(); ++i) {
            ASSERT_TRUE(std::isfinite(ch[i])) << i;
            peak = std::max(peak, std::fabs(ch[i]));
            if (i > 0)
                jump = std::max(jump, std::fabs(ch[i] - ch[i - 1]));
        }
        EXPECT_LT(peak, 0.9f);
        EXPECT_GT(peak, 0.2f);
        EXPECT_LT(jump, 0.25f);
        // Silent before the first gate and after the last release; every note is heard.
        EXPECT_LT(rms(ch, 0.0, 0.19, rate), 1e-6);
        EXPECT_LT(rms(ch, 3.8, 4.0, rate), 1e-6);
        for (double note : {0.25, 1.15, 1.85, 2.55})
            EXPECT_GT(rms(ch, note, note + 0.3, rate), 0.03) << note;
        // The releases fall away between the notes.
        EXPECT_LT(rms(ch, 1.05, 1.1, rate), 0.5 * rms(ch, 0.6, 0.9, rate));
    }
    // Two detuned oscillators and independent noise: the channels differ.
    EXPECT_NE(audio.channels[0], audio.channels[1]);
}
