// The host's runtime as a patch meets it through `norva render`: the GUI start order and
// seeded nets (the same result whatever the order of the module list), value loops that
// cost a warning but not the render.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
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
};

// Renders a patch in a folder of its own; its wav-out writes "out.wav".
Rendered render(const json& patch)
{
    static int n = 0;
    const fs::path dir = fs::temp_directory_path() / ("norva-runtime-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
    fs::create_directories(dir);
    std::ofstream(dir / "p.json") << patch.dump(1);
    Rendered r;
    PatchOptions options;
    options.pluginFolders = {test::pluginDir()};
    options.warn = [&r](const std::string& w) { r.warnings.push_back(w); };
    Patch::load((dir / "p.json").string(), options)->render();
    if (fs::exists(dir / "out.wav"))
        r.channels = readAudioFile((dir / "out.wav").string()).channels;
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
