// The scopes on a panel while a patch renders: the plotter draws one column per frame of
// the panel, and the example patch shows all three displays with their traces and grids
// where the ranges put them, read back from the PNG it writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "harness.h"
#include "norva/draw/image_file.h"
#include "norva/patch.h"

namespace fs = std::filesystem;
using namespace norva;

namespace {

struct Image {
    draw::DecodedImage decoded;
    uint32_t at(int x, int y) const { return decoded.pixels[static_cast<size_t>(y) * static_cast<size_t>(decoded.width) + static_cast<size_t>(x)]; }
    int red(int x, int y) const { return static_cast<int>(at(x, y) >> 16 & 255u); }
    int green(int x, int y) const { return static_cast<int>(at(x, y) >> 8 & 255u); }
    int sum(int x, int y) const { return static_cast<int>((at(x, y) >> 16 & 255u) + (at(x, y) >> 8 & 255u) + (at(x, y) & 255u)); }
};

// Renders a patch in a folder of its own (with a stand-in for the demo's source sound) and
// reads back its panel image.
Image renderPanel(const nlohmann::json& patch, const std::string& png)
{
    const fs::path dir = fs::temp_directory_path() / ("norva-scopes-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    test::writeStandInSound((dir / "demo-source.wav").string());
    std::ofstream(dir / "patch.json") << patch.dump();
    PatchOptions options;
    options.pluginFolders = {test::pluginDir()};
    Patch::load((dir / "patch.json").string(), options)->render();
    Image image;
    std::string error;
    EXPECT_TRUE(draw::decodeImageFile((dir / png).string(), image.decoded, &error)) << error;
    fs::remove_all(dir);
    return image;
}

// A plotter alone on a 100 x 100 panel, white trace, no background or grid, fed a slow
// ramp: one step every 5 ms on its unwired input.
nlohmann::json rampPatch(double frameRate)
{
    nlohmann::json events = nlohmann::json::array();
    for (int k = 0; k < 200; ++k)
        events.push_back({{"time", k * 0.005}, {"pin", "chart.Signal"}, {"value", k * 0.004}});
    return {{"sampleRate", 48000},
            {"blockSize", 96},
            {"duration", 1.0},
            {"plugins", {"NorvaDspMac"}},
            {"modules",
             {{{"name", "chart"},
               {"type", "Plotter"},
               {"values", {{"Window (ms)", 10}, {"Range (V)", 10}}},
               {"guiValues", {{"Top Colour", "00000000"}, {"Bottom Colour", "00000000"}, {"Grid Colour", "00000000"}, {"Trace Colour", "FFFFFFFF"}}}}}},
            {"events", events},
            {"panel", {{"width", 100}, {"height", 100}, {"file", "ramp.png"}, {"frameRate", frameRate}, {"controls", {{{"module", "chart"}, {"rect", {0, 0, 100, 100}}}}}}}};
}

}  // namespace

// Pairs arrive every 10 ms, faster than the frames: each frame draws one column, with the
// latest pair, so the ramp climbs one column per frame.
TEST(ScopesOnThePanel, PlotterDrawsOneColumnPerFrame)
{
    for (double frameRate : {30.0, 15.0}) {
        SCOPED_TRACE(frameRate);
        const Image image = renderPanel(rampPatch(frameRate), "ramp.png");
        std::vector<int> tops;  // first white row of each column with a trace, left to right
        for (int x = 0; x < 100; ++x) {
            for (int y = 0; y < 100; ++y)
                if (image.sum(x, y) >= 750) {  // the opaque white trace
                    tops.push_back(y);
                    break;
                }
        }
        EXPECT_EQ(tops.size(), static_cast<size_t>(frameRate));
        for (size_t i = 1; i < tops.size(); ++i)
            EXPECT_LE(tops[i], tops[i - 1]) << i;
        ASSERT_FALSE(tops.empty());
        EXPECT_LT(tops.back(), tops.front() - 10);
        // The last window's level, 0.796 of the range: row 50 - 0.796 x 50.
        EXPECT_NEAR(tops.back(), 10, 1);
    }
}

TEST(ScopesOnThePanel, ExamplePatchShowsAllThreeDisplays)
{
    nlohmann::json patch;
    std::ifstream(fs::path(NORVA_SOURCE_DIR) / "examples" / "scopes.json") >> patch;
    const Image image = renderPanel(patch, "scopes.png");
    ASSERT_EQ(image.decoded.width, 760);
    const auto traceGreen = [&](int x, int y) { return image.green(x, y) > image.red(x, y) + 60; };

    // X/Y figure (at 10, 10; 240 x 240): two LFOs at 5 volts on a 6-volt range span
    // 1/12 to 11/12 of the width.
    int left = 1000, right = -1, lit = 0;
    for (int y = 10; y < 250; ++y)
        for (int x = 10; x < 250; ++x)
            if (traceGreen(x, y)) {
                ++lit;
                left = std::min(left, x);
                right = std::max(right, x);
            }
    EXPECT_GT(lit, 400);
    EXPECT_NEAR(left, 10 + 239 / 12, 4);
    EXPECT_NEAR(right, 10 + 239 * 11 / 12, 4);
    // Grid lines every volt: columns 40 and 60 of the figure (over the bottom of the
    // background, away from the trace) are darker than between them.
    for (int x : {10 + 40, 10 + 60})
        EXPECT_LT(image.sum(x, 246), image.sum(x + 7, 246) - 10) << x;

    // Sweep trace (at 260, 10): with an X range of 10 volts the sweep runs across the
    // whole width, and the grid has a line every volt, 12 pixels apart.
    int columns = 0;
    for (int x = 262; x < 498; ++x) {
        bool any = false;
        for (int y = 10; y < 250; ++y)
            any = any || traceGreen(x, y);
        columns += any;
    }
    EXPECT_GT(columns, 200);
    for (int x : {260 + 36, 260 + 96})
        EXPECT_LT(image.sum(x, 246), image.sum(x + 7, 246) - 10) << x;

    // Plotter (at 510, 10): grid rows at 12 i - 1, and one column per frame for 4 s.
    for (int i : {2, 10, 18})
        EXPECT_LT(image.sum(515, 10 + 12 * i - 1), image.sum(515, 10 + 12 * i + 5) - 10) << i;
    int traced = 0;
    for (int x = 511; x < 750; ++x) {
        bool differs = false;
        for (int y = 10; y < 250; ++y)
            differs = differs || std::abs(image.sum(x, y) - image.sum(515, y)) > 30;
        traced += differs;
    }
    EXPECT_NEAR(traced, 120, 2);
}
