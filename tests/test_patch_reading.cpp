// How a patch's text is read: the forms a pin value may take and the slips that are
// refused, keys given twice, values nested deep, and what the messages show of a long or
// strange name (clipped, escaped, never cut at a zero byte), down to what `norva` prints.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "norva/nearest_names.h"
#include "norva/patch.h"
#include "norva/shown_text.h"
#include "norva_process.h"
#include "patch_options.h"
#include "temp_dir.h"

using namespace norva;

namespace {

using norva::test::TempDir;

struct Outcome {
    std::string refusal;  // "" when the patch was built
    std::vector<std::string> warnings;
};

Outcome load(const TempDir& dir, const std::string& patchText)
{
    Outcome out;
    const std::string path = dir.write("p.json", patchText);
    try {
        Patch::load(path, test::patchOptions(&out.warnings));
    } catch (const PatchError& e) {
        out.refusal = e.what();
    }
    return out;
}

using norva::test::CommandRun;

// A biquad (audio, int and enum DSP pins), a glider (float and bool DSP pins), a GUI
// multiplier (float and bool GUI pins) and an image (an int GUI pin).
const char* kModules[][2] = {
    {"f", "ZJ_StBiquad"}, {"g", "XW_Glider8"}, {"m", "ZJ_GUIFloatMul"}, {"i", "QX_Image"}};

bool isGuiModule(const std::string& name) { return name == "m" || name == "i"; }

// The patch with `value` given to `pin` ("g.Glide Time"), as a start value or by an event.
std::string patchSetting(const std::string& pin, const std::string& value, bool byEvent)
{
    const std::string module = pin.substr(0, pin.find('.'));
    const std::string pinName = pin.substr(pin.find('.') + 1);
    const bool gui = isGuiModule(module);
    std::string modules;
    for (const auto& m : kModules) {
        modules += std::string(modules.empty() ? "" : ", ") + R"({"name": ")" + m[0] + R"(", "type": ")" + m[1] + "\"";
        if (!byEvent && module == m[0])
            modules += std::string(", \"") + (gui ? "guiValues" : "values") + R"(": {")" + pinName + "\": " + value + "}";
        modules += "}";
    }
    std::string patch = R"({"duration": 0.1, "plugins": ["NorvaCore", "NorvaGui"], "modules": [)" + modules + "]";
    if (byEvent)
        patch += R"(, "events": [{"time": 0.05, )" + std::string(gui ? R"("part": "gui", )" : "") + R"("pin": ")" + pin +
                 R"(", "value": )" + value + "}]";
    return patch + "}";
}

// Where a refusal of the setting is placed: the module's values, or the event.
std::string placeOf(const std::string& pin, bool byEvent)
{
    if (byEvent)
        return "events[0]: ";
    const std::string module = pin.substr(0, pin.find('.'));
    size_t index = 0;
    while (kModules[index][0] != module)
        ++index;
    return "modules[" + std::to_string(index) + "] (\"" + module + "\")." + (isGuiModule(module) ? "guiValues." : "values.") +
           pin.substr(pin.find('.') + 1) + ": ";
}

const std::string kFloat = R"(a float pin takes a number (or a text of one: "0.5", "nan", "inf"), not )";
const std::string kAudio = R"(an audio pin takes a number (or a text of one: "0.5", "nan", "inf"), not )";
const std::string kInt = "an int pin takes a whole number, not ";
const std::string kEnum = "an enum pin takes a whole number, not ";
const std::string kBool = "a bool pin takes true, false, 0 or 1, not ";
const std::string kNoList = "a pin takes a number, a text, true, false or null, not ";

}  // namespace

