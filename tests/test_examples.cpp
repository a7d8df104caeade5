// The example patches render as a user would run them, and do what they show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "harness.h"
#include "signals.h"
#include "norva/draw/image_file.h"
#include "norva/patch.h"
#include "norva/wav.h"

namespace fs = std::filesystem;
using namespace norva;
using norva::test::rmsSeconds;

namespace {

// Renders an example next to a stand-in for the demo's source sound.
AudioData renderExample(const std::string& name, const std::string& output)
{
    fs::path dir = fs::temp_directory_path() / ("norva-example-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::copy_file(fs::path(NORVA_SOURCE_DIR) / "examples" / name, dir / name, fs::copy_options::overwrite_existing);
    test::writeStandInSound((dir / "demo-source.wav").string());
    PatchOptions options;
    options.pluginFolders = {test::pluginDir()};
    Patch::load((dir / name).string(), options)->render();
    AudioData out = readAudioFile((dir / output).string());
    fs::remove_all(dir);
    return out;
}

}  // namespace

TEST(Examples, PanelValueMovesTheCutoffThroughABridge)
{
    AudioData out = renderExample("panel-bridge.json", "panel-bridge.wav");
    ASSERT_EQ(out.channels.size(), 2u);
    // White noise through a low-pass: more passes as the panel raises the cutoff.
    double first = rmsSeconds(out.channels[0], 0.2, 0.9), second = rmsSeconds(out.channels[0], 1.2, 1.9),
           last = rmsSeconds(out.channels[0], 3.2, 3.9);
    EXPECT_GT(second, first * 1.3);
    EXPECT_GT(last, second * 1.3);
}

TEST(Examples, ScrollBarMovesTheCutoffFromTheFirstSampleAndItsDragIsHeard)
{
    AudioData out = renderExample("panel-scrollbar.json", "panel-scrollbar.wav");
    ASSERT_EQ(out.channels.size(), 2u);
    // Position 20 (200 Hz) from the start; a page click at 0.5 s makes it 30; the drag of
    // 80 pixels from 1.0 s on takes the thumb to 73 (730 Hz).
    const double start = rmsSeconds(out.channels[0], 0.0, 0.02), first = rmsSeconds(out.channels[0], 0.05, 0.45),
                 paged = rmsSeconds(out.channels[0], 0.6, 0.95), dragged = rmsSeconds(out.channels[0], 1.5, 1.95);
    EXPECT_GT(start, first * 0.4);
    EXPECT_GT(paged, first);
    EXPECT_GT(dragged, paged * 1.3);
}

// A timed GUI value, pointer event or menu choice acts at its own sample: the render ends
// the running block there. So the panel examples render the same at any block size.
TEST(Examples, PanelExamplesRenderTheSameAtEveryBlockSize)
{
    for (const std::string name : {"panel-bridge", "panel-scrollbar", "panel-skin", "panel-vector", "patch-memory"}) {
        SCOPED_TRACE(name);
        const fs::path dir = fs::temp_directory_path() / ("norva-blocks-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        test::writeStandInSound((dir / "demo-source.wav").string());
        const std::string maker = std::string(NORVA_BINARY_DIR) + "/examples/make_demo_skin";
        ASSERT_EQ(std::system((maker + " " + (dir / "skin").string() + " > /dev/null").c_str()), 0);
        nlohmann::json patch;
        std::ifstream(fs::path(NORVA_SOURCE_DIR) / "examples" / (name + ".json")) >> patch;
        std::vector<std::vector<std::vector<float>>> audio;
        std::vector<std::vector<uint32_t>> images;
        for (int blockSize : {1, 96, 4096}) {
            patch["blockSize"] = blockSize;
            std::ofstream(dir / "p.json") << patch.dump();
            PatchOptions options;
            options.pluginFolders = {test::pluginDir()};
            for (const auto& file : Patch::load((dir / "p.json").string(), options)->render()) {
                if (file.size() > 4 && file.substr(file.size() - 4) == ".wav")
                    audio.push_back(readAudioFile(file).channels);
                draw::DecodedImage image;
                if (file.size() > 4 && file.substr(file.size() - 4) == ".png" && draw::decodeImageFile(file, image))
                    images.push_back(image.pixels);
            }
        }
        fs::remove_all(dir);
        ASSERT_EQ(audio.size(), 3u);
        EXPECT_TRUE(audio[0] == audio[1]) << "block sizes 1 and 96";
        EXPECT_TRUE(audio[1] == audio[2]) << "block sizes 96 and 4096";
        for (size_t i = 1; i < images.size(); ++i)
            EXPECT_TRUE(images[i] == images[0]);
    }
}

// Every example, rendered as `make demo` renders it (the demo's own source sound and
// skin), stays below full scale in every WAV it writes: played or converted to 16 bits,
// nothing clips at any control position its script reaches.
TEST(Examples, EveryExampleStaysBelowFullScale)
{
    const fs::path dir = fs::temp_directory_path() / ("norva-peaks-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string tools = std::string(NORVA_BINARY_DIR) + "/examples/";
    ASSERT_EQ(std::system((tools + "make_demo_sound " + (dir / "demo-source.wav").string() + " > /dev/null").c_str()), 0);
    ASSERT_EQ(std::system((tools + "make_demo_skin " + (dir / "skin").string() + " > /dev/null").c_str()), 0);
    std::vector<fs::path> patches;
    for (const auto& entry : fs::directory_iterator(fs::path(NORVA_SOURCE_DIR) / "examples"))
        if (entry.path().extension() == ".json") {
            fs::copy_file(entry.path(), dir / entry.path().filename(), fs::copy_options::overwrite_existing);
            patches.push_back(dir / entry.path().filename());
        }
    std::sort(patches.begin(), patches.end());
    int wavs = 0;
    for (const auto& patch : patches) {
        SCOPED_TRACE(patch.filename().string());
        PatchOptions options;
        options.pluginFolders = {test::pluginDir()};
        for (const auto& file : Patch::load(patch.string(), options)->render()) {
            if (fs::path(file).extension() != ".wav")
                continue;
            ++wavs;
            float peak = 0.0f;
            for (const auto& channel : readAudioFile(file).channels)
                for (float v : channel)
                    peak = std::max(peak, std::fabs(v));
            EXPECT_LT(peak, 1.0f) << file;
            EXPECT_GT(peak, 0.0f) << file;
        }
    }
    fs::remove_all(dir);
    EXPECT_GT(wavs, 0);
}

TEST(Examples, PatchMemoryCutoffAndPanelPulses)
{
    AudioData out = renderExample("patch-memory.json", "patch-memory.wav");
    ASSERT_EQ(out.channels.size(), 2u);
    const auto& left = out.channels[0];
    // Skip-first swallows the trigger of the panel's start: silence until the first change.
    EXPECT_EQ(rmsSeconds(left, 0.0, 0.99), 0.0);
    // Each panel change opens the envelope for a burst that has died away before the next,
    // and the stored cutoff that came with it lets more high frequencies through.
    double crossings[3];
    for (int i = 0; i < 3; ++i) {
        const double at = 1.0 + i;
        EXPECT_GT(rmsSeconds(left, at, at + 0.2), 0.005) << at;
        EXPECT_LT(rmsSeconds(left, at + 0.5, at + 0.99), 1e-4) << at;
        int n = 0;
        for (size_t k = static_cast<size_t>(at * 48000); k < static_cast<size_t>((at + 0.2) * 48000); ++k)
            n += (left[k] < 0.0f) != (left[k + 1] < 0.0f);
        crossings[i] = n;
    }
    EXPECT_GT(crossings[1], crossings[0] * 1.5);
    EXPECT_GT(crossings[2], crossings[1] * 1.5);
}

// The list box picks the filter's mode at 0.8 s (band-pass), the scripted edit of the
// text entry takes the cutoff from 2 kHz to 0.4 kHz at 2.0 s: each is heard against the
// same patch left alone.
TEST(Examples, ListBoxPicksTheModeAndAnEditedEntrySetsTheCutoff)
{
    fs::path dir = fs::temp_directory_path() / ("norva-example-text-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    test::writeStandInSound((dir / "demo-source.wav").string());
    std::ifstream in(fs::path(NORVA_SOURCE_DIR) / "examples" / "panel-text.json");
    const auto doc = nlohmann::json::parse(in);
    auto alone = doc;
    alone.erase("pointer");
    alone.erase("textEdits");
    alone["modules"].back()["file"] = "alone.wav";
    PatchOptions options;
    options.pluginFolders = {test::pluginDir()};
    Patch::parse(doc, "panel-text.json", dir.string(), options)->render();
    Patch::parse(alone, "alone.json", dir.string(), options)->render();
    const auto played = readAudioFile((dir / "panel-text.wav").string()).channels.at(0);
    const auto left = readAudioFile((dir / "alone.wav").string()).channels.at(0);
    fs::remove_all(dir);
    EXPECT_NEAR(rmsSeconds(played, 0.3, 0.75), rmsSeconds(left, 0.3, 0.75), 1e-6);
    for (const auto& [from, to] : {std::pair{1.0, 1.9}, std::pair{2.2, 2.9}}) {
        SCOPED_TRACE(from);
        const double a = rmsSeconds(played, from, to), b = rmsSeconds(left, from, to);
        EXPECT_GT(std::abs(a - b), 0.03 * b);  // white noise: low-pass and band-pass differ least
    }
    // The band-pass narrows as the cutoff falls.
    EXPECT_NE(rmsSeconds(played, 1.0, 1.9), rmsSeconds(played, 2.2, 2.9));
}

// An answer with no editor open stops the render and names the entry.
TEST(Examples, AnAnswerWithNoEditorOpenIsAPatchError)
{
    fs::path dir = fs::temp_directory_path() / ("norva-example-answer-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    test::writeStandInSound((dir / "demo-source.wav").string());
    std::ifstream in(fs::path(NORVA_SOURCE_DIR) / "examples" / "panel-text.json");
    auto doc = nlohmann::json::parse(in);
    doc["textEdits"].push_back({{"time", 2.5}, {"cancel", true}});
    PatchOptions options;
    options.pluginFolders = {test::pluginDir()};
    try {
        Patch::parse(doc, "p.json", dir.string(), options)->render();
        ADD_FAILURE() << "the render must fail";
    } catch (const PatchError& e) {
        EXPECT_STREQ(e.what(), "p.json: textEdits[1]: no text editor is open to answer");
    }
    fs::remove_all(dir);
}
