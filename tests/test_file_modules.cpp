// NorvaGui's file modules through the host's GUI runtime, against scratch folders that
// each test makes and removes: name split and append, text loader and saver, folder
// browser.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bytes.h"
#include "harness.h"
#include "mp_sdk_common.h"
#include "norva_process.h"
#include "norva/gui_graph.h"
#include "norva/gui_trace.h"
#include "norva/host_services.h"
#include "norva/output_files.h"
#include "norva/patch.h"
#include "norva/wav.h"
#include "observers.h"

using namespace norva;
using norva::test::bytesOf;
namespace fs = std::filesystem;

namespace {

// A folder of its own for one test, removed with everything in it.
struct Scratch {
    fs::path path;
    Scratch()
    {
        std::string templ = (fs::temp_directory_path() / "norva-files-XXXXXX").string();
        if (::mkdtemp(templ.data()) == nullptr)
            throw std::runtime_error("cannot make a scratch folder");
        path = templ;
    }
    ~Scratch()
    {
        std::error_code ec;
        // A test may have taken permissions away.
        for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
             it != fs::recursive_directory_iterator(); it.increment(ec))
            if (!it->is_symlink(ec))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path, ec);
    }
    std::wstring w(const std::string& rel = "") const { return sdk::utf8ToWide(rel.empty() ? path.string() : (path / rel).string()); }
    void write(const std::string& rel, const std::string& bytes) const
    {
        fs::create_directories((path / rel).parent_path());
        std::ofstream(path / rel, std::ios::binary) << bytes;
    }
    std::string read(const std::string& rel) const
    {
        std::ifstream in(path / rel, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    // Names in the folder, for "nothing else was left behind".
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(path))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

// The process's current folder for a while.
struct InFolder {
    int previous = ::open(".", O_RDONLY | O_DIRECTORY);
    explicit InFolder(const fs::path& p) { EXPECT_EQ(::chdir(p.c_str()), 0); }
    ~InFolder()
    {
        EXPECT_EQ(::fchdir(previous), 0);
        ::close(previous);
    }
};

// NorvaGui parts on one panel. Keeps every pin's value as the host last saw it, and
// every transmit in order.
struct Rig {
    HostServices services;
    GuiGraph gui{nullptr, &services};
    std::map<std::string, int> parts;
    std::map<std::pair<int, int>, std::vector<char>> value;
    std::vector<std::pair<int, int>> sent;

    explicit Rig(const fs::path& defaultFolder = fs::temp_directory_path())
    {
        services.setDefaultFolder(defaultFolder.string());
        gui.addListener(norva::test::onTransmit([this](int part, int pin, const std::vector<char>& bytes) {
            value[{part, pin}] = bytes;
            sent.push_back({part, pin});
        }));
    }
    int add(const std::string& name, const std::string& id)
    {
        const ModuleDescription* d = test::plugin("NorvaGui").descriptions().find(id);
        gmpi::IMpUserInterface2* part = test::createGuiPart("NorvaGui", id);
        if (d == nullptr || part == nullptr)
            throw std::runtime_error("cannot create " + id);
        return parts[name] = gui.addPart(name, part, d->gui.pins);
    }
    PinAddress at(const std::string& name, int pin) const { return PinAddress{parts.at(name), pin}; }
    template <typename T>
    void initial(const std::string& name, int pin, const T& v)
    {
        gui.setInitialValue(at(name, pin), bytesOf(v));
        value[{parts.at(name), pin}] = bytesOf(v);
    }
    void start()
    {
        gui.start();
        sent.clear();
    }
    template <typename T>
    void set(const std::string& name, int pin, const T& v)
    {
        value[{parts.at(name), pin}] = bytesOf(v);
        gui.setPinFromOutside(at(name, pin), bytesOf(v));
    }
    void set(const std::string& name, int pin, const wchar_t* v) { set(name, pin, std::wstring(v)); }
    void set(const std::string& name, int pin, const std::string& utf8) { set(name, pin, sdk::utf8ToWide(utf8)); }
    void set(const std::string& name, int pin, const char* utf8) { set(name, pin, std::string(utf8)); }
    void pulse(const std::string& name, int pin)
    {
        set(name, pin, true);
        set(name, pin, false);
    }
    std::wstring text(const std::string& name, int pin) const
    {
        auto it = value.find({parts.at(name), pin});
        if (it == value.end())
            return L"";
        return std::wstring(reinterpret_cast<const wchar_t*>(it->second.data()), it->second.size() / sizeof(wchar_t));
    }
    std::string utf8(const std::string& name, int pin) const { return sdk::wideToUtf8(text(name, pin)); }
    int32_t integer(const std::string& name, int pin) const
    {
        auto it = value.find({parts.at(name), pin});
        int32_t v = 0;
        if (it != value.end() && it->second.size() == 4)
            std::memcpy(&v, it->second.data(), 4);
        return v;
    }
    // How many times a pin transmitted since start (or the last call).
    int takeCount(const std::string& name, int pin)
    {
        const auto n = std::count(sent.begin(), sent.end(), std::make_pair(parts.at(name), pin));
        sent.erase(std::remove(sent.begin(), sent.end(), std::make_pair(parts.at(name), pin)), sent.end());
        return static_cast<int>(n);
    }
};

enum { SPLIT_PATH, SPLIT_FOLDER, SPLIT_NAME };
enum { APPEND_FOLDER, APPEND_NAME, APPEND_PATH };
enum { LOAD_TEXT, LOAD_LOAD, LOAD_AUTO, LOAD_NAME, LOAD_NAME2 };
enum { SAVE_TEXT, SAVE_SAVE, SAVE_AUTO, SAVE_NAME, SAVE_NAME2 };
enum { BR_FOLDER, BR_FILTER, BR_HIDE, BR_REFRESH, BR_UP, BR_INDEX, BR_LIST, BR_SELECTED };
enum { REQ_NAME, REQ_EXTENSIONS, REQ_TYPE, REQ_OPEN, REQ_DONE };

bool runningAsRoot() { return ::geteuid() == 0; }

}  // namespace

// ---- split and append ----

TEST(SplitFName, FolderAndNameOfAPath)
{
    struct Case {
        const wchar_t* path;
        const wchar_t* folder;
        const wchar_t* name;
    };
    const Case cases[] = {
        {L"/Samples/kick.wav", L"/Samples", L"kick.wav"},
        {L"Samples/kick.wav", L"Samples", L"kick.wav"},
        {L"kick.wav", L"", L"kick.wav"},
        {L"/Samples/", L"/Samples", L""},  // a trailing separator: only it goes
        {L"", L"", L""},
        {L"/", L"/", L""},  // the root stays the root
        {L"/kick.wav", L"/", L"kick.wav"},
        {L"/a//b", L"/a", L"b"},
        {L"C:\\Samples\\kick.wav", L"", L"C:\\Samples\\kick.wav"},  // a backslash is part of a name
    };
    Rig rig;
    rig.add("split", "QX_SplitFName");
    rig.start();
    for (const Case& c : cases) {
        SCOPED_TRACE(sdk::wideToUtf8(c.path));
        rig.set("split", SPLIT_PATH, c.path);
        EXPECT_EQ(rig.text("split", SPLIT_FOLDER), c.folder);
        EXPECT_EQ(rig.text("split", SPLIT_NAME), c.name);
    }
    // The folder goes first; the same path again sends nothing.
    rig.set("split", SPLIT_PATH, L"/x/y.wav");
    ASSERT_GE(rig.sent.size(), 2u);
    EXPECT_EQ(rig.sent[rig.sent.size() - 2].second, SPLIT_FOLDER);
    EXPECT_EQ(rig.sent.back().second, SPLIT_NAME);
    rig.sent.clear();
    rig.set("split", SPLIT_PATH, L"/x/y.wav");
    EXPECT_TRUE(rig.sent.empty());
}

