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
#include "norva_process.h"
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

using norva::test::CommandRun;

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
        {"no copies of a pin that does not duplicate", R"("modules": [)" + kBiquad + R"(, "copies": 0}])",
         R"(modules[0] ("f"): "copies" is 0, but ZJ_StBiquad has no autoduplicating pin)"},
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
// as 2.0 or "3", copies on a module whose last pin duplicates, and the default of one
// copy written out on any module.
TEST(PatchChecks, CommentsWholeNumbersAndRealCopiesAreKept)
{
    TempDir dir;
    const std::string message = refusal(dir, R"({"comment": "c", "duration": 0.1, "plugins": ["NorvaCore", "NorvaGui"],
        "modules": [{"comment": "c", "name": "f", "type": "ZJ_StBiquad", "values": {"Sections": 2.0, "Filter Type": "1"}},
                    {"name": "a", "type": "ZJ_GUIStringAppend", "copies": 3},
                    {"name": "one", "type": "ZJ_StBiquad", "copies": 1}],
        "events": [{"comment": "c", "time": 0, "pin": "f.Sections", "value": 3}],
        "panel": {"comment": "c", "width": 8, "height": 8},
        "pointer": [{"comment": "c", "time": 0, "action": "down", "x": 1, "y": 1}],
        "menu": [{"comment": "c", "time": 0, "x": 1, "y": 1, "choose": 0}],
        "dialogs": [{"comment": "c", "time": 0.05, "cancel": true}]})");
    // The dialog answer finds no dialog: the render got that far.
    EXPECT_NE(message.find("dialogs[0]"), std::string::npos) << message;
    EXPECT_EQ(message.find("unknown key"), std::string::npos) << message;
}

