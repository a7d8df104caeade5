// Test support: plug-in files loaded once per test process, and a small rig that runs
// one module through the host's audio engine with scripted inputs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "gmpi/mp_gui_api.h"
#include "norva/builtin_nodes.h"
#include "norva/dsp_graph.h"
#include "norva/value_codec.h"
#include "norva/plugin_file.h"
#include "pins.h"

namespace norva::test {

// A stand-in for the demo's source sound (4 s of stereo noise at 48 kHz), written where an
// example patch expects "demo-source.wav".
void writeStandInSound(const std::string& path);

// The index of the pin of a module's DSP part (`gui`: its GUI part) that its description
// in a built plug-in file calls `name`; throws when there is none.
int describedPin(const std::string& pluginName, const std::string& id, const std::string& name, bool gui = false);

// A new DSP part of a built plug-in file (one reference), or null.
gmpi::IMpPlugin2* createDspPart(const std::string& pluginName, const std::string& id);

// A new GUI part of a built plug-in file (one reference), or null.
gmpi::IMpUserInterface2* createGuiPart(const std::string& pluginName, const std::string& id);

// The built plug-in file of that name (NorvaCore, ...), loaded once.
const PluginFile& plugin(const std::string& name);
// How many times the file built its colour tables (0 or 1), from its test extension; -1
// when the file offers none.
int gammaTableBuildCount(const PluginFile& file);
// Every plug-in file that the build produced.
std::vector<std::string> builtPluginNames();
std::string pluginDir();

// Runs one DSP part. Inputs not fed keep a constant (initial value, default from the
// description); audio outputs are recorded sample by sample and every value or streaming
// change the part sends is logged with its absolute sample time. Pins are named as the
// description names them (or given by index).
class ModuleRun {
public:
    ModuleRun(const std::string& pluginName, const std::string& id, int copies = 1, float sampleRate = 48000.0f,
              int blockSize = 96);
    // A DSP part made in the test itself (the graph takes the reference).
    ModuleRun(gmpi::IMpPlugin2* part, std::vector<PinDescription> pins, float sampleRate = 48000.0f, int blockSize = 96);

    // Before the first run: the value an input starts with.
    ModuleRun& set(PinKey pin, const nlohmann::json& value);
    // Before the first run: an audio input fed by a source that streams these samples,
    // then announces "not streaming" and holds 0.
    ModuleRun& feed(PinKey pin, std::vector<float> samples);
    // The same, played over and over: the input streams for good.
    ModuleRun& feedLooped(PinKey pin, std::vector<float> samples);
    // The same again, read in place by the host with no source part (benchmarks).
    ModuleRun& drive(PinKey pin, std::vector<float> samples);
    // A value reaching an input at an absolute sample time (on an unfed audio input: a
    // new constant, announced as a streaming stop).
    ModuleRun& at(int64_t sample, PinKey pin, const nlohmann::json& value);

    // Before the first run: whether audio outputs are recorded (benchmarks turn it off).
    ModuleRun& recordAudio(bool on)
    {
        recordAudio_ = on;
        return *this;
    }

    // Runs whole blocks until at least `samples` more samples have been processed.
    ModuleRun& run(int64_t samples);

    const std::vector<float>& output(PinKey pin) const;
    // What the part sent on `pin` (all pins when -1).
    std::vector<OutputEvent> events(PinKey pin = -1) const;
    // The streaming starts and stops the part announced on `pin`, from sample `from` on
    // (1 skips the graph-start announcement).
    std::vector<OutputEvent> streamingChanges(PinKey pin, int64_t from = 1) const;
    // Values sent on a control output, in order.
    std::vector<float> floatValues(PinKey pin) const;
    // The index of the pin the description calls `name`.
    int pin(const std::string& name) const { return pinIndex(pins_, name); }
    bool sleeping() const { return graph_->isSleeping(node_); }

    DspGraph& graph() { return *graph_; }
    int node() const { return node_; }
    const std::vector<PinDescription>& pins() const { return pins_; }

private:
    void init(gmpi::IMpPlugin2* part, std::vector<PinDescription> pins, float sampleRate, int blockSize);
    void wire();

    std::unique_ptr<DspGraph> graph_;
    int node_ = -1;
    std::vector<PinDescription> pins_;
    SignalRecorder* recorder_ = nullptr;
    std::vector<int> recorderChannel_;  // per pin, -1 when not recorded
    bool wired_ = false;
    bool recordAudio_ = true;
    struct Feed {
        int pin;
        std::vector<float> samples;
        bool loop;
    };
    std::vector<Feed> feeds_;
    std::vector<std::pair<int, std::vector<float>>> drives_;
    std::vector<std::tuple<int64_t, int, nlohmann::json>> pending_;
    std::vector<std::pair<int, nlohmann::json>> initial_;
};

}  // namespace norva::test