TEST(AppendFName, FolderAndNameJoined)
{
    struct Case {
        const wchar_t* folder;
        const wchar_t* name;
        const wchar_t* path;
    };
    const Case cases[] = {
        {L"/Samples", L"kick.wav", L"/Samples/kick.wav"},
        {L"/Samples/", L"kick.wav", L"/Samples/kick.wav"},
        {L"", L"kick.wav", L"kick.wav"},         // either part alone passes unchanged
        {L"/Samples", L"", L"/Samples"},
        {L"Samples/", L"", L"Samples/"},
        {L"", L"", L""},
        {L"/Samples", L"/x.wav", L"/x.wav"},     // an absolute name replaces the folder
        {L"/", L"x.wav", L"/x.wav"},
        {L"a", L"b/c", L"a/b/c"},
        {L"D:", L"kick.wav", L"D:/kick.wav"},    // no drives here
        {L"/Samples", L"..\\x", L"/Samples/..\\x"},
    };
    Rig rig;
    rig.add("append", "QX_AppendFName");
    rig.start();
    for (const Case& c : cases) {
        SCOPED_TRACE(sdk::wideToUtf8(c.folder) + " + " + sdk::wideToUtf8(c.name));
        rig.set("append", APPEND_FOLDER, c.folder);
        rig.set("append", APPEND_NAME, c.name);
        EXPECT_EQ(rig.text("append", APPEND_PATH), c.path);
    }
}

// ---- loader and saver ----

namespace {

using norva::test::readFile;

// A loader and a saver on one panel whose patch folder and output folder are the scratch
// folder, as a render without -o has them. Saves are staged until commit().
struct TextFiles {
    Scratch dir;
    OutputFiles files{dir.path.string()};
    Rig rig{dir.path};
    std::vector<std::string> warnings;
    TextFiles()
    {
        files.check();
        rig.services.setFiles(&files);
        rig.gui.addListener(norva::test::onWarning([this](const std::string& w) { warnings.push_back(w); }));
        rig.add("save", "QX_StringSaver");
        rig.add("load", "QX_StringLoader");
        rig.start();
    }
    void save(const std::wstring& text, const std::string& name)
    {
        rig.set("save", SAVE_TEXT, text);
        rig.set("save", SAVE_NAME, name);
        rig.pulse("save", SAVE_SAVE);
    }
    std::wstring load(const std::string& name)
    {
        rig.set("load", LOAD_NAME, name);
        rig.pulse("load", LOAD_LOAD);
        return rig.text("load", LOAD_TEXT);
    }
    // The staged copy of a saved name, or "-" when nothing was saved by it.
    std::string staged(const std::string& name) const
    {
        const std::string copy = files.savedCopy(name);
        return copy.empty() ? "-" : readFile(copy);
    }
};

std::wstring allCharacters()
{
    std::wstring text;
    for (int c = 0; c < 256; ++c)
        text += static_cast<wchar_t>(c);
    return text;
}

}  // namespace

TEST(TextFiles, RoundTripWritesCrLfAndReadsLf)
{
    TextFiles t;
    t.save(L"one\ntwo\n\nthree", "a.txt");
    EXPECT_EQ(t.staged("a.txt"), "one\r\ntwo\r\n\r\nthree");
    EXPECT_EQ(t.load("a.txt"), L"one\ntwo\n\nthree");  // the staged copy, read back at once

    // Each byte is the character with its value, both ways; a lone CR stays.
    std::wstring all = allCharacters();
    t.save(all, "all.bin");
    std::string expected;
    for (int c = 0; c < 256; ++c)
        expected += c == '\n' ? std::string("\r\n") : std::string(1, static_cast<char>(c));
    EXPECT_EQ(t.staged("all.bin"), expected);
    EXPECT_EQ(t.load("all.bin"), all);
    t.dir.write("raw.bin", expected.substr(0, 10) + std::string(expected.begin() + 12, expected.end()));
    std::wstring raw = all;
    raw.erase(10, 1);  // the LF went with its CR
    EXPECT_EQ(t.load("raw.bin"), raw);

    // UTF-8 is not decoded: the bytes of one accented letter are two characters.
    t.dir.write("utf8.txt", "\xC3\xA9");
    EXPECT_EQ(t.load("utf8.txt"), std::wstring({wchar_t(0xC3), wchar_t(0xA9)}));
    t.dir.write("empty.txt", "");
    EXPECT_EQ(t.load("empty.txt"), L"");
    t.files.commit();
    EXPECT_EQ(t.dir.read("a.txt"), "one\r\ntwo\r\n\r\nthree");
    EXPECT_EQ(t.dir.read("all.bin"), expected);
    EXPECT_EQ(t.dir.names(), (std::vector<std::string>{"a.txt", "all.bin", "empty.txt", "raw.bin", "utf8.txt"}));
    EXPECT_TRUE(t.warnings.empty());
}

TEST(TextFiles, LoaderReadsOnLoadOrOnNamesWhileAutoLoad)
{
    TextFiles t;
    t.dir.write("a.txt", "A");
    t.dir.write("b.txt", "B");
    auto& rig = t.rig;
    rig.pulse("load", LOAD_LOAD);  // no name yet
    EXPECT_EQ(rig.takeCount("load", LOAD_TEXT), 0);
    rig.set("load", LOAD_NAME, "a.txt");  // auto-load off: only the name
    EXPECT_EQ(rig.takeCount("load", LOAD_TEXT), 0);
    rig.set("load", LOAD_LOAD, true);
    EXPECT_EQ(rig.text("load", LOAD_TEXT), L"A");
    rig.set("load", LOAD_LOAD, true);  // the same text again sends nothing
    EXPECT_EQ(rig.takeCount("load", LOAD_TEXT), 1);
    rig.set("load", LOAD_AUTO, true);  // switching it on reads nothing by itself
    EXPECT_EQ(rig.takeCount("load", LOAD_TEXT), 0);
    rig.set("load", LOAD_NAME2, "b.txt");  // either name pin, read at once
    EXPECT_EQ(rig.text("load", LOAD_TEXT), L"B");
    rig.set("load", LOAD_NAME, "a.txt");
    EXPECT_EQ(rig.text("load", LOAD_TEXT), L"A");
    rig.set("load", LOAD_NAME, (t.dir.path / "b.txt").string());  // an absolute name as it is
    EXPECT_EQ(rig.text("load", LOAD_TEXT), L"B");

    // A name that arrived before the panel saved that file reads what was saved: names
    // are resolved when the file is read.
    rig.set("load", LOAD_AUTO, false);
    rig.set("load", LOAD_NAME, "a.txt");
    t.save(L"saved later", "a.txt");
    rig.pulse("load", LOAD_LOAD);
    EXPECT_EQ(rig.text("load", LOAD_TEXT), L"saved later");
    rig.set("load", LOAD_NAME, (t.dir.path / "a.txt").string());  // by its full path too
    rig.pulse("load", LOAD_LOAD);
    EXPECT_EQ(rig.text("load", LOAD_TEXT), L"saved later");
}

TEST(TextFiles, LoaderKeepsItsTextForWhatIsNoReadableFile)
{
    TextFiles t;
    t.dir.write("good.txt", "kept");
    fs::create_directory(t.dir.path / "folder");
    ASSERT_EQ(::mkfifo((t.dir.path / "pipe").c_str(), 0600), 0);
    fs::create_symlink("pipe", t.dir.path / "link-to-pipe");
    fs::create_symlink("loop2", t.dir.path / "loop1");
    fs::create_symlink("loop1", t.dir.path / "loop2");
    t.dir.write("locked.txt", "secret");
    fs::permissions(t.dir.path / "locked.txt", fs::perms::none);
    const bool lockedReadable = runningAsRoot();  // root reads it anyway
    const std::vector<std::string> names = {"folder",    "pipe",      "link-to-pipe", "loop1",
                                            "missing.txt", "/dev/zero", "/dev/null",    "locked.txt",
                                            std::string("good.txt\0.x", 10)};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        t.dir.write("good.txt", "kept");
        EXPECT_EQ(t.load("good.txt"), L"kept");
        t.dir.write("good.txt", "changed");  // were the name cut at its zero, this would show
        const std::wstring got = t.load(name);
        EXPECT_EQ(got, name == "locked.txt" && lockedReadable ? L"secret" : L"kept");
    }
    EXPECT_TRUE(t.warnings.empty());  // these say nothing
}

