// Patches: rendering, timed values, and clear errors for broken patch files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>

#include <stb/stb_image_write.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "harness.h"
#include "patch_options.h"
#include "hostile_files.h"
#include "temp_dir.h"
#include "norva/patch.h"
#include "norva/wav.h"

namespace fs = std::filesystem;
using namespace norva;

namespace {

using norva::test::TempDir;

// Tests the patch loader and renderer from outside: each test writes a JSON patch into a temporary
// folder, loads it with Patch::load and the shared test options, renders it, and checks either the
// audio written or the text of the PatchError thrown. Some tests run the built norva command
// through std::system instead, to see its exit status, its stderr and what is left on disk. The
// table-driven tests pair a case name, an optional setup step and a patch with a fragment of the
// expected message, and each such message must also name the patch file. Render is called only on
// a patch that loaded, and a render that is refused or fails must leave existing files unchanged
// and no dot-named file behind.
PatchOptions options() { return test::patchOptions(); }

// Returns the PatchError text for a patch, or an empty string when it both loads and renders
// without throwing. Load and render share one try, so errors found only while rendering count as
// well; other exception types propagate and fail the calling test.
std::string errorOf(const std::string& patchText)
{
    TempDir dir;
    // The file is always named p.json, which is why each message in BrokenPatchesGetClearErrors is
    // checked for that name.
    std::string path = dir.write("p.json", patchText);
    try {
        auto patch = Patch::load(path, options());
        patch->render();
    } catch (const PatchError& e) {
        return e.what();
    }
    // An empty result fails the p.json check in the caller, so a broken patch that is wrongly
    // accepted is reported rather than passing.
    return "";
}

// A known-good patch: 0.1 s of a stereo biquad with Cutoff 100, feeding a two-channel wav-out,
// with one timed value stepping the left input to 0.5 at 0.05 s. It sets no sampleRate; at the
// 48000 Hz checked below that is 4800 frames, and the step falls on frame 0.05 × 48000 = 2400.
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
    // One wav-out module gives exactly one written file in the list that render returns.
    ASSERT_EQ(files.size(), 1u);
    AudioData audio = readAudioFile(files[0]);
    // kGood sets no sampleRate, so this checks the default.
    EXPECT_EQ(audio.sampleRate, 48000);
    ASSERT_EQ(audio.channels.size(), 2u);
    // 0.1 s × 48000 Hz = 4800 frames in each channel.
    ASSERT_EQ(audio.channels[0].size(), 4800u);
    // The step at 50 ms on the left input comes through the low-pass; the right stays 0.
    EXPECT_EQ(audio.channels[0][2399], 0.0f);
    // Frame 2500 is 100 frames after the step, by which time the filtered output must have moved
    // clearly away from zero.
    EXPECT_GT(std::fabs(audio.channels[0][2500]), 0.01f);
    // The right input never gets a value, so its output stays exactly zero even late in the
    // render.
    EXPECT_EQ(audio.channels[1][4000], 0.0f);
}

