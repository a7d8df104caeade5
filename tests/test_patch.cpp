// Patches: rendering, timed values, and clear errors for broken patch files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "harness.h"
#include "norva/patch.h"
#include "norva/wav.h"

namespace fs = std::filesystem;
using namespace norva;

namespace {

struct TempDir {
    fs::path path;
    TempDir()
    {
        path = fs::temp_directory_path() / ("norva-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    static int& counter()
    {
        static int n = 0;
        return n;
    }
    std::string write(const std::string& name, const std::string& text) const
    {
        std::ofstream(path / name) << text;
        return (path / name).string();
    }
};

PatchOptions options()
{
    PatchOptions o;
    o.pluginFolders = {test::pluginDir()};
    return o;
}

std::string errorOf(const std::string& patchText)
{
    TempDir dir;
    std::string path = dir.write("p.json", patchText);
    try {
        auto patch = Patch::load(path, options());
        patch->render();
    } catch (const PatchError& e) {
        return e.what();
    }
    return "";
}

const char* kGood = R"({
  "duration": 0.1,
  "plugins": ["NorvaCore"],
  "modules": [
    {"name": "f", "type": "ZJ_StBiquad", "values": {"Cutoff": 100}},
    {"name": "out", "type": "wav-out", "file": "out.wav"}
  ],
  "wires": [["f.Left Out", "out.1"], ["f.Right Out", "out.2"]],
  "events": [{"time": 0.05, "pin": "f.Left In", "value": 0.5}]
})";

}  // namespace

TEST(Patch, RendersAndWritesFloatWav)
{
    TempDir dir;
    auto patch = Patch::load(dir.write("p.json", kGood), options());
    auto files = patch->render();
    ASSERT_EQ(files.size(), 1u);
    AudioData audio = readAudioFile(files[0]);
    EXPECT_EQ(audio.sampleRate, 48000);
    ASSERT_EQ(audio.channels.size(), 2u);
    ASSERT_EQ(audio.channels[0].size(), 4800u);
    // The step at 50 ms on the left input comes through the low-pass; the right stays 0.
    EXPECT_EQ(audio.channels[0][2399], 0.0f);
    EXPECT_GT(std::fabs(audio.channels[0][2500]), 0.01f);
    EXPECT_EQ(audio.channels[1][4000], 0.0f);
}

TEST(Patch, BrokenPatchesGetClearErrors)
{
    struct Case {
        const char* name;
        std::string text;
        std::string expected;  // a part of the message
    };
    const std::string mods = R"("modules": [{"name": "f", "type": "ZJ_StBiquad"}])";
    const Case cases[] = {
        {"not JSON", "{ nope", "not valid JSON"},
        {"not an object", "[1, 2]", "a patch is a JSON object"},
        {"no modules", R"({"duration": 1})", "needs a \"modules\" list"},
        {"unknown module", R"({"duration": 1, "modules": [{"name": "x", "type": "Nope"}]})", "modules[0] (\"x\"): unknown module type \"Nope\""},
        {"unknown pin", R"({"duration": 1, )" + mods + R"(, "events": [{"time": 0, "pin": "f.Nope", "value": 1}]})", "events[0]: module \"f\" (ZJ_StBiquad) has no pin \"Nope\""},
        {"wrong value type", R"({"duration": 1, "modules": [{"name": "f", "type": "ZJ_StBiquad", "values": {"Sections": "many"}}]})", "values.Sections: expected a number"},
        {"integer out of range", R"({"duration": 1, "modules": [{"name": "f", "type": "ZJ_StBiquad", "values": {"Sections": 1e20}}]})", "integer out of range"},
        {"wire to output", R"({"duration": 1, )" + mods + R"(, "wires": [["f.Left Out", "f.Right Out"]]})", "is not an input"},
        {"type mismatch", R"({"duration": 1, )" + mods + R"(, "wires": [["f.Left Out", "f.Sections"]]})", "cannot wire a audio output"},
        {"unreadable input", R"({"duration": 1, "modules": [{"name": "in", "type": "wav-in", "file": "missing.wav"}]})", "missing.wav: cannot read audio file"},
        {"output outside folder", R"({"duration": 1, "modules": [{"name": "o", "type": "wav-out", "file": "../escape.wav"}]})", "must be a relative path"},
        {"absolute output", R"({"duration": 1, "modules": [{"name": "o", "type": "wav-out", "file": "/tmp/x.wav"}]})", "must be a relative path"},
        {"no duration", R"({)" + mods + R"(})", "needs a \"duration\""},
        {"huge duration", R"({"duration": 1e9, )" + mods + R"(})", "duration must be"},
        {"bad block size", R"({"duration": 1, "blockSize": 0, )" + mods + R"(})", "blockSize"},
        {"duplicate name", R"({"duration": 1, "modules": [{"name": "f", "type": "ZJ_StBiquad"}, {"name": "f", "type": "ZJ_StBiquad"}]})", "already exists"},
        {"unknown plug-in", R"({"duration": 1, "plugins": ["NoSuchFile"], )" + mods + R"(})", "plugins[0]: plug-in file \"NoSuchFile\" not found"},
        {"panel too big", R"({"duration": 1, )" + mods + R"(, "panel": {"width": 16384, "height": 16384}})", "too big"},
        {"bad frame rate", R"({"duration": 1, )" + mods + R"(, "panel": {"frameRate": 0}})", "panel.frameRate"},
        {"audio input wired twice", R"({"duration": 1, "modules": [{"name": "f", "type": "ZJ_StBiquad"}, {"name": "g", "type": "ZJ_StBiquad"}], "wires": [["f.Left Out", "g.Left In"], ["f.Right Out", "g.Left In"]]})", "already has a wire"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string message = errorOf(c.text);
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
        EXPECT_NE(message.find("p.json"), std::string::npos) << "the message names the file: " << message;
    }
}

TEST(Patch, NorvaCommandExitsNonZeroOnABrokenPatch)
{
    TempDir dir;
    std::string patch = dir.write("broken.json", "{ nope");
    std::string norva = std::string(NORVA_BINARY_DIR) + "/norva";
    std::string err = (dir.path / "err.txt").string();
    int status = std::system((norva + " render " + patch + " 2> " + err).c_str());
    EXPECT_NE(status, 0);
    std::ifstream in(err);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("broken.json"), std::string::npos) << text;
    EXPECT_NE(std::system((norva + " frobnicate 2> /dev/null").c_str()), 0);
    EXPECT_EQ(std::system((norva + " --help > /dev/null").c_str()), 0);
}
