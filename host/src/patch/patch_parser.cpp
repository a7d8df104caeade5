/*
 * Turns a patch's JSON text into a PatchPlan in two steps, reporting each problem as a PatchError
 * that names the place in the patch. readPatchJson parses the text with a JsonPlace callback,
 * which tracks where the reader is and refuses duplicate keys and nesting deeper than
 * kMaxPatchDepth. parsePatch then runs a Parser over the parsed document. The Parser checks every
 * top-level key and reads sample rate, block size, skin, plug-ins, modules, wires, events, async
 * answers and the panel with its pointer and menu events, then sorts the timed events by sample.
 * readAsyncScripts and readAsyncAnswer read the scripted answers to editors and dialogs and throw
 * AsyncError, which the Parser turns into PatchError.
 */
#include "norva/patch_parser.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <unordered_set>

#include "gmpi/mp_gfx_api.h"
#include "norva/nearest_names.h"
#include "norva/output_files.h"
#include "norva/plugin_file.h"
#include "norva/shown_text.h"
#include "norva/value_codec.h"

namespace norva {

namespace {

// Upper bound for a module's "copies", checked in module() through wholeNumber; zero copies is
// allowed.
constexpr int kMaxCopies = 1024;

// Short form of quotedText for the keys, module names and file names put into messages.
std::string q(const std::string& s) { return quotedText(s); }

// A time as the patch writes it: the sample it rounds to would be a number it never gave.
std::string writtenTime(const nlohmann::json& time) { return time.dump(); }

// Builds the tail of a message for a time outside the render. For example, maxSeconds 600 gives
// "time 700 is outside 0 to 600 seconds, the longest render"; %.10g prints 600 rather than
// 600.0000000000. readAsyncScripts passes its own limit, and the others use the default.
std::string timeOutsideRender(const nlohmann::json& time, double maxSeconds = kMaxDurationSeconds)
{
    // 64 bytes hold the fixed words plus any number printed with %.10g.
    char text[64];
    std::snprintf(text, sizeof text, " is outside 0 to %.10g seconds, the longest render", maxSeconds);
    return "time " + writtenTime(time) + text;
}

// A whole number from `low` to `high`, written as one (3) or with a fraction of zeros (3.0).
bool wholeNumber(const nlohmann::json& v, int64_t low, int64_t high, int64_t& out)
{
    // The unsigned value is compared with high while still unsigned, so a value above INT64_MAX is
    // refused rather than wrapping to a negative int64.
    if (v.is_number_unsigned()) {
        if (v.get<uint64_t>() > static_cast<uint64_t>(high))
            return false;
        out = static_cast<int64_t>(v.get<uint64_t>());
    } else if (v.is_number_integer()) {
        // Signed integers of any size are taken as they are; the range test at the end refuses
        // those outside low..high.
        out = v.get<int64_t>();
    } else if (v.is_number_float()) {
        // Compared as a double before any conversion: a huge float has no int value.
        const double d = v.get<double>();
        // floor refuses fractions such as 3.5, while 3.0 passes and gives 3. The negated form also
        // refuses anything that fails every comparison.
        if (!(d == std::floor(d) && d >= static_cast<double>(low) && d <= static_cast<double>(high)))
            return false;
        out = static_cast<int64_t>(d);
    } else {
        return false;
    }
    // This test applies to every branch; for example, an unsigned 0 with low 1 is refused only
    // here.
    return out >= low && out <= high;
}

// A value written for a pin: a list or an object is no pin's, and is refused here, by its
// kind, before it is copied (it may be large or nested deep).
void refuseListsAndObjects(const nlohmann::json& value, const std::string& where)
{
    // Only the JSON kind is looked at, so a large or deeply nested value is refused without being
    // walked or copied.
    if (value.is_array() || value.is_object())
        throw PatchError(where + ": a pin takes a number, a text, true, false or null, not " +
                         (value.is_array() ? "a list" : "an object"));
}

// A misspelt key would otherwise be ignored, and give a plausible but wrong render: every
// object of the patch holds only the keys it knows, and "comment" wherever it likes.
void refuseUnknownKeys(const nlohmann::json& object, std::vector<std::string> known, const std::string& where)
{
    // Non-objects pass silently; each caller's own shape check then reports them with the expected
    // form.
    if (!object.is_object())
        return;
    // known is taken by value, so adding "comment" leaves the caller's list unchanged.
    known.push_back("comment");
    // The first unknown key throws, with nearestNamesHint adding the closest known names to the
    // message.
    for (const auto& item : object.items())
        if (std::find(known.begin(), known.end(), item.key()) == known.end())
            throw PatchError(where + ": unknown key " + q(item.key()) + nearestNamesHint(item.key(), known));
}

// The keys of a patch's top level.
std::vector<std::string> topLevelKeys()
{
    // The async kinds' keys are added so those lists pass the top-level check and are left for
    // readAsyncScripts to read.
    std::vector<std::string> keys = {"sampleRate", "blockSize", "duration", "plugins", "skin", "modules", "wires",
                                     "guiWires", "events", "guiTrace", "panel", "pointer", "menu"};
    for (const auto& kind : asyncKinds())
        keys.push_back(kind.patchKey);
    return keys;
}

// Keeps references to the document and its source name, which must outlive run(). run() moves
// plan_ out, so each Parser is used for one run.
class Parser {
public:
    Parser(const nlohmann::json& doc, const std::string& source) : doc_(doc), source_(source) {}

