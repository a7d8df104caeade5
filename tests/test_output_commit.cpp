// How a render's outputs replace the files before them, on file systems and as users this
// machine may not offer: the output-files layer driven directly with moves that fail,
// put-backs that fail, leftovers of a render that was stopped, a folder that ignores case.
// Then through `norva render` what the machine does offer: another user, shared and
// sticky folders, a loop-mounted FAT image.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "norva/output_file_system.h"
#include "norva/output_files.h"
#include "norva_process.h"
#include "temp_dir.h"

using namespace norva;
using norva::test::kNobody;
using norva::test::readFile;
using norva::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Every name in a folder and its bytes ("folder" for a folder).
std::map<std::string, std::string> contents(const fs::path& folder)
{
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
        out[e.path().filename().string()] = e.is_directory() ? "folder" : readFile(e.path());
    return out;
}

bool isTemporary(const std::string& name) { return name.find(".norva-") != std::string::npos && name[0] == '.'; }

// The real calls, but for what a test makes fail.
struct FailingSystem : OutputFileSystem {
    bool exchangeWorks = true;
    bool foldsCase = false;
    // The error a rename from `from` to `to` fails with; 0: it goes through.
    std::function<int(const std::string& from, const std::string& to)> refuse;
    std::function<void()> duringMove;  // called at the first move of a file into its output's name

    int refused(const char* from, const char* to)
    {
        if (duringMove && !isTemporary(to)) {
            duringMove();
            duringMove = nullptr;
        }
        return refuse ? refuse(from, to) : 0;
    }
    bool exchange(int fd, const char* a, const char* b) override
    {
        if (!exchangeWorks) {
            errno = EINVAL;
            return false;
        }
        if (const int e = refused(a, b)) {
            errno = e;
            return false;
        }
        return OutputFileSystem::exchange(fd, a, b);
    }
    bool rename(int fd, const char* from, const char* to) override
    {
        if (const int e = refused(from, to)) {
            errno = e;
            return false;
        }
        return OutputFileSystem::rename(fd, from, to);
    }
    bool renameNew(int fd, const char* from, const char* to) override
    {
        if (const int e = refused(from, to)) {
            errno = e;
            return false;
        }
        return OutputFileSystem::renameNew(fd, from, to);
    }
    bool sameEntry(int fd, const char* name, const char* other) override
    {
        return foldsCase || OutputFileSystem::sameEntry(fd, name, other);
    }
};

// A render's outputs in one folder: mix.wav (there before), new.wav (new) and notes.txt
// (saved, there before), staged with new bytes and ready to commit.
struct Render {
    TempDir dir;
    std::shared_ptr<FailingSystem> system = std::make_shared<FailingSystem>();
    std::optional<OutputFiles> files;
    std::vector<std::string> warnings;

    explicit Render(const std::function<void(FailingSystem&)>& setUp = {})
    {
        dir.write("mix.wav", "old mix");
        dir.write("notes.txt", "old notes");
        if (setUp)
            setUp(*system);
        files.emplace(dir.path.string());
        files->useFileSystem(system);
        files->setWarn([this](const std::string& w) { warnings.push_back(w); });
        const std::string mix = files->claim("mix.wav", "the output of wav-out \"mix\"");
        const std::string fresh = files->claim("new.wav", "the output of wav-out \"new\"");
        files->check();
        for (const auto& [path, bytes] : {std::pair{mix, std::string("new mix")}, std::pair{fresh, std::string("new new")}}) {
            const int fd = files->stage(path);
            EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
            ::close(fd);
        }
        EXPECT_EQ(files->save("notes.txt", "the file \"notes\" saves", "new notes"), "");
    }
    std::string at(const std::string& name) const { return (dir.path / name).string(); }
};

}  // namespace

