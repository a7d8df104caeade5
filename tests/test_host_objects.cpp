// Editors and dialogs the host hands out and the patch answers: oldest first, each
// completion only for its own object, released ones never complete, unanswered ones let
// go at the end.
#include <gtest/gtest.h>

#include "mp_completion.h"
#include "mp_sdk_gui2.h"
#include "norva/file_dialogs.h"
#include "norva/patch_parser.h"
#include "norva/platform_text_edit.h"

using namespace norva;

namespace {

// The kind is looked up by name and dereferenced without a check, so every test here needs
// "textEdits" to be a registered kind; the editors' answers and open counts all go through this
// one AsyncKind.
const AsyncKind& textEdits() { return *findAsyncKind("textEdits"); }

// What a part does: an editor over a rectangle, shown with a handler that logs its result.
struct Shown {
    // Holds the only reference this side keeps to the editor; close() drops it and sets null,
    // which the handler and the destructor both test.
    gmpi_gui::IMpPlatformTextEdit* edit = nullptr;
    // Its lambda captures this, so a Shown has to stay where it was built for as long as its
    // editor can still complete.
    gmpi_gui::MpCompletionHandler handler;
    std::vector<std::string> results;  // "0:text" or "1"

    // Creates the editor, takes its text-edit interface, sets it up and shows it, so each Shown is
    // one open editor in `objects` from the end of construction.
    Shown(AsyncObjects& objects, const char* label, const char* text)
    {
        gmpi::IMpUnknown* object = createPlatformTextEdit(objects, label, GmpiDrawing_API::MP1_RECT{0, 0, 80, 20});
        void* p = nullptr;
        EXPECT_EQ(object->queryInterface(gmpi_gui::SE_IID_GRAPHICS_PLATFORM_TEXT_EDIT, &p), gmpi::MP_OK);
        // The creation reference is let go at once, leaving `edit` as the one to release;
        // releasing it in close() is what withdraws the editor before its answer.
        object->release();
        edit = static_cast<gmpi_gui::IMpPlatformTextEdit*>(p);
        // The trace prints this alignment in decimal, as "alignment 65538".
        edit->setAlignment(0x10002);
        edit->setTextSize(13.0f);
        edit->setText(text);
        // At completion the handler reads the editor's text back. A result of 0 logs "0:" and that
        // text, for example "0:2000" after an answer of "2000". Any other result logs only the
        // number, as "1" after a cancel.
        handler.set([this](int32_t result) {
            gmpi_sdk::MpString s;
            // After close() there is no editor to read, and the entry has no text.
            if (edit != nullptr)
                edit->getText(&s);
            results.push_back(result == 0 ? "0:" + s.str() : std::to_string(result));
        });
        // Showing registers the editor as open in `objects` and writes its "shown over" trace
        // line.
        EXPECT_EQ(edit->showAsync(&handler), gmpi::MP_OK);
    }
    ~Shown() { close(); }
    // Safe to call twice: the second call finds edit null. The destructor calls it too, so a test
    // may close early.
    void close()
    {
        if (edit != nullptr)
            edit->release();
        edit = nullptr;
    }
};

// Both answers are due at time 0. An accepting answer completes with 0 and leaves its text in the
// editor; a cancel completes with 1.
AsyncAnswer text(const char* t) { return readAsyncAnswer(textEdits(), {{"time", 0}, {"text", t}}); }
AsyncAnswer cancel() { return readAsyncAnswer(textEdits(), {{"time", 0}, {"cancel", true}}); }

TEST(HostObjects, AnswersGoToTheOldestOpenEditorInTurnWithTheirSettingsInTheTrace)
{
    AsyncObjects objects;
    std::vector<std::string> trace;
    objects.setTrace([&](const std::string& line) { trace.push_back(line); });
    // A is shown before B, so A is the oldest open editor and takes the first answer.
    Shown a(objects, "A", "10"), b(objects, "B", "20");
    EXPECT_EQ(objects.openCount(textEdits()), 2u);

    // The third argument is the label that starts any error message, as the failure below shows.
    objects.answer(textEdits(), text("2000"), "p: textEdits[0]");
    EXPECT_EQ(a.results, std::vector<std::string>{"0:2000"});
    EXPECT_TRUE(b.results.empty());
    objects.answer(textEdits(), cancel(), "p: textEdits[1]");
    EXPECT_EQ(b.results, std::vector<std::string>{"1"});
    EXPECT_EQ(objects.openCount(textEdits()), 0u);

    EXPECT_EQ(trace, (std::vector<std::string>{
                         "A textEdit shown over (0, 0, 80, 20) alignment 65538 text size 13 text \"10\"",
                         "B textEdit shown over (0, 0, 80, 20) alignment 65538 text size 13 text \"20\"",
                         "A textEdit accepted \"2000\"",
                         "B textEdit cancelled",
                     }));
    // Both editors are answered and no longer open, so a third answer finds nothing and throws.
    try {
        objects.answer(textEdits(), cancel(), "p: textEdits[2]");
        FAIL() << "an answer with no editor open must fail";
    } catch (const AsyncError& e) {
        EXPECT_STREQ(e.what(), "p: textEdits[2]: no text editor is open to answer");
    }
}

TEST(HostObjects, AnEditorReleasedBeforeItsAnswerNeverCompletesAndTheAnswerGoesToTheNext)
{
    AsyncObjects objects;
    Shown a(objects, "A", ""), b(objects, "B", "");
    // A is released while still open; although it was shown first, the answer "x" passes over it
    // and reaches B.
    a.close();
    objects.answer(textEdits(), text("x"), "w");
    EXPECT_TRUE(a.results.empty());
    EXPECT_EQ(b.results, std::vector<std::string>{"0:x"});
}

TEST(HostObjects, EditorsStillOpenAtTheEndAreLetGoWithoutCompletion)
{
    AsyncObjects objects;
    std::vector<std::string> trace;
    objects.setTrace([&](const std::string& line) { trace.push_back(line); });
    Shown a(objects, "A", "");
    // Editors still open are released here without their handlers being called, each with a
    // "closed at the end, unanswered" trace line.
    objects.finish();
    EXPECT_EQ(objects.openCount(textEdits()), 0u);
    EXPECT_TRUE(a.results.empty());
    EXPECT_EQ(trace.back(), "A textEdit closed at the end, unanswered");
    // The host holds no reference of the handler any more.
    EXPECT_EQ(a.handler.addRef(), 2);
    // Undoes the reference the addRef above took.
    a.handler.release();
}

// A completion that releases its editor and opens the next one at once, as a part that
// replaces its editor does: the second answer reaches the new editor only.
TEST(HostObjects, ACompletionMayReleaseItsEditorAndShowANewOne)
{
    AsyncObjects objects;
    gmpi_gui::MpCompletionHandler handler;
    gmpi_gui::IMpPlatformTextEdit* current = nullptr;
    std::vector<std::string> log;
    // Creates an editor and shows it with the one shared handler; the first call opens the first
    // editor, the handler's call opens its replacement.
    auto open = [&] {
        gmpi::IMpUnknown* o = createPlatformTextEdit(objects, "P", GmpiDrawing_API::MP1_RECT{0, 0, 1, 1});
        void* p = nullptr;
        o->queryInterface(gmpi_gui::SE_IID_GRAPHICS_PLATFORM_TEXT_EDIT, &p);
        o->release();
        current = static_cast<gmpi_gui::IMpPlatformTextEdit*>(p);
        current->showAsync(&handler);
    };
    // The text is read before the editor is released. log.size() is 1 only after the first answer,
    // so exactly one replacement opens and the second completion leaves current null.
    handler.set([&](int32_t result) {
        gmpi_sdk::MpString s;
        current->getText(&s);
        log.push_back(std::to_string(result) + ":" + s.str());
        current->release();
        current = nullptr;
        if (log.size() == 1)
            open();
    });
    open();
    objects.answer(textEdits(), text("first"), "w");
    objects.answer(textEdits(), text("second"), "w");
    EXPECT_EQ(log, (std::vector<std::string>{"0:first", "0:second"}));
    EXPECT_EQ(current, nullptr);
}

// Editors and file dialogs wait side by side, each answered only by its own kind's list,
// and both hand their result to the one completion handler type of the SDK.
TEST(HostObjects, EachKindIsAnsweredOnlyByItsOwnList)
{
    AsyncObjects objects;
    std::vector<std::string> trace;
    objects.setTrace([&](const std::string& line) { trace.push_back(line); });
    const AsyncKind& dialogs = *findAsyncKind("dialogs");
    // The chosen name goes through this lambda: the answer "sounds/../a.wav" comes out as
    // "/patch/a.wav", so the lambda received "a.wav". The 1 appears in the trace as "type 1".
    gmpi_gui::IMpFileDialog* dialog = createFileDialog(objects, "D", 1, [](const std::string& name) { return "/patch/" + name; });
    std::vector<std::string> chosen;
    // The handler reads the dialog's selected name whatever the result, so a cancel still logs the
    // name left from the last choice.
    gmpi_gui::MpCompletionHandler handler([&](int32_t result) {
        gmpi_sdk::MpString s;
        dialog->getSelectedFilename(&s);
        chosen.push_back(std::to_string(result) + ":" + s.str());
    });
    dialog->addExtension("wav", "");
    ASSERT_EQ(dialog->showAsync(&handler), gmpi::MP_OK);
    // The refused second show writes no trace line; only one "shown" line appears before the
    // editor's.
    EXPECT_EQ(dialog->showAsync(&handler), gmpi::MP_FAIL);  // one request at a time
    Shown edit(objects, "E", "x");
    EXPECT_EQ(objects.openCount(dialogs), 1u);
    EXPECT_EQ(objects.openCount(textEdits()), 1u);

    // The dialog is older, yet an editor's answer goes to the editor.
    objects.answer(textEdits(), text("y"), "p: textEdits[0]");
    EXPECT_EQ(edit.results, std::vector<std::string>{"0:y"});
    EXPECT_TRUE(chosen.empty());
    // The editor has been answered and its kind has nothing open, so the answer throws even though
    // the dialog still waits.
    EXPECT_THROW(objects.answer(textEdits(), text("z"), "p: textEdits[1]"), AsyncError);  // the dialog stays open
    objects.answer(dialogs, readAsyncAnswer(dialogs, {{"time", 0}, {"file", "sounds/../a.wav"}}), "p: dialogs[0]");
    EXPECT_EQ(chosen, std::vector<std::string>{"0:/patch/a.wav"});
    // The dialog completed above and is no longer open, so another dialog answer throws with the
    // file dialog named in the message.
    try {
        objects.answer(dialogs, cancel(), "p: dialogs[1]");
        ADD_FAILURE() << "answered with nothing open";
    } catch (const AsyncError& e) {
        EXPECT_STREQ(e.what(), "p: dialogs[1]: no file dialog is open to answer");
    }
    // Shown again after its completion: a new request of the same dialog.
    ASSERT_EQ(dialog->showAsync(&handler), gmpi::MP_OK);
    objects.answer(dialogs, cancel(), "p: dialogs[1]");
    // The cancel completes with 1, and the name read is still the one chosen before.
    EXPECT_EQ(chosen.back(), "1:/patch/a.wav");
    dialog->release();
    EXPECT_EQ(trace, (std::vector<std::string>{
                         "D fileDialog shown: type 1, extensions \"wav\", name \"\", folder \"\"",
                         "E textEdit shown over (0, 0, 80, 20) alignment 65538 text size 13 text \"x\"",
                         "E textEdit accepted \"y\"",
                         "D fileDialog chose \"/patch/a.wav\"",
                         "D fileDialog shown: type 1, extensions \"wav\", name \"\", folder \"\"",
                         "D fileDialog cancelled",
                     }));
}

TEST(HostObjects, ScriptEntriesAreCheckedAndNamed)
{
    struct Case {
        const char* doc;
        const char* error;  // empty: accepted
    };
    // Each expected error is only the start of its message, checked as a prefix below.
    const Case cases[] = {
        {R"({"textEdits": [{"time": 1, "text": "a"}, {"time": 0.5, "cancel": true}]})", ""},
        {R"({"textEdits": {"time": 1}})", "p: textEdits: expected a list"},
        {R"({"textEdits": [{"text": "a"}]})", "p: textEdits[0]: expected {\"time\""},
        {R"({"textEdits": [{"time": -1, "text": "a"}]})", "p: textEdits[0]: time -1 is outside 0 to"},
        {R"({"textEdits": [{"time": 1}]})", "p: textEdits[0]: expected {\"time\": seconds, \"text\""},
        {R"({"textEdits": [{"time": 1, "text": "a", "cancel": true}]})", "p: textEdits[0]: expected"},
        {R"({"textEdits": [{"time": 1, "cancel": false}]})", "p: textEdits[0]: expected"},
        {R"({"textEdits": [{"time": 1, "text": 5}]})", "p: textEdits[0]: expected"},
        {R"({"dialogs": [{"time": 1, "file": "a.wav"}, {"time": 2, "cancel": true}]})", ""},
        {R"({"dialogs": [{"time": 1, "file": ""}]})", "p: dialogs[0]: expected {\"time\": seconds, \"file\""},
        {R"({"dialogs": [{"time": 1, "file": "a.wav", "cancel": true}]})", "p: dialogs[0]: expected"},
        {R"({"dialogs": [{"time": 1, "cancel": false}]})", "p: dialogs[0]: expected"},
        {R"({"dialogs": [{"time": 1, "text": "a.wav"}]})", "p: dialogs[0]: unknown key \"text\""},
        {R"({"textEdits": [{"time": 1, "text": "a"}], "dialogs": {"time": 1}})", "p: dialogs: expected a list"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.doc);
        AsyncObjects objects;
        try {
            // With 1000.0 here, the entry written at time 0.5 comes due at 500 and the one at 1 at
            // 1000, as the checks at the end show.
            for (auto& e : readAsyncScripts(nlohmann::json::parse(c.doc), "p", 1000.0, 3600.0))
                objects.schedule(std::move(e));
            EXPECT_STREQ(c.error, "");
        } catch (const AsyncError& e) {
            // rfind with a position of 0 matches only at the start, so this is 0 only when the
            // message begins with c.error.
            EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
            // A throw in a case that expects acceptance fails here.
            EXPECT_STRNE(c.error, "");
        }
    }
    // Due in time order, whatever the order written.
    AsyncObjects objects;
    for (auto& e : readAsyncScripts(nlohmann::json::parse(cases[0].doc), "p", 1000.0, 3600.0))
        objects.schedule(std::move(e));
    // The cancel written second, at time 0.5, is due first.
    EXPECT_EQ(objects.nextDue(), 500);
    Shown a(objects, "A", "");
    // Running what is due at 500 delivers the cancel to A, which logs "1".
    objects.runDue(500);
    EXPECT_EQ(a.results, std::vector<std::string>{"1"});
    EXPECT_EQ(objects.nextDue(), 1000);
    // The text answer due at 1000 finds no editor open, since A was answered at 500, so running it
    // throws.
    EXPECT_THROW(objects.runDue(1000), AsyncError);
}

}  // namespace
