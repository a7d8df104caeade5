// Patches: modules from plug-in files, wires and timed values, read from a JSON file,
// built, then rendered.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "norva/dsp_graph.h"
#include "norva/gui_graph.h"
#include "norva/host_services.h"
#include "norva/panel.h"
#include "norva/patch_parser.h"
#include "norva/plugin_file.h"

namespace norva {

// What one render may read or write, whatever its patch asks; the README's limits table
// gives each. Tests lower them to reach them with small files.
struct RenderLimits {
    size_t patchFileBytes = size_t(16) << 20;
    size_t guiTraceBytes = size_t(1) << 30;
    size_t pinsAndModules = size_t(1) << 18;
    size_t audioBlockSamples = size_t(1) << 25;  // audio pins x block size
    size_t compressedInputs = 64;  // wav-in of FLAC, Ogg or MP3 files, each with its decoder's state
    long long imagePixels = Panel::kImagePixels;  // every image the panel's parts read or make, held together
};

struct PatchOptions {
    std::vector<std::string> pluginFolders;  // where plug-in files are looked up by name
    std::string outputDir;                   // default: the patch's folder
    // Warnings of a render that goes on (a value loop cut in the panel); without it
    // they go to the standard error stream.
    std::function<void(const std::string&)> warn;
    RenderLimits limits;
};

// One thing a render does at a sample of its own, apart from the loop that plays it. A
// DSP value is not one: it goes to the engine's queue when the patch is built.
struct TimedEvent {
    struct GuiValue {
        PinAddress pin;
        std::vector<char> bytes;
    };
    struct Pointer {
        PointerAction action;
        float x, y;
        int32_t flags;
    };
    struct MenuChoice {
        float x, y;
        int32_t choice;  // the item's place in the menu
    };
    int64_t sample = 0;
    std::variant<GuiValue, Pointer, MenuChoice> payload;
};

class SignalSink;
class SignalSource;
class OutputFiles;
class PatchMemory;

// A patch as built: the engine and the GUI runtime with their parts, and what a render of
// it plays and writes. The builder makes it, the renderer runs it. Members go in reverse
// order: the plug-in files last, after every part they made.
struct BuiltPatch {
    // A module's parts, -1 where it has none.
    struct Parts {
        int dspNode = -1;
        int guiPart = -1;
    };
    // A wav-out and the file it writes.
    struct Output {
        std::string path;
        SignalSink* sink = nullptr;
        std::string module;  // the wav-out's name
    };
    // A wav-in, read as the render plays it.
    struct Input {
        std::string where;  // the module's place in the patch
        SignalSource* source = nullptr;
    };

    BuiltPatch();
    ~BuiltPatch();
    BuiltPatch(BuiltPatch&&);
    BuiltPatch& operator=(BuiltPatch&&);

    std::string source;  // the patch, as messages name it
    PatchOptions options;
    std::vector<std::unique_ptr<PluginFile>> plugins;
    std::unique_ptr<DspGraph> graph;
    std::unique_ptr<HostServices> services;  // outlives the GUI runtime and the panel
    std::unique_ptr<GuiGraph> gui;
    std::unique_ptr<PatchMemory> memory;  // parameter ties; gone before the graphs
    std::unique_ptr<Panel> panel;
    std::unique_ptr<OutputFiles> files;
    std::map<std::string, Parts> modules;  // by name
    std::vector<TimedEvent> events;        // in time order, ties in patch order
    std::vector<Output> outputs;
    std::vector<Input> inputs;
    std::string panelFile;     // the panel's image, if it writes one
    std::string guiTraceFile;  // the GUI trace, if the patch asks for one
    int64_t durationSamples = 0;
};

class Patch {
public:
    // Throws PatchError naming the file, the place in it and the problem.
    static std::unique_ptr<Patch> load(const std::string& path, const PatchOptions& options);
    static std::unique_ptr<Patch> parse(const nlohmann::json& doc, const std::string& source, const std::string& baseDir,
                                        const PatchOptions& options);
    ~Patch();

    // Runs the patch for its duration and writes its output files; returns their paths.
    std::vector<std::string> render();

    DspGraph& graph() { return *built_.graph; }
    GuiGraph& gui() { return *built_.gui; }
    Panel* panel() { return built_.panel.get(); }
    int64_t durationSamples() const { return built_.durationSamples; }
    // The DSP node or GUI part of a named module, or -1.
    int dspNode(const std::string& moduleName) const;
    int guiPart(const std::string& moduleName) const;

private:
    explicit Patch(BuiltPatch built) : built_(std::move(built)) {}
    BuiltPatch built_;
};

}  // namespace norva