// Every way the commit may have to take: the old file swapped out in one step or renamed
// aside first, a move refused (across devices, by a sticky folder's rule) and a put-back
// refused too. Either every output is new, or every one as it was, or the message names
// what is new and where the old content of each was left, which is still there.
TEST(OutputCommit, ReplacesEveryOutputOrPutsEachBackAndSaysWhatIsWhere)
{
    // Refuses with `error` the `nth` move of a file into the name `name` (1: the move in,
    // 2: the put-back).
    const auto refuseMove = [](const std::string& name, int nth, int error) {
        return [name, nth, error, seen = 0](const std::string&, const std::string& to) mutable {
            return to == name && ++seen == nth ? error : 0;
        };
    };
    struct Case {
        const char* name;
        bool exchange;
        std::function<int(const std::string&, const std::string&)> refuse;
        const char* outcome;  // "new", "old" or "partly"
    };
    const std::vector<Case> cases = {
        {"swapped in one step", true, nullptr, "new"},
        {"renamed aside where names cannot be swapped", false, nullptr, "new"},
        {"the last move refused across devices", true, refuseMove("notes.txt", 1, EXDEV), "old"},
        {"the same where names cannot be swapped", false, refuseMove("notes.txt", 1, EXDEV), "old"},
        {"the old file may not be renamed (a sticky folder)", false,
         [](const std::string& from, const std::string&) { return from == "notes.txt" ? EPERM : 0; }, "old"},
        {"the put-back of the first output fails too", true,
         [last = refuseMove("notes.txt", 1, EXDEV), back = refuseMove("mix.wav", 2, EIO)](const std::string& from,
                                                                                          const std::string& to) mutable {
             return last(from, to) + back(from, to);
         },
         "partly"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Render r([&](FailingSystem& s) { s.exchangeWorks = c.exchange; });
        r.system->refuse = c.refuse;
        std::string message;
        bool partly = false;
        try {
            r.files->commit();
        } catch (const OutputFiles::PartlyWritten& e) {
            message = e.what();
            partly = true;
        } catch (const std::runtime_error& e) {
            message = e.what();
        }
        const std::string outcome = c.outcome;
        EXPECT_EQ(partly, outcome == "partly") << message;
        EXPECT_EQ(message.empty(), outcome == "new") << message;
        r.files.reset();
        auto after = contents(r.dir.path);
        if (outcome == "new") {
            EXPECT_EQ(after, (std::map<std::string, std::string>{{"mix.wav", "new mix"}, {"new.wav", "new new"}, {"notes.txt", "new notes"}}));
        } else if (outcome == "old") {
            EXPECT_NE(message.find(r.at("notes.txt") + ": cannot move the finished file into place: "), std::string::npos) << message;
            EXPECT_NE(message.find("; every output was left as it was"), std::string::npos) << message;
            EXPECT_EQ(after, (std::map<std::string, std::string>{{"mix.wav", "old mix"}, {"notes.txt", "old notes"}}));
        } else {
            // mix.wav is new, its old content kept under the name the message gives.
            const std::string kept = "the old content of " + r.at("mix.wav") + " is in " + r.at(".mix.wav.norva-old-");
            const size_t from = message.find(kept);
            ASSERT_NE(from, std::string::npos) << message;
            const std::string keptName = message.substr(from + kept.size() - std::string(".mix.wav.norva-old-").size(), 25);
            EXPECT_EQ(after[keptName], "old mix");
            EXPECT_NE(message.find("these outputs are new: " + r.at("mix.wav")), std::string::npos) << message;
            EXPECT_EQ(message.find("left as it was"), std::string::npos) << message;
            EXPECT_EQ(after, (std::map<std::string, std::string>{
                                 {"mix.wav", "new mix"}, {keptName, "old mix"}, {"notes.txt", "old notes"}}));
        }
        EXPECT_TRUE(r.warnings.empty());
    }
}

// What the commit could not do is found before the render: a folder whose files cannot
// be renamed refuses the output at the check, and the folders the check made for it go
// again when the render ends without writing.
TEST(OutputCommit, AFolderWhereNothingCanBeReplacedIsRefusedBeforeTheRenderAndLeavesNoFolder)
{
    TempDir dir;
    auto system = std::make_shared<FailingSystem>();
    system->exchangeWorks = false;
    system->refuse = [](const std::string&, const std::string&) { return EPERM; };
    {
        OutputFiles files((dir.path / "made" / "here").string());
        files.useFileSystem(system);
        files.claim("deeper/mix.wav", "the output of wav-out \"mix\"");
        try {
            files.check();
            ADD_FAILURE() << "the check let it through";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("made/here/deeper/mix.wav: cannot replace files in its folder: Operation not permitted"),
                      std::string::npos)
                << e.what();
        }
    }
    EXPECT_TRUE(fs::is_empty(dir.path));
}