// Every form a pin value may take beside the slips refused, as a start value and as a
// timed value, on DSP and GUI pins alike. An enum value outside the items is kept, with a
// warning, since a module may read it.
TEST(PatchReading, PinValuesTakeTheirFormsAndRefuseSlipsByPlace)
{
    struct Case {
        const char* pin;
        std::string value;     // as JSON
        std::string expected;  // "" taken; "warning: ..." taken with a warning; else the refusal after the place
    };
    const Case cases[] = {
        // Float and audio pins: numbers, and texts of numbers, "nan" and "inf" among them.
        {"g.Glide Time", "0.5", ""},
        {"m.In1", "2", ""},
        {"g.Glide Time", R"("0.25")", ""},
        {"m.In1", R"("-1e3")", ""},
        {"g.Glide Time", R"("nan")", ""},
        {"m.In1", R"("inf")", ""},
        {"g.Glide Time", R"("-Infinity")", ""},
        {"f.Cutoff", "20", ""},
        {"f.Cutoff", R"("20")", ""},
        {"g.Glide Time", "null", kFloat + "null"},
        {"m.In1", "true", kFloat + "true"},
        {"g.Glide Time", R"("fast")", kFloat + R"("fast")"},
        {"m.In1", R"("")", kFloat + R"("")"},
        {"g.Glide Time", R"(" 7")", kFloat + R"(" 7")"},
        {"m.In1", R"("0x10")", kFloat + R"("0x10")"},
        {"f.Cutoff", "false", kAudio + "false"},
        {"f.Cutoff", R"("twenty")", kAudio + R"("twenty")"},
        // Int pins: whole numbers, with a fraction of zeros or as plain decimal texts.
        {"f.Sections", "2", ""},
        {"f.Sections", "2.0", ""},
        {"i.Alpha Threshold", R"("3")", ""},
        {"i.Alpha Threshold", R"("-1")", ""},
        {"f.Sections", R"("2.0")", ""},
        {"f.Sections", R"("")", kInt + R"("")"},
        {"i.Alpha Threshold", R"("0x10")", kInt + R"("0x10")"},
        {"f.Sections", R"("0x1p3")", kInt + R"("0x1p3")"},
        {"i.Alpha Threshold", R"(" 7")", kInt + R"(" 7")"},
        {"f.Sections", R"("1e3")", kInt + R"("1e3")"},
        {"i.Alpha Threshold", "2.5", kInt + "2.5"},
        {"f.Sections", "null", kInt + "null"},
        {"i.Alpha Threshold", "true", kInt + "true"},
        // Enum pins: as int pins; a number none of the items is warned of.
        {"f.Filter Type", "3", ""},
        {"f.Filter Type", R"("1")", ""},
        {"f.Filter Type", "7", "warning: 7 is none of the pin's items (0 Low-pass, 1 High-pass, 2 Band-pass, 3 Notch)"},
        {"f.Filter Type", "0.5", kEnum + "0.5"},
        // Bool pins: true and false, 0 and 1 (numbers or texts, as an int pin reads them).
        {"g.Legato", "true", ""},
        {"m.Reverse Enabled", "false", ""},
        {"g.Legato", "0", ""},
        {"m.Reverse Enabled", "1", ""},
        {"g.Legato", "1.0", ""},
        {"m.Reverse Enabled", R"("1")", ""},
        {"g.Legato", R"("0")", ""},
        {"g.Legato", "2", kBool + "2"},
        {"m.Reverse Enabled", "-1", kBool + "-1"},
        {"g.Legato", "0.5", kBool + "0.5"},
        {"m.Reverse Enabled", R"("nan")", kBool + R"("nan")"},
        {"g.Legato", R"("true")", kBool + R"("true")"},
        {"m.Reverse Enabled", "null", kBool + "null"},
        // No pin takes a list or an object.
        {"g.Glide Time", "[1, 2]", kNoList + "a list"},
        {"m.In1", R"({"a": 1})", kNoList + "an object"},
    };
    TempDir dir;
    const std::string source = (dir.path / "p.json").string() + ": ";
    for (const Case& c : cases) {
        for (const bool byEvent : {false, true}) {
            SCOPED_TRACE(std::string(c.pin) + " = " + c.value + (byEvent ? " by an event" : " as a start value"));
            const Outcome o = load(dir, patchSetting(c.pin, c.value, byEvent));
            const bool warned = c.expected.rfind("warning: ", 0) == 0;
            if (c.expected.empty() || warned) {
                EXPECT_EQ(o.refusal, "");
                const std::vector<std::string> expected =
                    warned ? std::vector<std::string>{source + placeOf(c.pin, byEvent) + c.expected.substr(9)}
                           : std::vector<std::string>{};
                EXPECT_EQ(o.warnings, expected);
            } else {
                EXPECT_EQ(o.refusal, source + placeOf(c.pin, byEvent) + c.expected);
            }
        }
    }
}