// A name that is right but in the wrong place says where it belongs: a pin of the
// module's other part, a part the module lacks, a module of a plug-in file the patch does
// not load, the display name `norva list` prints, the first copy of a duplicating pin.
// The ordinary uses around them keep working.
TEST(PatchChecks, ANameInTheWrongPlaceSaysWhereItBelongs)
{
    struct Case {
        const char* what;
        std::string plugins;
        std::string patch;     // its modules and whatever else, inside the patch's object
        std::string expected;  // in the message after "<dir>/p.json: ", or "" when it renders
    };
    const std::string scope = R"({"name": "w", "type": "Oscilloscope2")";
    const std::string bridge = R"({"name": "cutoff", "type": "QX_FloatDspGuiBridge"})";
    const std::string scroll = R"({"name": "sb", "type": "QX_ScrollBar"})";
    const std::string gate = R"({"name": "g", "type": "ZJ_LogicGate", "copies": 3})";
    const std::string core = R"("NorvaCore", "NorvaGui", "NorvaDspMac")";
    const Case cases[] = {
        // Each pin where it belongs.
        {"scope set right", core, R"("modules": [)" + scope +
             R"~(, "values": {"Sweep Rate (Hz)": 30}, "guiValues": {"X Range (V)": 10}}])~", ""},
        {"GUI pin in values", core, R"~("modules": [)~" + scope + R"~(, "values": {"X Range (V)": 10}}])~",
         R"~(modules[0] ("w").values.X Range (V): module "w" (Oscilloscope2) has no pin "X Range (V)": "X Range (V)" is a GUI pin: set it in "guiValues")~"},
        {"DSP pin in guiValues", core, R"~("modules": [)~" + scope + R"~(, "guiValues": {"Sweep Rate (Hz)": 30}}])~",
         R"~(has no GUI pin "Sweep Rate (Hz)": "Sweep Rate (Hz)" is a DSP pin: set it in "values")~"},
        {"guiValues on a DSP-only module", core, R"("modules": [)" + kBiquad + R"(, "guiValues": {"Cutoff": 30}}])",
         R"(module "f" (ZJ_StBiquad) has no GUI part: set it in "values")"},
        {"event of a GUI-only module", core, R"("modules": [)" + scroll +
             R"(], "events": [{"time": 0, "part": "gui", "pin": "sb.Position", "value": 3}])", ""},
        {"event without its part", core, R"("modules": [)" + scroll + R"(], "events": [{"time": 0, "pin": "sb.Position", "value": 3}])",
         R"(events[0]: module "sb" (QX_ScrollBar) has no DSP part: add "part": "gui")"},
        {"GUI event on a DSP pin", core, R"("modules": [)" + scope +
             R"~(}], "events": [{"time": 0, "part": "gui", "pin": "w.Sweep Rate (Hz)", "value": 3}])~",
         R"~(events[0]: module "w" (Oscilloscope2) has no GUI pin "Sweep Rate (Hz)": "Sweep Rate (Hz)" is a DSP pin: leave out "part": "gui")~"},
        {"DSP event on a GUI pin", core, R"("modules": [)" + scope +
             R"(}], "events": [{"time": 0, "pin": "w.Persistence", "value": 1}])",
         R"("Persistence" is a GUI pin: add "part": "gui")"},
        {"bridge wired", core, R"("modules": [)" + bridge + "," + kBiquad + R"(}], "wires": [["cutoff.Value Out", "f.Cutoff"]])", ""},
        {"bridge's GUI pin in a wire", core, R"("modules": [)" + bridge + "," + kBiquad + R"(}], "wires": [["cutoff.Value", "f.Cutoff"]])",
         R"(wires[0]: module "cutoff" (QX_FloatDspGuiBridge) has no pin "Value": "Value" is a GUI pin: use "guiWires")"},
        {"bridge's DSP pin in a GUI wire", core, R"("modules": [)" + bridge + "," + scroll +
             R"(], "guiWires": [["sb.Position", "cutoff.Value Out"]])",
         R"(guiWires[0]: module "cutoff" (QX_FloatDspGuiBridge) has no GUI pin "Value Out": "Value Out" is a DSP pin: use "wires")"},
        {"GUI wire to a DSP-only module", core, R"("modules": [)" + scroll + "," + kBiquad +
             R"(}], "guiWires": [["sb.Position", "f.Sections"]])",
         R"(guiWires[0]: module "f" (ZJ_StBiquad) has no GUI part: use "wires")"},
        // Copies by name and by index; the first one goes by the pin's own name.
        {"copies wired", core, R"("modules": [)" + gate + "," + kBiquad +
             R"(}], "wires": [["g.Result", "g.Input"], ["g.Result", "g.Input 2"], ["g.Result", "g.5"]])", ""},
        {"first copy numbered", core, R"("modules": [)" + gate + R"(], "events": [{"time": 0, "pin": "g.Input 1", "value": true}])",
         R"(events[0]: module "g" (ZJ_LogicGate) has no pin "Input 1" (did you mean "Input"?)"},
        // Module types.
        {"type of an unlisted file", R"("NorvaCore")", R"("modules": [)" + scroll + "]",
         R"(modules[0] ("sb"): unknown module type "QX_ScrollBar": type "QX_ScrollBar" is in NorvaGui: add "NorvaGui" to "plugins")"},
        {"display name", core, R"("modules": [{"name": "f", "type": "Stereo Biquad"}])",
         R"(unknown module type "Stereo Biquad" ("Stereo Biquad" is the display name of "ZJ_StBiquad": give the identifier))"},
        {"display name of two modules", core, R"("modules": [{"name": "f", "type": "dB to Volts"}])",
         R"(("dB to Volts" is the display name of "ZJ_dB2VF" or "QX_dB2V": give the identifier))"},
        {"display name in an unlisted file", R"("NorvaCore")", R"("modules": [{"name": "w", "type": "Oscilloscope 2"}])",
         R"(("Oscilloscope 2" is the display name of "Oscilloscope2", which is in NorvaDspMac: add "NorvaDspMac" to "plugins" and give the identifier))"},
        {"a slip of a loaded type", core, R"("modules": [{"name": "f", "type": "ZJ_StBiqad"}])",
         R"(unknown module type "ZJ_StBiqad" (did you mean "ZJ_StBiquad"?))"},
        {"a type nowhere", core, R"("modules": [{"name": "f", "type": "Nothing Like It At All"}])",
         R"(unknown module type "Nothing Like It At All" (no loaded plug-in file registers it))"},
    };
    TempDir dir;
    const std::string source = (dir.path / "p.json").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string message =
            refusal(dir, R"({"duration": 0.05, "plugins": [)" + c.plugins + "], " + c.patch + "}");
        if (c.expected.empty()) {
            EXPECT_EQ(message, "");
            continue;
        }
        EXPECT_EQ(message.rfind(source + ": ", 0), 0u) << message;
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
    }
}