// Leftovers of a render stopped during its commit: the old content of an output under an
// old-content name is never taken for another link of the output, never listed, never
// removed, and named in a warning; a new file no render holds any more goes. A render
// still running keeps its own files.
TEST(OutputCommit, LeftoversOfAStoppedRenderNeitherBlockNorShowAndTheOldContentStays)
{
    TempDir dir;
    dir.write("mix.wav", "new mix");
    dir.write(".mix.wav.norva-old-Ab12Cd", "old mix");
    dir.write(".mix.wav.norva-new-Xy34Zw", "half a new mix");
    dir.write("notes.txt", "notes");
    dir.write(".notes.txt.norva-old-Qq11Rr", "old notes");
    OutputFiles running(dir.path.string());
    running.setWarn([](const std::string&) {});
    const std::string live = running.claim("live.wav", "the output of wav-out \"live\"");
    running.check();
    const int liveFd = running.stage(live);
    ASSERT_GE(liveFd, 0);
    ::close(liveFd);
    auto stagedByRunning = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path))
            if (e.path().filename().string().rfind(".live.wav.norva-new-", 0) == 0)
                names.push_back(e.path().filename().string());
        return names;
    };
    ASSERT_EQ(stagedByRunning().size(), 1u);

    std::vector<std::string> warnings;
    {
        OutputFiles files(dir.path.string());
        files.setWarn([&](const std::string& w) { warnings.push_back(w); });
        const std::string mix = files.claim("mix.wav", "the output of wav-out \"mix\"");
        files.check();
        EXPECT_EQ(files.save("notes.txt", "the file \"notes\" saves", "new notes"), "");
        std::vector<std::string> listed;
        ASSERT_TRUE(files.listFolder(dir.path.string(), listed));
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, (std::vector<std::string>{"mix.wav", "notes.txt"}));
        const int fd = files.stage(mix);
        ASSERT_EQ(::write(fd, "newer mix", 9), 9);
        ::close(fd);
        files.commit();
    }
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            dir.path.string() + "/mix.wav: a render that was stopped while it replaced this file left what it held before in " +
                                dir.path.string() + "/.mix.wav.norva-old-Ab12Cd; it stays there until you remove it",
                            dir.path.string() + "/notes.txt: a render that was stopped while it replaced this file left what it held before in " +
                                dir.path.string() + "/.notes.txt.norva-old-Qq11Rr; it stays there until you remove it"}));
    auto after = contents(dir.path);
    for (const auto& name : stagedByRunning())
        after.erase(name);
    EXPECT_EQ(after, (std::map<std::string, std::string>{{"mix.wav", "newer mix"},
                                                          {".mix.wav.norva-old-Ab12Cd", "old mix"},
                                                          {"notes.txt", "new notes"},
                                                          {".notes.txt.norva-old-Qq11Rr", "old notes"}}));
    EXPECT_EQ(stagedByRunning().size(), 1u);  // the running render's own file stays
}

// Where a folder takes two spellings for one file, a second spelling of an output is
// refused like the same name; where it tells them apart, both are files of their own.
TEST(OutputCommit, ASecondSpellingOfOneFileIsRefusedWhereTheFolderIgnoresCase)
{
    struct Case {
        bool foldsCase;
        const char* first;
        const char* second;
        bool refused;
    };
    const std::vector<Case> cases = {
        {true, "Mix.wav", "mix.wav", true},
        {true, "MIX.WAV", "mix.wav", true},
        {true, "Ünï.wav", "ünÏ.wav", true},
        {true, "mix.wav", "mix2.wav", false},
        {false, "Mix.wav", "mix.wav", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " " + c.second + (c.foldsCase ? " folding" : ""));
        TempDir dir;
        auto system = std::make_shared<FailingSystem>();
        system->foldsCase = c.foldsCase;
        {
            OutputFiles files(dir.path.string());
            files.useFileSystem(system);
            files.claim(c.first, "the output of wav-out \"a\"");
            files.claim(c.second, "the output of wav-out \"b\"");
            bool refused = false;
            try {
                files.check();
            } catch (const std::runtime_error& e) {
                refused = true;
                EXPECT_NE(std::string(e.what()).find("which is also the output of wav-out \"a\""), std::string::npos) << e.what();
            }
            EXPECT_EQ(refused, c.refused);
        }
        {
            OutputFiles files(dir.path.string());
            files.useFileSystem(system);
            files.check();
            EXPECT_EQ(files.save(c.first, "the file \"a\" saves", "a"), "");
            EXPECT_EQ(files.save(c.second, "the file \"b\" saves", "b"), c.refused ? "it is also the file \"a\" saves" : "");
        }
    }
}

