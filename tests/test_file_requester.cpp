// The file requester through the host's GUI runtime and its scripted file dialogs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bytes.h"
#include "harness.h"
#include "mp_sdk_common.h"
#include "norva/file_dialogs.h"
#include "norva/gui_graph.h"
#include "norva/gui_trace.h"
#include "norva/host_services.h"
#include "norva/patch.h"
#include "norva/patch_parser.h"
#include "observers.h"

using namespace norva;
using norva::test::bytesOf;
namespace fs = std::filesystem;

namespace {

// Pin indices of the requester in the order the tests use them; the trace names REQ_NAME's writes
// "File Name", REQ_DONE's "Done", and the patch refers to REQ_OPEN as "Open".
enum { REQ_NAME, REQ_EXTENSIONS, REQ_TYPE, REQ_OPEN, REQ_DONE };

// The lookup result is dereferenced directly, so every caller relies on an async kind named
// "dialogs" being registered.
const AsyncKind& dialogs() { return *findAsyncKind("dialogs"); }

gmpi::IMpUserInterface2* createPart(const std::string& id)
{
    // A part that cannot be created becomes an exception naming the id, rather than a null pointer
    // handed to the graph.
    gmpi::IMpUserInterface2* part = test::createGuiPart("NorvaGui", id);
    if (part == nullptr)
        throw std::runtime_error("cannot create " + id);
    return part;
}

// One requester on a panel whose default folder is `folder`, with a trace of what it
// sends and what its dialogs were asked to show.
struct Requester {
    // Members are initialized in declaration order, so services exists before gui takes its
    // address, and gui before trace is bound to it.
    HostServices services;
    GuiGraph gui{nullptr, &services};
    // The trace clock always reports 0.0, which fixes the width of each line's time prefix that
    // lines() strips.
    GuiTrace trace{gui, [] { return 0.0; }};
    // Graph index of the requester; -1 until the constructor adds it.
    int part = -1;
    // The last bytes transmitted on REQ_NAME, kept raw and read back as wide characters by
    // nameText().
    std::vector<char> name;
    explicit Requester(const std::string& folder = "/sounds")
    {
        // The default folder is set before the part is added and the graph started; the
        // chosen-file cases expect "/sounds" here.
        services.setDefaultFolder(folder);
        // The part's pins come from the plugin's own description of QX_FileReq, and the find
        // result is dereferenced unchecked.
        part = gui.addPart("req", createPart("QX_FileReq"),
                           test::plugin("NorvaGui").descriptions().find("QX_FileReq")->gui.pins);
        // The lambda captures this, so a copied or moved Requester would still write into the
        // original object's name.
        gui.addListener(norva::test::onTransmit([this](int, int pin, const std::vector<char>& bytes) {
            if (pin == REQ_NAME)
                name = bytes;
        }));
        // Started only after the listener is attached, so transmissions made at start are captured
        // too.
        gui.start();
    }
    template <typename T>
    void set(int pin, const T& v)
    {
        // The value goes in as its byte image from bytesOf, as an outside writer of that pin would
        // send it.
        gui.setPinFromOutside({part, pin}, bytesOf(v));
    }
    // Wide literals are turned into std::wstring first, so the string's characters are sent rather
    // than the template deducing a pointer type.
    void set(int pin, const wchar_t* v) { set(pin, std::wstring(v)); }
    // A release is true followed by false on REQ_OPEN; the first test shows true alone opens
    // nothing.
    void release()
    {
        set(REQ_OPEN, true);
        set(REQ_OPEN, false);
    }
    // Dialogs of the "dialogs" kind that are shown and not yet answered.
    size_t open() { return gui.asyncObjects().openCount(dialogs()); }
    // The JSON is parsed by readAsyncAnswer and applied to the open dialog with the label "test";
    // with no dialog open this throws AsyncError.
    void answer(const nlohmann::json& a) { gui.asyncObjects().answer(dialogs(), readAsyncAnswer(dialogs(), a), "test"); }
    std::wstring nameText() const
    {
        // The integer division drops a trailing partial character, e.g. 10 bytes with a 4-byte
        // wchar_t give 2 characters.
        return std::wstring(reinterpret_cast<const wchar_t*>(name.data()), name.size() / sizeof(wchar_t));
    }
    // The trace lines since the last call.
    std::vector<std::string> lines()
    {
        std::vector<std::string> out;
        const std::string& t = trace.text();
        // Starts from read_, so only text appended since the previous call is split into lines.
        for (size_t from = read_; from < t.size();) {
            size_t end = t.find('\n', from);
            // Each line starts with a 9-character time such as "0.000000 ", which the substring
            // skips along with its trailing space.
            out.push_back(t.substr(from + 9, end - from - 9));  // without the time
            from = end + 1;
        }
        read_ = t.size();
        return out;
    }
    size_t read_ = 0;
};

}  // namespace