    PatchPlan run()
    {
        if (!doc_.is_object())
            throw PatchError(source_ + ": a patch is a JSON object");
        refuseUnknownKeys(doc_, topLevelKeys(), source_);
        // Defaults apply only when the key is absent; a present non-number throws in number().
        plan_.sampleRate = number("sampleRate", 48000.0);
        const double block = number("blockSize", 96.0);
        // The negated range test refuses out-of-range rates, and the floor test refuses fractional
        // rates such as 44100.5.
        if (!(plan_.sampleRate >= kMinSampleRate && plan_.sampleRate <= kMaxSampleRate) ||
            plan_.sampleRate != std::floor(plan_.sampleRate))
            throw PatchError(source_ + ": sampleRate must be a whole number from " + std::to_string(int(kMinSampleRate)) +
                             " to " + std::to_string(int(kMaxSampleRate)));
        if (!(block >= 1.0 && block <= 8192.0) || block != std::floor(block))
            throw PatchError(source_ + ": blockSize must be a whole number from 1 to 8192");
        // The conversion is exact, since block was checked to be a whole number from 1 to 8192.
        plan_.blockSize = static_cast<int>(block);
        // This order decides which error is reported first when a patch has several. The sample
        // rate is set before any time is turned into a sample.
        readSkinAndPlugins();
        readModules();
        // Both lists are read by the same code; only the wording of their messages differs.
        plan_.wires = wires("wires", "[\"from\", \"to\"] pairs", "[\"module.output\", \"module.input\"]");
        plan_.guiWires = wires("guiWires", "[\"module.pin\", \"module.pin\"] pairs", "[\"module.pin\", \"module.pin\"]");
        // When duration is absent, plan_.duration keeps its default from PatchPlan.
        if (doc_.contains("duration")) {
            plan_.duration = number("duration", 0.0);
            if (!(plan_.duration > 0.0 && plan_.duration <= kMaxDurationSeconds))
                throw PatchError(source_ + ": duration must be above 0 and at most " +
                                 std::to_string(int(kMaxDurationSeconds)) + " seconds");
        }
        readEvents();
        if (doc_.contains("guiTrace")) {
            // The path must stay inside the output folder, checked before anything is staged.
            if (!doc_["guiTrace"].is_string() || !OutputFiles::isSafeRelativePath(doc_["guiTrace"].get<std::string>()))
                throw PatchError(source_ + ": guiTrace: a file name, a relative path inside the output folder (no \"..\")");
            plan_.guiTrace = doc_["guiTrace"].get<std::string>();
        }
        try {
            // Answer times are converted with the rate set above and bounded by
            // kMaxDurationSeconds. AsyncError is rethrown as PatchError so callers catch one type;
            // its message already carries the source.
            plan_.answers = readAsyncScripts(doc_, source_, plan_.sampleRate, kMaxDurationSeconds);
        } catch (const AsyncError& e) {
            throw PatchError(e.what());
        }
        // readPanel also reads pointer and menu events, because both need a panel.
        readPanel();
        // Events are pushed in the order events, pointer, menu. The stable sort keeps that order,
        // and each list's own order, for events due on the same sample. plan_.answers are not
        // sorted here.
        std::stable_sort(plan_.events.begin(), plan_.events.end(),
                         [](const TimedPlan& a, const TimedPlan& b) { return a.sample < b.sample; });
        return std::move(plan_);
    }

private:
    // Returns fallback only when the key is absent; an integer JSON value is read as a double.
    double number(const char* key, double fallback) const
    {
        if (!doc_.contains(key))
            return fallback;
        if (!doc_[key].is_number())
            throw PatchError(source_ + ": " + key + ": expected a number");
        return doc_[key].get<double>();
    }