// A text holds 4 Mi characters, each CR LF folding to one, so a file is read only up to
// 8 MiB (all CR LF): a longer one is refused by its size before a byte is read, with a
// warning in bytes of the file; a sparse one costs neither disk nor memory. A shorter one
// is read and refused when it folds to more characters than a text holds, and loads
// whole when it folds into it, whatever its size in bytes.
TEST(TextFiles, LoaderBoundsTheTextInCharactersAfterLineEndingsFold)
{
    TextFiles t;
    t.dir.write("small.txt", "kept");
    auto sparse = [&](const std::string& name, off_t size) {
        const int fd = ::open((t.dir.path / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
    };
    const off_t mib = off_t(1) << 20;
    for (const off_t size : {100 * mib, off_t(10000000), 8 * mib + 1}) {
        SCOPED_TRACE(size);
        const std::string name = "big-" + std::to_string(size) + ".txt";
        sparse(name, size);
        EXPECT_EQ(t.load("small.txt"), L"kept");
        t.warnings.clear();
        EXPECT_EQ(t.load(name), L"kept");
        ASSERT_EQ(t.warnings.size(), 1u);
        EXPECT_EQ(t.warnings[0], "module \"load\": \"" + name + "\" is " + std::to_string(size) +
                                     " bytes, more than the 8388608 a text loader reads (4194304 characters, each CR LF "
                                     "one); it was not read and the text was kept as it was");
    }

    struct Case {
        const char* name;
        std::string line;  // the file is this line over and over
        size_t lines;
        std::wstring folded;  // what one line loads as; empty: refused
        size_t characters;    // the folded length the refusal names
    };
    const Case cases[] = {
        {"4 MiB of zeros, the longest text", std::string(1, '\0'), size_t(4) << 20, std::wstring(1, L'\0'), 0},
        {"one zero more", std::string(1, '\0'), (size_t(4) << 20) + 1, L"", (size_t(4) << 20) + 1},
        {"CR LF lines of 4194306 bytes", "abcd\r\n", 699051, L"abcd\n", 0},
        {"8 MiB of CR LF, the longest file", "\r\n", size_t(4) << 20, L"\n", 0},
        {"CRs without LF do not fold", "\r", (size_t(4) << 20) + 2, L"", (size_t(4) << 20) + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes;
        bytes.reserve(c.line.size() * c.lines);
        for (size_t i = 0; i < c.lines; ++i)
            bytes += c.line;
        t.dir.write("text.txt", bytes);
        EXPECT_EQ(t.load("small.txt"), L"kept");
        t.warnings.clear();
        const std::wstring got = t.load("text.txt");
        if (c.folded.empty()) {
            EXPECT_EQ(got, L"kept");
            ASSERT_EQ(t.warnings.size(), 1u);
            EXPECT_EQ(t.warnings[0], "module \"load\": \"text.txt\" holds " + std::to_string(c.characters) +
                                         " characters (each CR LF one), more than the 4194304 a text holds; the text was "
                                         "kept as it was");
        } else {
            std::wstring want;
            want.reserve(c.folded.size() * c.lines);
            for (size_t i = 0; i < c.lines; ++i)
                want += c.folded;
            EXPECT_EQ(got.size(), want.size());
            EXPECT_TRUE(got == want);
            EXPECT_TRUE(t.warnings.empty());
        }
    }
}

// A load of a file unchanged since it was read (same size and time of change) while the
// text still holds what it gave reads nothing: content swapped under the same stamp stays
// unseen. A new time, or a text changed since, reads the file again.
TEST(TextFiles, LoaderReadsAnUnchangedFileOnce)
{
    TextFiles t;
    t.dir.write("a.txt", "first");
    const std::string path = (t.dir.path / "a.txt").string();
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    EXPECT_EQ(t.load("a.txt"), L"first");
    t.dir.write("a.txt", "other");
    const struct timespec same[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), same, 0), 0);
    EXPECT_EQ(t.load("a.txt"), L"first") << "not read again";
    t.rig.set("load", LOAD_TEXT, std::wstring(L"changed"));
    EXPECT_EQ(t.load("a.txt"), L"other") << "the text no longer holds what the file gave";
    t.dir.write("a.txt", "third");
    const struct timespec later[2] = {before.st_atim, {before.st_mtim.tv_sec + 10, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
    EXPECT_EQ(t.load("a.txt"), L"third");
}

TEST(TextFiles, SaverWritesOnSaveNamesWhileAutoSaveAndSwitchingItOn)
{
    TextFiles t;
    auto& rig = t.rig;
    // Each save writes a new staged copy: one taken away shows whether a save came.
    auto dropStaged = [&](const std::string& name) { ::unlink(t.files.savedCopy(name).c_str()); };
    rig.set("save", SAVE_TEXT, L"new");  // text alone never writes
    rig.set("save", SAVE_AUTO, true);    // no file name yet
    EXPECT_EQ(t.staged("a.txt"), "-");
    rig.set("save", SAVE_NAME, "a.txt");  // a name while auto-save: written at once
    EXPECT_EQ(t.staged("a.txt"), "new");
    rig.set("save", SAVE_NAME2, "b.txt");
    EXPECT_EQ(t.staged("b.txt"), "new");
    rig.set("save", SAVE_TEXT, L"newer");  // still nothing
    EXPECT_EQ(t.staged("b.txt"), "new");
    rig.set("save", SAVE_AUTO, false);
    rig.set("save", SAVE_AUTO, true);  // switched on: the last name (pin 2's) is written
    EXPECT_EQ(t.staged("b.txt"), "newer");
    EXPECT_EQ(t.staged("a.txt"), "new");
    rig.set("save", SAVE_SAVE, true);
    dropStaged("b.txt");
    rig.set("save", SAVE_SAVE, true);  // every true writes
    EXPECT_EQ(t.staged("b.txt"), "newer");
    rig.set("save", SAVE_SAVE, false);
    dropStaged("b.txt");
    rig.set("save", SAVE_TEXT, L"");  // an empty text never reaches the file
    rig.set("save", SAVE_SAVE, true);
    EXPECT_EQ(t.staged("b.txt"), "");
    rig.set("save", SAVE_TEXT, L"x");
    rig.set("save", SAVE_NAME, L"");  // nor does a save without a name
    rig.set("save", SAVE_SAVE, true);
    // Nothing is in place before the render ends; then the last save of each name is.
    EXPECT_FALSE(fs::exists(t.dir.path / "a.txt"));
    rig.set("save", SAVE_TEXT, L"last");
    rig.set("save", SAVE_NAME, "b.txt");
    t.files.commit();
    EXPECT_EQ(t.dir.read("a.txt"), "new");
    EXPECT_EQ(t.dir.read("b.txt"), "last");
    EXPECT_EQ(t.dir.names(), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_TRUE(t.warnings.empty());
}

TEST(TextFiles, SaverWritesRelativeNamesIntoTheOutputFolderWhateverTheCurrentFolder)
{
    TextFiles t;
    fs::create_directory(t.dir.path / "cwd");
    InFolder in(t.dir.path / "cwd");
    t.save(L"here", "rel.txt");
    t.files.commit();
    EXPECT_EQ(t.dir.read("rel.txt"), "here");
    EXPECT_FALSE(fs::exists(t.dir.path / "cwd" / "rel.txt"));
}

// A character with no byte is written as "?", said once for the module.
TEST(TextFiles, SaverWritesASubstituteForCharactersAbove255AndWarnsOnce)
{
    TextFiles t;
    t.save(L"\u201cquoted\u201d caf\u00e9 \u20ac", "q.txt");
    EXPECT_EQ(t.staged("q.txt"), "?quoted? caf\xE9 ?");
    ASSERT_EQ(t.warnings.size(), 1u);
    EXPECT_EQ(t.warnings[0], "module \"save\": the character U+201C (\u201c) has no byte in a text file: \"?\" was "
                             "written in its place in \"q.txt\", as for every such character from now on");
    t.save(L"\u2014 again", "q.txt");
    EXPECT_EQ(t.staged("q.txt"), "? again");
    EXPECT_EQ(t.warnings.size(), 1u);
}

// The last save replaces a file that exists by a new one: it keeps the old file's
// permissions (never its set-user or set-group ID, as the content is the patch's), and a
// link inside the output folder is followed (the link stays). A file with other hard
// links is refused when saved: a new file would not reach them.
TEST(TextFiles, SavedFilesKeepPermissionsFollowLinksInsideAndRefuseHardLinks)
{
    TextFiles t;
    const auto& d = t.dir;
    d.write("mode.txt", "old");
    const auto mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(d.path / "mode.txt", mode);
    t.save(L"new", "mode.txt");
    d.write("setid.txt", "old");
    const auto runnable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec;
    fs::permissions(d.path / "setid.txt", runnable | fs::perms::set_uid | fs::perms::set_gid);
    t.save(L"new", "setid.txt");
    d.write("linked.txt", "old");
    fs::create_hard_link(d.path / "linked.txt", d.path / "linked-too.txt");
    t.save(L"both", "linked.txt");
    fs::create_directory(d.path / "real");
    d.write("real/target.txt", "old");
    fs::create_symlink("real/target.txt", d.path / "link.txt");
    t.save(L"through the link", "link.txt");
    t.files.commit();
    EXPECT_EQ(d.read("mode.txt"), "new");
    EXPECT_EQ(fs::status(d.path / "mode.txt").permissions(), mode);
    EXPECT_EQ(d.read("setid.txt"), "new");
    EXPECT_EQ(fs::status(d.path / "setid.txt").permissions(), runnable);
    EXPECT_EQ(d.read("linked.txt"), "old");
    EXPECT_EQ(d.read("linked-too.txt"), "old");
    EXPECT_EQ(fs::hard_link_count(d.path / "linked.txt"), 2u);
    EXPECT_TRUE(fs::is_symlink(d.path / "link.txt"));
    EXPECT_EQ(d.read("real/target.txt"), "through the link");
    ASSERT_EQ(t.warnings.size(), 1u);
    EXPECT_EQ(t.warnings[0], "module \"save\" cannot save \"linked.txt\": it has other hard links, which a replaced file "
                             "would not reach; nothing was written");
}

// A size limit stops a save's write part way: the copy staged before stays. The commit
// writes nothing a second time, so the same limit then does not stop it.
TEST(TextFiles, AWriteThatFailsMidwayLeavesTheOldContent)
{
    TextFiles t;
    t.dir.write("big.txt", "old content");
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    auto* previous = ::signal(SIGXFSZ, SIG_IGN);
    auto limited = [&](const std::function<void()>& f) {
        struct rlimit small = before;
        small.rlim_cur = 100;  // files may not grow past 100 bytes for a moment
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        f();
        ::setrlimit(RLIMIT_FSIZE, &before);
    };
    t.save(L"first", "big.txt");
    limited([&] { t.save(std::wstring(5000, L'x'), "big.txt"); });
    EXPECT_EQ(t.staged("big.txt"), "first");
    ASSERT_EQ(t.warnings.size(), 1u);
    EXPECT_EQ(t.warnings[0], "module \"save\" cannot save \"big.txt\": cannot write the file: File too large; nothing was written");
    t.rig.set("save", SAVE_SAVE, false);
    t.rig.set("save", SAVE_SAVE, true);  // with room again it goes through
    EXPECT_EQ(t.staged("big.txt"), std::string(5000, 'x'));
    limited([&] { t.files.commit(); });
    ::signal(SIGXFSZ, previous);
    EXPECT_EQ(t.dir.read("big.txt"), std::string(5000, 'x'));
}

namespace {

// Every file below `root` (links as links) and its bytes, for "nothing else changed".
std::map<std::string, std::string> snapshot(const fs::path& root)
{
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied);
         it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = it->path().lexically_relative(root).string();
        if (it->is_symlink())
            out[rel] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_regular_file())
            out[rel] = readFile(it->path());
        else
            out[rel] = it->is_directory() ? "folder" : "other";
    }
    return out;
}

// Savers given hostile names in one render: each refused name writes nothing and gets a
// warning naming the module, the name and the reason; the render goes on and writes the
// rest. The patch folder is the output folder, so the patch and its input lie inside it.
void hostileSaverNames(bool asNobody)
{
    Scratch s;
    const fs::path patch = s.path / "patch", outside = s.path / "outside";
    fs::create_directories(patch / "folder");
    fs::create_directories(patch / "locked");
    fs::create_directories(outside);
    s.write("outside/victim.txt", "victim");
    AudioData in;
    in.sampleRate = 48000;
    in.channels.assign(1, std::vector<float>(480, 0.25f));
    writeWavFloat((patch / "in.wav").string(), in);
    fs::create_symlink("../outside/victim.txt", patch / "link-out.txt");
    fs::create_symlink("../outside", patch / "dir-link");
    fs::create_symlink("loop.txt", patch / "loop.txt");
    ASSERT_EQ(::mkfifo((patch / "pipe").c_str(), 0644), 0);
    s.write("patch/ro.txt", "old");
    s.write("patch/locked/w.txt", "old");
    s.write("patch/shared.txt", "old");
    fs::create_hard_link(patch / "shared.txt", patch / "shared-too.txt");
    s.write("patch/skin/unread.png", "skin");
    s.write("patch/.git/config", "[core]");
    fs::create_symlink(".git/config", patch / "to-hidden.txt");
    const std::string absolute = (outside / "abs.txt").string();
    const std::string longName(256, 'n');
    std::string longPath;
    while (longPath.size() < 4200)
        longPath += std::string(200, 'p') + "/";
    longPath += "x.txt";

    struct Case {
        const char* module;
        std::string name;
        std::string why;  // empty: saved
    };
    const bool root = !asNobody && runningAsRoot();
    const std::vector<Case> cases = {
        {"up", "../outside/escaped.txt", "\"..\" would leave the output folder"},
        {"middle", "folder/../../outside/x.txt", "\"..\" would leave the output folder"},
        {"abs", absolute, "an absolute name; files are saved only inside the output folder, by relative names"},
        {"link", "link-out.txt", "a link that leads outside the output folder"},
        {"dirlink", "dir-link/x.txt", "its folder leads outside the output folder " + fs::canonical(patch).string()},
        {"loop", "loop.txt", "a link that leads to no file"},
        {"patch", "p.json", "it is also the patch"},
        {"input", "./in.wav", "it is also the input of wav-in \"in\""},
        {"wavout", "mix.wav", "it is also the output of wav-out \"mix\""},
        {"trace", "trace.txt", "it is also the GUI trace"},
        {"panel", "panel.png", "it is also the panel image"},
        {"first", "mine.txt", ""},
        {"second", "mine.txt", "it is also the file \"first\" saves"},
        {"folder", "folder", "a folder, not a file"},
        {"pipe", "pipe", "a named pipe, not a regular file"},
        {"missing", "nowhere/x.txt", "its folder " + fs::canonical(patch).string() + "/nowhere does not exist"},
        {"separator", "folder/", "it names no file"},
        {"readonly", "ro.txt", root ? "" : "it cannot be written: Permission denied"},
        // A file we may write, in a folder we may not: no new file can replace it.
        {"locked", "locked/w.txt", root ? "" : "cannot write in its folder: Permission denied"},
        {"shared", "shared.txt", "it has other hard links, which a replaced file would not reach"},
        {"bashrc", ".bashrc", "a hidden name (\".bashrc\"); a patch writes no hidden file or folder"},
        {"ssh", ".ssh/authorized_keys", "a hidden name (\".ssh\"); a patch writes no hidden file or folder"},
        {"git", "sub/../.git/config", "\"..\" would leave the output folder"},
        {"gitconfig", "./.git/config", "a hidden name (\".git\"); a patch writes no hidden file or folder"},
        {"tohidden", "to-hidden.txt", "a link that leads to a hidden name (\".git\")"},
        {"temporary", ".mine.txt.AbCd12", "a hidden name (\".mine.txt.AbCd12\"); a patch writes no hidden file or folder"},
        {"longname", longName, "a name in it is longer than the 255 bytes a file name may have"},
        {"longpath", longPath, "the path is longer than the 4095 bytes a path may have"},
        {"escape", "a\x1b]0;title\x07red.txt", "the name holds a control character"},
        {"newline", "x.txt\nwrote /etc/passwd", "the name holds a control character"},
        {"delete", "x\x7f.txt", "the name holds a control character"},
        {"skin", "skin/unread.png", "it lies in the skin folder of the patch"},
        {"skinnew", "skin/new.png", "it lies in the skin folder of the patch"},
        {"good", "sub-good.txt", ""},
    };
    // Names in warnings as the terminal gets them: control characters as \xHH.
    auto shown = [](const std::string& name) {
        std::string out;
        for (unsigned char c : name) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += c < 0x20 || c == 0x7F ? std::string(hex) : std::string(1, static_cast<char>(c));
        }
        return out;
    };
    nlohmann::json modules = nlohmann::json::array(
        {{{"name", "in"}, {"type", "wav-in"}, {"file", "in.wav"}},
         {{"name", "mix"}, {"type", "wav-out"}, {"file", "mix.wav"}, {"channels", 1}}});
    for (const Case& c : cases)
        modules.push_back({{"name", c.module},
                           {"type", "QX_StringSaver"},
                           {"guiValues", {{"Text", std::string("from ") + c.module}, {"Auto Save", true}, {"File Name", c.name}}}});
    modules.push_back({{"name", "zero"},
                       {"type", "QX_StringSaver"},
                       {"guiValues", {{"Text", "x"}, {"Auto Save", true}, {"File Name", std::string("good.txt\0x", 10)}}}});
    const nlohmann::json doc = {{"duration", 0.01},
                                {"plugins", {"NorvaGui"}},
                                {"skin", "skin"},
                                {"modules", modules},
                                {"wires", nlohmann::json::array({nlohmann::json::array({"in.1", "mix.1"})})},
                                {"guiTrace", "trace.txt"},
                                {"panel", {{"width", 8}, {"height", 8}, {"file", "panel.png"}}}};
    std::ofstream(patch / "p.json") << doc.dump();
    fs::permissions(patch / "ro.txt", fs::perms::owner_read | fs::perms::group_read);
    fs::permissions(patch / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    if (asNobody) {
        for (const auto& e : fs::recursive_directory_iterator(s.path)) {
            ASSERT_EQ(::lchown(e.path().c_str(), test::kNobody, test::kNobody), 0);
        }
        ASSERT_EQ(::chown(s.path.c_str(), test::kNobody, test::kNobody), 0);
    }
    const auto before = snapshot(s.path);

    test::ChildSetup setup;
    setup.uid = asNobody ? test::kNobody : test::kSameUser;
    const auto run = test::runNorva({"render", (patch / "p.json").string()}, setup);
    if (!run)
        GTEST_SKIP() << "cannot run norva as another user here";
    EXPECT_EQ(run->exitCode(), 0) << run->err;
    const std::string& err = run->err;
    auto after = snapshot(s.path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        const std::string warning = "module \"" + std::string(c.module) + "\" cannot save \"" + shown(c.name) + "\"";
        if (c.why.empty()) {
            EXPECT_EQ(err.find(warning), std::string::npos) << err;
            continue;
        }
        EXPECT_NE(err.find(warning + ": " + c.why + "; nothing was written"), std::string::npos) << err;
    }
    EXPECT_NE(err.find("module \"zero\": cannot save \"good.txt...\": the name holds a zero character"), std::string::npos)
        << err;
    // What the render wrote, and nothing else.
    EXPECT_EQ(err.find('\x1b'), std::string::npos) << err;
    EXPECT_EQ(err.find("\nwrote"), std::string::npos) << err;
    EXPECT_EQ(after["patch/mine.txt"], "from first");
    EXPECT_EQ(after["patch/locked/w.txt"], root ? "from locked" : "old");
    EXPECT_EQ(after["patch/sub-good.txt"], "from good");
    EXPECT_EQ(after["patch/ro.txt"], root ? "from readonly" : "old");
    EXPECT_EQ(fs::status(patch / "ro.txt").permissions(), fs::perms::owner_read | fs::perms::group_read);
    for (const char* made : {"patch/mine.txt", "patch/sub-good.txt", "patch/mix.wav", "patch/trace.txt", "patch/panel.png"}) {
        EXPECT_EQ(before.count(made), 0u) << made;
        EXPECT_EQ(after.count(made), 1u) << made;
        after.erase(made);
    }
    for (const char* changed : {"patch/locked/w.txt", "patch/ro.txt"})
        after[changed] = before.at(changed);
    EXPECT_EQ(after, before);
}

}  // namespace

TEST(TextFiles, SaverRefusesHostileNamesAndTheRenderGoesOn) { hostileSaverNames(false); }

TEST(TextFiles, SaverRefusesHostileNamesAsAnotherUser)
{
    if (!runningAsRoot())
        GTEST_SKIP() << "not root: the test above already ran as a user without root's rights";
    hostileSaverNames(true);
}

// A move that fails in the middle of a commit (here the third output's name became a
// folder with something in it) puts back the files already moved: every output keeps its
// bytes, and no temporary file stays.
TEST(OutputFiles, ACommitThatFailsHalfwayPutsEveryFileBack)
{
    Scratch d;
    d.write("mix.wav", "old wav");
    d.write("a.txt", "old a");
    {
        OutputFiles files(d.path.string());
        const std::string wav = files.claim("mix.wav", "the output of wav-out \"mix\"");
        files.check();
        const int fd = files.stage(wav);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "new wav", 7), 7);
        ::close(fd);
        EXPECT_EQ(files.save("a.txt", "the file \"a\" saves", "new a"), "");
        EXPECT_EQ(files.save("b.txt", "the file \"b\" saves", "new b"), "");
        EXPECT_EQ(files.save("c.txt", "the file \"c\" saves", "new c"), "");
        d.write("c.txt/inside", "blocks the move");
        const auto before = snapshot(d.path);
        try {
            files.commit();
            ADD_FAILURE() << "the commit went through";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("c.txt: cannot move the finished file into place"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("every output was left as it was"), std::string::npos) << e.what();
        }
        auto after = snapshot(d.path);
        for (auto it = after.begin(); it != after.end();)
            it = fs::path(it->first).filename().string()[0] == '.' ? after.erase(it) : std::next(it);
        for (auto it = after.begin(); it != after.end(); ++it)
            EXPECT_EQ(before.count(it->first), 1u) << it->first;
        EXPECT_EQ(after["mix.wav"], "old wav");
        EXPECT_EQ(after["a.txt"], "old a");
        EXPECT_EQ(after.count("b.txt"), 0u);
    }
    EXPECT_EQ(d.names(), (std::vector<std::string>{"a.txt", "c.txt", "mix.wav"}));
}

