/*
 * Loads each named plug-in file once and caches it for the process, makes DSP and GUI parts by
 * querying the created object for the wanted interface and releasing the creation reference, and
 * runs one DSP part through a ModuleRun. The ModuleRun setters only record their requests until
 * the first run. At that point wire() builds the graph a single time: feed sources, driven inputs,
 * a recorder for audio outputs, initial values and timed values. Later calls to at() schedule on
 * the live graph directly. Results come from the recorder's channels and from the node's recorded
 * output events.
 */
#include "harness.h"

#include "gmpi/mp_test_api.h"
#include "norva/wav.h"
#include "signals.h"

#include <filesystem>
#include <map>
#include <stdexcept>

namespace fs = std::filesystem;

namespace norva::test {

std::string pluginDir() { return NORVA_TEST_PLUGIN_DIR; }

const PluginFile& plugin(const std::string& name)
{
    // Keyed by file name and never emptied, so each reference handed out stays valid until the
    // process exits; a file is found and loaded only on its first request.
    static std::map<std::string, std::unique_ptr<PluginFile>> loaded;
    auto it = loaded.find(name);
    if (it == loaded.end())
        it = loaded.emplace(name, std::make_unique<PluginFile>(findPluginFile(name, {pluginDir()}))).first;
    return *it->second;
}

int describedPin(const std::string& pluginName, const std::string& id, const std::string& name, bool gui)
{
    const ModuleDescription* d = plugin(pluginName).descriptions().find(id);
    if (d == nullptr)
        throw std::runtime_error(pluginName + " describes no " + id);
    // `gui` chooses which part's pin list the name is looked up in; pinIndex decides what happens
    // when the name is not found.
    return pinIndex(gui ? d->gui.pins : d->dsp.pins, name);
}

gmpi::IMpPlugin2* createDspPart(const std::string& pluginName, const std::string& id)
{
    gmpi::IMpUnknown* object = plugin(pluginName).create(id, gmpi::MP_SUB_TYPE_AUDIO);
    if (object == nullptr)
        return nullptr;
    void* p = nullptr;
    // p starts null, so the caller gets null if the query leaves it unset; the creation reference
    // is dropped right after, and the caller holds only the reference the query added.
    object->queryInterface(gmpi::MP_IID_PLUGIN2, &p);
    object->release();
    return static_cast<gmpi::IMpPlugin2*>(p);
}

gmpi::IMpUserInterface2* createGuiPart(const std::string& pluginName, const std::string& id)
{
    gmpi::IMpUnknown* object = plugin(pluginName).create(id, gmpi::MP_SUB_TYPE_GUI2);
    if (object == nullptr)
        return nullptr;
    void* p = nullptr;
    object->queryInterface(gmpi::MP_IID_GUI_PLUGIN2, &p);
    object->release();
    return static_cast<gmpi::IMpUserInterface2*>(p);
}

int gammaTableBuildCount(const PluginFile& file)
{
    void* p = nullptr;
    // Both a failed query and a null result map to -1, so callers cannot tell the two apart.
    if (file.factory()->queryInterface(gmpi::MP_IID_TEST_EXTENSION, &p) != gmpi::MP_OK || p == nullptr)
        return -1;
    return static_cast<gmpi::IMpTestExtension*>(p)->getGammaTableBuildCount();
}

std::vector<std::string> builtPluginNames()
{
    std::vector<std::string> names;
    // Only files whose .so is present in the plug-in folder are listed, in this fixed order.
    for (const char* n : {"NorvaCore", "NorvaVoice", "NorvaGui", "NorvaDspMac", "NorvaCoreMac"})
        if (fs::exists(fs::path(pluginDir()) / (std::string(n) + ".so")))
            names.push_back(n);
    return names;
}

ModuleRun::ModuleRun(const std::string& pluginName, const std::string& id, int copies, float sampleRate, int blockSize)
{
    const PluginFile& file = plugin(pluginName);
    const ModuleDescription* d = file.descriptions().find(id);
    // A description with no DSP part throws here, just as a missing description does, so creation
    // is never attempted for it.
    if (d == nullptr || !d->dsp.present)
        throw std::runtime_error(pluginName + " has no DSP description of " + id);
    gmpi::IMpPlugin2* part = createDspPart(pluginName, id);
    if (part == nullptr)
        throw std::runtime_error(pluginName + " cannot create the DSP part of " + id);
    init(part, expandPins(d->dsp, copies), sampleRate, blockSize);
}

ModuleRun::ModuleRun(gmpi::IMpPlugin2* part, std::vector<PinDescription> pins, float sampleRate, int blockSize)
{
    init(part, std::move(pins), sampleRate, blockSize);
}

void ModuleRun::init(gmpi::IMpPlugin2* part, std::vector<PinDescription> pins, float sampleRate, int blockSize)
{
    graph_ = std::make_unique<DspGraph>(sampleRate, blockSize);
    // A copy is kept for resolving pin names and datatypes, because the original is moved into the
    // graph.
    pins_ = pins;
    node_ = graph_->addNode("module", part, std::move(pins));
    graph_->recordOutputs(node_);
}

ModuleRun& ModuleRun::set(PinKey ref, const nlohmann::json& value)
{
    const int pin = ref.in(pins_);
    initial_.emplace_back(pin, value);
    return *this;
}

ModuleRun& ModuleRun::feed(PinKey ref, std::vector<float> samples)
{
    const int pin = ref.in(pins_);
    feeds_.push_back({pin, std::move(samples), false});
    return *this;
}

ModuleRun& ModuleRun::drive(PinKey ref, std::vector<float> samples)
{
    const int pin = ref.in(pins_);
    drives_.emplace_back(pin, std::move(samples));
    return *this;
}

ModuleRun& ModuleRun::feedLooped(PinKey ref, std::vector<float> samples)
{
    const int pin = ref.in(pins_);
    feeds_.push_back({pin, std::move(samples), true});
    return *this;
}

ModuleRun& ModuleRun::at(int64_t sample, PinKey ref, const nlohmann::json& value)
{
    const int pin = ref.in(pins_);
    // Before wiring, the JSON is held in pending_ and encoded by wire() using the pin's datatype.
    if (wired_)
        graph_->scheduleValue(sample, {node_, pin},
                              encodePatchValue(pins_.at(static_cast<size_t>(pin)).datatype, value));
    else
        pending_.emplace_back(sample, pin, value);
    return *this;
}

// Runs once, guarded by wired_, because each feed's samples are moved into its source node.
void ModuleRun::wire()
{
    wired_ = true;
    for (auto& feed : feeds_) {
        auto* source = new SignalSource({std::move(feed.samples)}, feed.loop);
        int n = graph_->addNode("feed " + std::to_string(feed.pin), source, SignalSource::describe(1));
        graph_->connect({n, 0}, {node_, feed.pin});
    }
    for (auto& [pin, samples] : drives_)
        graph_->driveInput({node_, pin}, samples.data(), samples.size());
    recorderChannel_.assign(pins_.size(), -1);
    size_t channels = 0;
    // Audio outputs get recorder channels in pin order: pins (audio in, audio out, float out,
    // audio out) give channels -1, 0, -1, 1. With recording off every entry stays -1, no recorder
    // is made, and output() returns empty.
    for (size_t i = 0; i < pins_.size() && recordAudio_; ++i)
        if (pins_[i].datatype == gmpi::MP_AUDIO && pins_[i].direction == gmpi::MP_OUT)
            recorderChannel_[i] = static_cast<int>(channels++);
    if (channels > 0) {
        recorder_ = new SignalRecorder(channels);
        int r = graph_->addNode("recorder", recorder_, SignalRecorder::describe(channels));
        for (size_t i = 0; i < pins_.size(); ++i)
            if (recorderChannel_[i] >= 0)
                graph_->connect({node_, static_cast<int>(i)}, {r, recorderChannel_[i]});
    }
    // Initial values are set and pending values scheduled only after all connections exist.
    for (auto& [pin, value] : initial_)
        graph_->setInitialValue({node_, pin},
                                encodePatchValue(pins_.at(static_cast<size_t>(pin)).datatype, value));
    for (auto& [sample, pin, value] : pending_)
        graph_->scheduleValue(sample, {node_, pin},
                              encodePatchValue(pins_.at(static_cast<size_t>(pin)).datatype, value));
}

ModuleRun& ModuleRun::run(int64_t samples)
{
    if (!wired_)
        wire();
    // The target is relative to the current position. Only whole blocks run, so with 96-sample
    // blocks run(100) processes two blocks, 192 samples.
    int64_t end = graph_->samplePosition() + samples;
    DenormalsOff denormalsOff;  // once for the run, as a render sets it
    while (graph_->samplePosition() < end)
        graph_->runBlock();
    return *this;
}

const std::vector<float>& ModuleRun::output(PinKey ref) const
{
    const int pin = ref.in(pins_);
    // A static empty vector lets the by-reference return still work for pins that were never
    // recorded.
    static const std::vector<float> none;
    if (recorder_ == nullptr || pin < 0 || static_cast<size_t>(pin) >= recorderChannel_.size() ||
        recorderChannel_[static_cast<size_t>(pin)] < 0)
        return none;
    return recorder_->channel(static_cast<size_t>(recorderChannel_[static_cast<size_t>(pin)]));
}

std::vector<OutputEvent> ModuleRun::events(PinKey ref) const
{
    const int pin = ref.in(pins_);
    std::vector<OutputEvent> out;
    for (const auto& e : graph_->recordedOutputs(node_))
        if (pin < 0 || e.pin == pin)
            out.push_back(e);
    return out;
}

std::vector<OutputEvent> ModuleRun::streamingChanges(PinKey pin, int64_t from) const
{
    std::vector<OutputEvent> out;
    for (const auto& e : events(pin))
        if (e.kind != OutputEvent::Value && e.sample >= from)
            out.push_back(e);
    return out;
}

void writeStandInSound(const std::string& path)
{
    AudioData source;
    source.sampleRate = 48000;
    const auto n = noise(4 * 48000, 1, 1e-10f);
    // Both channels hold the same noise.
    source.channels.assign(2, n);
    writeWavFloat(path, source);
}

std::vector<float> ModuleRun::floatValues(PinKey pin) const
{
    std::vector<float> out;
    for (const auto& e : events(pin))
        if (e.kind == OutputEvent::Value)
            out.push_back(e.asFloat());
    return out;
}

}  // namespace norva::test