// A key given twice would lose one of its values without a word, wherever it is; a whole
// number with a fraction of zeros is whole in every count the patch gives.
TEST(PatchReading, KeysGivenTwiceAreRefusedAndWholeNumbersMayHaveAFractionOfZeros)
{
    struct Case {
        const char* what;
        std::string patch;     // inside the patch's object, after its duration and plug-ins
        std::string expected;  // "" built; else the refusal after the file's name
    };
    const std::string biquad = R"("modules": [{"name": "f", "type": "ZJ_StBiquad"}])";
    const std::string panel = R"("panel": {"width": 8, "height": 8})";
    const Case cases[] = {
        {"top level", biquad + R"(, "guiTrace": "a.txt", "guiTrace": "b.txt")", "guiTrace: the key is given twice in one object; a value would be lost"},
        {"module", R"("modules": [{"name": "f", "type": "ZJ_StBiquad", "name": "g"}])",
         "modules[0].name: the key is given twice in one object; a value would be lost"},
        {"values", R"("modules": [{"name": "f", "type": "ZJ_StBiquad", "values": {"Cutoff": 1, "Resonance": 0, "Cutoff": 2}}])",
         "modules[0].values.Cutoff: the key is given twice in one object; a value would be lost"},
        {"event", biquad + R"(, "events": [{"time": 0, "pin": "f.Cutoff", "value": 1}, {"time": 0, "pin": "f.Cutoff", "time": 0.05, "value": 1}])",
         "events[1].time: the key is given twice in one object; a value would be lost"},
        {"panel control", biquad + R"(, "panel": {"width": 8, "height": 8, "controls": [{"module": "f", "rect": [0, 0, 8, 8], "rect": [0, 0, 4, 4]}]})",
         "panel.controls[0].rect: the key is given twice in one object; a value would be lost"},
        // The same key in two objects is no slip.
        {"two modules", R"("modules": [{"name": "f", "type": "ZJ_StBiquad", "values": {"Cutoff": 1}}, {"name": "g", "type": "ZJ_StBiquad", "values": {"Cutoff": 1}}])", ""},
        // Counts written with a fraction of zeros.
        {"copies", R"("modules": [{"name": "a", "type": "ZJ_GUIStringAppend", "copies": 3.0}])", ""},
        {"channels", R"("modules": [{"name": "o", "type": "wav-out", "file": "o.wav", "channels": 2.0}])", ""},
        {"panel size, pointer flags and menu choice", biquad + R"(, "panel": {"width": 8.0, "height": 8}, "pointer": [{"time": 0, "action": "down", "x": 1, "y": 1, "flags": 16.0}], "menu": [{"time": 0, "x": 1, "y": 1, "choose": 0.0}])", ""},
        {"fractional copies", R"("modules": [{"name": "a", "type": "ZJ_GUIStringAppend", "copies": 2.5}])",
         R"(modules[0] ("a"): "copies" must be a whole number from 0 to 1024)"},
        {"fractional menu choice", biquad + ", " + panel + R"(, "menu": [{"time": 0, "x": 1, "y": 1, "choose": 0.5}])",
         "menu[0]: choose is an item's place in the menu, from 0"},
    };
    TempDir dir;
    const std::string source = (dir.path / "p.json").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = load(dir, R"({"duration": 0.1, "plugins": ["NorvaCore", "NorvaGui"], )" + c.patch + "}");
        EXPECT_EQ(o.refusal, c.expected.empty() ? "" : source + ": " + c.expected);
    }
}

// A value nested thousands deep (where a pin value, a GUI value or an event's value goes)
// is refused by the reader at its depth, naming the place, and by the patch reader given
// a document already parsed, by its kind: neither walks it.
TEST(PatchReading, DeeplyNestedValuesAreRefusedWithoutWalkingThem)
{
    const size_t depth = 3000;
    const std::string deepList = std::string(depth, '[') + "1" + std::string(depth, ']');
    std::string deepObject = "1";
    for (size_t i = 0; i < depth; ++i)
        deepObject = R"({"a": )" + deepObject + "}";
    struct Case {
        const char* what;
        std::string patch;
        std::string place;  // where the reader stops
        std::string kind;   // what the patch reader says of the parsed document
    };
    const std::string head = R"({"duration": 0.1, "plugins": ["NorvaCore", "NorvaGui"], "modules": [)";
    const Case cases[] = {
        {"values", head + R"({"name": "f", "type": "ZJ_StBiquad", "values": {"Cutoff": )" + deepList + "}}]}",
         "modules[0].values.Cutoff[0][0]", R"(modules[0] ("f").values.Cutoff: )" + kNoList + "a list"},
        {"guiValues", head + R"({"name": "m", "type": "ZJ_GUIFloatMul", "guiValues": {"In1": )" + deepObject + "}}]}",
         "modules[0].guiValues.In1.a.a", R"(modules[0] ("m").guiValues.In1: )" + kNoList + "an object"},
        {"event", head + R"({"name": "f", "type": "ZJ_StBiquad"}], "events": [{"time": 0, "pin": "f.Cutoff", "value": )" + deepList + "}]}",
         "events[0].value[0][0]", "events[0]: " + kNoList + "a list"},
    };
    TempDir dir;
    const std::string source = (dir.path / "p.json").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string message = load(dir, c.patch).refusal;
        EXPECT_EQ(message.rfind(source + ": " + c.place, 0), 0u) << message;
        EXPECT_NE(message.find(": lists and objects nested more than " + std::to_string(kMaxPatchDepth) + " deep"),
                  std::string::npos)
            << message;
        try {
            Patch::parse(nlohmann::json::parse(c.patch), "p.json", dir.path.string(), test::patchOptions());
            ADD_FAILURE() << "built";
        } catch (const PatchError& e) {
            EXPECT_EQ(std::string(e.what()), "p.json: " + c.kind);
        }
    }
    // The command says so and ends as for any refused patch.
    const CommandRun r = test::runNorvaCommand("render " + dir.write("p.json", cases[0].patch));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("nested more than"), std::string::npos) << r.out;
}

