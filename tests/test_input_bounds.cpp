// What a small input can make a render spend: sound files that decode to more than they
// weigh, texts that grow in a ring of GUI parts, a long GUI trace, long lists of answers,
// and renders stopped by a signal. Each case is a small file run through `norva render`
// or the patch's own render.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "hostile_files.h"
#include "temp_dir.h"
#include "norva/patch.h"
#include "norva/wav.h"

namespace fs = std::filesystem;
using namespace norva;

namespace {

using norva::test::TempDir;

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Hidden files left in a folder (a render's temporary files start with a dot).
std::vector<std::string> hiddenFiles(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string()[0] == '.')
            names.push_back(e.path().filename().string());
    return names;
}

PatchOptions options(std::vector<std::string>* warnings = nullptr)
{
    PatchOptions o;
    o.pluginFolders = {test::pluginDir()};
    if (warnings != nullptr)
        o.warn = [warnings](const std::string& w) { warnings->push_back(w); };
    return o;
}

struct NorvaRun {
    int status = 0;     // as waitpid gives it
    long peakKiB = 0;   // the child's largest resident size
    std::string err;
};

// `norva render PATCH` in a child process, with `limitBytes` as its file-size limit (0:
// none) and the file-size signal as the test leaves it.
NorvaRun renderInChild(const std::string& patch, rlim_t limitBytes = 0)
{
    const std::string program = std::string(NORVA_BINARY_DIR) + "/norva";
    const std::string errFile = patch + ".err";
    const pid_t child = ::fork();
    if (child == 0) {
        if (limitBytes > 0) {
            struct rlimit limit {limitBytes, limitBytes};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        std::freopen(errFile.c_str(), "w", stderr);
        std::freopen("/dev/null", "w", stdout);
        ::execl(program.c_str(), program.c_str(), "render", patch.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    NorvaRun run;
    struct rusage usage {};
    ::wait4(child, &run.status, 0, &usage);
    run.peakKiB = usage.ru_maxrss;
    run.err = readFile(errFile);
    fs::remove(errFile);
    return run;
}

}  // namespace

// 1.3 MB of FLAC decodes to 2^31 frames of 8 channels (64 GiB of samples): a render of a
// tenth of a second reads a tenth of a second of it, whatever the file holds.
TEST(InputBounds, ASoundFileIsReadOnlyAsFarAsTheRenderGoes)
{
    TempDir dir;
    dir.write("bomb.flac", test::flacDecodeBombBytes(32768));
    const std::string patch = dir.write(
        "p.json", R"({"duration": 0.1, "plugins": [], "modules": [{"name": "in", "type": "wav-in", "file": "bomb.flac"},
                     {"name": "out", "type": "wav-out", "file": "out.wav", "channels": 8}],
                     "wires": [["in.1", "out.1"], ["in.8", "out.8"]]})");
    const NorvaRun run = renderInChild(patch);
    ASSERT_TRUE(WIFEXITED(run.status)) << run.err;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.err;
    EXPECT_LT(run.peakKiB, 1024 * 1024) << "KiB at most";
    const AudioData out = readAudioFile((dir.path / "out.wav").string());
    ASSERT_EQ(out.channels.size(), 8u);
    ASSERT_EQ(out.channels[0].size(), 4800u);
    EXPECT_FLOAT_EQ(out.channels[0][4799], 1000.0f / 32768.0f);
    EXPECT_FLOAT_EQ(out.channels[7][0], 1000.0f / 32768.0f);
    EXPECT_EQ(out.channels[3][100], 0.0f);  // not wired
}

// Without a duration the input's length decides it: counted by reading, never held, and
// at most an hour, the longest render.
TEST(InputBounds, AnInputThatSetsTheDurationLastsAtMostAnHour)
{
    TempDir dir;
    // At 1000 Hz, 56 blocks of 65535 frames last 3670 s.
    dir.write("long.flac", test::flacDecodeBombBytes(56, 2, 1000));
    dir.write("short.flac", test::flacDecodeBombBytes(1, 2, 1000));
    auto patchFor = [&](const std::string& file) {
        return nlohmann::json{{"sampleRate", 1000},
                              {"plugins", nlohmann::json::array()},
                              {"modules", {{{"name", "in"}, {"type", "wav-in"}, {"file", file}}}}};
    };
    std::string message;
    try {
        Patch::parse(patchFor("long.flac"), "p.json", dir.path.string(), options());
    } catch (const PatchError& e) {
        message = e.what();
    }
    EXPECT_EQ(message, "p.json: modules[0] (\"in\"): " + (dir.path / "long.flac").string() +
                           " lasts longer than 3600 seconds, the longest render; give the patch a \"duration\"");
    auto patch = Patch::parse(patchFor("short.flac"), "p.json", dir.path.string(), options());
    EXPECT_EQ(patch->durationSamples(), 65535);
}

// A held copy and an append wired in a ring double a text at every trigger: 60 triggers
// would ask for 4 GiB. A value past 16 MiB is not delivered, with a warning naming its
// pin, so the ring stops growing; the trace shows long texts by their start and length
// and is written to its file as the render runs, not held.
TEST(InputBounds, TextsAreCappedAndTheTraceShowsThemShort)
{
    TempDir dir;
    nlohmann::json events = nlohmann::json::array();
    for (int i = 0; i < 60; ++i)
        events.push_back({{"time", 0.001 * (i + 1)}, {"part", "gui"}, {"pin", "held.Trigger 1"}, {"value", i % 2 == 0}});
    const nlohmann::json doc = {
        {"duration", 0.1},
        {"plugins", {"NorvaCore", "NorvaGui"}},
        {"modules",
         {{{"name", "held"}, {"type", "QX_TriggerString"}, {"guiValues", {{"Output", "ab"}}}},
          {{"name", "twice"}, {"type", "ZJ_GUIStringAppend"}, {"copies", 2}}}},
        {"guiWires", nlohmann::json::array({nlohmann::json::array({"held.Output", "twice.1"}),
                                            nlohmann::json::array({"held.Output", "twice.2"}),
                                            nlohmann::json::array({"twice.Out", "held.Input"})})},
        {"events", events},
        {"guiTrace", "trace.txt"}};
    std::vector<std::string> warnings;
    auto patch = Patch::parse(doc, "ring.json", dir.path.string(), options(&warnings));
    patch->render();
    ASSERT_EQ(warnings.size(), 1u) << "one warning for the pin";
    EXPECT_EQ(warnings[0], "ring.json: \"twice.Out\" sent a value of 25165824 bytes, more than the 16777216 bytes "
                           "(16 MiB) a value may hold; it was not delivered");
    const std::string trace = readFile(dir.path / "trace.txt");
    EXPECT_LT(trace.size(), 100000u);
    EXPECT_NE(trace.find(" held.Output \"abababab\"\n"), std::string::npos) << trace.substr(0, 2000);
    const std::string longest = " twice.Out \"" + std::string(256, '\0') + "\" ... (4194304 characters)\n";
    std::string shown = longest;
    for (size_t i = 0; i < 256; ++i)
        shown[12 + i] = i % 2 == 0 ? 'a' : 'b';
    EXPECT_NE(trace.find(shown), std::string::npos);
    EXPECT_EQ(trace.find("6291456 characters"), std::string::npos) << "a refused value is not traced";
}

// Answers are put in time order once: 200,000 dialog answers in reverse order reach the
// first one due (the last in the file) at once.
TEST(InputBounds, ManyAnswersInReverseOrderAreSortedOnce)
{
    nlohmann::json answers = nlohmann::json::array();
    for (int i = 200000; i > 0; --i)
        answers.push_back({{"time", i * 1e-5}, {"cancel", true}});
    const nlohmann::json doc = {{"duration", 2.0}, {"plugins", nlohmann::json::array()}, {"modules", nlohmann::json::array()},
                                {"dialogs", answers}};
    TempDir dir;
    std::string message;
    try {
        Patch::parse(doc, "p.json", dir.path.string(), options())->render();
    } catch (const PatchError& e) {
        message = e.what();
    }
    EXPECT_EQ(message, "p.json: dialogs[199999]: no file dialog is open to answer");
}

// A render stopped by a signal that ends it (an interrupt, a kill, a closed terminal, a
// quit) removes its temporary files, whichever kind (a WAV and the GUI trace here), and
// ends by that signal; the old outputs stay.
TEST(InputBounds, AnInterruptedRenderLeavesNoTemporaryFiles)
{
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(signal);
        TempDir dir;
        dir.write("out.wav", "old");
        const std::string patch = dir.write(
            "p.json", R"({"duration": 3600, "sampleRate": 768000, "plugins": [],
                         "modules": [{"name": "out", "type": "wav-out", "file": "out.wav", "channels": 2}],
                         "guiTrace": "trace.txt"})");
        const std::string program = std::string(NORVA_BINARY_DIR) + "/norva";
        const pid_t child = ::fork();
        if (child == 0) {
            std::freopen("/dev/null", "w", stderr);
            const struct rlimit noCore {0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);  // a quit leaves no core file either
            ::execl(program.c_str(), program.c_str(), "render", patch.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Once both temporary files exist, the render is running.
        for (int i = 0; i < 3000 && hiddenFiles(dir.path).size() < 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(hiddenFiles(dir.path).size(), 2u);
        ::kill(child, signal);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_TRUE(hiddenFiles(dir.path).empty());
        EXPECT_EQ(readFile(dir.path / "out.wav"), "old");
        EXPECT_FALSE(fs::exists(dir.path / "trace.txt"));
    }
}

// Messages to a reader that went away (`norva render p.json | head -1`) are lost, not the
// render: it finishes, writes its outputs and leaves no temporary file.
TEST(InputBounds, AClosedOutputPipeDoesNotStopTheRender)
{
    TempDir dir;
    const std::string patch = dir.write(
        "p.json", R"({"duration": 0.1, "plugins": [], "guiTrace": "trace.txt",
                     "modules": [{"name": "out", "type": "wav-out", "file": "out.wav"}]})");
    const std::string program = std::string(NORVA_BINARY_DIR) + "/norva";
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ::close(pipeEnds[0]);  // nobody reads
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGPIPE, SIG_DFL);
        ::dup2(pipeEnds[1], 1);
        ::dup2(pipeEnds[1], 2);
        ::execl(program.c_str(), program.c_str(), "render", patch.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_TRUE(fs::exists(dir.path / "out.wav"));
    EXPECT_TRUE(fs::exists(dir.path / "trace.txt"));
    EXPECT_TRUE(hiddenFiles(dir.path).empty());
}

// A file-size limit from the shell, its signal not ignored there: norva ignores it itself,
// so the write past the limit fails with the system's reason and nothing is left behind.
TEST(InputBounds, AFileSizeLimitFailsTheWriteWithTheSystemsReason)
{
    TempDir dir;
    const std::string patch = dir.write(
        "p.json", R"({"duration": 60, "plugins": [], "modules": [{"name": "o", "type": "wav-out", "file": "o.wav"}]})");
    ::signal(SIGXFSZ, SIG_DFL);
    const NorvaRun run = renderInChild(patch, 1 << 20);
    ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << (WIFSIGNALED(run.status) ? WTERMSIG(run.status) : 0);
    EXPECT_EQ(WEXITSTATUS(run.status), 1);
    EXPECT_NE(run.err.find("o.wav: write failed: File too large"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir.path / "o.wav"));
    EXPECT_TRUE(hiddenFiles(dir.path).empty());
}