TEST(Patch, BrokenPatchesGetClearErrors)
{
    // Cases are checked by a fragment of the message rather than the whole text, so messages may
    // carry more context around the part that matters.
    struct Case {
        const char* name;
        std::string text;
        std::string expected;  // a part of the message
    };
    // One biquad module, spliced between other keys so that each case differs from a workable
    // patch in a single field.
    const std::string mods = R"("modules": [{"name": "f", "type": "ZJ_StBiquad"}])";
    // In order, the cases cover JSON shape, module and pin names, value types, wiring rules, file
    // paths, ranges for duration, blockSize, panel and sample rate, times past the duration, the
    // size limit on one value and wrong JSON types for option fields. For example, Sections 1e20
    // is beyond an int and must be refused rather than converted, and the text case is 4194305
    // characters, one past the limit the message names.
    const Case cases[] = {
        {"not JSON", "{ nope", "not valid JSON"},
        {"not an object", "[1, 2]", "a patch is a JSON object"},
        {"no modules", R"({"duration": 1})", "needs a \"modules\" list"},
        {"unknown module", R"({"duration": 1, "modules": [{"name": "x", "type": "Nope"}]})", "modules[0] (\"x\"): unknown module type \"Nope\""},
        {"unknown pin", R"({"duration": 1, )" + mods + R"(, "events": [{"time": 0, "pin": "f.Nope", "value": 1}]})", "events[0]: module \"f\" (ZJ_StBiquad) has no pin \"Nope\""},
        {"wrong value type", R"({"duration": 1, "modules": [{"name": "f", "type": "ZJ_StBiquad", "values": {"Sections": "many"}}]})", "values.Sections: an int pin takes a whole number, not \"many\""},
        {"integer out of range", R"({"duration": 1, "modules": [{"name": "f", "type": "ZJ_StBiquad", "values": {"Sections": 1e20}}]})", "integer out of range"},
        {"wire to output", R"({"duration": 1, )" + mods + R"(, "wires": [["f.Left Out", "f.Right Out"]]})", "is not an input"},
        {"type mismatch", R"({"duration": 1, )" + mods + R"(, "wires": [["f.Left Out", "f.Sections"]]})", "cannot wire an audio output"},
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
        // A frame every 10^300 seconds has no integer sample; the range keeps frames where they can be.
        {"tiny frame rate", R"({"duration": 1, )" + mods + R"(, "panel": {"frameRate": 1e-300}})", "panel.frameRate: frames a second, from 0.01 to 1000"},
        {"fractional sample rate", R"({"duration": 1, "sampleRate": 44100.5, )" + mods + R"(})", "sampleRate must be a whole number from 1000 to 768000"},
        {"sample rate too high", R"({"duration": 1, "sampleRate": 1e6, )" + mods + R"(})", "sampleRate must be a whole number"},
        // Past the patch's own duration, not only past the longest one.
        {"event past the end", R"({"duration": 0.2, )" + mods + R"(, "events": [{"time": 3600, "pin": "f.Cutoff", "value": 1}]})", "events[0]: time 3600 is past the duration 0.2 seconds"},
        {"pointer past the end", R"({"duration": 0.2, )" + mods + R"(, "panel": {"width": 8, "height": 8}, "pointer": [{"time": 0.3, "action": "down", "x": 1, "y": 1}]})", "pointer[0]: time 0.3 is past the duration 0.2 seconds"},
        {"menu past the end", R"({"duration": 0.2, )" + mods + R"(, "panel": {"width": 8, "height": 8}, "menu": [{"time": 0.3, "x": 1, "y": 1, "choose": 0}]})", "menu[0]: time 0.3 is past the duration 0.2 seconds"},
        {"answer past the end", R"({"duration": 0.2, )" + mods + R"(, "dialogs": [{"time": 0.1, "cancel": true}, {"time": 1, "cancel": true}]})", "dialogs[1]: time 1 is past the duration 0.2 seconds"},
        {"text past the value limit", R"({"duration": 0.2, "plugins": ["NorvaCore"], "modules": [{"name": "a", "type": "ZJ_GUIStringAppend", "guiValues": {"In": ")" + std::string(4194305, 'x') + R"("}}]})", "modules[0] (\"a\").guiValues.In: a text of 4194305 characters; a value may hold at most 4194304 (16 MiB)"},
        {"timed value on a wired audio input", R"({"duration": 1, "modules": [{"name": "f", "type": "ZJ_StBiquad"}, {"name": "g", "type": "ZJ_StBiquad"}], "wires": [["f.Left Out", "g.Left In"]], "events": [{"time": 0.5, "pin": "g.Left In", "value": 0.5}]})", "events[0]: audio input \"g.Left In\" has a wire; it cannot also take timed values"},
        {"audio input wired twice", R"({"duration": 1, "modules": [{"name": "f", "type": "ZJ_StBiquad"}, {"name": "g", "type": "ZJ_StBiquad"}], "wires": [["f.Left Out", "g.Left In"], ["f.Right Out", "g.Left In"]]})", "already has a wire"},
        // Numbers past an int's range are refused before any conversion.
        {"huge channel count", R"({"duration": 1, "modules": [{"name": "o", "type": "wav-out", "file": "o.wav", "channels": 1e10}]})", "modules[0] (\"o\"): \"channels\" must be 1 to 64"},
        {"channel count as text", R"({"duration": 1, "modules": [{"name": "o", "type": "wav-out", "file": "o.wav", "channels": "2"}]})", "\"channels\" must be 1 to 64"},
        {"part as a number", R"({"duration": 1, )" + mods + R"(, "events": [{"time": 0, "pin": "f.Cutoff", "value": 1, "part": 2}]})", "events[0]: \"part\" is \"dsp\" or \"gui\""},
        {"panel file as a number", R"({"duration": 1, )" + mods + R"(, "panel": {"width": 8, "height": 8, "file": 3}})", "panel.file: expected a file name"},
        {"huge pointer flags", R"({"duration": 1, )" + mods + R"(, "panel": {"width": 8, "height": 8}, "pointer": [{"time": 0, "action": "down", "x": 1, "y": 1, "flags": 1e30}]})", "pointer[0].flags: a whole number of 32 bits"},
    };
    // Each case goes through its own errorOf call, so each gets its own TempDir and its own
    // p.json.
    for (const auto& c : cases) {
        // Tags any failure below with the case name, since the loop shares one set of assertions.
        SCOPED_TRACE(c.name);
        std::string message = errorOf(c.text);
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
        // Every error message must name the file, here the p.json that errorOf wrote.
        EXPECT_NE(message.find("p.json"), std::string::npos) << "the message names the file: " << message;
    }
}