// Counts the dialogs left open after a sequence of values on REQ_OPEN.
TEST(FileReq, OneDialogPerReleaseOfTheOpenPin)
{
    struct Case {
        const char* what;
        std::vector<bool> open;
        size_t dialogs;
    };
    // A dialog opens only when true is followed by false; a repeated true is still one press, and
    // a second release while one is shown opens no second dialog.
    const Case cases[] = {
        {"true then false", {true, false}, 1},
        {"true alone", {true}, 0},
        {"false alone", {false, false}, 0},
        {"a press notified twice", {true, true, false}, 1},
        {"released again while shown", {true, false, true, false}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Requester r;
        for (bool v : c.open)
            r.set(REQ_OPEN, v);
        EXPECT_EQ(r.open(), c.dialogs);
    }
    // Once answered, the next release opens the next dialog.
    Requester r;
    r.release();
    r.release();
    r.answer({{"cancel", true}});
    EXPECT_EQ(r.open(), 0u);
    r.release();
    EXPECT_EQ(r.open(), 1u);
}

// Checks the single trace line a release produces for the given extensions, name and type pins.
TEST(FileReq, DialogStartsWithTheListedExtensionsAndTheNamedFile)
{
    struct Case {
        const wchar_t* extensions;
        const wchar_t* name;
        bool type;
        const char* shown;
    };
    // Empty extensions show as "*"; the list is split on commas with spaces trimmed and text from
    // '=' on dropped; the name is split at its last slash or backslash into folder and file; a
    // true type shows as type 1.
    const Case cases[] = {
        {L"", L"", false, "req fileDialog shown: type 0, extensions \"*\", name \"\", folder \"\""},
        {L"wav,aif", L"/Samples/kick.wav", false,
         "req fileDialog shown: type 0, extensions \"wav\" \"aif\", name \"kick.wav\", folder \"/Samples\""},
        {L" mid , sf2=4", L"Samples/kick.wav", true,
         "req fileDialog shown: type 1, extensions \"mid\" \"sf2\", name \"kick.wav\", folder \"Samples\""},
        {L"range 1,2", L"kick.wav", false, "req fileDialog shown: type 0, extensions \"1\" \"2\", name \"kick.wav\", folder \"\""},
        {L"wav", L"C:\\Samples/x\\kick.wav", false,  // the last backslash first
         "req fileDialog shown: type 0, extensions \"wav\", name \"kick.wav\", folder \"C:\\\\Samples/x\""},
        {L"wav", L"caf\u00e9/t\u00e9.wav", false,
         "req fileDialog shown: type 0, extensions \"wav\", name \"t\u00e9.wav\", folder \"caf\u00e9\""},
        // A name's bytes that are no UTF-8 (0xE9 alone, as Latin-1 writes it) come in as
        // U+DC00 plus the byte, and the trace shows them as such.
        {L"wav", L"caf\xDCE9/t\xDCE9.wav", false,
         "req fileDialog shown: type 0, extensions \"wav\", name \"t\\udce9.wav\", folder \"caf\\udce9\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        Requester r;
        r.set(REQ_EXTENSIONS, c.extensions);
        r.set(REQ_NAME, c.name);
        r.set(REQ_TYPE, c.type);
        // Discards the trace lines caused by setting the pins, so only the release's line is
        // compared.
        r.lines();
        r.release();
        EXPECT_EQ(r.lines(), std::vector<std::string>{c.shown});
    }
}

// Answers one dialog with a chosen file and checks what reaches the name pin and the trace.
TEST(FileReq, ChosenFileBecomesItsBareNameOnlyWhenTheHostFindsItByThatName)
{
    struct Case {
        const char* chosen;
        const char* name;  // what the name pin gets
    };
    // The bare name is written only for a file in /sounds with one of the lower-case extensions
    // listed here; another folder, an upper-case extension or an unlisted one keeps the full path.
    const Case cases[] = {
        {"/sounds/loop.wav", "loop.wav"},             // Audio, found where it was chosen
        {"loop.wav", "loop.wav"},                     // relative to the patch: the same file
        {"/other/loop.wav", "/other/loop.wav"},       // found elsewhere: the full path
        {"/sounds/loop.WAV", "/sounds/loop.WAV"},     // case counts: no category
        {"/sounds/old.1/readme", "/sounds/old.1/readme"},
        {"/sounds/notes.txt", "/sounds/notes.txt"},
        {"/sounds/kit.sf2", "kit.sf2"},
        {"/sounds/kit.sfz", "kit.sfz"},
        {"/sounds/a.png", "a.png"},
        {"/sounds/a.bmp", "a.bmp"},
        {"/sounds/a.jpg", "a.jpg"},
        {"/sounds/song.mid", "song.mid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        Requester r;
        r.release();
        r.lines();
        r.answer({{"file", c.chosen}});
        // A relative choice is expected in the trace joined to the default folder, e.g. "loop.wav"
        // becomes "/sounds/loop.wav".
        const std::string chosen = fs::path(c.chosen).is_absolute() ? c.chosen : std::string("/sounds/") + c.chosen;
        EXPECT_EQ(r.nameText(), sdk::utf8ToWide(c.name));
        // The expected order is the choice, the name pin's write, then Done pulsed true and back
        // to false.
        EXPECT_EQ(r.lines(), (std::vector<std::string>{"req fileDialog chose \"" + chosen + "\"",
                                                       "req.File Name \"" + std::string(c.name) + "\"", "req.Done true",
                                                       "req.Done false"}));
        // The answer closes the dialog.
        EXPECT_EQ(r.open(), 0u);
    }
}

TEST(FileReq, CancelWritesNothingAndSendsNoPulse)
{
    // The name is set first so the cancel can be checked to leave it unwritten.
    Requester r;
    r.set(REQ_NAME, L"/sounds/kept.wav");
    r.release();
    r.lines();
    // Only the cancellation is traced: no name write and no Done pulse.
    r.answer({{"cancel", true}});
    EXPECT_EQ(r.lines(), std::vector<std::string>{"req fileDialog cancelled"});
    EXPECT_EQ(r.open(), 0u);
    EXPECT_THROW(r.answer({{"cancel", true}}), AsyncError);  // nothing open to answer
}

// Builds the part by hand with a minimal host instead of Requester, so the part can be released
// while its dialog is shown.
TEST(FileReq, ADialogReleasedWithItsPartNeverCompletes)
{
    // The requester's host gives it the runtime's dialog service.
    struct Host final : gmpi::IMpUserInterfaceHost2 {
        // Not owned; the service lives on the test's stack alongside the host.
        FileDialogHost* dialogs;
        explicit Host(FileDialogHost* d) : dialogs(d) {}
        // Only the dialog-host interface is forwarded to the service; every other query is
        // answered as this host.
        int32_t queryInterface(const gmpi::MpGuid& iid, void** r) override
        {
            if (iid == gmpi_gui::SE_IID_DIALOG_HOST)
                return dialogs->queryInterface(iid, r);
            return gmpi::answerInterface(this, iid, r,
                                         gmpi::offer<gmpi::IMpUserInterfaceHost2>(this, gmpi::MP_IID_UI_HOST2, gmpi::MP_IID_UNKNOWN));
        }
        // Reference counts are constant because the host is a stack object that is never freed
        // through release.
        int32_t addRef() override { return 1; }
        int32_t release() override { return 1; }
        // Transmits are dropped, and audio messages and resource lookups report failure.
        int32_t pinTransmit(int32_t, int32_t, const void*, int32_t) override { return gmpi::MP_OK; }
        int32_t sendMessageToAudio(int32_t, int32_t, const void*) override { return gmpi::MP_FAIL; }
        int32_t resolveResourcePath(const char*, const char*, gmpi::IString*) override { return gmpi::MP_FAIL; }
    };
    GuiGraph gui(nullptr);
    // The service registers its dialogs in gui's async objects under the name "req" and resolves
    // names through gui's services with false as the second argument.
    FileDialogHost service(gui.asyncObjects(), "req", [&gui](const std::string& name) { return gui.services().resolveName(name, false); });
    Host host(&service);
    gmpi::IMpUserInterface2* req = createPart("QX_FileReq");
    req->setHost(&host);
    const bool on = true, off = false;
    // Each setPin is followed by notifyPin, reproducing a true-then-false release without a graph.
    req->setPin(REQ_OPEN, 0, 1, &on);
    req->notifyPin(REQ_OPEN, 0);
    req->setPin(REQ_OPEN, 0, 1, &off);
    req->notifyPin(REQ_OPEN, 0);
    ASSERT_EQ(gui.asyncObjects().openCount(dialogs()), 1u);
    req->release();  // destroyed while its dialog is shown
    // Destroying the part withdraws its dialog, so none stays open and a late answer throws.
    EXPECT_EQ(gui.asyncObjects().openCount(dialogs()), 0u);
    EXPECT_THROW(gui.asyncObjects().answer(dialogs(), readAsyncAnswer(dialogs(), {{"file", "/x.wav"}}), "test"), AsyncError);
}

TEST(FileReq, PatchAnswersDialogsInTimeAndNamesAnEntryWithNoDialog)
{
    // The process id in the folder name keeps concurrent runs from sharing files.
    const fs::path dir = fs::temp_directory_path() / ("norva-dialogs-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // Two releases at 0.1 and 0.3 with one answer at 0.2; the relative file is resolved against
    // the patch folder, as the expected path shows.
    nlohmann::json patch = {
        {"duration", 0.5},
        {"plugins", {"NorvaGui"}},
        {"modules", {{{"name", "req"}, {"type", "QX_FileReq"}, {"guiValues", {{"Extensions", "wav"}}}}}},
        {"events",
         {{{"time", 0.1}, {"part", "gui"}, {"pin", "req.Open"}, {"value", true}},
          {{"time", 0.1}, {"part", "gui"}, {"pin", "req.Open"}, {"value", false}},
          {{"time", 0.3}, {"part", "gui"}, {"pin", "req.Open"}, {"value", true}},
          {{"time", 0.3}, {"part", "gui"}, {"pin", "req.Open"}, {"value", false}}}},
        {"dialogs", {{{"time", 0.2}, {"file", "sounds/loop.wav"}}}},
        {"guiTrace", "trace.txt"},
    };
    PatchOptions options;
    options.pluginFolders = {test::pluginDir()};
    std::ofstream(dir / "p.json") << patch.dump();
    // Rendering succeeds even though the dialog opened at 0.3 is never answered.
    Patch::load((dir / "p.json").string(), options)->render();  // the second dialog stays open
    std::ifstream in(dir / "trace.txt");
    const std::string trace((std::istreambuf_iterator<char>(in)), {});
    const std::string chosen = (dir / "sounds" / "loop.wav").string();
    EXPECT_NE(trace.find("0.200000 req fileDialog chose \"" + chosen + "\""), std::string::npos) << trace;
    // The full path is written because no file exists at that path to be found by its bare name.
    EXPECT_NE(trace.find("0.200000 req.File Name \"" + chosen + "\""), std::string::npos) << trace;  // not found there
    EXPECT_NE(trace.find("0.300000 req fileDialog shown"), std::string::npos) << trace;

    // A cancel at 0.25 falls after the first dialog is answered and before the second opens, so
    // rendering must fail with an error naming dialogs[1].
    patch["dialogs"].push_back({{"time", 0.25}, {"cancel", true}});
    std::ofstream(dir / "p.json") << patch.dump();
    try {
        Patch::load((dir / "p.json").string(), options)->render();
        ADD_FAILURE() << "an answer with no dialog open";
    } catch (const PatchError& e) {
        EXPECT_NE(std::string(e.what()).find("dialogs[1]"), std::string::npos) << e.what();
    }
    // Entries rejected at load: one with neither file nor cancel, one with an empty file, and one
    // with both.
    for (const nlohmann::json& bad : {nlohmann::json{{"time", 1}}, nlohmann::json{{"time", 1}, {"file", ""}},
                                      nlohmann::json{{"time", 1}, {"file", "a"}, {"cancel", true}}}) {
        patch["dialogs"] = {bad};
        std::ofstream(dir / "p.json") << patch.dump();
        EXPECT_THROW(Patch::load((dir / "p.json").string(), options), PatchError) << bad.dump();
    }
    fs::remove_all(dir);
}

// With and without -o: the loader reads back the text the render saved, not a stale file
// of that name beside the patch, and the saved file lands in the output folder only.
TEST(FileReq, ExampleBrowsesPicksASoundAndSavesATextTheLoaderReadsBack)
{
    for (const bool elsewhere : {false, true}) {
        SCOPED_TRACE(elsewhere ? "with -o" : "without -o");
        // Each pass reuses the same folder name, which works because the folder is removed before
        // the assertions.
        const fs::path dir = fs::temp_directory_path() / ("norva-file-example-" + std::to_string(::getpid()));
        const fs::path out = elsewhere ? dir / "out" : dir;
        fs::create_directories(dir / "skin");
        for (const char* name : {"knob.png", "knob.txt", "slider.png"})
            std::ofstream(dir / "skin" / name) << "x";
        // A stale notes.txt beside the patch that the loader must not read, as the "stale" check
        // shows.
        std::ofstream(dir / "notes.txt") << "stale notes beside the patch";
        fs::copy_file(fs::path(NORVA_SOURCE_DIR) / "examples" / "file-modules.json", dir / "file-modules.json");
        PatchOptions options;
        options.pluginFolders = {test::pluginDir()};
        if (elsewhere)
            options.outputDir = out.string();
        std::vector<std::string> warnings;
        // Warnings are collected so the test can require that the example raises none.
        options.warn = [&](const std::string& w) { warnings.push_back(w); };
        // render returns the written paths; the last is expected to be notes.txt in the output
        // folder.
        const auto written = Patch::load((dir / "file-modules.json").string(), options)->render();
        std::ifstream in(out / "file-modules-trace.txt");
        const std::string trace((std::istreambuf_iterator<char>(in)), {});
        std::ifstream notes(out / "notes.txt", std::ios::binary);
        const std::string saved((std::istreambuf_iterator<char>(notes)), {});
        std::ifstream besideIn(dir / "notes.txt", std::ios::binary);
        const std::string beside((std::istreambuf_iterator<char>(besideIn)), {});
        // The folder is removed before asserting, since the trace and both texts are already read
        // into strings.
        fs::remove_all(dir);
        const std::vector<std::string> lines = {
            "0.100000 browser.List ",  // the filter applies from the refresh on
            "0.200000 browser.Selected File \"" + dir.string() + "/skin/",
            "0.350000 request fileDialog shown: type 0, extensions \"wav\" \"aif\", name \"start.wav\", folder \"sounds\"",
            "0.500000 request.File Name \"demo-source.wav\"",  // the patch folder finds it by its bare name
            "0.500000 request.Done true",
            "1.000000 loader.Text \"Chosen in the requester.\\nSaved by the saver, read back by the loader.\"",
            "1.350000 request fileDialog shown: type 0, extensions \"*\"",
            "1.500000 request fileDialog cancelled",
        };
        for (const auto& line : lines)
            EXPECT_NE(trace.find(line), std::string::npos) << line << "\n" << trace;
        EXPECT_EQ(trace.find("stale"), std::string::npos) << trace;
        // The saved file has CRLF line ends, while the loader's traced text shows "\n".
        EXPECT_EQ(saved, "Chosen in the requester.\r\nSaved by the saver, read back by the loader.");
        // Without -o, out is the patch folder, so the stale file there is overwritten with the
        // saved text.
        EXPECT_EQ(beside, elsewhere ? "stale notes beside the patch" : saved);
        EXPECT_EQ(written.back(), (out / "notes.txt").string());
        EXPECT_TRUE(warnings.empty());
    }
}
