// The panel at the end of a render is the panel drawn afresh from the controls' last
// state, whatever the frame rate and block size that drew it on the way: controls that
// overlap on fractional edges, changed one after the other near the end, leave the same
// bytes in the PNG at one frame in a hundred seconds, 30 frames and 1000 frames a second.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "patch_options.h"
#include "png_file.h"
#include "temp_dir.h"

using json = nlohmann::json;
using namespace norva;

namespace {

// A line under a polar picker, each on a place with fractional edges, the picker's
// handle a soft disc; `events` change them, or none when the start values are the end's.
std::string renderPanel(const test::TempDir& dir, double frameRate, int blockSize, const json& events, const json& polarValues,
                        const json& lineValues)
{
    json polar = {{"Image File", "handle.png"}, {"Disc Inset", 4.0}, {"Centre Colour", "FFF0F0E0"}, {"Edge Colour", "FF205080"}};
    polar.update(polarValues);
    json line = {{"Position", 0.5}, {"Thickness", 3}};
    line.update(lineValues);
    const json patch = {
        {"sampleRate", 8000},
        {"blockSize", blockSize},
        {"duration", 0.2},
        {"plugins", {"NorvaGui"}},
        {"skin", "skin"},
        {"modules",
         {{{"name", "line"}, {"type", "QX_Line"}, {"guiValues", line}},
          {{"name", "polar"}, {"type", "QX_PolarPickerImg"}, {"guiValues", polar}}}},
        {"panel",
         {{"width", 120},
          {"height", 80},
          {"frameRate", frameRate},
          {"file", "panel.png"},
          {"controls",
           json::array({{{"module", "line"}, {"rect", {10.5, 10.25, 110.5, 70.75}}},
                        {{"module", "polar"}, {"rect", {30.3, 5.6, 90.2, 75.4}}}})}}},
        {"events", events}};
    std::ofstream(dir.path / "p.json") << patch.dump(1);
    Patch::load((dir.path / "p.json").string(), test::patchOptions())->render();
    std::ifstream png(dir.path / "panel.png", std::ios::binary);
    return {std::istreambuf_iterator<char>(png), std::istreambuf_iterator<char>()};
}

json guiEvent(double time, const char* pin, double value)
{
    return {{"time", time}, {"part", "gui"}, {"pin", pin}, {"value", value}};
}

}  // namespace

TEST(PanelFrames, TheEndPanelIsTheSameAtEveryFrameRateAndBlockSize)
{
    test::TempDir dir;
    std::filesystem::create_directories(dir.path / "skin");
    ASSERT_TRUE(test::writeArgbPng(dir.path / "skin" / "handle.png", 16, 16, [](int x, int y) {
        const int d = (x - 8) * (x - 8) + (y - 8) * (y - 8);
        return d < 49 ? 0xC0E08020u : d < 64 ? 0x60E08020u : 0u;
    }));
    struct Case {
        const char* what;
        json events;
        json polarEnd, lineEnd;  // the values the events leave
    };
    const Case cases[] = {
        {"the picker twice", json::array({guiEvent(0.15, "polar.Radius", 0.5), guiEvent(0.154, "polar.Angle", 0.3)}),
         {{"Radius", 0.5}, {"Angle", 0.3}}, json::object()},
        {"the picker, then the line", json::array({guiEvent(0.15, "polar.Radius", 0.5), guiEvent(0.154, "line.Position", 0.3)}),
         {{"Radius", 0.5}}, {{"Position", 0.3}}},
        {"the line, then the picker", json::array({guiEvent(0.15, "line.Position", 0.3), guiEvent(0.154, "polar.Angle", 0.6)}),
         {{"Angle", 0.6}}, {{"Position", 0.3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Drawn once, at the start, with the values the events leave.
        const std::string fresh = renderPanel(dir, 30.0, 64, json::array(), c.polarEnd, c.lineEnd);
        ASSERT_FALSE(fresh.empty());
        for (const double frameRate : {0.01, 30.0, 1000.0})
            for (const int blockSize : {1, 64, 96}) {
                SCOPED_TRACE("frame rate " + std::to_string(frameRate) + ", block size " + std::to_string(blockSize));
                EXPECT_TRUE(renderPanel(dir, frameRate, blockSize, c.events, json::object(), json::object()) == fresh);
            }
    }
}
