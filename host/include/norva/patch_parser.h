// Reading a patch file into plain structs; nothing is loaded or built here.
//
// A patch is one JSON object:
// - "sampleRate" (a whole number from 1000 to 768000, default 48000), "blockSize" (1 to
//   8192, default 96), "duration" in seconds (at most an hour; without it, the longest
//   "wav-in" file, which may then last at most an hour).
// - "plugins": plug-in file names (no paths), looked up in the plug-in folders (default: every file
//   of the system that is found); "skin": the folder of images and font styles.
// - "modules": {"name", "type"} each. A name holds no "."; a pin is "module.pin", by its
//   described name or its index. "values" and "guiValues" give inputs their first values;
//   "copies" is the number of a module's autoduplicating pins (default 1). The types
//   "wav-in" (a "file" played) and "wav-out" (a "file" written, "channels" 1 to 64,
//   default 2) are the host's own.
// - "wires" connect DSP pins and "guiWires" GUI pins, both as ["module.pin", "module.pin"].
// - Times are in seconds, from 0 to the patch's duration, and become the sample they
//   round to. "events" set a pin at a time ("part": "dsp", the default, or "gui");
//   "pointer" and "menu" act on the "panel"; "textEdits" and "dialogs" answer the host
//   objects parts open. Entries of equal time keep their order in the file.
// - Every file written ("file" of a "wav-out", the panel's "file", "guiTrace") is a path
//   inside the output folder (default: the patch's folder).
// - An error names the file, the place in it ("modules[2] (\"mix\").values.Gain") and the
//   problem; values are checked against the pin types when the patch is built.
#pragma once

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "norva/async_objects.h"

namespace norva {

class PatchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Called first in a handler that turns failures into a PatchError: a failure to allocate
// (or a container asked for more than it can hold) is rethrown as it is, so the host
// reports it as not enough memory rather than as a raw text.
inline void passOnMemoryFailure(const std::exception& e)
{
    if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr || dynamic_cast<const std::length_error*>(&e) != nullptr)
        throw;
}

// A value written in the patch for a pin known by name; typed once the pin is found.
struct PatchValue {
    std::string pin;  // "module.pin"
    nlohmann::json value;
    std::string where;
};

struct ModulePlan {
    std::string name;
    std::string type;
    std::string where;  // "<file>: modules[i] (\"name\")"
    std::string file;   // wav-in and wav-out
    int channels = 2;   // wav-out
    int copies = 1;
    bool copiesGiven = false;  // only a module with an autoduplicating pin takes it
    std::vector<PatchValue> guiValues;
    std::vector<PatchValue> values;
};

struct WirePlan {
    std::string from;
    std::string to;
    std::string where;
};

enum class PointerAction { Down, Move, Up };

// Something that happens at a sample of the render.
struct TimedPlan {
    enum Kind { DspValue, GuiValue, Pointer, Menu } kind = DspValue;
    int64_t sample = 0;
    PatchValue value;  // DspValue, GuiValue
    PointerAction action = PointerAction::Down;  // Pointer
    float x = 0.0f, y = 0.0f;  // Pointer, Menu
    int32_t flags = 0;   // Pointer
    int32_t choice = 0;  // Menu: the item's place in the menu
    std::string where;   // the patch entry, for messages
    std::string time;    // as the patch writes it, for messages
};

struct ControlPlan {
    std::string module;
    float rect[4] = {};  // left, top, right, bottom
    std::string where;
};

struct PanelPlan {
    bool present = false;
    int width = 400;
    int height = 300;
    double frameRate = 0.0;  // 0: the panel's own
    std::string file;        // the PNG written, if any
    std::vector<ControlPlan> controls;
};

struct PatchPlan {
    double sampleRate = 48000.0;
    int blockSize = 96;
    double duration = 0.0;  // seconds; 0 when not given
    bool hasSkin = false;
    std::string skin;
    bool hasPlugins = false;
    std::vector<std::string> plugins;
    std::vector<ModulePlan> modules;
    std::vector<WirePlan> wires;
    std::vector<WirePlan> guiWires;
    std::vector<TimedPlan> events;  // in time order, ties in file order
    std::string guiTrace;
    std::vector<AsyncEntry> answers;
    PanelPlan panel;
};

constexpr double kMaxDurationSeconds = 3600.0;
// Sample rates are whole numbers of samples a second.
constexpr double kMinSampleRate = 1000.0;
constexpr double kMaxSampleRate = 768000.0;
// Frames of the panel a second: at least one every 100 seconds.
constexpr double kMinFrameRate = 0.01;
constexpr double kMaxFrameRate = 1000.0;

// The deepest a patch nests lists and objects: the deepest place a patch has is five
// levels down (a module's values), and a reader or a message that walks a value need
// not go further than this.
constexpr size_t kMaxPatchDepth = 32;

// A patch file's text as a JSON document. Throws PatchError naming `source` and the place
// for text that is no JSON, for lists and objects nested past kMaxPatchDepth, and for a key
// given twice in one object (one of them would be lost without a word).
nlohmann::json readPatchJson(const std::string& text, const std::string& source);

// One entry of a host-object answer list ("textEdits", "dialogs"), checked for its kind.
// Throws AsyncError (without the place) when it is malformed.
AsyncAnswer readAsyncAnswer(const AsyncKind& kind, const nlohmann::json& entry);
// Every kind's list of answers in a patch: [{"time": seconds, ...}, ...], in patch order.
// Throws AsyncError naming the entry.
std::vector<AsyncEntry> readAsyncScripts(const nlohmann::json& doc, const std::string& source, double sampleRate,
                                         double maxSeconds);

// Throws PatchError naming `source` and the place.
PatchPlan parsePatch(const nlohmann::json& doc, const std::string& source);

}  // namespace norva