    // Rounds to the nearest sample, with halves going away from zero. At 48000 Hz, 0.5 s gives
    // 24000 and 0.00001 s gives 0. Callers first bound seconds by kMaxDurationSeconds.
    int64_t sampleAt(double seconds) const { return static_cast<int64_t>(std::llround(seconds * plan_.sampleRate)); }

    void readSkinAndPlugins()
    {
        if (doc_.contains("skin")) {
            // An empty skin name is refused like a non-string.
            if (!doc_["skin"].is_string() || doc_["skin"].get<std::string>().empty())
                throw PatchError(source_ + ": skin: expected a folder name");
            plan_.hasSkin = true;
            plan_.skin = doc_["skin"].get<std::string>();
        }
        if (doc_.contains("plugins")) {
            if (!doc_["plugins"].is_array())
                throw PatchError(source_ + ": plugins: expected a list of plug-in file names");
            for (const auto& p : doc_["plugins"]) {
                if (!p.is_string())
                    throw PatchError(source_ + ": plugins: expected names");
                // Refused here, before any plug-in file is loaded.
                const std::string problem = pluginNameProblem(p.get<std::string>());
                if (!problem.empty())
                    throw PatchError(source_ + ": plugins[" + std::to_string(plan_.plugins.size()) + "]: " + problem);
                plan_.plugins.push_back(p.get<std::string>());
            }
            plan_.hasPlugins = true;
        }
    }

    void readModules()
    {
        // A patch must have a modules list, but an empty list is accepted here.
        if (!doc_.contains("modules") || !doc_["modules"].is_array())
            throw PatchError(source_ + ": a patch needs a \"modules\" list");
        size_t index = 0;
        for (const auto& m : doc_["modules"])
            plan_.modules.push_back(module(m, source_ + ": modules[" + std::to_string(index++) + "]"));
    }