// Outputs are written as the patch renders, never held: ten seconds at 768 kHz on 64
// channels (1.8 GiB, within the free space the render checks first) starts writing at
// once. A file size limit stops it early here, and the failed write reports the system's
// reason and leaves nothing behind.
TEST(Patch, LongRendersAreAcceptedAndWrittenAsTheyRun)
{
    TempDir dir;
    // A stale o.wav holding "old" is placed first; the failed render must leave these bytes
    // untouched.
    std::ofstream(dir.path / "o.wav") << "old";
    // 10 s × 768000 Hz × 64 channels = 491,520,000 samples; as 4-byte floats that is 1,966,080,000
    // bytes, the 1.8 GiB named above.
    const std::string patch = dir.write(
        "p.json",
        R"({"duration": 10, "sampleRate": 768000, "modules": [{"name": "o", "type": "wav-out", "file": "o.wav", "channels": 64}]})");
    // NORVA_BINARY_DIR is a build-time macro for the folder that holds the built norva command.
    const std::string norva = std::string(NORVA_BINARY_DIR) + "/norva";
    const std::string err = (dir.path / "err.txt").string();
    // With the limit's signal ignored, a write past it fails with EFBIG.
    const int status = std::system(("trap '' XFSZ; ulimit -f 2048; " + norva + " render " + patch + " 2> " + err).c_str());
    // A write failure must end the command with a non-zero status.
    EXPECT_NE(status, 0);
    std::ifstream in(err);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // "File too large" is the system's text for EFBIG, so the message passes on the reason the
    // system gave.
    EXPECT_NE(text.find("o.wav: write failed: File too large"), std::string::npos) << text;
    // No mention of memory: the render did not fail by trying to hold the whole output.
    EXPECT_EQ(text.find("memory"), std::string::npos) << text;
    std::ifstream old(dir.path / "o.wav");
    // The failed write left the earlier o.wav exactly as it was.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "old");
    // No dot-named entry may remain, so any temporary file made for the output was removed after
    // the failure.
    for (const auto& e : fs::directory_iterator(dir.path))
        EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
}