// Names a patch may not write, beside ordinary ones it may: C0 and C1 controls (as
// characters or as stray bytes a terminal would take for them) and the characters that
// change the direction of text.
TEST(OutputCommit, NamesWithControlOrDirectionCharactersAreRefused)
{
    const std::string control = "the name holds a control character";
    const std::string direction = "the name holds a character that changes the direction of text";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"mix.wav", ""},
        {"caf\xC3\xA9.wav", ""},                  // é
        {"\xE6\x97\xA5\xE6\x9C\xAC.wav", ""},     // two CJK characters
        {"nbsp\xC2\xA0here.wav", ""},             // U+00A0 is no control
        {"zwj\xE2\x80\x8D.wav", ""},              // U+200D joins, steers nothing
        {"old\xE9.wav", ""},                      // a Latin-1 byte, no control either way
        {"tab\t.wav", control},
        {"csi\xC2\x9B" "31m.wav", control},       // U+009B, the 8-bit CSI
        {"nel\xC2\x85.wav", control},             // U+0085
        {"raw\x9B" "31m.wav", control},           // the same as a stray byte
        {"raw\x80.wav", control},
        {"rlo\xE2\x80\xAEvaw.txt", direction},    // U+202E
        {"lre\xE2\x80\xAA.wav", direction},       // U+202A
        {"rlm\xE2\x80\x8F.wav", direction},       // U+200F
        {"lrm\xE2\x80\x8E.wav", direction},       // U+200E
        {"lri\xE2\x81\xA6.wav", direction},       // U+2066
        {"pdi\xE2\x81\xA9.wav", direction},       // U+2069
        {"alm\xD8\x9C.wav", direction},           // U+061C
        {"sub/\xE2\x80\xAE/x.wav", direction},
    };
    TempDir dir;
    OutputFiles files(dir.path.string());
    for (const auto& [name, why] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(files.nameProblem(name), why);
        if (why.empty())
            EXPECT_NO_THROW(files.claim(name, "the output of wav-out \"x\""));
        else
            EXPECT_THROW(files.claim(name, "the output of wav-out \"x\""), std::runtime_error);
    }
}

// A signal that ends the process, arriving in the midst of the moves: the moves finish,
// what was written is said, and then the signal ends the process as it would have.
TEST(OutputCommit, ASignalDuringTheMovesWaitsUntilTheyAreDoneAndSaid)
{
    for (const int signal : {SIGTERM, SIGUSR1, SIGALRM}) {
        SCOPED_TRACE(signal);
        TempDir dir;
        dir.write("mix.wav", "old mix");
        int said[2];
        ASSERT_EQ(::pipe(said), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(said[0]);
            OutputFiles::handleEndingSignals();
            auto system = std::make_shared<FailingSystem>();
            system->duringMove = [signal] { ::kill(::getpid(), signal); };
            OutputFiles files(dir.path.string());
            files.useFileSystem(system);
            const std::string mix = files.claim("mix.wav", "the output of wav-out \"mix\"");
            const std::string fresh = files.claim("new.wav", "the output of wav-out \"new\"");
            files.check();
            for (const auto& path : {mix, fresh}) {
                const int fd = files.stage(path);
                if (::write(fd, "new", 3) != 3)
                    ::_exit(3);
                ::close(fd);
            }
            files.commit();
            if (::write(said[1], "wrote", 5) != 5)
                ::_exit(3);
            OutputFiles::releaseSignals();
            ::_exit(0);
        }
        ::close(said[1]);
        char buffer[16] = {};
        const ssize_t n = ::read(said[0], buffer, sizeof buffer);
        ::close(said[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0), "wrote");
        EXPECT_EQ(contents(dir.path), (std::map<std::string, std::string>{{"mix.wav", "new"}, {"new.wav", "new"}}));
    }
}