    // Static: it reads only the module object, and where becomes the prefix of every later message
    // about this module.
    static ModulePlan module(const nlohmann::json& m, const std::string& whereIn)
    {
        if (!m.is_object())
            throw PatchError(whereIn + ": expected an object");
        if (!m.contains("name") || !m["name"].is_string() || m["name"].get<std::string>().empty())
            throw PatchError(whereIn + ": a module needs a \"name\"");
        if (!m.contains("type") || !m["type"].is_string())
            throw PatchError(whereIn + ": a module needs a \"type\"");
        ModulePlan mod;
        mod.name = m["name"].get<std::string>();
        mod.type = m["type"].get<std::string>();
        mod.where = whereIn + " (" + q(mod.name) + ")";
        const std::string& where = mod.where;
        // "module.pin" names are split at the dot, so a dot in a module name would make them
        // ambiguous.
        if (mod.name.find('.') != std::string::npos)
            throw PatchError(where + ": module names cannot contain \".\"");
        // The known keys depend on the type: wav-in adds file, wav-out adds file and channels, and
        // every other type adds copies.
        std::vector<std::string> known = {"name", "type", "values", "guiValues"};
        if (mod.type == "wav-in" || mod.type == "wav-out")
            known.push_back("file");
        if (mod.type == "wav-out")
            known.push_back("channels");
        else if (mod.type != "wav-in")
            known.push_back("copies");
        refuseUnknownKeys(m, known, where);
        if (mod.type == "wav-in" || mod.type == "wav-out") {
            if (!m.contains("file") || !m["file"].is_string())
                throw PatchError(where + ": " + mod.type + " needs a \"file\"");
            mod.file = m["file"].get<std::string>();
        }
        if (mod.type == "wav-out") {
            // A wav-out path must stay inside the output folder; the file is not opened here.
            if (!OutputFiles::isSafeRelativePath(mod.file))
                throw PatchError(where + ": output file " + q(mod.file) +
                                 " must be a relative path inside the output folder (no \"..\")");
            if (m.contains("channels")) {
                // Checked before any conversion: a huge float has no int value.
                int64_t channels = 0;
                // The default channel count is left to ModulePlan when "channels" is absent.
                if (!wholeNumber(m["channels"], 1, 64, channels))
                    throw PatchError(where + ": \"channels\" must be 1 to 64");
                mod.channels = static_cast<int>(channels);
            }
        } else if (mod.type != "wav-in" && m.contains("copies")) {
            int64_t copies = 0;
            if (!wholeNumber(m["copies"], 0, kMaxCopies, copies))
                throw PatchError(where + ": \"copies\" must be a whole number from 0 to " + std::to_string(kMaxCopies));
            mod.copies = static_cast<int>(copies);
            mod.copiesGiven = true;
        }
        // guiValues are read before values, so their errors are reported first.
        mod.guiValues = values(m, mod, "guiValues", "GUI pin names and values");
        mod.values = values(m, mod, "values", "pin names and values");
        return mod;
    }

    // Each entry becomes a PatchValue holding "module.pin", the raw JSON value and a place. The
    // pin name is not checked against the module here.
    static std::vector<PatchValue> values(const nlohmann::json& m, const ModulePlan& mod, const char* key, const char* what)
    {
        std::vector<PatchValue> list;
        if (!m.contains(key))
            return list;
        if (!m[key].is_object())
            throw PatchError(mod.where + "." + key + ": expected an object of " + what);
        for (const auto& [pinName, value] : m[key].items()) {
            // The pin name is clipped only for messages; the stored full name below keeps it
            // whole.
            const std::string where = mod.where + "." + key + "." + clippedText(pinName);
            refuseListsAndObjects(value, where);
            list.push_back({mod.name + "." + pinName, value, where});
        }
        return list;
    }

    // Each wire must be exactly two strings; the names are kept as written and resolved later.
    std::vector<WirePlan> wires(const char* key, const char* listOf, const char* shape) const
    {
        std::vector<WirePlan> list;
        if (!doc_.contains(key))
            return list;
        if (!doc_[key].is_array())
            throw PatchError(source_ + ": " + key + ": expected a list of " + listOf);
        size_t index = 0;
        for (const auto& w : doc_[key]) {
            std::string where = source_ + ": " + key + "[" + std::to_string(index++) + "]";
            if (!w.is_array() || w.size() != 2 || !w[0].is_string() || !w[1].is_string())
                throw PatchError(where + ": expected " + shape);
            list.push_back({w[0].get<std::string>(), w[1].get<std::string>(), where});
        }
        return list;
    }

