// The images the panel's controls make or read share one budget of pixels with the skin
// images, each charged before its pixels are made and given back when it goes; a control
// lies inside the panel; and an image whose memory cannot be had ends the render as out of
// memory. Each case is a small patch through `norva render` or the patch's own render,
// and a refusal leaves nothing written.
#include <gtest/gtest.h>

#include <stb/stb_image_write.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "norva/patch.h"
#include "norva_process.h"
#include "patch_options.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using namespace norva;

namespace {

using norva::test::TempDir;

// Every file in a folder but the patch and the skin: what a render left behind.
std::vector<std::string> leftBehind(const fs::path& dir)
{
    std::vector<std::string> names = test::namesIn(dir);
    auto ours = [](const std::string& name) { return name == "p.json" || name == "skin"; };
    names.erase(std::remove_if(names.begin(), names.end(), ours), names.end());
    return names;
}

void writeSkinImage(const fs::path& path, int width, int height)
{
    fs::create_directories(path.parent_path());
    const std::vector<unsigned char> rgba(static_cast<size_t>(width) * height * 4, 200);
    ASSERT_NE(stbi_write_png(path.c_str(), width, height, 4, rgba.data(), width * 4), 0);
}

// A patch of oscilloscopes, each placed at its rect, on a panel of the size given, with
// `extra` members after the panel.
std::string scopes(int panelWidth, int panelHeight, const std::vector<std::pair<std::string, std::string>>& placed,
                   const std::string& extra = "")
{
    std::string modules, controls;
    for (const auto& [name, rect] : placed) {
        modules += std::string(modules.empty() ? "" : ", ") + R"({"name": ")" + name + R"(", "type": "Oscilloscope"})";
        controls += std::string(controls.empty() ? "" : ", ") + R"({"module": ")" + name + R"(", "rect": )" + rect + "}";
    }
    return R"({"duration": 0.1, "plugins": ["NorvaDspMac"], "modules": [)" + modules + R"(], "panel": {"width": )" +
           std::to_string(panelWidth) + R"(, "height": )" + std::to_string(panelHeight) +
           R"(, "file": "p.png", "controls": [)" + controls + "]}" + extra + "}";
}

const std::string kKnob = R"({"duration": 0.05, "plugins": ["NorvaGui"], "skin": "skin",
    "modules": [{"name": "knob", "type": "QX_Image", "guiValues": {"Image File": "knob.png"}}],
    "panel": {"width": 64, "height": 64, "file": "p.png", "controls": [{"module": "knob", "rect": [0, 0, 32, 32]}]}})";

// `norva render PATCH` in a child process; `failPixels` sets the drawing library's switch
// that makes images of that many pixels fail to allocate (empty: not set). The test fails
// (by an exception) when no process could be started.
test::ChildRun render(const std::string& patch, const std::string& failPixels)
{
    test::ChildSetup setup;
    if (!failPixels.empty())
        setup.environment.push_back("NORVA_DRAW_FAIL_PIXELS=" + failPixels);
    return test::runNorva({"render", patch}, setup).value();
}

}  // namespace