// With no plug-in file found, a render and a listing say where they looked.
TEST(PatchChecks, NoPluginFileFoundSaysWhereItLooked)
{
    TempDir dir;
    fs::create_directories(dir.path / "empty");
    const std::string path = dir.write("p.json", R"({"duration": 0.1, "modules": [{"name": "f", "type": "ZJ_StBiquad"}]})");
    PatchOptions none = options();
    none.pluginFolders = {(dir.path / "empty").string()};
    std::string message;
    try {
        Patch::load(path, none)->render();
    } catch (const PatchError& e) {
        message = e.what();
    }
    const std::string files = "NorvaCore.so, NorvaVoice.so, NorvaGui.so, NorvaDspMac.so, NorvaCoreMac.so in ";
    EXPECT_NE(message.find(R"(modules[0] ("f"): unknown module type "ZJ_StBiquad" (no plug-in file was found: looked for )" +
                           files + (dir.path / "empty").string() + ")"),
              std::string::npos)
        << message;

    // A norva with no plug-in folder beside it, and none in the environment.
    fs::copy_file(fs::path(NORVA_BINARY_DIR) / "norva", dir.path / "norva");
    const CommandRun alone = test::runCommand("env -u NORVA_PLUGIN_PATH " + (dir.path / "norva").string() + " list");
    ASSERT_NE(alone.status, -1) << "no shell to run it";
    EXPECT_EQ(alone.status, 1);
    EXPECT_EQ(alone.out, "norva: no plug-in files found (looked for " + files + (dir.path / "plugins").string() + ")\n");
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
    const CommandRun r = test::runNorvaCommand("render " + path);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(R"(p.json: modules[0] ("f"): unknown key "value" (did you mean "values"?))"), std::string::npos) << r.out;
    // A JSON error without the library's tag.
    dir.write("p.json", "{ nope");
    const CommandRun broken = test::runNorvaCommand("render " + path);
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
    const CommandRun r = test::runNorvaCommand("list NorvaCore NorvaGui NorvaDspMac");
    ASSERT_EQ(r.status, 0) << r.out;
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
             // What a start value means where the module reads it as another.
             "     9 in  float X Range (V) = 0 (0 means 6: a range is taken above 0 up to 20, else kept)\n",
             "     2 in  int   Mode = 0 (0 delay on, 1 delay off, 2 pulse after a rise, 3 pulse after a fall, 4 toggle, 5 oscillate)\n",
             // The names and indexes of the copies.
             "     3 in  bool  Input = false  (autoduplicating: \"copies\" makes \"Input\", \"Input 2\", \"Input 3\" ... at indexes 3, 4, 5 ...)\n",
         }) {
        EXPECT_NE(r.out.find(line), std::string::npos) << line;
    }
    // The drawn-control flag belongs to the image control's own line.
    const size_t image = r.out.find("  QX_Image  \"");
    ASSERT_NE(image, std::string::npos);
    EXPECT_NE(r.out.substr(image, r.out.find('\n', image) - image).find("a drawn control"), std::string::npos);

    for (const char* command : {"list --help", "render --help"}) {
        SCOPED_TRACE(command);
        const CommandRun help = test::runNorvaCommand(command);
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.out.rfind(std::string("usage: norva ") + (command[0] == 'l' ? "list" : "render"), 0), 0u) << help.out;
    }
}