// What the messages show of an authored name or value: its start and its length when it
// is long, control characters, C1 controls and text-reordering characters escaped, a zero
// byte shown and not cutting the line; the same for `norva render` and `norva list`.
TEST(PatchReading, MessagesClipAndEscapeWhatThePatchWrote)
{
    struct Case {
        const char* what;
        std::string key;       // an unknown top-level key, as JSON text
        std::string expected;  // in the message printed
    };
    const std::string longKey(100000, 'k');
    const Case cases[] = {
        {"long", longKey, R"(unknown key ")" + std::string(kShownCharacters, 'k') + R"(..." (100000 characters))"},
        {"zero byte", R"(a\u0000b)", R"(unknown key "a\x00b")"},
        {"escape sequence", R"(\u001b[2J)", R"(unknown key "\x1B[2J")"},
        {"8-bit CSI", R"(\u009b31m)", R"(unknown key "\u{9B}31m")"},
        {"right-to-left override", R"(x\u202ey\u2066z)", R"(unknown key "x\u{202E}y\u{2066}z")"},
        {"arabic letter mark", R"(x\u061cy)", R"(unknown key "x\u{61C}y")"},
        {"plain text beyond ASCII", "Fréquence ♪", R"(unknown key "Fréquence ♪")"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.write("p.json", R"({"duration": 0.1, "modules": [], ")" + c.key + R"(": 1})");
        const CommandRun r = test::runNorvaCommand("render " + path);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find(c.expected), std::string::npos) << r.out.substr(0, 400);
        EXPECT_LT(r.out.size(), 1000u);
        for (const char raw : {'\x1b', '\0', '\x07'})
            EXPECT_EQ(r.out.find(raw), std::string::npos);
        EXPECT_EQ(r.out.find("\xc2\x9b"), std::string::npos);
        EXPECT_EQ(r.out.find("\xe2\x80\xae"), std::string::npos);
    }
    // A long text value where a number goes, and a long pin name.
    const Outcome value = load(dir, R"({"duration": 0.1, "plugins": ["NorvaCore"], "modules": [{"name": "f", "type": "ZJ_StBiquad", "values": {"Sections": ")" +
                                        std::string(100000, 'x') + R"("}}]})");
    EXPECT_NE(value.refusal.find(kInt + "\"" + std::string(kShownCharacters, 'x') + "...\" (100000 characters)"), std::string::npos);
    EXPECT_LT(value.refusal.size(), 1000u);
    const Outcome pin = load(dir, R"({"duration": 0.1, "plugins": ["NorvaCore"], "modules": [{"name": "f", "type": "ZJ_StBiquad", "values": {")" +
                                      std::string(100000, 'p') + R"(": 1}}]})");
    EXPECT_NE(pin.refusal.find("values." + std::string(kShownCharacters, 'p') + "... (100000 characters): module \"f\""),
              std::string::npos)
        << pin.refusal.substr(0, 600);
    EXPECT_LT(pin.refusal.size(), 1000u);

    // `norva list`: an option it does not know is a wrong command line; a file it cannot
    // open is named as every message names one.
    const CommandRun option = test::runNorvaCommand("list NorvaCore --bogus");
    EXPECT_EQ(option.status, 2);
    EXPECT_NE(option.out.find(R"(norva list: unknown option "--bogus")"), std::string::npos) << option.out;
    const CommandRun missing = test::runNorvaCommand("list 'No\x1bSuch\xc2\x9b'");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find(R"(No\x1BSuch\u{9B})"), std::string::npos) << missing.out;
    EXPECT_EQ(missing.out.find('\x1b'), std::string::npos);
}

