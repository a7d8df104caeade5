// The host's runtime as a patch meets it through `norva render`: the GUI start order and
// seeded nets (the same result whatever the order of the module list), value loops that
// cost a warning but not the render, the GUI value trace, the panel's drawing passes, and
// GUI events that act at their own sample whatever the block size.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "harness.h"
#include "norva/patch.h"
#include "norva/wav.h"

namespace fs = std::filesystem;
using namespace norva;
using nlohmann::json;

namespace {

struct Rendered {
    std::vector<std::vector<float>> channels;  // of out.wav
    std::vector<std::string> warnings;
    std::vector<std::string> trace;            // lines of gui-trace.txt
    std::vector<std::string> files;            // what the folder holds afterwards
};

// Renders a patch in a folder of its own; its wav-out writes "out.wav". `inspect` sees
// the patch after its render.
Rendered render(const json& patch, const std::function<void(Patch&)>& inspect = {})
{
    static int n = 0;
    const fs::path dir = fs::temp_directory_path() / ("norva-runtime-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
    fs::create_directories(dir);
    std::ofstream(dir / "p.json") << patch.dump(1);
    Rendered r;
    PatchOptions options;
    options.pluginFolders = {test::pluginDir()};
    options.warn = [&r](const std::string& w) { r.warnings.push_back(w); };
    auto loaded = Patch::load((dir / "p.json").string(), options);
    loaded->render();
    if (inspect)
        inspect(*loaded);
    if (fs::exists(dir / "out.wav"))
        r.channels = readAudioFile((dir / "out.wav").string()).channels;
    std::ifstream trace(dir / "gui-trace.txt");
    for (std::string line; std::getline(trace, line);)
        r.trace.push_back(line);
    for (const auto& entry : fs::directory_iterator(dir))
        r.files.push_back(entry.path().filename().string());
    std::sort(r.files.begin(), r.files.end());
    fs::remove_all(dir);
    return r;
}

std::string errorOf(const json& patch)
{
    try {
        render(patch);
    } catch (const PatchError& e) {
        return e.what();
    }
    return "";
}

json reversedModules(json patch)
{
    std::reverse(patch["modules"].begin(), patch["modules"].end());
    return patch;
}

// A list of ["module.pin", "module.pin"] pairs (braces alone would make an object).
json pairs(const std::vector<std::pair<std::string, std::string>>& list)
{
    json a = json::array();
    for (const auto& [x, y] : list)
        a.push_back(json::array({x, y}));
    return a;
}

json out(int channels = 1) { return {{"name", "out"}, {"type", "wav-out"}, {"file", "out.wav"}, {"channels", channels}}; }

}  // namespace

// Every part has its host and its initial values before any part is notified, so what a
// part sends while it starts reaches the others and stays.
TEST(HostRuntime, GuiStartGivesTheSameResultInEitherModuleOrder)
{
    struct Case {
        const char* name;
        json modules;
        std::vector<std::pair<std::string, std::string>> guiWires;
        float first;  // out.wav's first sample
    };
    const Case cases[] = {
        {"multiplier into a bridge",
         {{{"name", "mul"}, {"type", "ZJ_GUIFloatMul"}, {"guiValues", {{"In1", 2}, {"In2", 3}}}},
          {{"name", "bridge"}, {"type", "QX_FloatDspGuiBridge"}}},
         {{"mul.Out", "bridge.Value"}},
         6.0f},
        {"a range scaler between two bridges",
         {{{"name", "knob"}, {"type", "QX_FloatDspGuiBridge"}, {"guiValues", {{"Value", 0.25}}}},
          {{"name", "scale"}, {"type", "ZJ_GUIRngScal"}, {"guiValues", {{"X End", 1}, {"Y Start", 20}, {"Y End", 820}}}},
          {{"name", "bridge"}, {"type", "QX_FloatDspGuiBridge"}}},
         {{"knob.Value", "scale.X"}, {"scale.Y", "bridge.Value"}},
         220.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json patch = {{"duration", 0.01},
                      {"plugins", json::array({"NorvaCore", "NorvaGui"})},
                      {"modules", c.modules},
                      {"guiWires", pairs(c.guiWires)},
                      {"wires", pairs({{"bridge.Value Out", "out.1"}})}};
        patch["modules"].push_back(out());
        const Rendered forward = render(patch);
        const Rendered backward = render(reversedModules(patch));
        ASSERT_EQ(forward.channels.size(), 1u);
        EXPECT_EQ(forward.channels[0][0], c.first);
        EXPECT_EQ(forward.channels, backward.channels);
    }
}

TEST(HostRuntime, PatchValueSeedsItsNet)
{
    // Two bridges on one net: the value given to either reaches the other's DSP side from
    // the first sample; two different values are an error naming both pins.
    struct Case {
        const char* name;
        json aValues, bValues;
        float first;
        std::string error;
    };
    const Case cases[] = {
        {"on the first", {{"Value", 0.5}}, json::object(), 0.5f, ""},
        {"on the second", json::object(), {{"Value", 0.5}}, 0.5f, ""},
        {"the same on both", {{"Value", 0.5}}, {{"Value", 0.5}}, 0.5f, ""},
        {"two different", {{"Value", 0.5}}, {{"Value", 0.25}}, 0.0f,
         "guiValues: wired GUI pins \"a.Value\" (0.5) and \"b.Value\" (0.25) are given different values"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json patch = {{"duration", 0.01},
                      {"plugins", json::array({"NorvaGui"})},
                      {"modules",
                       {{{"name", "a"}, {"type", "QX_FloatDspGuiBridge"}, {"guiValues", c.aValues}},
                        {{"name", "b"}, {"type", "QX_FloatDspGuiBridge"}, {"guiValues", c.bValues}}, out()}},
                      {"guiWires", pairs({{"a.Value", "b.Value"}})},
                      {"wires", pairs({{"b.Value Out", "out.1"}})}};
        if (!c.error.empty()) {
            const std::string message = errorOf(patch);
            EXPECT_NE(message.find(c.error), std::string::npos) << message;
            EXPECT_NE(message.find("p.json"), std::string::npos) << message;
            continue;
        }
        for (const json& p : {patch, reversedModules(patch)}) {
            const Rendered r = render(p);
            ASSERT_EQ(r.channels.size(), 1u);
            EXPECT_EQ(r.channels[0][0], c.first);
        }
    }
}

// Two multipliers feeding each other grow a value without end: the loop is cut with a
// warning naming the pins that kept sending, and the render goes on. (Deliveries still
// pending when the loop is cut are dropped; the bridge comes before b in patch order.)
TEST(HostRuntime, ValueLoopCostsAWarningNotTheRender)
{
    json patch = {{"duration", 0.05},
                  {"plugins", json::array({"NorvaCore", "NorvaGui"})},
                  {"modules",
                   {{{"name", "a"}, {"type", "ZJ_GUIFloatMul"}, {"guiValues", {{"In2", 1.5}}}},
                    {{"name", "bridge"}, {"type", "QX_FloatDspGuiBridge"}},
                    {{"name", "b"}, {"type", "ZJ_GUIFloatMul"}, {"guiValues", {{"In2", 1.5}}}},
                    out()}},
                  {"guiWires", pairs({{"a.Out", "b.In1"}, {"b.Out", "a.In1"}, {"a.Out", "bridge.Value"}})},
                  {"wires", pairs({{"bridge.Value Out", "out.1"}})},
                  {"events", json::array({{{"time", 0.01}, {"part", "gui"}, {"pin", "a.In1"}, {"value", 1}}})}};
    const Rendered r = render(patch);
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_NE(r.warnings[0].find("p.json"), std::string::npos) << r.warnings[0];
    EXPECT_NE(r.warnings[0].find("\"a.Out\" and \"b.Out\""), std::string::npos) << r.warnings[0];
    ASSERT_EQ(r.channels.size(), 1u);
    EXPECT_EQ(r.channels[0].size(), 2400u);
    EXPECT_GT(r.channels[0].back(), 1.0f);  // what was delivered before the cut reached the audio
}

// One line per GUI transmit: time, module.pin, the value as text. Enabled bridges pass
// DSP values of every kind to their GUI part, which transmits them after the block: the
// start values after the first block (0.002 s), the values of 0.01 s at 0.012 s.
TEST(HostRuntime, GuiTraceShowsEveryTransmitAsText)
{
    struct Case {
        const char* module;
        const char* type;
        json value;
        std::string start, line;
    };
    const Case cases[] = {
        {"f", "QX_FloatDspGuiBridge", 0.1, "0", "0.1"},
        {"i", "QX_IntDspGuiBridge", -7, "0", "-7"},
        {"o", "QX_BoolDspGuiBridge", 1, "false", "true"},
        {"t", "QX_TextDspGuiBridge", "say \"h\u00e9\"\\\n", "\"\"", "\"say \\\"h\u00e9\\\"\\\\\\n\""},
        {"b", "QX_BlobDspGuiBridge", std::string("a\0b", 3), "blob 0", "blob 3: 61 00 62"},
        {"l", "QX_BlobDspGuiBridge", "0123456789abcdefghij", "blob 0",
         "blob 20: 30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66 ..."},
    };
    json patch = {{"duration", 0.02}, {"plugins", json::array({"NorvaGui"})}, {"guiTrace", "gui-trace.txt"},
                  {"modules", json::array()}, {"events", json::array()}};
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        patch["modules"].push_back({{"name", c.module}, {"type", c.type}, {"values", {{"Enable", true}}}});
        patch["events"].push_back({{"time", 0.01}, {"pin", std::string(c.module) + ".Value In"}, {"value", c.value}});
        expected.push_back("0.002000 " + std::string(c.module) + ".Value " + c.start);
        expected.push_back("0.012000 " + std::string(c.module) + ".Value " + c.line);
    }
    Rendered r = render(patch);
    std::sort(r.trace.begin(), r.trace.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(r.trace, expected);
    EXPECT_EQ(r.files, (std::vector<std::string>{"gui-trace.txt", "p.json"}));  // no temporary left behind

    const std::string message = errorOf({{"duration", 0.01}, {"modules", json::array()}, {"guiTrace", "../x.txt"}});
    EXPECT_NE(message.find("guiTrace"), std::string::npos) << message;
}

// The panel draws every control after layout and what changed before each pointer event,
// so a press finds the thumb where it is drawn: on a 24 x 200 bar of range 100 and page
// 10 the thumb is 34.4 long, and 95 pixels of drag are 95 x 90 / 165.6 = 51.6 positions.
TEST(HostRuntime, PanelDrawsWhileThePatchRuns)
{
    json patch = {
        {"duration", 0.5},
        {"plugins", json::array({"NorvaGui"})},
        {"guiTrace", "gui-trace.txt"},
        {"modules",
         {{{"name", "bar"}, {"type", "QX_ScrollBar"}, {"guiValues", {{"Range", 100}, {"Page Size", 10}}}},
          {{"name", "still"}, {"type", "QX_ScrollBar"}, {"guiValues", {{"Range", 100}, {"Page Size", 10}, {"Position", 50}}}}}},
        {"panel",
         {{"width", 100},
          {"height", 220},
          {"controls",
           json::array({{{"module", "bar"}, {"rect", {0, 0, 24, 200}}}, {{"module", "still"}, {"rect", {50, 0, 74, 200}}}})}}},
        {"pointer", json::array({{{"time", 0.1}, {"action", "down"}, {"x", 12}, {"y", 10}},
                                 {{"time", 0.2}, {"action", "move"}, {"x", 12}, {"y", 105}},
                                 {{"time", 0.3}, {"action", "up"}, {"x", 12}, {"y", 105}}})}};
    int barDraws = 0, stillDraws = 0;
    const Rendered r = render(patch, [&](Patch& p) {
        barDraws = p.panel()->drawCount(p.guiPart("bar"));
        stillDraws = p.panel()->drawCount(p.guiPart("still"));
    });
    EXPECT_EQ(r.trace, (std::vector<std::string>{"0.100000 bar.Mouse Down true", "0.200000 bar.Position 51",
                                                 "0.300000 bar.Mouse Down false"}));
    EXPECT_EQ(stillDraws, 1);  // asked for no redraw after the first pass
    EXPECT_EQ(barDraws, 4);    // after layout, pressed, dragged, released
}

// A GUI value, a press and a timer tick each reach the audio at their own sample: the
// render ends the running block there. A value set at sample 500; a page click at 700
// moves the bar to 10; holding step forward from 1000 steps at once and again on the
// sixteenth tick of 10 ms, 180 ms on from the 20 ms the timer started at (sample 8640).
TEST(HostRuntime, GuiEventsActAtTheirOwnSample)
{
    const double rate = 48000.0;
    json patch = {
        {"sampleRate", rate},
        {"duration", 0.2},
        {"plugins", json::array({"NorvaGui"})},
        {"modules",
         {{{"name", "level"}, {"type", "QX_FloatDspGuiBridge"}},
          {{"name", "bar"}, {"type", "QX_ScrollBar"}, {"guiValues", {{"Range", 100}, {"Page Size", 10}}}},
          {{"name", "number"}, {"type", "QX_Int2TxtC"}, {"guiValues", {{"Maximum", 100}}}},
          {{"name", "value"}, {"type", "QX_Float2TxtC"}, {"guiValues", {{"Maximum", 100}, {"Digits", 3}}}},
          {{"name", "position"}, {"type", "QX_FloatDspGuiBridge"}},
          out(2)}},
        {"guiWires", pairs({{"bar.Position", "number.Value"}, {"number.Text", "value.Text"}, {"value.Value", "position.Value"}})},
        {"wires", pairs({{"level.Value Out", "out.1"}, {"position.Value Out", "out.2"}})},
        {"events", json::array({{{"time", 500 / rate}, {"part", "gui"}, {"pin", "level.Value"}, {"value", 0.5}},
                                {{"time", 1000 / rate}, {"part", "gui"}, {"pin", "bar.Step Forward"}, {"value", true}}})},
        {"panel", {{"width", 40}, {"height", 220}, {"controls", json::array({{{"module", "bar"}, {"rect", {0, 0, 24, 200}}}})}}},
        {"pointer", json::array({{{"time", 700 / rate}, {"action", "down"}, {"x", 12}, {"y", 190}}})}};
    struct Change {
        size_t channel, sample;
        float before, after;
    };
    const Change changes[] = {{0, 500, 0.0f, 0.5f}, {1, 700, 0.0f, 10.0f}, {1, 1000, 10.0f, 11.0f}, {1, 8640, 11.0f, 12.0f}};
    for (int blockSize : {1, 96, 4096}) {
        SCOPED_TRACE(blockSize);
        patch["blockSize"] = blockSize;
        const Rendered r = render(patch);
        ASSERT_EQ(r.channels.size(), 2u);
        for (const auto& c : changes) {
            EXPECT_EQ(r.channels[c.channel][c.sample - 1], c.before) << c.sample;
            EXPECT_EQ(r.channels[c.channel][c.sample], c.after) << c.sample;
        }
    }
}

// A wav-out listed before a loop of two filters still runs after it: its audio takes no
// block of delay, and the module list's order changes nothing. (The biquads' channels
// are independent: the left one is the plain step response of the first filter.)
TEST(HostRuntime, OutputListedBeforeALoopTakesNoDelay)
{
    auto biquad = [](const char* name) {
        return json{{"name", name}, {"type", "ZJ_StBiquad"}, {"values", {{"Cutoff", 50}, {"Resonance", 0.5}}}};
    };
    json loop = {{"duration", 0.05},
                 {"blockSize", 96},
                 {"plugins", json::array({"NorvaCore"})},
                 {"modules", {out(2), biquad("b1"), biquad("b2")}},
                 {"wires", pairs({{"b1.Left Out", "out.1"},
                                  {"b1.Right Out", "b2.Left In"},
                                  {"b2.Left Out", "b1.Right In"},
                                  {"b2.Left Out", "out.2"}})},
                 {"events", json::array({{{"time", 0.001}, {"pin", "b1.Left In"}, {"value", 0.5}},
                                         {{"time", 0.001}, {"pin", "b2.Right In"}, {"value", 0.5}}})}};
    json plain = loop;
    plain["wires"] = pairs({{"b1.Left Out", "out.1"}});
    const Rendered forward = render(loop), backward = render(reversedModules(loop)), reference = render(plain);
    ASSERT_EQ(forward.channels.size(), 2u);
    EXPECT_TRUE(forward.channels == backward.channels);
    EXPECT_TRUE(forward.channels[0] == reference.channels[0]);
    EXPECT_NE(forward.channels[0][200], 0.0f);
}