namespace {

// `norva render ARGS...` in a child process, as the user `uid`; nothing when the machine
// does not allow it.
std::optional<test::ChildRun> render(std::vector<std::string> args, uid_t uid = test::kSameUser)
{
    args.insert(args.begin(), "render");
    test::ChildSetup setup;
    setup.uid = uid;
    return test::runNorva(args, setup);
}

// A patch that writes a short WAV `wav` and, if given, saves "new notes" as `notes`.
std::string patchText(const std::string& wav, const std::string& notes = {})
{
    nlohmann::json modules = nlohmann::json::array();
    if (!wav.empty())
        modules.push_back({{"name", "mix"}, {"type", "wav-out"}, {"file", wav}, {"channels", 1}});
    if (!notes.empty())
        modules.push_back({{"name", "notes"},
                           {"type", "QX_StringSaver"},
                           {"guiValues", {{"Text", "new notes"}, {"Auto Save", true}, {"File Name", notes}}}});
    const nlohmann::json doc = {{"duration", 0.001}, {"plugins", notes.empty() ? nlohmann::json::array() : nlohmann::json{"NorvaGui"}},
                                {"modules", modules}};
    return doc.dump();
}

void chownAll(const fs::path& root, uid_t uid, gid_t gid)
{
    ASSERT_EQ(::lchown(root.c_str(), uid, gid), 0);
    for (const auto& e : fs::recursive_directory_iterator(root))
        ASSERT_EQ(::lchown(e.path().c_str(), uid, gid), 0);
}

}  // namespace

// As a user who did not write the outputs: in a folder shared by both, a plain rename
// replaces them, whatever the kernel allows of hard links to another user's files (the
// group that cannot be kept is named); in a sticky folder, where no such rename is
// allowed, the render is refused before it runs and a saver's file is refused when saved.
TEST(OutputCommit, AnotherUsersOutputsAreReplacedInASharedFolderAndRefusedInASticky)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run norva as another user";
    TempDir dir;
    ::chmod(dir.path.c_str(), 0755);
    dir.write("p.json", patchText("mix.wav", "notes.txt"));
    dir.write("wav-only.json", patchText("mix.wav"));
    dir.write("notes-only.json", patchText("", "notes.txt"));
    for (const char* folder : {"shared", "sticky"}) {
        fs::create_directory(dir.path / folder);
        ::chmod((dir.path / folder).c_str(), std::string(folder) == "sticky" ? 01777 : 0777);
        for (const char* file : {"mix.wav", "notes.txt"}) {
            const fs::path p = dir.path / folder / file;
            std::ofstream(p) << "root's " << file;
            ::chmod(p.c_str(), 0666);
        }
    }
    const std::string shared = (dir.path / "shared").string(), sticky = (dir.path / "sticky").string();

    const auto replaced = render({(dir.path / "p.json").string(), "-o", shared}, kNobody);
    if (!replaced)
        GTEST_SKIP() << "cannot run norva as another user here";
    EXPECT_EQ(replaced->exitCode(), 0) << replaced->err;
    EXPECT_EQ(readFile(dir.path / "shared" / "notes.txt"), "new notes");
    EXPECT_EQ(readFile(dir.path / "shared" / "mix.wav").substr(0, 4), "RIFF");
    for (const char* file : {"mix.wav", "notes.txt"})
        EXPECT_NE(replaced->err.find(shared + "/" + file + ": its group could not be kept"), std::string::npos) << replaced->err;
    EXPECT_EQ(test::namesIn(dir.path / "shared"), (std::vector<std::string>{"mix.wav", "notes.txt"}));

    const auto refused = render({(dir.path / "wav-only.json").string(), "-o", sticky}, kNobody);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->exitCode(), 1);
    EXPECT_NE(refused->err.find(sticky + "/mix.wav: it belongs to another user in a folder where only a file's owner may replace it"),
              std::string::npos)
        << refused->err;
    const auto notSaved = render({(dir.path / "notes-only.json").string(), "-o", sticky}, kNobody);
    ASSERT_TRUE(notSaved);
    EXPECT_EQ(notSaved->exitCode(), 0) << notSaved->err;
    EXPECT_NE(notSaved->err.find("cannot save \"notes.txt\": it belongs to another user in a folder where only a file's owner may "
                                 "replace it; nothing was written"),
              std::string::npos)
        << notSaved->err;
    EXPECT_EQ(contents(dir.path / "sticky"),
              (std::map<std::string, std::string>{{"mix.wav", "root's mix.wav"}, {"notes.txt", "root's notes.txt"}}));
}

