// The README is what a newcomer follows: each JSON patch in it renders as written, from
// the demo folder, and the units it gives are what the modules do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness.h"
#include "patch_options.h"
#include "temp_dir.h"
#include "norva/patch.h"
#include "norva/wav.h"

namespace fs = std::filesystem;
using namespace norva;

namespace {

// A fenced JSON block of the README: a whole patch, or keys of a patch that the example
// named in the paragraph just before it completes.
struct Snippet {
    int line = 0;         // of the opening fence
    std::string text;
    std::string example;  // "panel-scrollbar.json", when the paragraph names one
};

std::vector<Snippet> readmeSnippets()
{
    std::ifstream in(fs::path(NORVA_SOURCE_DIR) / "README.md");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::vector<Snippet> snippets;
    const std::regex named(R"(examples/([A-Za-z0-9_-]+\.json))");
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] != "```json")
            continue;
        Snippet s;
        s.line = static_cast<int>(i + 1);
        // The paragraph that leads into the block: back to the blank line before it.
        size_t k = i;
        while (k > 0 && lines[k - 1].empty())
            --k;
        for (; k > 0 && !lines[k - 1].empty(); --k)
            for (std::sregex_iterator m(lines[k - 1].begin(), lines[k - 1].end(), named), end; m != end; ++m)
                if (s.example.empty())
                    s.example = (*m)[1];
        for (++i; i < lines.size() && lines[i] != "```"; ++i)
            s.text += lines[i] + "\n";
        snippets.push_back(s);
    }
    return snippets;
}

// A folder laid out as `make demo` leaves build/release/demo: the source sound, the skin
// and the example patches.
struct DemoFolder : test::TempDir {
    DemoFolder()
    {
        const std::string tools = std::string(NORVA_BINARY_DIR) + "/examples/";
        EXPECT_EQ(std::system((tools + "make_demo_sound " + (path / "demo-source.wav").string() + " > /dev/null").c_str()), 0);
        EXPECT_EQ(std::system((tools + "make_demo_skin " + (path / "skin").string() + " > /dev/null").c_str()), 0);
        for (const auto& entry : fs::directory_iterator(fs::path(NORVA_SOURCE_DIR) / "examples"))
            if (entry.path().extension() == ".json")
                fs::copy_file(entry.path(), path / entry.path().filename());
    }
};

}  // namespace

TEST(Readme, EveryPatchSnippetRendersFromTheDemoFolder)
{
    const std::vector<Snippet> snippets = readmeSnippets();
    ASSERT_FALSE(snippets.empty());
    DemoFolder demo;
    for (const Snippet& s : snippets) {
        SCOPED_TRACE("README.md line " + std::to_string(s.line));
        nlohmann::json patch = nlohmann::json::parse(s.text, nullptr, false);
        if (!patch.is_object()) {
            // Keys of a patch: the example named before the block holds the rest.
            const nlohmann::json keys = nlohmann::json::parse("{" + s.text + "}", nullptr, false);
            ASSERT_TRUE(keys.is_object()) << "neither a patch nor keys of one:\n" << s.text;
            ASSERT_FALSE(s.example.empty()) << "keys of a patch with no example named to complete them";
            std::ifstream in(demo.path / s.example);
            ASSERT_TRUE(in) << s.example;
            patch = nlohmann::json::parse(in);
            for (const auto& [key, value] : keys.items()) {
                EXPECT_TRUE(patch.contains(key)) << s.example << " has no \"" << key << "\" for the snippet to stand in";
                patch[key] = value;
            }
        }
        const std::string file = demo.write("readme-" + std::to_string(s.line) + ".json", patch.dump(2));
        std::vector<std::string> warnings;
        std::vector<std::string> written;
        try {
            written = Patch::load(file, test::patchOptions(&warnings))->render();
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
        EXPECT_FALSE(written.empty());
        EXPECT_EQ(warnings, std::vector<std::string>{});
    }
}

// The units table: the LFO's amplitude and the GUI timer's modes and times, rendered.
TEST(Readme, LfoAmplitudeAndTimerUnitsAreWhatTheTableSays)
{
    test::TempDir dir;
    const std::string path = dir.write("units.json", R"({"duration": 0.7, "plugins": ["NorvaVoice", "NorvaGui"],
        "guiTrace": "trace.txt",
        "modules": [{"name": "start", "type": "MorvelLFO"},
                    {"name": "twelve", "type": "MorvelLFO", "values": {"Amplitude": 12}},
                    {"name": "out", "type": "wav-out", "file": "lfo.wav"},
                    {"name": "timer", "type": "QX_GUITimer", "guiValues": {"Mode": 5, "Time A": 100, "Time B": 50}}],
        "wires": [["start.Mod Out", "out.1"], ["twelve.Mod Out", "out.2"]],
        "events": [{"time": 0.2, "part": "gui", "pin": "timer.Input", "value": true},
                   {"time": 0.62, "part": "gui", "pin": "timer.Input", "value": false}]})");
    Patch::load(path, test::patchOptions())->render();
    const AudioData lfo = readAudioFile((dir.path / "lfo.wav").string());
    ASSERT_EQ(lfo.channels.size(), 2u);
    for (const auto& [channel, swing] : {std::pair{0, 1.0 / 24.0}, std::pair{1, 0.5}}) {
        SCOPED_TRACE(channel);
        const auto [low, high] = std::minmax_element(lfo.channels[channel].begin(), lfo.channels[channel].end());
        EXPECT_NEAR(*high, swing, 1e-5);
        EXPECT_NEAR(*low, -swing, 1e-5);
    }
    // Oscillate: on for Time A, off for Time B, in milliseconds, while the input is true.
    std::ifstream in(dir.path / "trace.txt");
    std::string line, changes;
    while (std::getline(in, line))
        if (line.find(" timer.Output true") != std::string::npos || line.find(" timer.Output false") != std::string::npos)
            changes += line + "\n";
    EXPECT_EQ(changes,
              "0.200000 timer.Output true\n0.300000 timer.Output false\n0.350000 timer.Output true\n"
              "0.450000 timer.Output false\n0.500000 timer.Output true\n0.600000 timer.Output false\n");
}