// Sound files, skin images, their metadata and the patch itself: only regular files are
// read (links followed), an image only when its content is a PNG, BMP or JPEG, and no
// header's claim sizes anything. Each refusal names the file; nothing blocks.
TEST(Patch, HostileFilesGetClearErrors)
{
    // Opening a FIFO for reading waits for a writer, so a reader that opened it without first
    // checking its type would hang the test.
    auto pipe = [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0) << p; };
    // Writes raw bytes under any name, so a file's extension says nothing about its format.
    auto bytes = [](const fs::path& p, const std::string& b) { std::ofstream(p, std::ios::binary) << b; };
    // Writes a real 16×32 RGBA PNG with every byte 200; each row is 16 × 4 = 64 bytes.
    auto png = [](const fs::path& p) {
        const std::vector<unsigned char> rgba(16 * 32 * 4, 200);
        ASSERT_NE(stbi_write_png(p.c_str(), 16, 32, 4, rgba.data(), 16 * 4), 0);
    };
    // Writes a real mono float WAV of 100 frames at 48000 Hz, every sample 0.5.
    auto sound = [](const fs::path& p) {
        AudioData a;
        a.sampleRate = 48000;
        a.channels.assign(1, std::vector<float>(100, 0.5f));
        writeWavFloat(p.string(), a);
    };
    // Each of these reads a single file through a wav-in; 0.01 s keeps the render short.
    const std::string playIn = R"({"duration": 0.01, "modules": [{"name": "in", "type": "wav-in", "file": "in.wav"}]})";
    const std::string playFlac = R"({"duration": 0.01, "modules": [{"name": "in", "type": "wav-in", "file": "in.flac"}]})";
    // Loads NorvaGui with a skin folder; the QX_Image module names knob.png, so the expected
    // messages below name skin/knob.png and the skin/knob.txt beside it.
    const std::string knob = R"({"duration": 0.01, "plugins": ["NorvaGui"], "skin": "skin",
        "modules": [{"name": "knob", "type": "QX_Image", "guiValues": {"Image File": "knob.png"}}],
        "panel": {"width": 64, "height": 64, "controls": [{"module": "knob", "rect": [0, 0, 32, 32]}]}})";
    struct Case {
        const char* name;
        std::function<void(const fs::path& dir)> make;
        std::string patch;     // written as p.json; none when the case makes p.json itself
        std::string expected;  // a part of the message; empty when the patch renders
    };
    // An empty expected message means the patch must render: a real PNG, the WAV header bomb, and
    // a link to a real WAV. The FLAC header bomb must fail as damaged instead. A link to a pipe is
    // refused like the pipe itself, as links are followed. The last two cases give no patch text
    // because make turns p.json itself into a pipe or a folder.
    const Case cases[] = {
        {"16-bit PNM named knob.png", [&](const fs::path& d) { bytes(d / "skin" / "knob.png", test::pnm16Bytes()); }, knob,
         "skin/knob.png: not a PNG, BMP or JPEG image"},
        {"tiny TGA named knob.png", [&](const fs::path& d) { bytes(d / "skin" / "knob.png", test::tinyTgaBytes()); }, knob,
         "skin/knob.png: not a PNG, BMP or JPEG image"},
        {"skin image is a named pipe", [&](const fs::path& d) { pipe(d / "skin" / "knob.png"); }, knob,
         "skin/knob.png: a named pipe, not a regular file"},
        {"skin image is a folder", [&](const fs::path& d) { fs::create_directory(d / "skin" / "knob.png"); }, knob,
         "skin/knob.png: a folder, not a file"},
        {"metadata is a named pipe", [&](const fs::path& d) { png(d / "skin" / "knob.png"), pipe(d / "skin" / "knob.txt"); },
         knob, "skin/knob.txt: a named pipe, not a regular file"},
        {"metadata is a folder",
         [&](const fs::path& d) { png(d / "skin" / "knob.png"), fs::create_directory(d / "skin" / "knob.txt"); }, knob,
         "skin/knob.txt: a folder, not a file"},
        {"real skin image", [&](const fs::path& d) { png(d / "skin" / "knob.png"); }, knob, ""},
        {"FLAC header bomb", [&](const fs::path& d) { bytes(d / "in.flac", test::flacHeaderBombBytes()); }, playFlac,
         "in.flac: damaged audio file"},
        {"WAV header bomb", [&](const fs::path& d) { bytes(d / "in.wav", test::wavHeaderBombBytes()); }, playIn, ""},
        {"sound file is a named pipe", [&](const fs::path& d) { pipe(d / "in.wav"); }, playIn,
         "in.wav: cannot read audio file: a named pipe, not a regular file"},
        {"sound file is a folder", [&](const fs::path& d) { fs::create_directory(d / "in.wav"); }, playIn,
         "in.wav: cannot read audio file: a folder, not a file"},
        {"link to a named pipe", [&](const fs::path& d) { pipe(d / "pipe"), fs::create_symlink("pipe", d / "in.wav"); },
         playIn, "in.wav: cannot read audio file: a named pipe, not a regular file"},
        {"link to a sound file", [&](const fs::path& d) { sound(d / "real.wav"), fs::create_symlink("real.wav", d / "in.wav"); },
         playIn, ""},
        {"patch is a named pipe", [&](const fs::path& d) { pipe(d / "p.json"); }, "",
         "p.json: cannot open patch file: a named pipe, not a regular file"},
        {"patch is a folder", [&](const fs::path& d) { fs::create_directory(d / "p.json"); }, "",
         "p.json: cannot open patch file: a folder, not a file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, with an empty skin folder made first, since the knob cases
        // write into it.
        TempDir dir;
        fs::create_directory(dir.path / "skin");
        c.make(dir.path);
        // The patch is empty exactly for the cases whose make replaced p.json with a pipe or a
        // folder.
        if (!c.patch.empty())
            dir.write("p.json", c.patch);
        std::string message;
        try {
            // Load and render are chained, so a refusal at either stage ends up in message.
            Patch::load((dir.path / "p.json").string(), options())->render();
        } catch (const PatchError& e) {
            message = e.what();
        }
        // Cases meant to render must throw nothing; the assertions after this apply only to
        // refusals.
        if (c.expected.empty()) {
            EXPECT_EQ(message, "");
            continue;
        }
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
        // rfind with position 0 is a starts-with test: the message must begin with the full patch
        // path, not merely contain it.
        EXPECT_EQ(message.rfind((dir.path / "p.json").string(), 0), 0u) << "the message names the patch: " << message;
    }
}