// The folders are held from the check and the save on: a folder swapped for a link to
// another place before the commit receives nothing there.
TEST(OutputFiles, AFolderSwappedForALinkBeforeTheCommitReceivesNothing)
{
    Scratch d;
    fs::create_directories(d.path / "out" / "sub");
    fs::create_directories(d.path / "elsewhere");
    OutputFiles files((d.path / "out").string());
    const std::string wav = files.claim("sub/mix.wav", "the output of wav-out \"mix\"");
    files.check();
    EXPECT_EQ(files.save("sub/notes.txt", "the file \"notes\" saves", "notes"), "");
    fs::rename(d.path / "out" / "sub", d.path / "out" / "held");
    fs::create_directory_symlink(d.path / "elsewhere", d.path / "out" / "sub");
    const int fd = files.stage(wav);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "wav", 3), 3);
    ::close(fd);
    files.commit();
    EXPECT_TRUE(fs::is_empty(d.path / "elsewhere"));
    EXPECT_EQ(d.read("out/held/notes.txt"), "notes");
    EXPECT_EQ(d.read("out/held/mix.wav"), "wav");
}

// A render that fails after a saver saved leaves every earlier file as it was, and no
// staged copy behind.
TEST(TextFiles, AFailedRenderAfterASaveLeavesEveryFileAsItWas)
{
    Scratch d;
    d.write("notes.txt", "old notes");
    d.write("o.wav", "old wav");
    const nlohmann::json patch = {
        {"duration", 0.2},
        {"plugins", {"NorvaGui"}},
        {"modules",
         {{{"name", "save"}, {"type", "QX_StringSaver"}, {"guiValues", {{"Text", "new notes"}, {"File Name", "notes.txt"}}}},
          {{"name", "o"}, {"type", "wav-out"}, {"file", "o.wav"}}}},
        {"events",
         {{{"time", 0.05}, {"part", "gui"}, {"pin", "save.Save"}, {"value", true}},
          {{"time", 0.06}, {"part", "gui"}, {"pin", "save.File Name"}, {"value", "fresh.txt"}},
          {{"time", 0.07}, {"part", "gui"}, {"pin", "save.Save"}, {"value", false}},
          {{"time", 0.08}, {"part", "gui"}, {"pin", "save.Save"}, {"value", true}}}},
        {"dialogs", {{{"time", 0.1}, {"file", "nothing-asked.wav"}}}},  // no dialog is open: the render stops
        {"guiTrace", "trace.txt"},
    };
    std::ofstream(d.path / "p.json") << patch.dump();
    const auto before = snapshot(d.path);
    PatchOptions options;
    options.pluginFolders = {test::pluginDir()};
    options.warn = [](const std::string& w) { ADD_FAILURE() << w; };
    EXPECT_THROW(Patch::load((d.path / "p.json").string(), options)->render(), PatchError);
    EXPECT_EQ(snapshot(d.path), before);
}

