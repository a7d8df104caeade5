// Presses in a rendered panel patch go where the hit tests say: the panel asks each
// control under the pointer, top-most first, and hands the press to the first that hits.
// A joystick's empty area and an imageless joystick let a press reach the mouse box
// below; a jog wheel's alpha threshold decides which pixels take a press; one click on
// an image control is one hit pulse.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness.h"
#include "norva/patch.h"
#include "png_file.h"

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace norva;

namespace {

struct Folder {
    fs::path dir = fs::temp_directory_path() / ("norva-presses-" + std::to_string(::getpid()) + "-" + std::to_string(count()++));
    Folder() { fs::create_directories(dir / "skin"); }
    ~Folder() { fs::remove_all(dir); }
    static int& count()
    {
        static int n = 0;
        return n;
    }

    // A skin PNG of w x h from straight ARGB words, with its metadata text.
    void image(const std::string& name, int w, int h, const std::string& meta, const std::function<uint32_t(int, int)>& argb)
    {
        norva::test::writeArgbPng(dir / "skin" / name, w, h, argb);
        std::ofstream(dir / "skin" / (name.substr(0, name.rfind('.')) + ".txt")) << meta;
    }

    // Renders the patch here; the GUI trace's lines.
    std::vector<std::string> render(json patch)
    {
        patch["skin"] = "skin";
        patch["guiTrace"] = "gui-trace.txt";
        patch["plugins"] = json::array({"NorvaGui"});
        std::ofstream(dir / "p.json") << patch.dump(1);
        PatchOptions options;
        options.pluginFolders = {test::pluginDir()};
        Patch::load((dir / "p.json").string(), options)->render();
        std::vector<std::string> lines;
        std::ifstream trace(dir / "gui-trace.txt");
        for (std::string line; std::getline(trace, line);)
            lines.push_back(line);
        return lines;
    }
};

json press(double time, float x, float y)
{
    return json::array({{{"time", time}, {"action", "down"}, {"x", x}, {"y", y}},
                        {{"time", time + 0.01}, {"action", "up"}, {"x", x}, {"y", y}}});
}

json pointer(std::initializer_list<json> presses)
{
    json all = json::array();
    for (const json& p : presses)
        for (const json& e : p)
            all.push_back(e);
    return all;
}

// The trace lines of one pin (whose values here hold no space, unlike pin names).
std::vector<std::string> linesOf(const std::vector<std::string>& trace, const std::string& pin)
{
    std::vector<std::string> out;
    for (const auto& line : trace) {
        const auto at = line.find(' ') + 1;
        if (line.compare(at, pin.size() + 1, pin + " ") == 0 && line.find(' ', at + pin.size() + 1) == std::string::npos)
            out.push_back(line);
    }
    return out;
}

}  // namespace

// Two joysticks over two mouse boxes of 200 x 100. The left one has a 20 x 20 opaque handle,
// drawn at the top-left corner (X 0, Y 1); the right one has no image.
TEST(PanelPresses, JoysticksLetPressesOffTheirHandleReachTheControlBelow)
{
    Folder f;
    f.image("handle.png", 20, 20, "frame_size 20 20", [](int, int) { return 0xFFC0C0C0u; });
    const json patch = {
        {"duration", 0.5},
        {"modules",
         {{{"name", "box"}, {"type", "QX_MouseBox"}},
          {{"name", "stick"}, {"type", "QX_BetterJoystickImg"}, {"guiValues", {{"Image File", "handle.png"}, {"X", 0.0}, {"Y", 1.0}}}},
          {{"name", "box2"}, {"type", "QX_MouseBox"}},
          {{"name", "bare"}, {"type", "QX_BetterJoystickImg"}}}},
        {"panel",
         {{"width", 420},
          {"height", 100},
          {"controls",
           json::array({{{"module", "box"}, {"rect", {0, 0, 200, 100}}},
                        {{"module", "stick"}, {"rect", {0, 0, 200, 100}}},
                        {{"module", "box2"}, {"rect", {220, 0, 420, 100}}},
                        {{"module", "bare"}, {"rect", {220, 0, 420, 100}}}})}}},
        {"pointer", pointer({press(0.1, 10, 10), press(0.2, 100, 50), press(0.3, 320, 50)})}};
    const auto trace = f.render(patch);
    EXPECT_EQ(linesOf(trace, "stick.Mouse Down"),
              (std::vector<std::string>{"0.100000 stick.Mouse Down true", "0.110000 stick.Mouse Down false"}));
    EXPECT_EQ(linesOf(trace, "box.Mouse Down"),
              (std::vector<std::string>{"0.200000 box.Mouse Down true", "0.210000 box.Mouse Down false"}));
    EXPECT_EQ(linesOf(trace, "box.X"), (std::vector<std::string>{"0.200000 box.X 100"}));
    EXPECT_EQ(linesOf(trace, "box2.Mouse Down"),
              (std::vector<std::string>{"0.300000 box2.Mouse Down true", "0.310000 box2.Mouse Down false"}));
    EXPECT_TRUE(linesOf(trace, "bare.Mouse Down").empty());
}