    void readEvents()
    {
        if (!doc_.contains("events"))
            return;
        if (!doc_["events"].is_array())
            throw PatchError(source_ + ": events: expected a list");
        size_t index = 0;
        for (const auto& e : doc_["events"]) {
            std::string where = source_ + ": events[" + std::to_string(index++) + "]";
            // The unknown-key check runs before the shape check; for a non-object it does nothing,
            // and the shape message follows.
            refuseUnknownKeys(e, {"time", "pin", "value", "part"}, where);
            if (!e.is_object() || !e.contains("time") || !e["time"].is_number() || !e.contains("pin") ||
                !e["pin"].is_string() || !e.contains("value"))
                throw PatchError(where + ": expected {\"time\": seconds, \"pin\": \"module.pin\", \"value\": ...}");
            double t = e["time"].get<double>();
            // The negated test refuses negative times and times past kMaxDurationSeconds, for
            // example -0.1.
            if (!(t >= 0.0 && t <= kMaxDurationSeconds))
                throw PatchError(where + ": " + timeOutsideRender(e["time"]));
            refuseListsAndObjects(e["value"], where);
            // A non-string part is refused here because e.value would throw on the wrong type.
            if (e.contains("part") && !e["part"].is_string())
                throw PatchError(where + ": \"part\" is \"dsp\" or \"gui\"");
            const std::string part = e.value("part", std::string("dsp"));
            if (part != "dsp" && part != "gui")
                throw PatchError(where + ": \"part\" is \"dsp\" or \"gui\"");
            TimedPlan plan;
            plan.kind = part == "gui" ? TimedPlan::GuiValue : TimedPlan::DspValue;
            plan.sample = sampleAt(t);
            plan.where = where;
            // The time is kept as the patch wrote it (0.1 stays "0.1") for messages, beside the
            // rounded sample.
            plan.time = writtenTime(e["time"]);
            // The pin name is kept as written and resolved later.
            plan.value = {e["pin"].get<std::string>(), e["value"], where};
            plan_.events.push_back(std::move(plan));
        }
    }

    void readPanel()
    {
        // Without a panel, pointer and menu lists have no target, so they are refused rather than
        // ignored.
        if (!doc_.contains("panel")) {
            if (doc_.contains("pointer"))
                throw PatchError(source_ + ": pointer events need a \"panel\"");
            if (doc_.contains("menu"))
                throw PatchError(source_ + ": menu choices need a \"panel\"");
            return;
        }
        const auto& p = doc_["panel"];
        const std::string where = source_ + ": panel";
        if (!p.is_object())
            throw PatchError(where + ": expected {\"width\", \"height\", \"file\", \"controls\"}");
        refuseUnknownKeys(p, {"width", "height", "frameRate", "file", "controls"}, where);
        // Reads width or height as a whole number from 1 to 16384, or gives the fallback when the
        // key is absent.
        auto whole = [&](const char* key, int fallback) {
            if (!p.contains(key))
                return fallback;
            int64_t n = 0;
            if (!wholeNumber(p[key], 1, 16384, n))
                throw PatchError(where + "." + key + ": a whole number from 1 to 16384");
            return static_cast<int>(n);
        };
        PanelPlan& panel = plan_.panel;
        panel.present = true;
        // Default panel size is 400 by 300.
        panel.width = whole("width", 400);
        panel.height = whole("height", 300);
        if (p.contains("frameRate")) {
            const auto& f = p["frameRate"];
            // is_number is checked first so get<double> cannot throw; the negated range test
            // refuses values outside kMinFrameRate to kMaxFrameRate.
            if (!f.is_number() || !(f.get<double>() >= kMinFrameRate && f.get<double>() <= kMaxFrameRate))
                throw PatchError(where + ".frameRate: frames a second, from 0.01 to 1000");
            panel.frameRate = p["frameRate"].get<double>();
        }
        if (p.contains("file") && !p["file"].is_string())
            throw PatchError(where + ".file: expected a file name");
        // An absent or empty file skips the path check.
        panel.file = p.value("file", std::string());
        if (!panel.file.empty() && !OutputFiles::isSafeRelativePath(panel.file))
            throw PatchError(where + ".file: " + q(panel.file) + " must be a relative path inside the output folder (no \"..\")");
        if (p.contains("controls")) {
            if (!p["controls"].is_array())
                throw PatchError(where + ".controls: expected a list");
            size_t index = 0;
            for (const auto& c : p["controls"]) {
                ControlPlan control;
                control.where = where + ".controls[" + std::to_string(index++) + "]";
                if (!c.is_object() || !c.contains("module") || !c["module"].is_string() || !c.contains("rect") ||
                    !c["rect"].is_array() || c["rect"].size() != 4)
                    throw PatchError(control.where + ": expected {\"module\": name, \"rect\": [left, top, right, bottom]}");
                // Here the shape is checked before unknown keys, so a non-object control gets the
                // shape message.
                refuseUnknownKeys(c, {"module", "rect"}, control.where);
                control.module = c["module"].get<std::string>();
                for (size_t i = 0; i < 4; ++i) {
                    if (!c["rect"][i].is_number())
                        throw PatchError(control.where + ".rect: four numbers");
                    // Read as left, top, right, bottom; their order and sizes are not checked.
                    control.rect[i] = c["rect"][i].get<float>();
                }
                panel.controls.push_back(std::move(control));
            }
        }
        // Reached only when a panel is present, matching the checks at the top of readPanel.
        readPointer();
        readMenu();
    }

