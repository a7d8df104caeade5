// What a patch author hears: a key the patch format does not know, a value that is most
// likely a slip, and a name that is not there are refused with the place and the nearest
// names; a missing skin image keeps the render going with one warning; `norva list`
// shows what the descriptions hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "harness.h"
#include "patch_options.h"
#include "temp_dir.h"
#include "norva/patch.h"

namespace fs = std::filesystem;
using namespace norva;

namespace {

using norva::test::TempDir;

PatchOptions options(std::vector<std::string>* warnings = nullptr) { return test::patchOptions(warnings); }

// The message a patch is refused with, or "" when it renders.
std::string refusal(const TempDir& dir, const std::string& patchText)
{
    const std::string path = dir.write("p.json", patchText);
    try {
        Patch::load(path, options())->render();
    } catch (const PatchError& e) {
        return e.what();
    }
    return "";
}

// What a command prints on its standard output, and its exit status.
struct CommandRun {
    std::string out;
    int status = -1;
};

CommandRun run(const std::string& arguments)
{
    const std::string command = std::string(NORVA_BINARY_DIR) + "/norva " + arguments + " 2>&1";
    CommandRun r;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return r;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        r.out.append(buffer, n);
    r.status = ::pclose(pipe);
    return r;
}

const std::string kBiquad = R"({"name": "f", "type": "ZJ_StBiquad")";
const std::string kPanel = R"("panel": {"width": 8, "height": 8})";

}  // namespace

TEST(PatchChecks, MisspeltKeysSlipsAndMissingNamesAreRefusedByPlace)
{
    struct Case {
        const char* what;
        std::string patch;     // its modules and whatever else, inside the patch's object
        std::string expected;  // the message after "<dir>/p.json: "
    };
    const std::string biquad = R"("modules": [)" + kBiquad + "}]";
    const Case cases[] = {
        // Keys the format does not know, at every level.
        {"top level", biquad + R"(, "guitrace": "t.txt")", R"(unknown key "guitrace" (did you mean "guiTrace"?))"},
        {"module", R"("modules": [{"name": "f", "type": "ZJ_StBiquad", "value": {"Cutoff": 1}}])",
         R"(modules[0] ("f"): unknown key "value" (did you mean "values"?))"},
        {"copies of a sound file", R"("modules": [{"name": "i", "type": "wav-in", "file": "x.wav", "copies": 2}])",
         R"(modules[0] ("i"): unknown key "copies")"},
        {"channels of a plug-in module", R"("modules": [)" + kBiquad + R"(, "channels": 2}])",
         R"(modules[0] ("f"): unknown key "channels")"},
        {"event", biquad + R"(, "events": [{"time": 0, "pin": "f.Cutoff", "value": 1, "prt": "gui"}])",
         R"(events[0]: unknown key "prt" (did you mean "part"?))"},
        {"panel", biquad + R"(, "panel": {"width": 8, "height": 8, "fle": "panel.png"})",
         R"(panel: unknown key "fle" (did you mean "file"?))"},
        {"panel control", biquad + R"(, "panel": {"width": 8, "height": 8, "controls": [{"module": "f", "rect": [0, 0, 8, 8], "z": 1}]})",
         R"(panel.controls[0]: unknown key "z")"},
        {"pointer", biquad + ", " + kPanel + R"(, "pointer": [{"time": 0, "action": "down", "x": 1, "y": 1, "flag": 16}])",
         R"(pointer[0]: unknown key "flag" (did you mean "flags"?))"},
        {"menu", biquad + ", " + kPanel + R"(, "menu": [{"time": 0, "x": 1, "y": 1, "choose": 0, "chose": 1}])",
         R"(menu[0]: unknown key "chose")"},
        {"dialog answer", biquad + R"(, "dialogs": [{"time": 0, "files": "a.wav"}])",
         R"(dialogs[0]: unknown key "files" (did you mean "file"?))"},
        {"text answer", biquad + R"(, "textEdits": [{"time": 0, "file": "a"}])", R"(textEdits[0]: unknown key "file")"},
        // Values that would quietly become 2, 1 or 0 on a whole-number pin.
        {"fraction on an int", R"("modules": [)" + kBiquad + R"(, "values": {"Sections": 2.5}}])",
         R"(modules[0] ("f").values.Sections: an int pin takes a whole number, not 2.5)"},
        {"true on an enum", R"("modules": [)" + kBiquad + R"(, "values": {"Filter Type": true}}])",
         R"(modules[0] ("f").values.Filter Type: an enum pin takes a whole number, not true)"},
        {"null on an int", R"("modules": [)" + kBiquad + R"(, "values": {"Sections": null}}])",
         R"(values.Sections: an int pin takes a whole number, not null)"},
        {"fraction in a text", R"("modules": [)" + kBiquad + R"(, "values": {"Sections": "1.5"}}])",
         R"(an int pin takes a whole number, not "1.5")"},
        {"fraction on a GUI int", R"("modules": [{"name": "img", "type": "QX_Image", "guiValues": {"Alpha Threshold": 0.5}}])",
         R"(modules[0] ("img").guiValues.Alpha Threshold: an int pin takes a whole number, not 0.5)"},
        {"timed fraction", biquad + R"(, "events": [{"time": 0, "pin": "f.Sections", "value": 1.5}])",
         R"(events[0]: an int pin takes a whole number, not 1.5)"},
        {"copies without an autoduplicating pin", R"("modules": [)" + kBiquad + R"(, "copies": 2}])",
         R"(modules[0] ("f"): "copies" is 2, but ZJ_StBiquad has no autoduplicating pin)"},
        // Names that are not there, with the nearest ones.
        {"module type", R"("modules": [{"name": "f", "type": "ZJ_StBiqad"}])",
         R"(modules[0] ("f"): unknown module type "ZJ_StBiqad" (did you mean "ZJ_StBiquad"?))"},
        {"pin", biquad + R"(, "events": [{"time": 0, "pin": "f.cutof", "value": 1}])",
         R"(events[0]: module "f" (ZJ_StBiquad) has no pin "cutof" (did you mean "Cutoff"?))"},
        {"module", biquad + R"(, "wires": [["ff.Left Out", "f.Left In"]])",
         R"(wires[0]: no module named "ff" (did you mean "f"?))"},
        {"module on the panel", biquad + R"(, "panel": {"width": 8, "height": 8, "controls": [{"module": "g", "rect": [0, 0, 8, 8]}]})",
         R"(panel.controls[0]: no module named "g" (did you mean "f"?))"},
        // The module and its type, not a part number; the value and its bound.
        {"not a drawn control",
         R"("modules": [{"name": "a", "type": "ZJ_GUIStringAppend"}], "panel": {"width": 8, "height": 8, "controls": [{"module": "a", "rect": [0, 0, 8, 8]}]})",
         R"(panel.controls[0]: module "a" (ZJ_GUIStringAppend): not a drawn control)"},
        {"time past the duration", biquad + R"(, "events": [{"time": 0.5, "pin": "f.Cutoff", "value": 1}])",
         R"(events[0]: time 0.5 is past the duration 0.25 seconds)"},
        {"time past the longest render", biquad + R"(, "events": [{"time": 4000, "pin": "f.Cutoff", "value": 1}])",
         R"(events[0]: time 4000 is outside 0 to 3600 seconds, the longest render)"},
        {"wire of two types", R"("modules": [)" + kBiquad + R"(}], "wires": [["f.Left Out", "f.Sections"]])",
         R"(wires[0]: cannot wire an audio output ("f.Left Out") to an int input ("f.Sections"))"},
    };
    TempDir dir;
    const std::string source = (dir.path / "p.json").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string message = refusal(dir, R"({"duration": 0.25, "plugins": ["NorvaCore", "NorvaGui"], )" + c.patch + "}");
        EXPECT_EQ(message.rfind(source + ": ", 0), 0u) << message;
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
    }
}