// Through `norva render`: a control reaching past the panel is refused as a patch error
// naming the module (a scope of 8192 x 8192 on a 128-pixel panel once rendered a different
// panel, or ran out of memory), and an image whose memory cannot be had, made or read by a
// part, ends the render as out of memory, naming the image and its module. Nothing is
// written in either case; the same patches render as ever without them.
TEST(PanelImages, RefusedControlsAndFailedImagesEndTheRender)
{
    struct Case {
        const char* name;
        std::string patch;
        std::string failPixels;  // the drawing library's switch; empty: not set
        bool skin = false;       // the patch reads skin/knob.png (16 x 32)
        std::string expected;    // stderr after "norva: PATCH"; empty: the render succeeds
    };
    const Case cases[] = {
        {"a scope inside the panel", scopes(128, 128, {{"scope", "[0, 0, 100, 100]"}}), "", false, ""},
        {"a scope that fills the panel", scopes(128, 128, {{"scope", "[0, 0, 128, 128]"}}), "", false, ""},
        {"a skin image", kKnob, "", true, ""},
        {"a scope of 8192 x 8192 on a 128-pixel panel", scopes(128, 128, {{"scope", "[0, 0, 8192, 8192]"}}), "", false,
         ": panel.controls[0]: module \"scope\" (Oscilloscope): its rect [0, 0, 8192, 8192] reaches past the panel of "
         "128 x 128 pixels: a control lies inside it\n"},
        {"a scope left of the panel", scopes(128, 128, {{"scope", "[-0.5, 10, 50, 60]"}}), "", false,
         ": panel.controls[0]: module \"scope\" (Oscilloscope): its rect [-0.5, 10, 50, 60] reaches past the panel of "
         "128 x 128 pixels: a control lies inside it\n"},
        {"a scope's images fail to allocate", scopes(128, 128, {{"scope", "[0, 0, 100, 100]"}}), "10000", false,
         ": not enough memory to render this patch (for a 100 x 100 image of module \"scope\"); nothing was written\n"},
        {"a scope's images allocate below the switch", scopes(128, 128, {{"scope", "[0, 0, 100, 100]"}}), "10001", false, ""},
        {"a skin image fails to decode", kKnob, "512", true,
         ": not enough memory to render this patch (for the pixels of SKIN/knob.png of module \"knob\"); nothing was "
         "written\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        if (c.skin)
            writeSkinImage(dir.path / "skin" / "knob.png", 16, 32);
        const std::string patch = dir.write("p.json", c.patch);
        const test::ChildRun run = render(patch, c.failPixels);
        if (c.expected.empty()) {
            EXPECT_EQ(run.exitCode(), 0) << run.err;
            EXPECT_EQ(run.err, "");
            EXPECT_TRUE(fs::exists(dir.path / "p.png"));
            continue;
        }
        std::string expected = c.expected;
        if (const size_t at = expected.find("SKIN"); at != std::string::npos)
            expected.replace(at, 4, (dir.path / "skin").string());
        EXPECT_EQ(run.exitCode(), 1);
        EXPECT_EQ(run.err, "norva: " + patch + expected);
        EXPECT_EQ(leftBehind(dir.path), std::vector<std::string>{}) << "nothing was written";
    }
}

// One budget for every image of the panel's parts, its layers, its pixel images and its
// skin images, counting what they hold: an image past it is refused with a message naming
// the module and the budget, and nothing is written; images a part lets go of give their
// pixels back, so a scope whose grid is remade again and again fits the budget its three
// images need. (An oscilloscope holds three images of its rect: background, grid, trace.)
TEST(PanelImages, OneBudgetForEveryImageOfThePanel)
{
    const long long scope = 60 * 60;
    std::string rangeEvents;
    for (int i = 1; i <= 8; ++i)
        rangeEvents += std::string(i == 1 ? "" : ", ") + R"({"time": )" + std::to_string(i * 0.01) +
                       R"x(, "part": "gui", "pin": "a.X Range (V)", "value": )x" + std::to_string(i) + "}";
    struct Case {
        const char* name;
        std::string patch;
        long long budget;
        bool skin = false;
        std::string expected;  // the message after the patch's name; empty: the render succeeds
    };
    const Case cases[] = {
        {"two scopes within the budget", scopes(200, 100, {{"a", "[0, 0, 60, 60]"}, {"b", "[100, 0, 160, 60]"}}), 6 * scope, false, ""},
        {"a third scope past it",
         scopes(200, 100, {{"a", "[0, 0, 60, 60]"}, {"b", "[100, 0, 160, 60]"}, {"c", "[0, 40, 60, 100]"}}), 6 * scope, false,
         ": module \"c\": a 60 x 60 image would bring the panel's images to 25200 pixels, past the 21600 they may hold "
         "together; nothing was written"},
        {"a grid remade as its range changes", scopes(100, 100, {{"a", "[0, 0, 60, 60]"}}, ", \"events\": [" + rangeEvents + "]"),
         3 * scope, false, ""},
        {"a skin image within the budget", kKnob, 16 * 32, true, ""},
        {"a skin image past it", kKnob, 16 * 32 - 1, true,
         ": module \"knob\": SKIN/knob.png: its 16 x 32 pixels would bring the panel's images to 512 pixels, past the 511 "
         "they may hold together; nothing was written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        if (c.skin)
            writeSkinImage(dir.path / "skin" / "knob.png", 16, 32);
        const std::string patch = dir.write("p.json", c.patch);
        PatchOptions options = test::patchOptions();
        options.limits.imagePixels = c.budget;
        std::string message;
        try {
            Patch::load(patch, options)->render();
        } catch (const PatchError& e) {
            message = e.what();
        }
        if (c.expected.empty()) {
            EXPECT_EQ(message, "");
            EXPECT_TRUE(fs::exists(dir.path / "p.png"));
            continue;
        }
        std::string expected = c.expected;
        if (const size_t at = expected.find("SKIN"); at != std::string::npos)
            expected.replace(at, 4, (dir.path / "skin").string());
        EXPECT_EQ(message, patch + expected);
        EXPECT_EQ(leftBehind(dir.path), std::vector<std::string>{}) << "nothing was written";
    }
    EXPECT_EQ(RenderLimits().imagePixels, 1LL << 27);
}