    void readPointer()
    {
        if (!doc_.contains("pointer"))
            return;
        if (!doc_["pointer"].is_array())
            throw PatchError(source_ + ": pointer: expected a list");
        size_t index = 0;
        for (const auto& e : doc_["pointer"]) {
            std::string at = source_ + ": pointer[" + std::to_string(index++) + "]";
            refuseUnknownKeys(e, {"time", "action", "x", "y", "flags"}, at);
            if (!e.is_object() || !e.contains("time") || !e["time"].is_number() || !e.contains("action") ||
                !e["action"].is_string() || !e.contains("x") || !e["x"].is_number() || !e.contains("y") || !e["y"].is_number())
                throw PatchError(at + ": expected {\"time\", \"action\": \"down\"|\"move\"|\"up\", \"x\", \"y\", \"flags\"}");
            const std::string action = e["action"].get<std::string>();
            TimedPlan plan;
            plan.kind = TimedPlan::Pointer;
            if (action == "down")
                plan.action = PointerAction::Down;
            else if (action == "move")
                plan.action = PointerAction::Move;
            else if (action == "up")
                plan.action = PointerAction::Up;
            else
                throw PatchError(at + ": action is \"down\", \"move\" or \"up\"");
            double t = e["time"].get<double>();
            if (!(t >= 0.0 && t <= kMaxDurationSeconds))
                throw PatchError(at + ": " + timeOutsideRender(e["time"]));
            // POINTER_FLAG_PRIMARY is used when flags is absent.
            int64_t flags = gmpi_gui::POINTER_FLAG_PRIMARY;
            // The range accepts a 32-bit pattern written either signed or unsigned, so -1 and
            // 4294967295 both mean all 32 bits set.
            if (e.contains("flags") && !wholeNumber(e["flags"], INT32_MIN, UINT32_MAX, flags))
                throw PatchError(at + ".flags: a whole number of 32 bits");
            plan.sample = sampleAt(t);
            plan.where = at;
            plan.time = writtenTime(e["time"]);
            plan.x = e["x"].get<float>();
            plan.y = e["y"].get<float>();
            // Going through uint32_t keeps the 32 bits of either way of writing the flags.
            plan.flags = static_cast<int32_t>(static_cast<uint32_t>(flags));
            plan_.events.push_back(std::move(plan));
        }
    }