TEST(TextFiles, RenderSavesIntoTheOutputFolderAndTheLoaderReadsItBack)
{
    // At start every pin is notified in order, so the second name pin decides the file.
    Scratch d;
    nlohmann::json patch = {
        {"duration", 0.1},
        {"plugins", {"NorvaGui"}},
        {"modules",
         {{{"name", "save"}, {"type", "QX_StringSaver"}, {"guiValues", {{"Text", "saved\nhere"}, {"File Name 2", "note.txt"}}}},
          {{"name", "load"}, {"type", "QX_StringLoader"}, {"guiValues", {{"Auto Load", true}}}}}},
        {"events",
         {{{"time", 0.05}, {"part", "gui"}, {"pin", "save.Save"}, {"value", true}},
          {{"time", 0.06}, {"part", "gui"}, {"pin", "load.File Name"}, {"value", "note.txt"}}}},
        {"guiTrace", "trace.txt"},
    };
    fs::create_directory(d.path / "patch");
    std::ofstream(d.path / "patch" / "p.json") << patch.dump();
    d.write("patch/note.txt", "beside the patch");
    const fs::path before = fs::current_path();
    PatchOptions options;
    options.pluginFolders = {test::pluginDir()};
    options.outputDir = (d.path / "out").string();
    const auto written = Patch::load((d.path / "patch" / "p.json").string(), options)->render();
    EXPECT_EQ(fs::current_path(), before);
    EXPECT_EQ(d.read("out/note.txt"), "saved\r\nhere");
    EXPECT_EQ(d.read("patch/note.txt"), "beside the patch");
    // The loader's relative name finds what the render saved, not the file beside the patch.
    EXPECT_NE(d.read("out/trace.txt").find("load.Text \"saved\\nhere\""), std::string::npos) << d.read("out/trace.txt");
    EXPECT_EQ(d.names(), (std::vector<std::string>{"out", "patch"}));
    EXPECT_EQ(snapshot(d.path / "out").size(), 2u);  // note.txt and trace.txt, no staged copy left
    EXPECT_NE(std::find(written.begin(), written.end(), (d.path / "out" / "note.txt").string()), written.end());
}

