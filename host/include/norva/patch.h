// Patches: modules from plug-in files, wires and timed values, read from a JSON file.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "norva/dsp_graph.h"
#include "norva/gui_graph.h"
#include "norva/panel.h"
#include "norva/plugin_file.h"

namespace norva {

class PatchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PatchOptions {
    std::vector<std::string> pluginFolders;  // where plug-in files are looked up by name
    std::string outputDir;                   // default: the patch's folder
    // Warnings of a render that goes on (a value loop cut in the panel); without it
    // they go to the standard error stream.
    std::function<void(const std::string&)> warn;
};

class SignalRecorder;
class OutputFiles;
class PatchMemory;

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
    Patch() = default;
    struct Module {
        std::string name;
        std::string type;
        const PluginFile* plugin = nullptr;
        const ModuleDescription* description = nullptr;
        int dspNode = -1;
        std::vector<PinDescription> dspPins;
        int guiPart = -1;
        std::vector<PinDescription> guiPins;
    };
    struct GuiEvent {
        int64_t sample;
        PinRef pin;
        std::vector<char> bytes;
    };
    struct PointerEvent {
        int64_t sample;
        std::string action;  // "down", "move", "up"
        float x, y;
        int32_t flags;
    };
    struct Output {
        std::string path;
        SignalRecorder* recorder = nullptr;
    };

    const PluginFile& pluginFor(const std::string& type, const std::string& where);
    PinRef resolvePin(const std::string& ref, const std::string& where) const;
    PinRef resolveGuiPin(const std::string& ref, const std::string& where) const;
    const Module& moduleOf(const std::string& ref, const std::string& where, std::string& pinName) const;
    void addModule(const nlohmann::json& m, const std::string& where);

    std::string source_;
    std::string baseDir_;
    PatchOptions options_;
    std::vector<std::unique_ptr<PluginFile>> plugins_;
    std::unique_ptr<DspGraph> graph_;
    std::unique_ptr<GuiGraph> gui_;
    std::unique_ptr<PatchMemory> memory_;  // parameter ties; gone before the graphs
    std::vector<GuiEvent> guiEvents_;  // in time order
    std::unique_ptr<Panel> panel_;
    std::string panelFile_;
    std::string guiTraceFile_;
    std::vector<PointerEvent> pointerEvents_;  // in time order
    void parsePanel(const nlohmann::json& doc, double rate);
    void checkOutputs();
    void writeOutputs(std::vector<std::string>& written);
    std::unique_ptr<OutputFiles> files_;
    void advanceClocks();
    int64_t nextTimerSample() const;  // where the next timer tick of any plug-in file is due
    std::vector<int64_t> clockStart_;  // each plug-in file's timer clock when the run began
    std::vector<Module> modules_;
    std::map<std::string, size_t> byName_;
    std::vector<Output> outputs_;
    int64_t durationSamples_ = 0;
    int64_t longestInput_ = 0;
};

}  // namespace norva
