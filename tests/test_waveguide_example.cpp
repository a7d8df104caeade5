// The waveguide example patch, rendered as `make demo` renders it and measured as a
// listener would: no not-a-number, below full scale, silence before the first pluck and
// after the last release, every note heard, the first note in tune.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <unistd.h>

#include "harness.h"
#include "norva/patch.h"
#include "norva/wav.h"
#include "pitch.h"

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

TEST(WaveguideExample, PluckedNotesRenderCleanlyAndInTune)
{
    const fs::path dir = fs::temp_directory_path() / ("norva-waveguide-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    norva::PatchOptions options;
    options.pluginFolders = {norva::test::pluginDir()};
    options.outputDir = dir.string();
    auto patch = norva::Patch::load(std::string(NORVA_SOURCE_DIR) + "/examples/waveguide-string.json", options);
    const auto written = patch->render();
    ASSERT_EQ(written.size(), 1u);
    const norva::AudioData audio = norva::readAudioFile(written[0]);
    fs::remove_all(dir);

    ASSERT_EQ(audio.channels.size(), 1u);
    const auto& x = audio.channels[0];
    const double rate = audio.sampleRate;
    ASSERT_EQ(x.size(), static_cast<size_t>(6.0 * rate));
    float peak = 0.0f;
    for (size_t i = 0; i < x.size(); ++i) {
        ASSERT_TRUE(std::isfinite(x[i])) << i;
        peak = std::max(peak, std::fabs(x[i]));
    }
    EXPECT_LT(peak, 0.9f);
    EXPECT_GT(peak, 0.3f);

    EXPECT_EQ(rms(x, 0.0, 0.1, rate), 0.0);
    EXPECT_LT(rms(x, 5.4, 6.0, rate), 1e-5);
    // Every pluck is heard over what still rings (the bass at 2.2 s over the string's note).
    for (double note : {0.1, 0.6, 1.0, 1.8, 2.2, 2.6, 3.8, 4.2}) {
        EXPECT_GT(rms(x, note, note + 0.1, rate), 0.02) << "pluck at " << note;
        EXPECT_GT(rms(x, note, note + 0.1, rate), 1.4 * rms(x, note - 0.05, note, rate)) << "pluck at " << note;
    }

    // The first note, A3 alone until the bass comes in at 0.6 s.
    const double f = norva::test::fundamental(x, static_cast<size_t>(0.15 * rate), 220.0 / rate) * rate;
    EXPECT_NEAR(norva::test::cents(f, 220.0), 0.0, 3.0) << f << " Hz";
}