// ---- folder browser ----

namespace {

std::vector<std::wstring> items(const std::wstring& list)
{
    std::vector<std::wstring> out;
    if (list.empty())
        return out;
    size_t from = 0;
    for (;;) {
        const size_t comma = list.find(L',', from);
        out.push_back(list.substr(from, comma - from));
        if (comma == std::wstring::npos)
            break;
        from = comma + 1;
    }
    return out;
}

std::vector<std::wstring> sorted(std::vector<std::wstring> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

// A browser over a scratch folder that is also the host's default folder.
struct Browser {
    Scratch dir;
    Rig rig{dir.path};
    explicit Browser(bool start = true)
    {
        rig.add("browse", "QX_FileBrowser");
        rig.initial("browse", BR_INDEX, int32_t(0));
        if (start)
            rig.start();
    }
    std::wstring list() const { return rig.text("browse", BR_LIST); }
    std::vector<std::wstring> listed() const { return sorted(items(list())); }
    int32_t index() const { return rig.integer("browse", BR_INDEX); }
    std::wstring selected() const { return rig.text("browse", BR_SELECTED); }
    std::wstring folder() const { return rig.text("browse", BR_FOLDER); }
    // The position of an item in the list text.
    int32_t position(const std::wstring& item) const
    {
        const auto all = items(list());
        auto it = std::find(all.begin(), all.end(), item);
        return it == all.end() ? -1 : static_cast<int32_t>(it - all.begin());
    }
};

}  // namespace

TEST(FileBrowser, ListsFoldersNamesAndFiltersAsTheyAre)
{
    Browser b;
    for (const char* folder : {"Drums", "take.2"})
        fs::create_directory(b.dir.path / folder);
    for (const char* file : {"kick.wav", "snare,old.wav", ".config", "a.tar.gz", "x.WAV", "x.wave", "wav"})
        b.dir.write(file, "");
    struct Case {
        const wchar_t* filter;
        bool hide;
        std::vector<std::wstring> listed;
    };
    const Case cases[] = {
        {L"", false, {L".config", L"Drums/", L"a.tar.gz", L"kick.wav", L"snare_old.wav", L"take.2/", L"wav", L"x.WAV", L"x.wave"}},
        {L"", true, {L"", L"Drums/", L"a.tar", L"kick", L"snare_old", L"take/", L"wav", L"x", L"x"}},
        {L"wav", false, {L"Drums/", L"kick.wav", L"snare_old.wav", L"take.2/"}},  // case counts
        {L"gz", true, {L"Drums/", L"a.tar", L"take/"}},
        {L".wav", false, {L"Drums/", L"take.2/"}},  // a leading dot: folders only
        {L"config", false, {L"Drums/", L"take.2/"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(sdk::wideToUtf8(c.filter) + (c.hide ? " hidden" : ""));
        b.rig.set("browse", BR_FILTER, c.filter);
        b.rig.set("browse", BR_HIDE, c.hide);
        b.rig.pulse("browse", BR_REFRESH);
        EXPECT_EQ(b.listed(), c.listed);
    }
    // Items keep the file system's order; the entries behind them keep the real names.
    b.rig.set("browse", BR_FILTER, L"");
    b.rig.set("browse", BR_HIDE, false);
    b.rig.pulse("browse", BR_REFRESH);
    std::vector<std::wstring> order;
    for (const auto& e : fs::directory_iterator(b.dir.path)) {
        std::wstring name = sdk::utf8ToWide(e.path().filename().string());
        std::replace(name.begin(), name.end(), L',', L'_');
        order.push_back(name + (e.is_directory() ? L"/" : L""));
    }
    EXPECT_EQ(items(b.list()), order);
    b.rig.set("browse", BR_INDEX, b.position(L"snare_old.wav"));
    EXPECT_EQ(b.selected(), b.dir.w("snare,old.wav"));
}

TEST(FileBrowser, FolderPinTakesFoldersFilesAndNamesUnderTheDefaultFolder)
{
    Browser b;
    fs::create_directories(b.dir.path / "sub" / "deeper");
    b.dir.write("sub/kick.wav", "");
    b.dir.write("top.txt", "");

    b.rig.set("browse", BR_FOLDER, L"");  // the host's default folder
    EXPECT_EQ(b.listed(), (std::vector<std::wstring>{L"sub/", L"top.txt"}));
    EXPECT_EQ(b.index(), -1);

    b.rig.set("browse", BR_FOLDER, L"sub");  // not from the current folder: under the default one
    EXPECT_EQ(b.listed(), (std::vector<std::wstring>{L"deeper/", L"kick.wav"}));
    EXPECT_EQ(b.folder(), L"sub");

    b.rig.set("browse", BR_FOLDER, b.dir.w("sub/kick.wav"));  // a file: selected, its folder listed
    EXPECT_EQ(b.selected(), b.dir.w("sub/kick.wav"));
    EXPECT_EQ(b.folder(), b.dir.w("sub"));
    EXPECT_EQ(b.index(), b.position(L"kick.wav"));

    b.rig.set("browse", BR_FOLDER, b.dir.w("sub//kick.wav"));  // the same file, another text: no match
    EXPECT_EQ(b.folder(), b.dir.w("sub"));
    EXPECT_EQ(b.index(), -1);

    b.rig.set("browse", BR_FOLDER, L"nowhere");  // nothing: empty list, pins kept
    EXPECT_EQ(b.list(), L"");
    EXPECT_EQ(b.selected(), b.dir.w("sub//kick.wav"));
    EXPECT_EQ(b.index(), -1);

    b.rig.set("browse", BR_FOLDER, L"/");
    EXPECT_EQ(items(b.list()).size(), static_cast<size_t>(std::distance(fs::directory_iterator("/"), {})));
    b.rig.pulse("browse", BR_UP);  // up from the root stays there
    EXPECT_EQ(b.folder(), L"/");
    EXPECT_FALSE(b.list().empty());
}

TEST(FileBrowser, IndexEntersFoldersSelectsFilesAndIgnoresTheRest)
{
    Browser b;
    fs::create_directories(b.dir.path / "sub");
    b.dir.write("sub/inner.txt", "");
    b.dir.write("a.txt", "");
    b.rig.set("browse", BR_FOLDER, b.dir.w());
    const std::wstring before = b.list();
    for (int32_t index : {-1, 2, 100}) {  // 2 is the listed count
        b.rig.set("browse", BR_INDEX, index);
        EXPECT_EQ(b.list(), before);
        EXPECT_EQ(b.selected(), L"");
    }
    b.rig.set("browse", BR_INDEX, b.position(L"a.txt"));
    EXPECT_EQ(b.selected(), b.dir.w("a.txt"));
    EXPECT_EQ(b.list(), before);

    // A new filter waits for the next listing; entering a folder is one.
    b.rig.set("browse", BR_FILTER, L"wav");
    EXPECT_EQ(b.list(), before);
    const int32_t sub = b.position(L"sub/");
    b.rig.set("browse", BR_INDEX, sub);
    EXPECT_EQ(b.folder(), b.dir.w("sub"));
    EXPECT_EQ(b.list(), L"");
    EXPECT_EQ(b.index(), sub);  // kept
    b.rig.set("browse", BR_FILTER, L"");
    b.rig.pulse("browse", BR_REFRESH);
    EXPECT_EQ(b.list(), L"inner.txt");

    // Up: the index goes to -1; the selection is found again by its path.
    b.rig.pulse("browse", BR_UP);
    EXPECT_EQ(b.folder(), b.dir.w());
    EXPECT_EQ(b.index(), b.position(L"a.txt"));
    b.rig.set("browse", BR_SELECTED, b.dir.w("sub"));  // a folder's path selects it, which enters it
    EXPECT_EQ(b.folder(), b.dir.w("sub"));
}

TEST(FileBrowser, FileSystemTroubleListsAsLessAndNeverThrows)
{
    Browser b;
    fs::create_directories(b.dir.path / "locked" / "inside");
    fs::create_directories(b.dir.path / "going" / "x");
    b.dir.write("f.wav", "");
    fs::create_symlink("loop2", b.dir.path / "loop1.wav");
    fs::create_symlink("loop1.wav", b.dir.path / "loop2");
    fs::create_symlink("nothing", b.dir.path / "broken.wav");
    fs::create_symlink("going", b.dir.path / "linked");
    fs::permissions(b.dir.path / "locked", fs::perms::none);
    b.rig.set("browse", BR_FILTER, L"wav");
    b.rig.set("browse", BR_FOLDER, b.dir.w());
    // Loops and dangling links are files; a link to a folder is a folder.
    EXPECT_EQ(b.listed(), (std::vector<std::wstring>{L"broken.wav", L"f.wav", L"going/", L"linked/", L"locked/", L"loop1.wav"}));

    b.rig.set("browse", BR_INDEX, b.position(L"locked/"));
    EXPECT_EQ(b.list(), runningAsRoot() ? L"inside/" : L"");  // we may not open it: empty

    b.rig.set("browse", BR_FOLDER, b.dir.w());
    const int32_t going = b.position(L"going/");
    fs::remove_all(b.dir.path / "going");  // gone between the listing and the request
    b.rig.set("browse", BR_INDEX, going);
    EXPECT_EQ(b.list(), L"");
    b.rig.set("browse", BR_FOLDER, b.dir.w("loop1.wav"));  // a loop taken as a folder: a file
    EXPECT_EQ(b.selected(), b.dir.w("loop1.wav"));
    b.rig.pulse("browse", BR_REFRESH);
    EXPECT_EQ(b.position(L"going/"), -1);
}

TEST(FileBrowser, AValueFromAPartThatStartsFirstFindsTheBrowserWithItsHost)
{
    // The splitter starts first and sends its folder "sub" at once; the browser must be
    // able to ask its host where "sub" is.
    Scratch dir;
    fs::create_directories(dir.path / "sub");
    dir.write("sub/found.txt", "");
    Rig rig(dir.path);
    rig.add("split", "QX_SplitFName");
    rig.add("browse", "QX_FileBrowser");
    rig.initial("split", SPLIT_PATH, std::wstring(L"sub/file.txt"));
    rig.gui.connect(rig.at("split", SPLIT_FOLDER), rig.at("browse", BR_FOLDER));
    rig.start();
    EXPECT_EQ(rig.text("browse", BR_LIST), L"found.txt");
}

// While a render runs, the output folder lists as the render will leave it: a saved file
// under its own name (once, whether it exists already or not), and none of the render's
// temporary files; selecting it gives its own path.
TEST(FileBrowser, ListsTheOutputFolderAsTheRenderWillLeaveIt)
{
    Scratch dir;
    dir.write("old.txt", "old");
    OutputFiles files(dir.path.string());
    files.check();
    Rig rig(dir.path);
    rig.services.setFiles(&files);
    rig.add("save", "QX_StringSaver");
    rig.add("browse", "QX_FileBrowser");
    rig.initial("browse", BR_INDEX, int32_t(-1));
    rig.start();
    for (const char* name : {"pick.txt", "old.txt"}) {
        rig.set("save", SAVE_TEXT, L"saved");
        rig.set("save", SAVE_NAME, name);
        rig.pulse("save", SAVE_SAVE);
    }
    ASSERT_EQ(dir.names().size(), 3u);  // two staged copies beside old.txt
    rig.set("browse", BR_FOLDER, dir.w());
    EXPECT_EQ(sorted(items(rig.text("browse", BR_LIST))), (std::vector<std::wstring>{L"old.txt", L"pick.txt"}));
    const auto all = items(rig.text("browse", BR_LIST));
    rig.set("browse", BR_INDEX, static_cast<int32_t>(std::find(all.begin(), all.end(), L"pick.txt") - all.begin()));
    EXPECT_EQ(rig.text("browse", BR_SELECTED), dir.w("pick.txt"));
}

// The browser sees what the loaders see, whether the output folder is the patch's own or
// another (-o): the patch's folder lists the files the render saved, a loader reads one
// by the path the browser selects, and a Folder pin naming a saved file selects it.
TEST(FileBrowser, ListsWhatTheRenderSavedWithOrWithoutAnOutputFolderOfItsOwn)
{
    for (const bool apart : {false, true}) {
        SCOPED_TRACE(apart ? "-o out" : "no -o");
        Scratch dir;
        dir.write("patch/here.txt", "here");
        dir.write("out/.left.txt.norva-old-AbCd12", "a leftover");
        const fs::path out = apart ? dir.path / "out" : dir.path / "patch";
        OutputFiles files(out.string());
        files.setWarn([](const std::string&) {});
        files.check();
        Rig rig(dir.path / "patch");
        rig.services.setFiles(&files);
        rig.add("save", "QX_StringSaver");
        rig.add("load", "QX_StringLoader");
        rig.add("browse", "QX_FileBrowser");
        rig.initial("browse", BR_INDEX, int32_t(-1));
        rig.start();
        rig.set("save", SAVE_TEXT, L"saved");
        rig.set("save", SAVE_NAME, "pick.txt");
        rig.pulse("save", SAVE_SAVE);
        rig.set("browse", BR_FOLDER, dir.w("patch"));
        const auto all = items(rig.text("browse", BR_LIST));
        EXPECT_EQ(sorted(all), (std::vector<std::wstring>{L"here.txt", L"pick.txt"}));
        rig.set("browse", BR_INDEX, static_cast<int32_t>(std::find(all.begin(), all.end(), L"pick.txt") - all.begin()));
        EXPECT_EQ(rig.text("browse", BR_SELECTED), dir.w("patch/pick.txt"));
        rig.set("load", LOAD_NAME, rig.text("browse", BR_SELECTED));
        rig.pulse("load", LOAD_LOAD);
        EXPECT_EQ(rig.text("load", LOAD_TEXT), L"saved");

        rig.set("browse", BR_FOLDER, L"pick.txt");
        EXPECT_EQ(rig.text("browse", BR_SELECTED), sdk::utf8ToWide((out / "pick.txt").string()));
        EXPECT_EQ(rig.text("browse", BR_FOLDER), sdk::utf8ToWide(out.string()));
        const auto there = sorted(items(rig.text("browse", BR_LIST)));
        EXPECT_NE(std::find(there.begin(), there.end(), L"pick.txt"), there.end());
        for (const auto& item : there)
            EXPECT_EQ(item.find(L".norva-"), std::wstring::npos) << sdk::wideToUtf8(item);  // no temporary of any render
    }
}

TEST(FileBrowser, SetsItsFilesDefaultTimerPeriodAndStartsNoTimer)
{
    Browser b;
    b.rig.set("browse", BR_FOLDER, b.dir.w());
    const auto& file = test::plugin("NorvaGui");
    EXPECT_EQ(file.defaultTimerPeriod(), 10);
    EXPECT_EQ(file.nextTimerDue(), -1);
}

// ---- file names that are no UTF-8 ----

// Names from an older encoding (Latin-1 here) are common on Linux disks. Each stray byte
// is a code point of its own on the pins, so the names stay apart in the list, and the
// selection, the loader, the name split and append, the saver and the requester all name
// the very file.
TEST(FileNames, NamesInAnOlderEncodingAreListedSelectedLoadedAndSaved)
{
    Scratch dir;
    OutputFiles files(dir.path.string());
    files.check();
    Rig rig(dir.path);
    rig.services.setFiles(&files);
    std::vector<std::string> warnings;
    rig.gui.addListener(norva::test::onWarning([&](const std::string& w) { warnings.push_back(w); }));
    GuiTrace trace(rig.gui, [] { return 0.0; });
    rig.add("browse", "QX_FileBrowser");
    rig.initial("browse", BR_INDEX, int32_t(-1));
    for (const auto& [name, id] : std::map<std::string, std::string>{
             {"load", "QX_StringLoader"}, {"split", "QX_SplitFName"}, {"join", "QX_AppendFName"}, {"save", "QX_StringSaver"}, {"req", "QX_FileReq"}})
        rig.add(name, id);
    rig.start();
    const std::map<std::string, std::string> names = {
        {"caf\xE9.txt", "e acute"}, {"caf\xE8.txt", "e grave"}, {"caf\xC3\xA9.txt", "utf-8"}, {"\xFF\xFE", "two bytes"}};
    for (const auto& [name, content] : names)
        dir.write(name, content);

    rig.set("browse", BR_FOLDER, dir.w());
    std::vector<std::wstring> expected;
    for (const auto& entry : names)
        expected.push_back(sdk::pathToWide(entry.first));
    EXPECT_EQ(sorted(items(rig.text("browse", BR_LIST))), sorted(expected));  // four items, none merged
    EXPECT_EQ(sdk::pathToWide("caf\xE9.txt"), (std::wstring{L'c', L'a', L'f', wchar_t(0xDCE9), L'.', L't', L'x', L't'}));
    EXPECT_EQ(sdk::pathToWide("caf\xC3\xA9.txt"), L"caf\u00e9.txt");

    for (const auto& [name, content] : names) {
        SCOPED_TRACE(content);
        const auto all = items(rig.text("browse", BR_LIST));
        const auto at = std::find(all.begin(), all.end(), sdk::pathToWide(name));
        ASSERT_NE(at, all.end());
        rig.set("browse", BR_INDEX, static_cast<int32_t>(at - all.begin()));
        const std::wstring selected = rig.text("browse", BR_SELECTED);
        EXPECT_EQ(sdk::wideToPath(selected), (dir.path / name).string());
        rig.set("load", LOAD_NAME, selected);
        rig.pulse("load", LOAD_LOAD);
        EXPECT_EQ(sdk::wideToPath(rig.text("load", LOAD_TEXT)), content);

        rig.set("split", SPLIT_PATH, selected);
        EXPECT_EQ(sdk::wideToPath(rig.text("split", SPLIT_NAME)), name);
        EXPECT_EQ(sdk::wideToPath(rig.text("split", SPLIT_FOLDER)), dir.path.string());
        rig.set("join", APPEND_FOLDER, rig.text("split", SPLIT_FOLDER));
        rig.set("join", APPEND_NAME, rig.text("split", SPLIT_NAME));
        EXPECT_EQ(rig.text("join", APPEND_PATH), selected);

        // Saved by its bare name, read back by it, in place at the end.
        rig.set("save", SAVE_TEXT, L"saved as " + sdk::utf8ToWide(content));
        rig.set("save", SAVE_NAME, rig.text("split", SPLIT_NAME));
        rig.pulse("save", SAVE_SAVE);
        rig.set("load", LOAD_NAME, rig.text("split", SPLIT_NAME));
        rig.pulse("load", LOAD_LOAD);
        EXPECT_EQ(rig.text("load", LOAD_TEXT), L"saved as " + sdk::utf8ToWide(content));

        // The requester starts at the name's bytes and gives back the bytes it is answered.
        rig.set("req", REQ_NAME, selected);
        rig.pulse("req", REQ_OPEN);
        const auto& dialogs = *findAsyncKind("dialogs");
        ASSERT_EQ(rig.gui.asyncObjects().openCount(dialogs), 1u);
        rig.gui.asyncObjects().answer(dialogs, AsyncAnswer{false, (dir.path / name).string()}, "test");
        EXPECT_EQ(rig.text("req", REQ_NAME), selected);
    }
    files.commit();
    for (const auto& [name, content] : names)
        EXPECT_EQ(dir.read(name), "saved as " + content);
    EXPECT_EQ(dir.names().size(), names.size());
    EXPECT_TRUE(warnings.empty());
    // The trace tells the stray bytes apart too.
    EXPECT_NE(trace.text().find("browse.Selected File \"" + dir.path.string() + "/caf\\udce9.txt\""), std::string::npos)
        << trace.text();
}
