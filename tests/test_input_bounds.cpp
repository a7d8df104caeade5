// What a small input can make a render spend: sound files that decode to more than they
// weigh, texts that grow in a ring of GUI parts, a long GUI trace, long lists of answers,
// and renders stopped by a signal. Each case is a small file run through `norva render`
// or the patch's own render.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "patch_options.h"
#include "hostile_files.h"
#include "norva_process.h"
#include "temp_dir.h"
#include "norva/patch.h"
#include "norva/wav.h"

namespace fs = std::filesystem;
using namespace norva;

namespace {

using norva::test::TempDir;

using norva::test::ChildRun;
using norva::test::readFile;

// Hidden files left in a folder (a render's temporary files start with a dot).
std::vector<std::string> hiddenFiles(const fs::path& dir)
{
    std::vector<std::string> names = test::namesIn(dir);
    names.erase(std::remove_if(names.begin(), names.end(), [](const std::string& name) { return name[0] != '.'; }), names.end());
    return names;
}

PatchOptions options(std::vector<std::string>* warnings = nullptr) { return test::patchOptions(warnings); }

// `norva render PATCH` in a child process, with `limitBytes` as its file-size limit (0:
// none) and the file-size signal as the test leaves it; the test fails (by an exception)
// when no process could be started.
ChildRun renderInChild(const std::string& patch, rlim_t limitBytes = 0)
{
    test::ChildSetup setup;
    if (limitBytes > 0)
        setup.limits.push_back({RLIMIT_FSIZE, limitBytes});
    return test::runNorva({"render", patch}, setup).value();
}

// A render's largest resident size, checked only where the sanitizers add none of theirs.
void expectPeakBelow(const ChildRun& run, long mebibytes)
{
#ifdef NORVA_TEST_SANITIZED
    (void)run;
    (void)mebibytes;
#else
    EXPECT_LT(run.peakKiB, mebibytes * 1024) << "KiB at most";
#endif
}

// A file of `size` bytes that takes no disk: all of it a hole.
void sparseFile(const fs::path& path, off_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

size_t count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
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
    const ChildRun run = renderInChild(patch);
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
// quit, a user's or a timer's signal) removes its temporary files, whichever kind (a WAV and the GUI trace here), and
// ends by that signal; the old outputs stay.
TEST(InputBounds, AnInterruptedRenderLeavesNoTemporaryFiles)
{
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF, SIGRTMIN + 1}) {
        SCOPED_TRACE(signal);
        TempDir dir;
        dir.write("out.wav", "old");
        const std::string patch = dir.write(
            "p.json", R"({"duration": 300, "sampleRate": 768000, "plugins": [],
                         "modules": [{"name": "out", "type": "wav-out", "file": "out.wav", "channels": 2}],
                         "guiTrace": "trace.txt"})");
        const std::string program = test::norvaProgram();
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
    const std::string program = test::norvaProgram();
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
    const ChildRun run = renderInChild(patch, 1 << 20);
    ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << (WIFSIGNALED(run.status) ? WTERMSIG(run.status) : 0);
    EXPECT_EQ(WEXITSTATUS(run.status), 1);
    EXPECT_NE(run.err.find("norva: " + patch + ": "), std::string::npos) << "names the patch: " << run.err;
    EXPECT_NE(run.err.find(": wav-out \"o\": " + (dir.path / "o.wav").string() + ": write failed: File too large; nothing was written\n"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(dir.path / "o.wav"));
    EXPECT_TRUE(hiddenFiles(dir.path).empty());
}

// 32 loaders pointed at one sparse 16 MiB file read none of it: the file's size refuses
// it, each loader with a warning in bytes of the file. (Read and widened to characters
// first, it once took 2 GB.)
TEST(InputBounds, LoadersRefuseALargeFileByItsSize)
{
    TempDir dir;
    sparseFile(dir.path / "big.txt", off_t(16) << 20);
    nlohmann::json modules = nlohmann::json::array(), events = nlohmann::json::array();
    for (int i = 0; i < 32; ++i) {
        modules.push_back({{"name", "l" + std::to_string(i)}, {"type", "QX_StringLoader"}, {"guiValues", {{"Auto Load", true}}}});
        events.push_back({{"time", 0.01}, {"part", "gui"}, {"pin", "l" + std::to_string(i) + ".File Name"}, {"value", "big.txt"}});
    }
    const nlohmann::json doc = {{"duration", 0.05}, {"plugins", {"NorvaGui"}}, {"modules", modules}, {"events", events}};
    const ChildRun run = renderInChild(dir.write("loaders.json", doc.dump()));
    ASSERT_TRUE(WIFEXITED(run.status)) << run.err;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.err;
    EXPECT_EQ(count(run.err, "\"big.txt\" is 16777216 bytes, more than the 8388608 a text loader reads (4194304 characters, "
                            "each CR LF one); it was not read"), 32u)
        << run.err;
    EXPECT_NE(run.err.find("module \"l31\""), std::string::npos);
    expectPeakBelow(run, 64);
}

// A 4 MiB text through a text splitter to 64 savers: every pin that holds it counts
// against the render's budget of 256 MiB, so the splitter's outputs past it are not
// delivered, each with a warning naming it, and the render stays near the budget (once
// 2.17 GB). The sender keeps what it held: nothing past the budget is held anywhere.
TEST(InputBounds, ATextHeldByManyPinsStaysWithinTheBudget)
{
    TempDir dir;
    dir.write("text.txt", std::string(size_t(4) << 20, 'x'));
    nlohmann::json modules = {{{"name", "load"}, {"type", "QX_StringLoader"}, {"guiValues", {{"Auto Load", true}}}},
                              {{"name", "split"}, {"type", "QX_SplitterText"}, {"copies", 64}, {"guiValues", {{"Mode", 1}}}}};
    nlohmann::json wires = nlohmann::json::array({nlohmann::json::array({"load.Text", "split.Input"})});
    for (int i = 0; i < 64; ++i) {
        modules.push_back({{"name", "s" + std::to_string(i)}, {"type", "QX_StringSaver"}});
        wires.push_back(nlohmann::json::array(
            {i == 0 ? std::string("split.Output") : "split.Output " + std::to_string(i + 1), "s" + std::to_string(i) + ".Text"}));
    }
    const nlohmann::json doc = {{"duration", 0.05},  {"plugins", {"NorvaGui"}}, {"modules", modules}, {"guiWires", wires},
                                {"events", {{{"time", 0.01}, {"part", "gui"}, {"pin", "load.File Name"}, {"value", "text.txt"}}}},
                                {"guiTrace", "trace.txt"}};
    const ChildRun run = renderInChild(dir.write("fan.json", doc.dump()));
    ASSERT_TRUE(WIFEXITED(run.status)) << run.err;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.err;
    // The loader and the splitter's input hold it, then each output with its saver.
    const std::string refused = "\" sent a value of 16777216 bytes, which would take the texts and blobs held by GUI pins "
                                "past the 268435456 bytes (256 MiB) a render's pins may hold together; it was not delivered";
    EXPECT_NE(run.err.find("\"split.Output 7" + refused), std::string::npos) << run.err.substr(0, 2000);
    EXPECT_EQ(run.err.find("\"split.Output 6" + refused), std::string::npos);
    // 58 outputs are refused: the first five in full, the rest in one line.
    EXPECT_EQ(count(run.err, refused), 5u);
    EXPECT_NE(run.err.find("\"split.Output 11" + refused), std::string::npos);
    EXPECT_EQ(run.err.find("\"split.Output 12" + refused), std::string::npos);
    EXPECT_NE(run.err.find("norva: warning: " + dir.path.string() + "/fan.json: 53 more pins sent a value that was not "
                           "delivered for the same reason (which would take the texts and blobs held by GUI pins past the "
                           "268435456 bytes (256 MiB) a render's pins may hold together)\n"),
              std::string::npos)
        << run.err;
    const std::string trace = readFile(dir.path / "trace.txt");
    EXPECT_NE(trace.find(" split.Output 6 \"xxxx"), std::string::npos);
    EXPECT_EQ(trace.find(" split.Output 7 "), std::string::npos) << "a refused value is not traced";
    expectPeakBelow(run, 400);
}

// A 1 ms timer into a splitter of 1024 copies traces a line for each every millisecond:
// past its limit the trace stops the render, naming it, and nothing is written. The
// limit is lowered here; the render's own is 1 GiB.
TEST(InputBounds, TheTraceStopsTheRenderAtItsLimit)
{
    TempDir dir;
    const nlohmann::json doc = {
        {"duration", 1.0},
        {"plugins", {"NorvaGui"}},
        {"modules",
         {{{"name", "t"}, {"type", "QX_GUITimer"}, {"guiValues", {{"Mode", 5}, {"Time A", 1}, {"Time B", 1}}}},
          {{"name", "s"}, {"type", "QX_SplitterBool"}, {"copies", 1024}, {"guiValues", {{"Mode", 1}}}}}},
        {"guiWires", nlohmann::json::array({nlohmann::json::array({"t.Output", "s.Input"})})},
        {"events", {{{"time", 0.001}, {"part", "gui"}, {"pin", "t.Input"}, {"value", true}}}},
        {"guiTrace", "trace.txt"}};
    PatchOptions o = options();
    o.limits.guiTraceBytes = 1 << 20;
    EXPECT_EQ(RenderLimits().guiTraceBytes, size_t(1) << 30);
    std::string message;
    try {
        Patch::parse(doc, "timer.json", dir.path.string(), o)->render();
    } catch (const PatchError& e) {
        message = e.what();
    }
    EXPECT_EQ(message, "timer.json: " + (dir.path / "trace.txt").string() +
                           ": the GUI trace would pass 1 MiB, the most it may hold; nothing was written");
    EXPECT_FALSE(fs::exists(dir.path / "trace.txt"));
    EXPECT_TRUE(hiddenFiles(dir.path).empty());
}

// A patch file past 16 MiB is refused by its size before a byte is read or parsed (a
// parsed tree takes about twenty times its text); a sparse one costs nothing.
TEST(InputBounds, APatchFilePastItsLimitIsNotRead)
{
    TempDir dir;
    const fs::path patch = dir.path / "big.json";
    sparseFile(patch, (off_t(16) << 20) + 1);
    const ChildRun run = renderInChild(patch.string());
    ASSERT_TRUE(WIFEXITED(run.status)) << run.err;
    EXPECT_EQ(WEXITSTATUS(run.status), 1);
    EXPECT_EQ(run.err, "norva: " + patch.string() + ": cannot open patch file: larger than 16777216 bytes\n");
    expectPeakBelow(run, 64);
}

// A patch's modules and pins, copies included, are counted before a part is made: 2000
// splitters of 1024 copies (once 1.24 GB) are refused at the one that passes the bound,
// and so are audio pins whose blocks of samples would pass theirs.
TEST(InputBounds, APatchPastItsPinsAndModulesIsRefused)
{
    struct Case {
        const char* type;
        int copies;
        int modules;
        int blockSize;
        std::string message;
    };
    const Case cases[] = {
        {"QX_SplitterText", 1024, 2000, 96,
         "p.json: modules[255] (\"m255\"): the patch's modules and pins (copies included) number 263168 here, past the "
         "262144 a patch may have"},
        {"MinMaxIndex", 1, 1000, 8192,
         "p.json: modules[819] (\"m819\"): the patch's 4100 audio pins (copies included) here, at 8192 samples a block, "
         "would hold 33587200 samples, past the 33554432 a patch may have"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        nlohmann::json modules = nlohmann::json::array();
        for (int i = 0; i < c.modules; ++i)
            modules.push_back({{"name", "m" + std::to_string(i)}, {"type", c.type}, {"copies", c.copies}});
        const nlohmann::json doc = {{"duration", 0.01},
                                    {"blockSize", c.blockSize},
                                    {"plugins", {"NorvaGui", "NorvaDspMac"}},
                                    {"modules", modules}};
        TempDir dir;
        std::string message;
        try {
            Patch::parse(doc, "p.json", dir.path.string(), options());
        } catch (const PatchError& e) {
            message = e.what();
        }
        EXPECT_EQ(message, c.message);
    }
}

// A panel image that cannot be allocated is the render running out of memory: the
// message names the patch and says nothing was written. Under an address-space limit,
// so only without the sanitizers, which reserve far more than that.
TEST(InputBounds, APanelImageThatCannotBeAllocatedIsNotEnoughMemory)
{
#ifdef NORVA_TEST_SANITIZED
    GTEST_SKIP() << "an address-space limit needs a build without the sanitizers";
#else
    TempDir dir;
    const std::string patch = dir.write(
        "p.json", R"({"duration": 0.01, "plugins": [], "modules": [], "panel": {"width": 8192, "height": 8192, "file": "p.png"}})");
    test::ChildSetup setup;
    setup.limits.push_back({RLIMIT_AS, rlim_t(192) << 20});
    const auto run = test::runNorva({"render", patch}, setup);
    ASSERT_TRUE(run);
    ASSERT_TRUE(WIFEXITED(run->status));
    EXPECT_EQ(WEXITSTATUS(run->status), 1);
    EXPECT_EQ(run->err,
              "norva: " + patch + ": not enough memory to render this patch (for the panel's 8192 x 8192 image); nothing was written\n");
    EXPECT_FALSE(fs::exists(dir.path / "p.png"));
#endif
}