// Every output lands inside the output folder and replaces nothing the render reads or
// another output writes; a render that fails, or is refused, leaves every file as it was
// and no temporary file behind.
TEST(Patch, OutputsStayInsideAndReplaceNothingElse)
{
    const std::string biquad = R"({"name": "f", "type": "ZJ_StBiquad"})";
    auto sound = [](const fs::path& p) {
        AudioData a;
        a.sampleRate = 48000;
        a.channels.assign(1, std::vector<float>(100, 0.5f));
        writeWavFloat(p.string(), a);
    };
    // Builds a patch with the biquad first and the given modules after it, loading both NorvaCore
    // and NorvaGui.
    auto outputs = [&](const std::string& extra) {
        return R"({"duration": 0.01, "plugins": ["NorvaCore", "NorvaGui"], "modules": [)" + biquad + extra + "]}";
    };
    // Each entry begins with a comma, so calls can be concatenated directly after the biquad.
    auto out = [](const char* name, const char* file) {
        return std::string(R"(, {"name": ")") + name + R"(", "type": "wav-out", "file": ")" + file + "\"}";
    };
    // make receives both the output folder and a separate outside folder, so cases can plant links
    // that lead out of the output folder.
    struct Case {
        const char* name;
        std::function<void(const fs::path& dir, const fs::path& outside)> make;
        std::string patch;
        std::string expected;  // a part of the message; empty when the patch renders
    };
    const Case cases[] = {
        {"subfolder is a link outside", [](const fs::path& d, const fs::path& o) { fs::create_directory_symlink(o, d / "sub"); },
         outputs(out("o", "sub/out.wav")), "sub/out.wav: its folder leads outside the output folder"},
        {"subfolder is a link inside", [](const fs::path& d, const fs::path&) { fs::create_directory(d / "real"), fs::create_directory_symlink("real", d / "sub"); },
         outputs(out("o", "sub/out.wav")), ""},
        {"output is a link to a file outside", [](const fs::path& d, const fs::path& o) { fs::create_symlink(o / "keep.txt", d / "out.wav"); },
         outputs(out("o", "out.wav")), ""},
        {"output names the patch", [](const fs::path&, const fs::path&) {}, outputs(out("o", "p.json")),
         "the output of wav-out \"o\" would replace"},
        {"output names an input", [&](const fs::path& d, const fs::path&) { sound(d / "in.wav"); },
         outputs(R"(, {"name": "in", "type": "wav-in", "file": "in.wav"})" + out("o", "in.wav")),
         "which is also the input of wav-in \"in\""},
        {"output names a hard link to an input", [&](const fs::path& d, const fs::path&) { sound(d / "in.wav"), fs::create_hard_link(d / "in.wav", d / "alias.wav"); },
         outputs(R"(, {"name": "in", "type": "wav-in", "file": "in.wav"})" + out("o", "alias.wav")),
         "which is also the input of wav-in \"in\""},
        {"two outputs, one file", [](const fs::path&, const fs::path&) {}, outputs(out("a", "x.wav") + out("b", "./x.wav")),
         "the output of wav-out \"b\" would replace"},
        {"output and panel, one file", [](const fs::path&, const fs::path&) {},
         R"({"duration": 0.01, "plugins": ["NorvaCore"], "modules": [)" + biquad + out("o", "x.png") +
             R"(], "panel": {"width": 8, "height": 8, "file": "x.png"}})",
         "the panel image would replace"},
        {"output is a folder", [](const fs::path& d, const fs::path&) { fs::create_directory(d / "x.wav"); },
         outputs(out("o", "x.wav")), "x.wav is a folder"},
        // Names a patch may not write, refused before anything runs.
        {"output is a hidden file", [](const fs::path&, const fs::path&) {}, outputs(out("o", ".bashrc")),
         "the output of wav-out \"o\": cannot write \".bashrc\": a hidden name"},
        {"output in a hidden folder", [](const fs::path&, const fs::path&) {}, outputs(out("o", "sub/.git/config")),
         "cannot write \"sub/.git/config\": a hidden name (\".git\")"},
        {"output named as a temporary file", [](const fs::path&, const fs::path&) {}, outputs(out("o", ".old.wav.Ab12Cd")),
         "a hidden name (\".old.wav.Ab12Cd\")"},
        {"output name too long", [](const fs::path&, const fs::path&) {}, outputs(out("o", std::string(300, 'n').c_str())),
         "a name in it is longer than the 255 bytes a file name may have"},
        {"output path too long", [](const fs::path&, const fs::path&) {},
         outputs(out("o", [] { std::string p; while (p.size() < 4200) p += std::string(100, 'd') + "/"; return p + "o.wav"; }().c_str())),
         "the path is longer than the 4095 bytes a path may have"},
        {"output name with an escape sequence", [](const fs::path&, const fs::path&) {}, outputs(out("o", "a\\u001b[2J.wav")),
         "cannot write \"a\\x1B[2J.wav\": the name holds a control character"},
        {"trace name with a newline", [](const fs::path&, const fs::path&) {},
         R"({"duration": 0.01, "plugins": ["NorvaCore"], "modules": [)" + biquad + R"(], "guiTrace": "t\nwrote x.txt"})",
         "the GUI trace: cannot write \"t\\x0Awrote x.txt\": the name holds a control character"},
        {"panel image in the skin folder", [](const fs::path& d, const fs::path&) { fs::create_directory(d / "skin"); },
         R"({"duration": 0.01, "plugins": ["NorvaCore"], "skin": "skin", "modules": [)" + biquad +
             R"(], "panel": {"width": 8, "height": 8, "file": "skin/p.png"}})",
         "skin/p.png lies in the skin folder of the patch"},
        // The render fails on the panel's skin after the WAV was written: old.wav keeps its bytes.
        {"failure after the first output", [](const fs::path& d, const fs::path&) { fs::create_directory(d / "skin"), std::ofstream(d / "skin" / "bad.png") << "not an image"; },
         R"({"duration": 0.01, "plugins": ["NorvaGui"], "skin": "skin", "modules": [{"name": "o", "type": "wav-out", "file": "old.wav"},
             {"name": "knob", "type": "QX_Image", "guiValues": {"Image File": "bad.png"}}],
             "panel": {"width": 16, "height": 16, "file": "p.png", "controls": [{"module": "knob", "rect": [0, 0, 8, 8]}]}})",
         "bad.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // outside holds only keep.txt, and dir starts with an old.wav holding "old", so each case
        // can check that neither was touched.
        TempDir dir, outside;
        outside.write("keep.txt", "outside");
        dir.write("old.wav", "old");
        c.make(dir.path, outside.path);
        // p.json is written after make, so for the case that names p.json as an output, the
        // render's own input already exists when the outputs are checked.
        dir.write("p.json", c.patch);
        // Kept so p.json can be compared after the render: an output aimed at the patch must not
        // have changed it.
        const std::string patchText = c.patch;
        std::string message;
        try {
            Patch::load((dir.path / "p.json").string(), options())->render();
        } catch (const PatchError& e) {
            message = e.what();
        }
        // Nothing was written outside, and no temporary file is left anywhere.
        EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(outside.path), {}).size(), 1u);
        std::ifstream keep(outside.path / "keep.txt");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(keep), {}), "outside");
        // This walk does not follow directory links by default, so a sub link into the outside
        // folder is not walked here; that folder is checked separately above.
        for (const auto& e : fs::recursive_directory_iterator(dir.path))
            EXPECT_EQ(e.path().filename().string()[0] == '.', false) << e.path();
        std::ifstream patch(dir.path / "p.json");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(patch), {}), patchText);
        // Cases meant to render must throw nothing; old.wav is only compared for refused or failed
        // cases.
        if (c.expected.empty()) {
            EXPECT_EQ(message, "");
            continue;
        }
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
        // In the "failure after the first output" case the wav-out targets old.wav itself, so
        // finding "old" here shows that the WAV written before the panel failed was not put in
        // place.
        std::ifstream old(dir.path / "old.wav");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "old");
    }
}

