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
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bytes.h"
#include "harness.h"
#include "mp_sdk_common.h"
#include "norva/gui_graph.h"
#include "norva/patch.h"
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
    GuiGraph gui{nullptr};
    std::map<std::string, int> parts;
    std::map<std::pair<int, int>, std::vector<char>> value;
    std::vector<std::pair<int, int>> sent;

    explicit Rig(const fs::path& defaultFolder = fs::temp_directory_path())
    {
        gui.defaultFolder = defaultFolder.string();
        gui.setObserver(norva::test::onTransmit([this](int part, int pin, const std::vector<char>& bytes) {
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
    PinRef at(const std::string& name, int pin) const { return PinRef{parts.at(name), pin}; }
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

// A loader and a saver on one panel, their file names relative to the scratch folder.
struct TextFiles {
    Scratch dir;
    Rig rig{dir.path};
    TextFiles()
    {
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
    t.save(L"one\ntwo\n\nthree", t.dir.path / "a.txt");
    EXPECT_EQ(t.dir.read("a.txt"), "one\r\ntwo\r\n\r\nthree");
    EXPECT_EQ(t.load("a.txt"), L"one\ntwo\n\nthree");  // resolved under the default folder

    // Each byte is the character with its value, both ways; a lone CR stays.
    std::wstring all = allCharacters();
    t.save(all, t.dir.path / "all.bin");
    std::string expected;
    for (int c = 0; c < 256; ++c)
        expected += c == '\n' ? std::string("\r\n") : std::string(1, static_cast<char>(c));
    EXPECT_EQ(t.dir.read("all.bin"), expected);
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
    EXPECT_EQ(t.dir.names(), (std::vector<std::string>{"a.txt", "all.bin", "empty.txt", "raw.bin", "utf8.txt"}));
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
        EXPECT_EQ(t.load("good.txt"), L"kept");
        const std::wstring got = t.load(name);
        EXPECT_EQ(got, name == "locked.txt" && lockedReadable ? L"secret" : L"kept");
    }
}

TEST(TextFiles, SaverWritesOnSaveNamesWhileAutoSaveAndSwitchingItOn)
{
    TextFiles t;
    auto& rig = t.rig;
    const std::string a = (t.dir.path / "a.txt").string(), b = (t.dir.path / "b.txt").string();
    auto reset = [&] {
        t.dir.write("a.txt", "old");
        t.dir.write("b.txt", "old");
    };
    reset();
    rig.set("save", SAVE_TEXT, L"new");  // text alone never writes
    rig.set("save", SAVE_AUTO, true);    // no file name yet
    EXPECT_EQ(t.dir.read("a.txt"), "old");
    rig.set("save", SAVE_NAME, a);  // a name while auto-save: written at once
    EXPECT_EQ(t.dir.read("a.txt"), "new");
    rig.set("save", SAVE_NAME2, b);
    EXPECT_EQ(t.dir.read("b.txt"), "new");
    reset();
    rig.set("save", SAVE_TEXT, L"newer");  // still nothing
    EXPECT_EQ(t.dir.read("b.txt"), "old");
    rig.set("save", SAVE_AUTO, false);
    rig.set("save", SAVE_AUTO, true);  // switched on: the last name (pin 2's) is written
    EXPECT_EQ(t.dir.read("b.txt"), "newer");
    EXPECT_EQ(t.dir.read("a.txt"), "old");
    reset();
    rig.set("save", SAVE_SAVE, true);
    EXPECT_EQ(t.dir.read("b.txt"), "newer");
    t.dir.write("b.txt", "old");
    rig.set("save", SAVE_SAVE, true);  // every true writes
    EXPECT_EQ(t.dir.read("b.txt"), "newer");
    rig.set("save", SAVE_SAVE, false);
    t.dir.write("b.txt", "old");
    rig.set("save", SAVE_TEXT, L"");  // an empty text never reaches the file
    rig.set("save", SAVE_SAVE, true);
    EXPECT_EQ(t.dir.read("b.txt"), "old");
    rig.set("save", SAVE_TEXT, L"x");
    rig.set("save", SAVE_NAME, L"");  // nor does a save without a name
    rig.set("save", SAVE_SAVE, true);
    EXPECT_EQ(t.dir.names(), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST(TextFiles, SaverUsesRelativeNamesFromTheCurrentFolder)
{
    TextFiles t;
    fs::create_directory(t.dir.path / "cwd");
    InFolder in(t.dir.path / "cwd");
    t.save(L"here", "rel.txt");
    EXPECT_EQ(t.dir.read("cwd/rel.txt"), "here");
    EXPECT_FALSE(fs::exists(t.dir.path / "rel.txt"));
}

TEST(TextFiles, SaverNeverLeavesAPartOrBrokenFile)
{
    TextFiles t;
    const auto& d = t.dir;
    const std::string target = (d.path / "t.txt").string();
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::string name;
        std::wstring text;
        const char* after;  // t.txt's content afterwards, when it is a file
    };
    auto old = [&] { d.write("t.txt", "old"); };
    const Case cases[] = {
        {"a character above 255", old, target, L"caf\u00e9 \u20ac", "old"},
        {"a folder", [&] { fs::create_directory(d.path / "t.txt"); }, target, L"x", nullptr},
        {"a missing folder", old, (d.path / "no" / "t.txt").string(), L"x", "old"},
        {"a named pipe", [&] { ::mkfifo(target.c_str(), 0600); }, target, L"x", nullptr},
        {"a link loop", [&] { fs::create_symlink("t.txt", d.path / "t.txt"); }, target, L"x", nullptr},
        {"a name ending in a separator", old, target + "/", L"x", "old"},
        {"a zero inside the name", old, target + std::string("\0.x", 3), L"x", "old"},
        {"a plain file", old, target, L"caf\u00e9", "caf\xE9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        fs::remove_all(d.path / "t.txt", ec);
        c.prepare();
        t.save(c.text, c.name);
        if (c.after != nullptr) {
            EXPECT_EQ(d.read("t.txt"), c.after);
        }
        EXPECT_EQ(d.names(), std::vector<std::string>{"t.txt"});  // no temporary file stays
    }
}

TEST(TextFiles, SaverKeepsPermissionsReplacesLinkTargetsAndRespectsReadOnlyFiles)
{
    TextFiles t;
    const auto& d = t.dir;
    d.write("mode.txt", "old");
    fs::permissions(d.path / "mode.txt", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    t.save(L"new", (d.path / "mode.txt").string());
    EXPECT_EQ(d.read("mode.txt"), "new");
    EXPECT_EQ(fs::status(d.path / "mode.txt").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    fs::create_directory(d.path / "real");
    d.write("real/target.txt", "old");
    fs::create_symlink("real/target.txt", d.path / "link.txt");
    t.save(L"through the link", (d.path / "link.txt").string());
    EXPECT_TRUE(fs::is_symlink(d.path / "link.txt"));
    EXPECT_EQ(d.read("real/target.txt"), "through the link");

    // A file we may not open for writing keeps its content (root may open any).
    d.write("ro.txt", "old");
    fs::permissions(d.path / "ro.txt", fs::perms::owner_read);
    const int probe = ::open((d.path / "ro.txt").c_str(), O_WRONLY);
    const bool writable = probe >= 0;
    if (probe >= 0)
        ::close(probe);
    t.save(L"new", (d.path / "ro.txt").string());
    EXPECT_EQ(d.read("ro.txt"), writable ? "new" : "old");
    EXPECT_EQ(fs::status(d.path / "ro.txt").permissions(), fs::perms::owner_read);
}

TEST(TextFiles, AWriteThatFailsMidwayLeavesTheOldContent)
{
    TextFiles t;
    t.dir.write("big.txt", "old content");
    // Files may not grow past 100 bytes for a moment: the write stops part way.
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    auto* previous = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    small.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    t.save(std::wstring(5000, L'x'), (t.dir.path / "big.txt").string());
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, previous);
    EXPECT_EQ(t.dir.read("big.txt"), "old content");
    EXPECT_EQ(t.dir.names(), std::vector<std::string>{"big.txt"});
    t.rig.set("save", SAVE_SAVE, false);
    t.rig.set("save", SAVE_SAVE, true);  // with room again it goes through
    EXPECT_EQ(t.dir.read("big.txt"), std::string(5000, 'x'));
}

TEST(TextFiles, RenderWritesRelativeNamesIntoTheOutputFolder)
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
          {{"time", 0.06}, {"part", "gui"}, {"pin", "load.File Name"}, {"value", "../out/note.txt"}}}},
        {"guiTrace", "trace.txt"},
    };
    fs::create_directory(d.path / "patch");
    std::ofstream(d.path / "patch" / "p.json") << patch.dump();
    const fs::path before = fs::current_path();
    PatchOptions options;
    options.pluginFolders = {test::pluginDir()};
    options.outputDir = (d.path / "out").string();
    Patch::load((d.path / "patch" / "p.json").string(), options)->render();
    EXPECT_EQ(fs::current_path(), before);
    EXPECT_EQ(d.read("out/note.txt"), "saved\r\nhere");
    EXPECT_FALSE(fs::exists(d.path / "patch" / "note.txt"));
    // The loader resolves through the host, from the patch's folder.
    EXPECT_NE(d.read("out/trace.txt").find("load.Text \"saved\\nhere\""), std::string::npos) << d.read("out/trace.txt");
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

TEST(FileBrowser, SetsItsFilesDefaultTimerPeriodAndStartsNoTimer)
{
    Browser b;
    b.rig.set("browse", BR_FOLDER, b.dir.w());
    const auto& file = test::plugin("NorvaGui");
    EXPECT_EQ(file.defaultTimerPeriod(), 10);
    EXPECT_EQ(file.nextTimerDue(), -1);
}