// A patch refused before it runs leaves no output folder it made, and a folder -o cannot
// make is reported with the real reason.
TEST(OutputCommit, AnOutputFolderIsMadeOnlyForARenderAndItsFailureSaysWhy)
{
    TempDir dir;
    ::chmod(dir.path.c_str(), 0755);
    dir.write("twice.json", R"({"duration": 0.001, "plugins": [], "modules": [
        {"name": "a", "type": "wav-out", "file": "mix.wav"}, {"name": "b", "type": "wav-out", "file": "mix.wav"}]})");
    dir.write("fine.json", patchText("mix.wav"));
    dir.write("a-file", "not a folder");
    fs::create_directory(dir.path / "locked");
    ::chmod((dir.path / "locked").c_str(), 0555);
    const bool root = ::geteuid() == 0;
    if (root)
        chownAll(dir.path, kNobody, kNobody);
    const uid_t as = root ? kNobody : test::kSameUser;
    struct Case {
        const char* patch;
        std::string out;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"twice.json", "made/deeper", "would replace"},
        {"fine.json", "a-file/out", "a-file/out: cannot make the output folder: Not a directory"},
        {"fine.json", "locked/out", "locked/out: cannot make the output folder: Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        const auto run = render({(dir.path / c.patch).string(), "-o", (dir.path / c.out).string()}, as);
        if (!run)
            GTEST_SKIP() << "cannot run norva as another user here";
        EXPECT_EQ(run->exitCode(), 1);
        EXPECT_NE(run->err.find(c.message), std::string::npos) << run->err;
    }
    EXPECT_FALSE(fs::exists(dir.path / "made"));
    EXPECT_TRUE(fs::is_empty(dir.path / "locked"));
}

// On a file system with no hard links that ignores case (a FAT image, mounted for the
// test where the machine lets it): a render replaces its outputs again and again, and a
// second spelling of one output is refused.
TEST(OutputCommit, RendersOntoAFatFileSystemReplaceTheirOutputs)
{
    TempDir dir;
    const fs::path image = dir.path / "fat.img", mountPoint = dir.path / "usb";
    fs::create_directory(mountPoint);
    const std::string quiet = " >/dev/null 2>&1";
    if (::geteuid() != 0 || std::system(("truncate -s 8M " + image.string() + quiet).c_str()) != 0 ||
        std::system(("mkfs.vfat " + image.string() + quiet).c_str()) != 0 ||
        std::system(("mount -o loop " + image.string() + " " + mountPoint.string() + quiet).c_str()) != 0)
        GTEST_SKIP() << "cannot make and mount a FAT image here (needs root, mkfs.vfat and loop mounts)";
    struct Unmount {
        fs::path at;
        ~Unmount() { std::system(("umount " + at.string() + " >/dev/null 2>&1").c_str()); }
    } unmount{mountPoint};
    dir.write("p.json", patchText("mix.wav", "notes.txt"));
    dir.write("twice.json", R"({"duration": 0.001, "plugins": [], "modules": [
        {"name": "a", "type": "wav-out", "file": "Mix.wav"}, {"name": "b", "type": "wav-out", "file": "mix.wav"}]})");
    for (int i = 0; i < 3; ++i) {
        const auto run = render({(dir.path / "p.json").string(), "-o", mountPoint.string()});
        ASSERT_TRUE(run);
        EXPECT_EQ(run->exitCode(), 0) << run->err;
    }
    const auto twice = render({(dir.path / "twice.json").string(), "-o", mountPoint.string()});
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->exitCode(), 1);
    EXPECT_NE(twice->err.find("which is also the output of wav-out \"a\""), std::string::npos) << twice->err;
    EXPECT_EQ(test::namesIn(mountPoint), (std::vector<std::string>{"mix.wav", "notes.txt"}));
}