// WAV keeps its sizes in 32 bits; past them the file is written as RF64, and what is
// written is read back before it counts as written.
TEST(Patch, LongOutputsAreWrittenAsRf64)
{
    TempDir dir;
    // The two channels differ in length, 3 samples and 1, while the view claims 3 frames.
    const std::vector<float> left{0.25f, -0.5f, 1.0f}, right{0.75f};
    AudioView view;
    view.sampleRate = 48000;
    view.frames = 3;
    view.channels = {&left, &right};
    // The fourth argument to writeWavFloat is the data size past which the file is written as
    // RF64: kWavDataLimit keeps this tiny file as plain RIFF, while 0 forces RF64 for three
    // frames, so RF64 is tested without writing gigabytes.
    for (uint64_t limit : {kWavDataLimit, uint64_t(0)}) {
        SCOPED_TRACE(limit);
        const fs::path path = dir.path / "x.wav";
        // Opened with truncation on each pass, so the second file holds no leftover bytes of the
        // first.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        writeWavFloat(fd, path.string(), view, limit);
        ::close(fd);
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The first four bytes are the header id, which must match the limit chosen for this pass.
        EXPECT_EQ(bytes.substr(0, 4), limit == 0 ? "RF64" : "RIFF");
        // A peak chunk, if any, holds no time of writing: two writes give the same bytes.
        const size_t peak = bytes.find("PEAK");
        // In a PEAK chunk, the 4-byte id, 4-byte size and 4-byte version come first, so the four
        // bytes at offset 12 are the timestamp field, which must be zero.
        if (peak != std::string::npos)
            EXPECT_EQ(bytes.substr(peak + 12, 4), std::string(4, '\0'));
        // The same reader must understand both RIFF and RF64 headers.
        AudioData back = readAudioFile(path.string());
        ASSERT_EQ(back.channels.size(), 2u);
        EXPECT_EQ(back.channels[0], left);
        EXPECT_EQ(back.channels[1], (std::vector<float>{0.75f, 0.0f, 0.0f}));  // a short channel ends in silence
    }
}