// What the strict reader keeps: "comment" wherever an object is, whole numbers written
// as 2.0 or "3", and copies on a module whose last pin duplicates.
TEST(PatchChecks, CommentsWholeNumbersAndRealCopiesAreKept)
{
    TempDir dir;
    const std::string message = refusal(dir, R"({"comment": "c", "duration": 0.1, "plugins": ["NorvaCore", "NorvaGui"],
        "modules": [{"comment": "c", "name": "f", "type": "ZJ_StBiquad", "values": {"Sections": 2.0, "Filter Type": "1"}},
                    {"name": "a", "type": "ZJ_GUIStringAppend", "copies": 3}],
        "events": [{"comment": "c", "time": 0, "pin": "f.Sections", "value": 3}],
        "panel": {"comment": "c", "width": 8, "height": 8},
        "pointer": [{"comment": "c", "time": 0, "action": "down", "x": 1, "y": 1}],
        "menu": [{"comment": "c", "time": 0, "x": 1, "y": 1, "choose": 0}],
        "dialogs": [{"comment": "c", "time": 0.05, "cancel": true}]})");
    // The dialog answer finds no dialog: the render got that far.
    EXPECT_NE(message.find("dialogs[0]"), std::string::npos) << message;
    EXPECT_EQ(message.find("unknown key"), std::string::npos) << message;
}