// A time past the duration is named as the patch writes it, not as the sample it rounds to.
TEST(PatchReading, TimesInMessagesAreAsWritten)
{
    const std::string head = R"({"duration": 0.25, "plugins": ["NorvaCore"], "modules": [{"name": "f", "type": "ZJ_StBiquad"}], )";
    struct Case {
        std::string patch;
        std::string expected;
    };
    const Case cases[] = {
        {head + R"("events": [{"time": 0.2501, "pin": "f.Cutoff", "value": 1}]})", "events[0]: time 0.2501 is past the duration 0.25 seconds"},
        {head + R"("dialogs": [{"time": 0.2502, "cancel": true}]})", "dialogs[0]: time 0.2502 is past the duration 0.25 seconds"},
        {head + R"("events": [{"time": 3600.5, "pin": "f.Cutoff", "value": 1}]})", "events[0]: time 3600.5 is outside 0 to 3600 seconds, the longest render"},
        // A misspelt key is named even when the entry lacks the key it stands for.
        {head + R"("events": [{"tiem": 0, "pin": "f.Cutoff", "value": 1}]})", R"(events[0]: unknown key "tiem" (did you mean "time"?))"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(load(dir, c.patch).refusal, (dir.path / "p.json").string() + ": " + c.expected);
    }
}

// The nearest names of a missing module among many long ones: the one a slip away.
TEST(PatchReading, AMissingNameAmongManyLongNamesGetsItsNearestName)
{
    std::vector<std::string> names;
    std::string modules;
    for (int i = 0; i < 300; ++i) {
        std::string name;
        while (name.size() < 240)
            name += std::to_string(i * 7919 % 100003) + "-";
        names.push_back(name);
        modules += std::string(modules.empty() ? "" : ", ") + R"({"name": ")" + name + R"(", "type": "ZJ_GUIFloatMul"})";
    }
    std::string wanted = names[123];
    wanted[120] = 'x';
    std::swap(wanted[30], wanted[31]);
    TempDir dir;
    const Outcome o = load(dir, R"({"duration": 0.1, "plugins": ["NorvaCore"], "modules": [)" + modules +
                                    R"(], "guiWires": [[")" + wanted + R"(.In1", ")" + names[0] + R"(.In2"]]})");
    EXPECT_EQ(o.refusal, (dir.path / "p.json").string() + ": guiWires[0]: no module named " + quotedText(wanted) +
                             " (did you mean " + quotedText(names[123]) + "?)");
}

// The distance within a limit: past it only "more"; a name far longer or shorter is not
// walked at all.
TEST(PatchReading, EditDistanceWithinALimit)
{
    struct Case {
        std::string a, b;
        size_t limit;
        size_t expected;
    };
    const std::string longName(300, 'a');
    const Case cases[] = {
        {"kitten", "sitting", SIZE_MAX, 3},
        {"kitten", "sitting", 3, 3},
        {"kitten", "sitting", 2, 3},
        {"values", "vaules", 1, 1},      // a swap of neighbours
        {"guiTrace", "guitrace", 0, 0},  // case is no slip
        {"", "abc", SIZE_MAX, 3},
        {"abc", "", 1, 2},
        {"abcdefghij", "bcdefghijk", 2, 2},  // one off at each end: the band's edges
        {"abcdefghij", "bcdefghijk", 1, 2},
        {longName + "x", longName + "y", 3, 1},
        {longName, longName.substr(0, 290), 3, 4},
        {"x" + longName, longName + "x", 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a.substr(0, 20) + " / " + c.b.substr(0, 20) + " within " + std::to_string(c.limit));
        EXPECT_EQ(editDistance(c.a, c.b, c.limit), c.expected);
    }
}

// The GUI trace names pins by their modules' names, shown as the messages show them.
TEST(PatchReading, TheGuiTraceEscapesModuleNames)
{
    TempDir dir;
    const std::string name = R"(m\u001b[31m\u202e\u0000)";
    const std::string path = dir.write("p.json", R"({"duration": 0.1, "plugins": ["NorvaCore"], "guiTrace": "t.txt",
        "modules": [{"name": ")" + name + R"(", "type": "ZJ_GUIFloatMul", "guiValues": {"In1": 2, "In2": 3}}],
        "events": [{"time": 0.05, "part": "gui", "pin": ")" + name + R"(.In1", "value": 4}]})");
    Patch::load(path, test::patchOptions())->render();
    std::ifstream in(dir.path / "t.txt", std::ios::binary);
    const std::string trace((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(trace, "0.000000 m\\x1B[31m\\u{202E}\\x00.Out 6\n0.050000 m\\x1B[31m\\u{202E}\\x00.Out 12\n");
}
