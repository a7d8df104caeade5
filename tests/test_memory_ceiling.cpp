// The render's one memory ceiling and what it checks before it starts: an allocation that
// fails anywhere ends the render with one message and nothing written, and WAV outputs
// that could not fit on their disk are refused before a sample is written. Each case is
// a small patch run through `norva render`.
#include <gtest/gtest.h>

#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "norva_process.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

using norva::test::TempDir;

using norva::test::ChildRun;

// `norva render PATCH ARGS...` in a child process; the test fails (by an exception) when
// no process could be started.
ChildRun render(const std::string& patch, std::vector<std::string> args = {})
{
    args.insert(args.begin(), {"render", patch});
    return norva::test::runNorva(args).value();
}

// Files a failed render must not leave: its outputs and any temporary file.
std::vector<std::string> filesBesides(const fs::path& dir, const std::string& patchName)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename() != patchName)
            names.push_back(e.path().filename().string());
    return names;
}

}  // namespace

// A render that needs more than its ceiling stops with the out-of-memory message, naming
// what ran when the memory ran out where the host knows it; nothing is written. The
// ceiling is an address-space limit, which the sanitizers' own reservations cannot live
// under, so these run only without them.
TEST(MemoryCeiling, ARenderPastItsCeilingEndsWithTheMessage)
{
#ifdef NORVA_TEST_SANITIZED
    GTEST_SKIP() << "an address-space limit needs a build without the sanitizers";
#else
    const std::string text(size_t(4) << 20, 'x');
    struct Case {
        const char* what;
        std::string limitMiB;
        nlohmann::json modules;
        nlohmann::json wires;
        std::string during;  // what the message names as running
    };
    std::vector<Case> cases;
    {
        // One text on the DSP side, wired to bridges: each input holds its copy, and the
        // plug-in's part its own in wide characters; the memory runs out in a plug-in.
        Case c{"a text fanned out on the DSP side", "192", nlohmann::json::array(), nlohmann::json::array(),
               "running the DSP part of module \"b"};
        c.modules.push_back({{"name", "b0"}, {"type", "QX_TextDspGuiBridge"}, {"values", {{"Value In", text}, {"Enable", true}}}});
        for (int i = 1; i < 24; ++i) {
            c.modules.push_back({{"name", "b" + std::to_string(i)}, {"type", "QX_TextDspGuiBridge"}, {"values", {{"Enable", true}}}});
            c.wires.push_back({"b0.Value Out", "b" + std::to_string(i) + ".Value In"});
        }
        cases.push_back(c);
    }
    {
        // Blocks of samples for many audio pins: the host's own buffers run out.
        Case c{"the engine's blocks of samples", "96", nlohmann::json::array(), nlohmann::json::array(),
               "opening the audio engine)"};
        for (int i = 0; i < 800; ++i)
            c.modules.push_back({{"name", "m" + std::to_string(i)}, {"type", "MinMaxIndex"}});
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        nlohmann::json modules = c.modules;
        modules.push_back({{"name", "out"}, {"type", "wav-out"}, {"file", "out.wav"}});
        const nlohmann::json doc = {{"duration", 0.01}, {"blockSize", 8192}, {"plugins", {"NorvaGui", "NorvaDspMac"}},
                                    {"modules", modules}, {"wires", c.wires}};
        const std::string patch = dir.write("p.json", doc.dump());
        const ChildRun run = render(patch, {"--memory-limit", c.limitMiB});
        EXPECT_EQ(run.exitCode(), 1) << run.err;
        const std::string start = "norva: " + patch + ": not enough memory to render this patch";
        EXPECT_EQ(run.err.substr(0, start.size()), start) << run.err;
        EXPECT_NE(run.err.find("; nothing was written\n"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(" (" + c.during), std::string::npos) << run.err;
        EXPECT_LT(run.peakKiB, std::stol(c.limitMiB) * 1024) << "KiB at most";
        EXPECT_EQ(filesBesides(dir.path, "p.json"), std::vector<std::string>{});
    }
#endif
}

// The ceiling is a whole number of MiB; anything else is a wrong command line.
TEST(MemoryCeiling, TheLimitIsAWholeNumberOfMebibytes)
{
    TempDir dir;
    const std::string patch = dir.write("p.json", R"({"duration": 0.01, "plugins": [], "modules": [
        {"name": "out", "type": "wav-out", "file": "out.wav"}]})");
    for (const char* wrong : {"", "12", "-5", "64x", "1.5", "99999999999999999999"}) {
        SCOPED_TRACE(wrong);
        const ChildRun run = render(patch, {"--memory-limit", wrong});
        EXPECT_EQ(run.exitCode(), 2);
        EXPECT_EQ(run.err, "norva render: --memory-limit needs a whole number of MiB from 16 to 4194304\n");
    }
    EXPECT_FALSE(fs::exists(dir.path / "out.wav"));
    const ChildRun missing = render(patch, {"--memory-limit"});
    EXPECT_EQ(missing.exitCode(), 2);
    for (const char* right : {"512", "4096"}) {
        SCOPED_TRACE(right);
        const ChildRun run = render(patch, {"--memory-limit", right});
        EXPECT_EQ(run.exitCode(), 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(fs::exists(dir.path / "out.wav"));
    }
}