// A jog wheel of one 40 x 40 rotary strip of two frames over a mouse box: its left half has
// alpha 100, its right half alpha 250, and the threshold is 200. A press on the left half
// reaches the box; one on the right half turns the wheel.
TEST(PanelPresses, TheJogWheelsThresholdDecidesWhichPixelsTakeAPress)
{
    Folder f;
    f.image("wheel.png", 40, 80, "type knob\nframe_size 40 40\norientation rotary",
            [](int x, int) { return x < 20 ? 0x64FFFFFFu : 0xFAFFFFFFu; });
    const json patch = {
        {"duration", 0.5},
        {"modules",
         {{{"name", "box"}, {"type", "QX_MouseBox"}},
          {{"name", "wheel"}, {"type", "QX_JogShuttleImg"}, {"guiValues", {{"Image File", "wheel.png"}, {"Alpha Threshold", 200}}}}}},
        {"panel",
         {{"width", 40},
          {"height", 40},
          {"controls", json::array({{{"module", "box"}, {"rect", {0, 0, 40, 40}}}, {{"module", "wheel"}, {"rect", {0, 0, 40, 40}}}})}}},
        {"pointer",
         pointer({press(0.1, 10, 20),
                  // a quarter turn clockwise around the centre (20, 20), from right to below
                  json::array({{{"time", 0.2}, {"action", "down"}, {"x", 30}, {"y", 20}},
                               {{"time", 0.21}, {"action", "move"}, {"x", 20}, {"y", 30}},
                               {{"time", 0.22}, {"action", "up"}, {"x", 20}, {"y", 30}}})})}};
    const auto trace = f.render(patch);
    EXPECT_EQ(linesOf(trace, "box.Mouse Down"),
              (std::vector<std::string>{"0.100000 box.Mouse Down true", "0.110000 box.Mouse Down false"}));
    EXPECT_EQ(linesOf(trace, "wheel.Mouse Down"),
              (std::vector<std::string>{"0.200000 wheel.Mouse Down true", "0.220000 wheel.Mouse Down false"}));
    // Range 0..10 at 10 turns per range: a quarter turn is 0.25.
    const auto turned = linesOf(trace, "wheel.Value");
    ASSERT_EQ(turned.size(), 1u);
    EXPECT_EQ(turned[0].rfind("0.210000 wheel.Value ", 0), 0u);
    EXPECT_NEAR(std::stof(turned[0].substr(turned[0].rfind(' ') + 1)), 0.25f, 1e-6f);
}

// One click on an image control, which the host hit-tests before it hands over the press,
// gives one hit pulse, so a toggle switch fed by the pulse flips once and stays flipped.
// That holds for every kind of image: one that captures the pointer, a static picture (no
// orientation key: the press takes no capture), and a press without the main button,
// which takes no capture either. The release goes to the image wherever it lands, so a
// press released off the image is over: every later hit test pulses again, hovering or
// with the button held, while a captured drag asks no hit test.
TEST(PanelPresses, OneClickOnAnImageIsOneHitPulse)
{
    const char* knob = "frame_size 10 10\norientation v";
    const char* picture = "frame_size 10 10";
    auto event = [](double time, const char* action, float x, float y, int flags) {
        return json{{"time", time}, {"action", action}, {"x", x}, {"y", y}, {"flags", flags}};
    };
    // Pressed at (5, 5), then the pointer moves there with the button held, the release
    // lands off the image, and it hovers over the image twice.
    auto releasedOff = [&](int flags) {
        return json::array({event(0.1, "down", 5, 5, flags), event(0.11, "move", 6, 6, flags), event(0.12, "up", 30, 5, flags),
                            event(0.2, "move", 5, 5, 0), event(0.3, "move", 4, 4, 0)});
    };
    struct Case {
        const char* what;
        const char* meta;
        json pointer;
        std::vector<const char*> pulses;  // the times of the Hit pulses
        const char* released;             // when Mouse Down falls; null: it never rises
    };
    const Case cases[] = {
        {"a knob, captured", knob, json::array({event(0.1, "down", 5, 5, 16), event(0.11, "up", 5, 5, 16)}), {"0.100000"}, "0.110000"},
        {"a static image", picture, json::array({event(0.1, "down", 5, 5, 16), event(0.11, "up", 5, 5, 16)}), {"0.100000"}, nullptr},
        {"a press without the main button", knob, json::array({event(0.1, "down", 5, 5, 0), event(0.11, "up", 5, 5, 0)}), {"0.100000"}, nullptr},
        {"a knob released off it, then hovered", knob, releasedOff(16), {"0.100000", "0.200000", "0.300000"}, "0.120000"},
        {"a static image released off it, then hovered", picture, releasedOff(16), {"0.100000", "0.110000", "0.200000", "0.300000"}, nullptr},
        {"a press without the main button released off it, then hovered", knob, releasedOff(0),
         {"0.100000", "0.110000", "0.200000", "0.300000"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder f;
        f.image("knob.png", 10, 10, c.meta, [](int, int) { return 0xFFFFFFFFu; });
        const json patch = {
            {"duration", 0.5},
            {"modules",
             {{{"name", "img"}, {"type", "QX_Image"}, {"guiValues", {{"Image File", "knob.png"}}}},
              {{"name", "toggle"}, {"type", "QX_ToggleSwitch"}}}},
            {"guiWires", json::array({json::array({"img.Hit", "toggle.Trigger"})})},
            {"panel", {{"width", 40}, {"height", 10}, {"controls", json::array({{{"module", "img"}, {"rect", {0, 0, 10, 10}}}})}}},
            {"pointer", c.pointer}};
        const auto trace = f.render(patch);
        std::vector<std::string> hits, flips;
        bool on = false;
        for (const std::string time : c.pulses) {
            hits.push_back(time + " img.Hit true");
            hits.push_back(time + " img.Hit false");
            on = !on;
            flips.push_back(time + " toggle.Switch 1 " + (on ? "true" : "false"));
        }
        EXPECT_EQ(linesOf(trace, "img.Hit"), hits);
        EXPECT_EQ(linesOf(trace, "toggle.Switch 1"), flips);
        const std::string released = c.released ? c.released : "";
        EXPECT_EQ(linesOf(trace, "img.Mouse Down"),
                  c.released ? (std::vector<std::string>{"0.100000 img.Mouse Down true", released + " img.Mouse Down false"})
                             : std::vector<std::string>{});
    }
}