    void readMenu()
    {
        if (!doc_.contains("menu"))
            return;
        if (!doc_["menu"].is_array())
            throw PatchError(source_ + ": menu: expected a list");
        size_t index = 0;
        for (const auto& e : doc_["menu"]) {
            std::string at = source_ + ": menu[" + std::to_string(index++) + "]";
            refuseUnknownKeys(e, {"time", "x", "y", "choose"}, at);
            if (!e.is_object() || !e.contains("time") || !e["time"].is_number() || !e.contains("x") || !e["x"].is_number() ||
                !e.contains("y") || !e["y"].is_number() || !e.contains("choose") || !e["choose"].is_number())
                throw PatchError(at + ": expected {\"time\", \"x\", \"y\", \"choose\": item index}");
            double t = e["time"].get<double>();
            if (!(t >= 0.0 && t <= kMaxDurationSeconds))
                throw PatchError(at + ": " + timeOutsideRender(e["time"]));
            int64_t choose = 0;
            // choose is an item's place from 0; it is not checked against the menu here.
            if (!wholeNumber(e["choose"], 0, INT32_MAX, choose))
                throw PatchError(at + ": choose is an item's place in the menu, from 0");
            TimedPlan plan;
            plan.kind = TimedPlan::Menu;
            plan.sample = sampleAt(t);
            plan.where = at;
            plan.time = writtenTime(e["time"]);
            plan.x = e["x"].get<float>();
            plan.y = e["y"].get<float>();
            plan.choice = static_cast<int32_t>(choose);
            plan_.events.push_back(std::move(plan));
        }
    }

    const nlohmann::json& doc_;
    const std::string& source_;
    PatchPlan plan_;
};

}  // namespace

// Reads one scripted answer. Entries for the "dialogs" kind take a file or cancel; every other
// kind takes text or cancel.
AsyncAnswer readAsyncAnswer(const AsyncKind& kind, const nlohmann::json& entry)
{
    if (std::string(kind.patchKey) == "dialogs") {
        // For dialogs, cancel counts only as boolean true and file only as a non-empty string. So
        // {"cancel": false} alone counts as neither and is refused, while {"file": "a.wav",
        // "cancel": false} is a file answer.
        const bool cancel = entry.contains("cancel") && entry["cancel"].is_boolean() && entry["cancel"].get<bool>();
        const bool file = entry.contains("file") && entry["file"].is_string() && !entry["file"].get<std::string>().empty();
        if (cancel == file)
            throw AsyncError("expected {\"time\": seconds, \"file\": name} or {\"time\": seconds, \"cancel\": true}");
        return cancel ? AsyncAnswer{true, {}} : AsyncAnswer{false, entry["file"].get<std::string>()};
    }
    const bool text = entry.contains("text");
    const bool cancel = entry.contains("cancel");
    // For other kinds, presence counts: exactly one of text and cancel, with cancel equal to true
    // and text a string, which may be empty.
    if (text == cancel || (text && !entry["text"].is_string()) || (cancel && entry["cancel"] != true))
        throw AsyncError("expected {\"time\": seconds, \"text\": \"...\"} or {\"time\": seconds, \"cancel\": true}");
    return cancel ? AsyncAnswer{true, {}} : AsyncAnswer{false, entry["text"].get<std::string>()};
}

// Entries are grouped by the order of asyncKinds(), then by list order; they are not sorted by
// time. Each sample is rounded from time times sampleRate, as in Parser::sampleAt.
std::vector<AsyncEntry> readAsyncScripts(const nlohmann::json& doc, const std::string& source, double sampleRate,
                                         double maxSeconds)
{
    std::vector<AsyncEntry> entries;
    for (const auto& kind : asyncKinds()) {
        if (!doc.contains(kind.patchKey))
            continue;
        const auto& list = doc[kind.patchKey];
        if (!list.is_array())
            throw AsyncError(source + ": " + kind.patchKey + ": expected a list of {\"time\": seconds, ...}");
        size_t index = 0;
        for (const auto& e : list) {
            const std::string where = source + ": " + kind.patchKey + "[" + std::to_string(index++) + "]";
            try {
                // Dialog entries know "file" and other kinds know "text". A PatchError from the
                // check is rethrown as AsyncError, so this function throws only AsyncError.
                refuseUnknownKeys(e, {"time", "cancel", std::string(kind.patchKey) == "dialogs" ? "file" : "text"}, where);
            } catch (const PatchError& err) {
                throw AsyncError(err.what());
            }
            if (!e.is_object() || !e.contains("time") || !e["time"].is_number())
                throw AsyncError(where + ": expected {\"time\": seconds, ...}");
            const double t = e["time"].get<double>();
            if (!(t >= 0.0 && t <= maxSeconds))
                throw AsyncError(where + ": " + timeOutsideRender(e["time"], maxSeconds));
            AsyncAnswer answer;
            try {
                answer = readAsyncAnswer(kind, e);
            } catch (const AsyncError& err) {
                // readAsyncAnswer's messages carry no place, so the entry's place is added here.
                throw AsyncError(where + ": " + err.what());
            }
            entries.push_back({static_cast<int64_t>(std::llround(t * sampleRate)), &kind, std::move(answer), where,
                               writtenTime(e["time"])});
        }
    }
    return entries;
}

namespace {

// Where the reader is in a patch's text, for its messages: each list or object open
// around it, and in an object the keys seen so far.
class JsonPlace {
public:
    // Keeps a reference to the source name, which must outlive the parse.
    explicit JsonPlace(const std::string& source) : source_(source) {}