// The bytes every wav-out will write are known before the render starts: more than the
// output folder's file system has free is refused, naming the outputs and both figures,
// and nothing is written. The patch asks for more than is free here, whatever that is.
TEST(DiskSpace, WavOutputsPastTheFreeSpaceAreRefusedBeforeTheyStart)
{
    TempDir dir;
    struct statvfs space {};
    ASSERT_EQ(::statvfs(dir.path.c_str(), &space), 0);
    const auto free = static_cast<unsigned long long>(space.f_bavail) * space.f_frsize;
    // An hour of 64 channels at 768 kHz, 4 bytes a sample: 707,789 MB a file.
    const unsigned long long perFile = 3600ull * 768000 * 64 * 4;
    const unsigned long long files = free / perFile + 2;
    nlohmann::json modules = nlohmann::json::array();
    for (unsigned long long i = 0; i < files; ++i)
        modules.push_back({{"name", "w" + std::to_string(i)}, {"type", "wav-out"}, {"file", "w" + std::to_string(i) + ".wav"},
                           {"channels", 64}});
    const nlohmann::json doc = {{"duration", 3600}, {"sampleRate", 768000}, {"plugins", nlohmann::json::array()},
                                {"modules", modules}};
    const std::string patch = dir.write("p.json", doc.dump());
    const ChildRun run = render(patch);
    EXPECT_EQ(run.exitCode(), 1) << run.err;
    const std::string start = "norva: " + patch + ": wav-out \"w0\"";
    EXPECT_EQ(run.err.substr(0, start.size()), start) << run.err;
    EXPECT_NE(run.err.find(" and \"w" + std::to_string(files - 1) + "\" would write "), std::string::npos) << run.err;
    const std::string bytes = std::to_string(files * (perFile + 1024 + 8 * 64));
    EXPECT_NE(run.err.find(" would write " + bytes + " bytes to the file system of " + dir.path.string() + ", which has "),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(" bytes free; nothing was written\n"), std::string::npos) << run.err;
    EXPECT_EQ(filesBesides(dir.path, "p.json"), std::vector<std::string>{});

    // What fits is written as before.
    const nlohmann::json small = {{"duration", 0.01}, {"plugins", nlohmann::json::array()},
                                  {"modules", {{{"name", "w"}, {"type", "wav-out"}, {"file", "w.wav"}, {"channels", 64}}}}};
    const ChildRun fits = render(dir.write("small.json", small.dump()));
    EXPECT_EQ(fits.exitCode(), 0) << fits.err;
    EXPECT_TRUE(fs::exists(dir.path / "w.wav"));
}