// A missing skin image leaves a dead control, as the control describes; the render goes
// on and says so once for each module and name, whether the image or the folder is missing.
TEST(PatchChecks, AMissingSkinImageIsWarnedOfOncePerModuleAndName)
{
    struct Case {
        const char* what;
        bool folder;
        std::string expected;
    };
    const Case cases[] = {
        {"no image", true, R"(module "stick": skin image "handel.png" not found in skin/)"},
        {"no skin folder", false, R"(module "stick": skin image "handel.png" not found: there is no skin folder skin/)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        if (c.folder)
            fs::create_directories(dir.path / "skin");
        // The name is given again later, and a second module asks for it too.
        const std::string path = dir.write("p.json", R"({"duration": 0.2, "plugins": ["NorvaGui"], "skin": "skin",
            "modules": [{"name": "stick", "type": "QX_Image", "guiValues": {"Image File": "handel.png"}},
                        {"name": "other", "type": "QX_Image", "guiValues": {"Image File": "handel.png"}}],
            "events": [{"time": 0.1, "part": "gui", "pin": "stick.Image File", "value": ""},
                       {"time": 0.1, "part": "gui", "pin": "stick.Image File", "value": "handel.png"}],
            "panel": {"width": 20, "height": 20, "controls": [{"module": "stick", "rect": [0, 0, 10, 10]},
                                                         {"module": "other", "rect": [10, 10, 20, 20]}]}})");
        std::vector<std::string> warnings;
        EXPECT_NO_THROW(Patch::load(path, options(&warnings))->render());
        const std::string stick = path + ": " + c.expected;
        std::string other = stick;
        other.replace(other.find("\"stick\""), 7, "\"other\"");
        std::sort(warnings.begin(), warnings.end());
        EXPECT_EQ(warnings, (std::vector<std::string>{other, stick}));
    }
}

TEST(PatchChecks, NorvaRenderRefusesAMisspeltKeyWithStatusOne)
{
    TempDir dir;
    const std::string path = dir.write("p.json", R"({"duration": 0.1, "plugins": ["NorvaCore"], "modules": [)" + kBiquad +
                                                     R"(, "value": {"Cutoff": 1}}]})");
    const CommandRun r = run("render " + path);
    EXPECT_EQ(WEXITSTATUS(r.status), 1);
    EXPECT_NE(r.out.find(R"(p.json: modules[0] ("f"): unknown key "value" (did you mean "values"?))"), std::string::npos) << r.out;
    // A JSON error without the library's tag.
    dir.write("p.json", "{ nope");
    const CommandRun broken = run("render " + path);
    EXPECT_NE(broken.out.find("p.json: not valid JSON: parse error at line 1"), std::string::npos) << broken.out;
    EXPECT_EQ(broken.out.find("json.exception"), std::string::npos) << broken.out;
}

TEST(PatchChecks, AMissingPluginFileSaysWhereItWasLookedFor)
{
    TempDir dir;
    const std::string message = refusal(dir, R"({"duration": 0.1, "plugins": ["NoSuchFile"], "modules": []})");
    EXPECT_NE(message.find("plugins[0]: plug-in file \"NoSuchFile\" not found (looked for NoSuchFile.so and libNoSuchFile.so in " +
                           test::pluginDir() + ")"),
              std::string::npos)
        << message;
}

// The listing shows each pin's start value, an enum pin's items by number, the display
// name, and which GUI modules may go on a panel.
TEST(PatchChecks, NorvaListShowsDefaultsItemsNamesAndDrawnControls)
{
    const CommandRun r = run("list NorvaCore NorvaGui");
    ASSERT_EQ(WEXITSTATUS(r.status), 0) << r.out;
    for (const char* line : {
             "  ZJ_StBiquad  \"Stereo Biquad\"  subtype 0 (DSP)\n",
             "     0 in  enum  Filter Type = 0  items: 0 Low-pass, 1 High-pass, 2 Band-pass, 3 Notch\n",
             "     3 in  audio Cutoff = 100\n",
             "     4 in  audio Resonance = 0.0707\n",
             "     5 in  int   Sections = 1\n",
             "subtype 2 (GUI, not drawn: no panel)\n",
             "  QX_Image  \"",
             "subtype 2 (GUI, a drawn control: may go on a panel)\n",
             "     1 in  text  Image File = \"\"\n",
         }) {
        EXPECT_NE(r.out.find(line), std::string::npos) << line;
    }
    // The drawn-control flag belongs to the image control's own line.
    const size_t image = r.out.find("  QX_Image  \"");
    ASSERT_NE(image, std::string::npos);
    EXPECT_NE(r.out.substr(image, r.out.find('\n', image) - image).find("a drawn control"), std::string::npos);

    for (const char* command : {"list --help", "render --help"}) {
        SCOPED_TRACE(command);
        const CommandRun help = run(command);
        EXPECT_EQ(WEXITSTATUS(help.status), 0);
        EXPECT_EQ(help.out.rfind(std::string("usage: norva ") + (command[0] == 'l' ? "list" : "render"), 0), 0u) << help.out;
    }
}
