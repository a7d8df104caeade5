// Patches: modules from plug-in files, wires and timed values, read from a JSON file.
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

struct PatchOptions {
    std::vector<std::string> pluginFolders;  // where plug-in files are looked up by name
    std::string outputDir;                   // default: the patch's folder
    // Warnings of a render that goes on (a value loop cut in the panel); without it
    // they go to the standard error stream.
    std::function<void(const std::string&)> warn;
};

// One thing a render does at a sample of its own, apart from the loop that plays it.
struct TimedEvent {
    struct DspValue {
        PinRef pin;
        std::vector<char> bytes;
    };
    struct GuiValue {
        PinRef pin;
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
    std::variant<DspValue, GuiValue, Pointer, MenuChoice> payload;
};

class SignalSink;
class SignalSource;
class OutputFiles;
class PatchMemory;
class PatchRenderer;

class Patch {
public:
    // Throws PatchError naming the file, the place in it and the problem.
    static std::unique_ptr<Patch> load(const std::string& path, const PatchOptions& options);
    static std::unique_ptr<Patch> parse(const nlohmann::json& doc, const std::string& source, const std::string& baseDir,
                                        const PatchOptions& options);
    ~Patch();

    // Runs the patch for its duration and writes its output files; returns their paths.
    std::vector<std::string> render();

    DspGraph& graph() { return *graph_; }
    GuiGraph& gui() { return *gui_; }
    Panel* panel() { return panel_.get(); }
    int64_t durationSamples() const { return durationSamples_; }
    // The DSP node or GUI part of a named module, or -1.
    int dspNode(const std::string& moduleName) const;
    int guiPart(const std::string& moduleName) const;

private:
    friend class PatchRenderer;
    Patch() = default;
    struct Module {
        std::string name;
        std::string type;
        int dspNode = -1;
        std::vector<PinDescription> dspPins;
        int guiPart = -1;
        std::vector<PinDescription> guiPins;
    };
    struct Output {
        std::string path;
        SignalSink* sink = nullptr;
    };
    struct Input {
        std::string where;  // the module's place in the patch
        SignalSource* source = nullptr;
    };

    // Building, from the parsed patch.
    void build(const PatchSpec& spec);
    void loadPlugins(const PatchSpec& spec);
    void setUpGui(const PatchSpec& spec);
    void addModule(const ModuleSpec& m);
    void setValues(const ModuleSpec& m);
    void addEvents(const PatchSpec& spec);
    void addPanel(const PanelSpec& spec);
    const PluginFile& pluginFor(const std::string& type, const std::string& where);
    PinRef resolvePartPin(const std::string& ref, const std::string& where, bool gui) const;
    PinRef resolvePin(const std::string& ref, const std::string& where) const { return resolvePartPin(ref, where, false); }
    PinRef resolveGuiPin(const std::string& ref, const std::string& where) const { return resolvePartPin(ref, where, true); }
    const Module& moduleOf(const std::string& ref, const std::string& where, std::string& pinName) const;

    std::string source_;
    std::string baseDir_;
    PatchOptions options_;
    std::vector<std::unique_ptr<PluginFile>> plugins_;
    std::unique_ptr<DspGraph> graph_;
    std::unique_ptr<HostServices> services_;  // outlives the GUI runtime and the panel
    std::unique_ptr<GuiGraph> gui_;
    std::unique_ptr<PatchMemory> memory_;  // parameter ties; gone before the graphs
    std::unique_ptr<Panel> panel_;
    std::unique_ptr<OutputFiles> files_;
    std::vector<Module> modules_;
    std::map<std::string, size_t> byName_;
    // What the render plays and writes.
    std::vector<TimedEvent> events_;  // in time order, ties in patch order
    std::vector<Output> outputs_;
    std::vector<Input> inputs_;  // sound files, read as the render plays them
    std::string panelFile_;
    std::string guiTraceFile_;
    int64_t durationSamples_ = 0;
    bool durationGiven_ = false;  // else the longest input decides it
    int64_t longestInput_ = 0;
};

}  // namespace norva