// A render is reproducible to the byte: two renders of a patch without random modules,
// seconds apart on the clock, write the same file.
TEST(Patch, TwoRendersWriteTheSameWavBytes)
{
    TempDir dir;
    const std::string patch = dir.write("p.json", kGood);
    const std::string norva = std::string(NORVA_BINARY_DIR) + "/norva";
    // Runs the norva command, expects exit status 0, discards stdout, and returns the bytes of
    // out.wav.
    auto renderBytes = [&]() {
        EXPECT_EQ(std::system((norva + " render " + patch + " > /dev/null").c_str()), 0);
        std::ifstream in(dir.path / "out.wav", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const std::string first = renderBytes();
    // A time of writing kept in the file shows once the clock's second has moved on.
    for (const std::time_t start = std::time(nullptr); std::time(nullptr) == start;)
        ::usleep(20000);
    const std::string second = renderBytes();
    // A bare WAV header is 44 bytes, so two missing or empty files cannot pass as equal.
    ASSERT_GT(first.size(), 44u);
    // Comparing with == inside EXPECT_TRUE keeps a failure from printing both whole files.
    EXPECT_TRUE(first == second) << "the two renders' files differ";
}

// A patch names plug-in files only by name, found in the plug-in folders: a path in it is
// refused before any file is loaded (a library's constructors run as it loads), and a
// library beside the patch or in the current folder is never looked at.
TEST(Patch, PluginNamesArePlainNamesFoundOnlyInThePluginFolders)
{
    TempDir dir;
    // A build-time folder of fixture libraries, including LoadMarker.so and the FixtureB used
    // below.
    const std::string fixtures = NORVA_TEST_FIXTURE_PLUGIN_DIR;
    // evil.so is a copy of LoadMarker.so placed beside the patch; marker is the file whose
    // existence shows that the library was loaded.
    const fs::path evil = dir.path / "evil.so", marker = dir.path / "marker";
    fs::copy_file(fixtures + "/LoadMarker.so", evil);
    // The library writes its mark at the path in NORVA_LOAD_MARKER, as the dlopen check at the end
    // confirms.
    ASSERT_EQ(::setenv("NORVA_LOAD_MARKER", marker.c_str(), 1), 0);
    PatchOptions o = options();
    // With the fixture folder among the plug-in folders, LoadMarker and FixtureB can be found by
    // name.
    o.pluginFolders.push_back(fixtures);
    struct Case {
        std::string plugin;
        std::string expected;
    };
    // The zero case builds 13 bytes, "LoadMarker", a zero and "/x", with the length given so the
    // bytes after the zero are kept. "evil" is a plain name that exists only beside the patch and
    // in the current folder.
    const Case cases[] = {
        {"./evil.so", "p.json: plugins[1]: plug-in file \"./evil.so\" is a path: a patch names plug-in files by name"},
        {evil.string(), "p.json: plugins[1]: plug-in file \"" + evil.string() + "\" is a path"},
        {"../x/NorvaCore", "is a path"},
        {std::string("LoadMarker\0/x", 13), "p.json: plugins[1]: plug-in file name \"LoadMarker\\x00/x\" holds a zero character"},
        {"evil", "p.json: plugins[1]: plug-in file \"evil\" not found"},  // not beside the patch, not here
    };
    // The current folder is saved as a descriptor so fchdir can return to it; working from dir
    // makes "./evil.so" and any lookup in the current folder point at the copy.
    const int previous = ::open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::chdir(dir.path.c_str()), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plugin);
        // The first entry would leave its mark, had anything been loaded before the refusal.
        const nlohmann::json patch = {
            {"duration", 0.1}, {"plugins", {c.plugin == "evil" ? "FixtureB" : "LoadMarker", c.plugin}}, {"modules", nlohmann::json::array()}};
        // For "evil", a valid name, the first entry is FixtureB instead, so a mark could come only
        // from evil.so itself being loaded.
        const std::string path = dir.write("p.json", patch.dump());
        try {
            // Only load is called: every case must be refused before any rendering, and a
            // successful load is a failure.
            Patch::load(path, o);
            ADD_FAILURE() << "loaded";
        } catch (const PatchError& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
        }
        // No mark: neither the first entry nor the refused one was loaded.
        EXPECT_FALSE(fs::exists(marker));
    }
    // Restores the saved folder so later tests run where they started.
    ASSERT_EQ(::fchdir(previous), 0);
    ::close(previous);
    // The mark shows when the library is loaded.
    void* handle = ::dlopen(evil.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr);
    ::dlclose(handle);
    // This shows the mark really appears on loading, so the checks for its absence above could
    // have failed.
    EXPECT_TRUE(fs::exists(marker));
    ::unsetenv("NORVA_LOAD_MARKER");
}

TEST(Patch, NorvaCommandExitsNonZeroOnABrokenPatch)
{
    TempDir dir;
    // "{ nope" is not valid JSON, so the render must be refused.
    std::string patch = dir.write("broken.json", "{ nope");
    std::string norva = std::string(NORVA_BINARY_DIR) + "/norva";
    std::string err = (dir.path / "err.txt").string();
    // stderr goes to err.txt so the message can be checked for the patch file's name.
    int status = std::system((norva + " render " + patch + " 2> " + err).c_str());
    EXPECT_NE(status, 0);
    std::ifstream in(err);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command's error names the patch file, as Patch::load's messages do.
    EXPECT_NE(text.find("broken.json"), std::string::npos) << text;
    // An unknown subcommand must fail, while --help must succeed; their output is discarded.
    EXPECT_NE(std::system((norva + " frobnicate 2> /dev/null").c_str()), 0);
    EXPECT_EQ(std::system((norva + " --help > /dev/null").c_str()), 0);
}