    // Called by the JSON parser for every event. It returns true so every value is kept. Its
    // PatchError passes out of parse unchanged.
    bool seen(nlohmann::json::parse_event_t event, nlohmann::json& parsed)
    {
        using Event = nlohmann::json::parse_event_t;
        switch (event) {
        case Event::object_start:
        case Event::array_start:
            // Depth is checked before the container is pushed, so at most kMaxPatchDepth are open
            // at once.
            if (open_.size() >= kMaxPatchDepth)
                throw PatchError(here() + ": lists and objects nested more than " + std::to_string(kMaxPatchDepth) +
                                 " deep; a patch needs no more than a few");
            open_.emplace_back();
            open_.back().list = event == Event::array_start;
            break;
        case Event::key: {
            Open& object = open_.back();
            // parsed holds the key text on a key event.
            object.key = parsed.get<std::string>();
            // The library would keep only one value for a repeated key, so a second use of a key
            // in the same object is refused.
            if (!object.keys.insert(object.key).second)
                throw PatchError(here() + ": the key is given twice in one object; a value would be lost");
            break;
        }
        case Event::object_end:
        case Event::array_end:
            // The finished container was one element of its parent, so next() advances the parent
            // list's index.
            open_.pop_back();
            next();
            break;
        case Event::value:
            next();
            break;
        }
        return true;
    }

private:
    struct Open {
        bool list = false;
        size_t index = 0;            // a list's element being read
        std::string key;             // an object's key being read
        // Every key seen so far in this object, used to find repeats.
        std::unordered_set<std::string> keys;
    };

    void next()
    {
        // Only lists count elements; in an object, the key event marks the place instead.
        if (!open_.empty() && open_.back().list)
            ++open_.back().index;
    }

    // "modules[2].values.Gain", as the patch parser names places.
    std::string here() const
    {
        // For example, the top-level object at key "modules", a list at index 2, and an object at
        // key "values" then at "Gain" give "modules[2].values.Gain". An object before its first
        // key adds nothing.
        std::string place;
        for (const Open& o : open_) {
            if (o.list)
                place += "[" + std::to_string(o.index) + "]";
            else if (!o.key.empty() || !o.keys.empty())
                place += (place.empty() ? "" : ".") + clippedText(o.key);
        }
        return source_ + (place.empty() ? "" : ": " + place);
    }

    const std::string& source_;
    std::vector<Open> open_;
};

}  // namespace

// Only the library's parse_error is turned into a PatchError here; PatchError from the depth and
// duplicate-key checks passes through as thrown.
nlohmann::json readPatchJson(const std::string& text, const std::string& source)
{
    JsonPlace place(source);
    try {
        return nlohmann::json::parse(
            text, [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) { return place.seen(event, parsed); });
    } catch (const nlohmann::json::parse_error& e) {
        // The library quotes what it read last, which may be a whole long text.
        throw PatchError(source + ": not valid JSON: " + clippedText(jsonErrorText(e), 2 * kShownCharacters));
    }
}

// The temporary Parser holds references to doc and source only for the length of run().
PatchPlan parsePatch(const nlohmann::json& doc, const std::string& source) { return Parser(doc, source).run(); }

}  // namespace norva
