// Building a patch: plug-in files loaded, modules created and wired, values typed by
// their pins, the panel laid out. The parsed patch says what; this file makes it, and
// hands the renderer a built patch.
#include "norva/patch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unordered_map>

#include "file_checks.h"
#include "it_enum_list.h"
#include "norva/builtin_nodes.h"
#include "norva/module_listing.h"
#include "norva/nearest_names.h"
#include "norva/memory_ceiling.h"
#include "norva/output_files.h"
#include "norva/patch_memory.h"
#include "norva/shown_text.h"
#include "norva/value_codec.h"
#include "norva/wav.h"

namespace fs = std::filesystem;

namespace norva {

namespace {

// An output's name, claimed for the render: one a patch may not write is a patch error.
std::string claimOutput(OutputFiles& files, const std::string& source, const std::string& relative, const std::string& use)
{
    try {
        return files.claim(relative, use);
    } catch (const std::runtime_error& e) {
        throw PatchError(source + ": " + e.what());
    }
}

std::string q(const std::string& s) { return quotedText(s); }

// A number as a patch author would write it: 5, 0.25, 1e-05.
std::string shortNumber(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

int findPin(const std::vector<PinDescription>& pins, const std::string& pinName)
{
    for (size_t i = 0; i < pins.size(); ++i)
        if (pins[i].name == pinName)
            return static_cast<int>(i);
    // A pin may also be given by its index.
    if (!pinName.empty() && pinName.find_first_not_of("0123456789") == std::string::npos && pinName.size() < 6) {
        size_t index = std::stoul(pinName);
        if (index < pins.size())
            return static_cast<int>(index);
    }
    return -1;
}

// A part the plug-in file creates, asked for its interface; the reference passes to the caller.
void* createPart(const PluginFile& plugin, const std::string& type, int32_t subtype, const gmpi::MpGuid& iid,
                 const std::string& createFailure, const std::string& noInterface)
{
    int32_t result = 0;
    gmpi::IMpUnknown* object = plugin.create(type, subtype, &result);
    if (object == nullptr)
        throw PatchError(createFailure + " (result " + std::to_string(result) + ")");
    void* p = nullptr;
    if (object->queryInterface(iid, &p) != gmpi::MP_OK || p == nullptr) {
        object->release();
        throw PatchError(noInterface);
    }
    object->release();
    return p;
}

// Makes a built patch from a parsed one: on any failure it throws PatchError, and what it
// made so far goes in the order a built patch's would.
class PatchBuilder {
public:
    PatchBuilder(const std::string& source, const std::string& baseDir, const PatchOptions& options);
    void build(const PatchPlan& plan);
    BuiltPatch finish();

private:
    struct Module {
        std::string name;
        std::string type;
        int dspNode = -1;
        int guiPart = -1;
    };
    // A module type's pins with its autoduplicating pin expanded to a number of copies:
    // worked out once per type and count, however many modules share them.
    struct ExpandedPins {
        std::shared_ptr<const std::vector<PinDescription>> dsp;  // shared by the graph's nodes
        std::vector<PinDescription> gui;
    };

    void loadPlugins(const PatchPlan& plan);
    void setUpGui(const PatchPlan& plan);
    void addModule(const ModulePlan& m);
    void countModules(const PatchPlan& plan);
    void count(const std::string& where, size_t pinsAndModules, size_t audioPins);
    void setValues(const ModulePlan& m);
    std::vector<char> typedValue(const PinDescription& pin, const PatchValue& value) const;
    void warn(const std::string& message) const;
    void addEvents(const PatchPlan& plan);
    void addPanel(const PanelPlan& plan);
    const PluginFile& pluginFor(const std::string& type, const std::string& where);
    const ExpandedPins& expandedPins(const ModuleDescription& description, int copies);
    // Where a pin reference stands in the patch: a pin of the other part is then told
    // which key takes it.
    enum class Use { Value, Event, Wire };
    PinAddress resolvePartPin(const std::string& ref, const std::string& where, bool gui, Use use) const;
    PinAddress resolvePin(const std::string& ref, const std::string& where, Use use) const
    {
        return resolvePartPin(ref, where, false, use);
    }
    PinAddress resolveGuiPin(const std::string& ref, const std::string& where, Use use) const
    {
        return resolvePartPin(ref, where, true, use);
    }
    std::string unknownTypeHint(const std::string& type) const;
    const Module& moduleOf(const std::string& ref, const std::string& where, std::string& pinName) const;
    int guiPart(const std::string& moduleName) const;
    std::string nearestModuleHint(const std::string& moduleName) const;

    BuiltPatch built_;  // what is made so far; on a failure it goes in its own order
    std::string baseDir_;
    std::vector<Module> modules_;
    std::unordered_map<std::string, size_t> byName_;
    // Which plug-in file makes each module type: the first loaded file that registers it.
    std::unordered_map<std::string, const PluginFile*> fileOfType_;
    std::map<std::pair<std::string, int>, ExpandedPins> expanded_;
    bool pluginsListed_ = false;  // else every file of the system that was found
    bool durationGiven_ = false;  // else the longest input decides it
    int64_t longestInput_ = 0;
    size_t pinsAndModules_ = 0;  // so far, copies included
    size_t audioPins_ = 0;       // each may hold a block of samples
    size_t compressedInputs_ = 0;  // wav-in of compressed files, each with a decoder
};

}  // namespace

BuiltPatch::BuiltPatch() = default;
BuiltPatch::~BuiltPatch() = default;
BuiltPatch::BuiltPatch(BuiltPatch&&) = default;
BuiltPatch& BuiltPatch::operator=(BuiltPatch&&) = default;

Patch::~Patch() = default;

std::unique_ptr<Patch> Patch::load(const std::string& path, const PatchOptions& options)
{
    nlohmann::json doc;
    {
        const MemoryUse use("reading the patch");
        std::string text, why;
        // A parsed tree takes about twenty times its text: the cap keeps it within the budget.
        if (!sdk::readRegularFile(path, options.limits.patchFileBytes, text, &why))
            throw PatchError(path + ": cannot open patch file: " + why);
        doc = readPatchJson(text, path);
    }
    std::string base = fs::path(path).parent_path().string();
    PatchBuilder builder(path, base.empty() ? "." : base, options);
    PatchPlan plan = parsePatch(doc, path);
    // The document goes before the patch is built: a large patch's parts then take the
    // memory it held instead of pages the system has yet to hand out.
    doc = nlohmann::json();
    builder.build(plan);
    return std::unique_ptr<Patch>(new Patch(builder.finish()));
}

std::unique_ptr<Patch> Patch::parse(const nlohmann::json& doc, const std::string& source, const std::string& baseDir,
                                    const PatchOptions& options)
{
    PatchBuilder builder(source, baseDir, options);
    builder.build(parsePatch(doc, source));
    return std::unique_ptr<Patch>(new Patch(builder.finish()));
}

PatchBuilder::PatchBuilder(const std::string& source, const std::string& baseDir, const PatchOptions& options)
    : baseDir_(baseDir)
{
    built_.source = source;
    built_.options = options;
    built_.files = std::make_unique<OutputFiles>(options.outputDir.empty() ? baseDir : options.outputDir);
    built_.files->noteRead(source, "the patch");
    if (options.warn)
        built_.files->setWarn([warn = options.warn, source](const std::string& w) { warn(source + ": " + w); });
    else
        built_.files->setWarn([source](const std::string& w) {
            std::fprintf(stderr, "norva: warning: %s\n", shownText(source + ": " + w).c_str());
        });
}

BuiltPatch PatchBuilder::finish()
{
    for (const auto& m : modules_)
        built_.modules[m.name] = {m.dspNode, m.guiPart};
    return std::move(built_);
}

void PatchBuilder::build(const PatchPlan& plan)
{
    const MemoryUse use("building the patch");
    built_.graph = std::make_unique<DspGraph>(static_cast<float>(plan.sampleRate), plan.blockSize);
    setUpGui(plan);
    built_.gui = std::make_unique<GuiGraph>(built_.graph.get(), built_.services.get());
    built_.memory = std::make_unique<PatchMemory>(*built_.graph, *built_.gui);
    loadPlugins(plan);
    countModules(plan);
    modules_.reserve(plan.modules.size());
    byName_.reserve(plan.modules.size());
    durationGiven_ = plan.duration > 0.0;
    if (durationGiven_)
        built_.durationSamples = static_cast<int64_t>(std::llround(plan.duration * plan.sampleRate));
    for (const auto& m : plan.modules) {
        addModule(m);
        setValues(m);
    }
    for (const auto& w : plan.wires) {
        PinAddress from = resolvePin(w.from, w.where, Use::Wire);
        PinAddress to = resolvePin(w.to, w.where, Use::Wire);
        try {
            built_.graph->connect(from, to);
        } catch (const GraphError& e) {
            throw PatchError(w.where + ": " + e.what());
        }
    }
    for (const auto& w : plan.guiWires) {
        PinAddress a = resolveGuiPin(w.from, w.where, Use::Wire);
        PinAddress b = resolveGuiPin(w.to, w.where, Use::Wire);
        try {
            built_.gui->connect(a, b);
        } catch (const GuiError& e) {
            throw PatchError(w.where + ": " + e.what());
        }
    }
    try {
        built_.gui->checkInitialValues();
    } catch (const GuiError& e) {
        throw PatchError(built_.source + ": guiValues: " + e.what());
    }
    try {
        built_.memory->seed();
    } catch (const GraphError& e) {
        throw PatchError(built_.source + ": patch memory: " + e.what());
    }
    if (!durationGiven_ && longestInput_ > 0)
        built_.durationSamples = longestInput_;
    if (!durationGiven_ && longestInput_ == 0)
        throw PatchError(built_.source + ": a patch without audio input files needs a \"duration\"");
    // Times were checked against the longest render; now the patch's own length is known.
    const double rate = plan.sampleRate;
    auto pastTheEnd = [&](const std::string& time, const std::string& where) {
        const double duration = durationGiven_ ? plan.duration : static_cast<double>(built_.durationSamples) / rate;
        throw PatchError(where + ": time " + time + " is past the duration " + shortNumber(duration) + " seconds");
    };
    for (const auto& e : plan.events)
        if (e.sample > built_.durationSamples)
            pastTheEnd(e.time, e.where);
    for (const auto& a : plan.answers)
        if (a.sample > built_.durationSamples)
            pastTheEnd(a.time, a.where);
    addEvents(plan);
    if (!plan.guiTrace.empty())
        built_.guiTraceFile = claimOutput(*built_.files, built_.source, plan.guiTrace, "the GUI trace");
    for (const auto& answer : plan.answers)
        built_.gui->asyncObjects().schedule(answer);
    addPanel(plan.panel);
}

void PatchBuilder::setUpGui(const PatchPlan& plan)
{
    // Absolute, so names resolve the same wherever the render is started.
    std::error_code absoluteError;
    std::string absoluteBase = fs::absolute(baseDir_, absoluteError).lexically_normal().string();
    if (absoluteBase.size() > 1 && absoluteBase.back() == '/')
        absoluteBase.pop_back();
    built_.services = std::make_unique<HostServices>(absoluteError ? baseDir_ : absoluteBase);
    built_.services->setFiles(built_.files.get());
    if (!plan.hasSkin)
        return;
    // Skin images, their metadata texts and font styles come from this folder, relative
    // to the patch; every other name follows the one rule for file names.
    fs::path skin(plan.skin);
    built_.services->setSkinFolder((skin.is_absolute() ? skin : fs::path(built_.services->defaultFolder()) / skin).string(),
                                   plan.skin);
}

void PatchBuilder::loadPlugins(const PatchPlan& plan)
{
    std::vector<std::string> names = plan.plugins;
    pluginsListed_ = plan.hasPlugins;
    if (!plan.hasPlugins) {
        // Without a list, every plug-in file of the system that can be found.
        for (const auto& name : norvaPluginNames()) {
            try {
                findPluginByName(name, built_.options.pluginFolders);
                names.push_back(name);
            } catch (const LoadError&) {
            }
        }
    }
    for (size_t i = 0; i < names.size(); ++i) {
        std::string where = built_.source + ": plugins[" + std::to_string(i) + "]";
        try {
            // Only by name, from the plug-in folders the user set: a patch never names a
            // library of its own to run.
            std::string path = findPluginByName(names[i], built_.options.pluginFolders);
            built_.plugins.push_back(std::make_unique<PluginFile>(path));
            for (const auto& r : built_.plugins.back()->registrations())
                fileOfType_.emplace(r.id, built_.plugins.back().get());
        } catch (const std::exception& e) {
            passOnMemoryFailure(e);
            throw PatchError(where + ": " + e.what());
        }
    }
}

const PluginFile& PatchBuilder::pluginFor(const std::string& type, const std::string& where)
{
    const auto it = fileOfType_.find(type);
    if (it != fileOfType_.end())
        return *it->second;
    throw PatchError(where + ": unknown module type " + q(type) + unknownTypeHint(type));
}

// What a newcomer most likely meant: the display name `norva list` prints, a module of a
// file of the system the patch does not load, or a near name.
std::string PatchBuilder::unknownTypeHint(const std::string& type) const
{
    // Two files, or two modules, may share a display name: each identifier is offered.
    std::vector<std::string> named;
    for (const auto& p : built_.plugins)
        for (const auto& [id, d] : p->descriptions().modules)
            if (d.name == type && fileOfType_.count(id) && std::find(named.begin(), named.end(), id) == named.end())
                named.push_back(id);
    if (!named.empty()) {
        std::string ids;
        for (size_t i = 0; i < named.size(); ++i)
            ids += (i == 0 ? "" : i + 1 == named.size() ? " or " : ", ") + q(named[i]);
        return " (" + q(type) + " is the display name of " + ids + ": give the identifier)";
    }
    for (const auto& file : norvaPluginNames()) {
        const bool loaded = std::any_of(built_.plugins.begin(), built_.plugins.end(),
                                        [&](const std::unique_ptr<PluginFile>& p) { return p->name() == file; });
        if (loaded)
            continue;
        DescriptionSet descriptions;
        try {
            const fs::path path = findPluginByName(file, built_.options.pluginFolders);
            descriptions = loadDescriptions(fs::path(path).replace_extension(".json").string());
        } catch (const LoadError&) {
            continue;
        } catch (const DescriptionError&) {
            continue;
        }
        const std::string add = "add " + q(file) + " to \"plugins\"";
        if (descriptions.find(type) != nullptr)
            return ": type " + q(type) + " is in " + file + ": " + add;
        for (const auto& [id, d] : descriptions.modules)
            if (d.name == type)
                return " (" + q(type) + " is the display name of " + q(id) + ", which is in " + file + ": " + add +
                       " and give the identifier)";
    }
    std::vector<std::string> known = {"wav-in", "wav-out"};
    for (const auto& p : built_.plugins)
        for (const auto& r : p->registrations())
            known.push_back(r.id);
    const std::string hint = nearestNamesHint(type, known);
    if (!hint.empty())
        return hint;
    if (built_.plugins.empty() && !pluginsListed_)
        return " (no plug-in file was found: looked for " + norvaPluginSearch(built_.options.pluginFolders) + ")";
    return " (no loaded plug-in file registers it)";
}

// Every module and pin costs the engine and the GUI runtime their state, and an audio pin
// may hold a block of samples: they are counted before a part is made, so the largest
// patch allowed still fits a render. A wav-in's pins are its file's channels, counted
// when it is opened.
void PatchBuilder::countModules(const PatchPlan& plan)
{
    auto audioPins = [](const PartDescription& part, int copies) {
        size_t n = 0;
        if (part.present)
            for (const auto& p : part.pins)
                if (p.datatype == gmpi::MP_AUDIO)
                    n += p.autoDuplicate ? static_cast<size_t>(std::max(copies, 0)) : 1;
        return n;
    };
    for (const auto& m : plan.modules) {
        size_t pins = 0, audio = 0;
        if (m.type == "wav-out") {
            pins = audio = static_cast<size_t>(m.channels);
        } else if (m.type != "wav-in") {
            // An unknown type is reported in its turn, after what comes before it.
            const auto file = fileOfType_.find(m.type);
            if (file != fileOfType_.end())
                if (const ModuleDescription* d = file->second->descriptions().find(m.type)) {
                    pins = expandedPinCount(d->dsp, m.copies) + expandedPinCount(d->gui, m.copies);
                    audio = audioPins(d->dsp, m.copies);
                }
        }
        count(m.where, 1 + pins, audio);
    }
}

void PatchBuilder::count(const std::string& where, size_t pinsAndModules, size_t audioPins)
{
    const RenderLimits& limits = built_.options.limits;
    pinsAndModules_ += pinsAndModules;
    audioPins_ += audioPins;
    if (pinsAndModules_ > limits.pinsAndModules)
        throw PatchError(where + ": the patch's modules and pins (copies included) number " + std::to_string(pinsAndModules_) +
                         " here, past the " + std::to_string(limits.pinsAndModules) + " a patch may have");
    const auto block = static_cast<size_t>(built_.graph->blockSize());
    if (audioPins_ * block > limits.audioBlockSamples)
        throw PatchError(where + ": the patch's " + std::to_string(audioPins_) + " audio pins (copies included) here, at " +
                         std::to_string(block) + " samples a block, would hold " + std::to_string(audioPins_ * block) +
                         " samples, past the " + std::to_string(limits.audioBlockSamples) + " a patch may have");
}

const PatchBuilder::ExpandedPins& PatchBuilder::expandedPins(const ModuleDescription& description, int copies)
{
    auto [it, added] = expanded_.try_emplace({description.id, copies});
    if (added) {
        if (description.dsp.present)
            it->second.dsp = std::make_shared<const std::vector<PinDescription>>(expandPins(description.dsp, copies));
        if (description.gui.present)
            it->second.gui = expandPins(description.gui, copies);
    }
    return it->second;
}

void PatchBuilder::addModule(const ModulePlan& m)
{
    const std::string& where = m.where;
    if (byName_.count(m.name))
        throw PatchError(where + ": a module with this name already exists");
    const MemoryUse use("building", m.name);
    Module mod;
    mod.name = m.name;
    mod.type = m.type;
    if (m.type == "wav-in") {
        fs::path file = fs::path(baseDir_) / m.file;
        built_.files->noteRead(file.string(), "the input of wav-in " + q(m.name));
        // Read as the render plays it, never further than the render goes: the patch's
        // duration, or without one an hour, the longest render.
        const double rate = built_.graph->sampleRate();
        const auto longest = static_cast<int64_t>(std::llround(kMaxDurationSeconds * rate));
        std::unique_ptr<AudioReader> reader;
        try {
            reader = std::make_unique<AudioReader>(file.string());
            count(where, static_cast<size_t>(reader->channels()), static_cast<size_t>(reader->channels()));
            if (reader->compressed() && ++compressedInputs_ > built_.options.limits.compressedInputs)
                throw PatchError(where + ": the patch reads " + std::to_string(compressedInputs_) +
                                 " compressed sound files (FLAC, Ogg, MP3) here, past the " +
                                 std::to_string(built_.options.limits.compressedInputs) + " a patch may read");
            if (reader->sampleRate() != static_cast<int>(rate))
                throw PatchError(where + ": " + file.string() + " has sample rate " + std::to_string(reader->sampleRate()) +
                                 ", the patch runs at " + std::to_string(static_cast<int>(rate)));
            if (!durationGiven_) {
                // The input decides the duration: counted by reading it through once.
                const int64_t frames = reader->countFrames(longest);
                if (frames > longest)
                    throw PatchError(where + ": " + file.string() + " lasts longer than " +
                                     std::to_string(int(kMaxDurationSeconds)) +
                                     " seconds, the longest render; give the patch a \"duration\"");
                longestInput_ = std::max(longestInput_, frames);
                reader = std::make_unique<AudioReader>(file.string());
            }
        } catch (const PatchError&) {
            throw;
        } catch (const std::exception& e) {
            passOnMemoryFailure(e);
            throw PatchError(where + ": " + e.what());
        }
        const size_t channels = reader->channels();
        auto* source = new SignalSource(std::move(reader), durationGiven_ ? built_.durationSamples : longest);
        mod.dspNode = built_.graph->addNode(m.name, source, SignalSource::describe(channels));
        built_.inputs.push_back({m.where, source});
    } else if (m.type == "wav-out") {
        const auto channels = static_cast<size_t>(m.channels);
        auto* sink = new SignalSink(channels);
        mod.dspNode = built_.graph->addNode(m.name, sink, SignalSink::describe(channels));
        built_.outputs.push_back({claimOutput(*built_.files, built_.source, m.file, "the output of wav-out " + q(m.name)), sink, m.name});
    } else {
        const PluginFile& plugin = pluginFor(m.type, where);
        const ModuleDescription* description = plugin.descriptions().find(m.type);
        if (description == nullptr)
            throw PatchError(where + ": " + plugin.path() + " has no description of " + q(m.type));
        const ExpandedPins& pins = expandedPins(*description, m.copies);
        if (description->dsp.present) {
            void* p = createPart(plugin, m.type, gmpi::MP_SUB_TYPE_AUDIO, gmpi::MP_IID_PLUGIN2,
                                 where + ": " + plugin.path() + " could not create " + q(m.type),
                                 where + ": " + q(m.type) + " is not a DSP part");
            mod.dspNode = built_.graph->addNodeSharingPins(m.name, static_cast<gmpi::IMpPlugin2*>(p), pins.dsp);
        }
        if (description->gui.present) {
            void* p = createPart(plugin, m.type, gmpi::MP_SUB_TYPE_GUI2, gmpi::MP_IID_GUI_PLUGIN2,
                                 where + ": " + plugin.path() + " could not create the GUI part of " + q(m.type),
                                 where + ": " + q(m.type) + " has no GUI part interface");
            mod.guiPart = built_.gui->addPart(m.name, static_cast<gmpi::IMpUserInterface2*>(p), pins.gui, mod.dspNode,
                                        description->links);
        }
        // Copies of a pin that does not duplicate would be quietly ignored.
        auto duplicates = [](const PartDescription& part) {
            return part.present && !part.pins.empty() && part.pins.back().autoDuplicate;
        };
        if (m.copiesGiven && m.copies != 1 && !duplicates(description->dsp) && !duplicates(description->gui))
            throw PatchError(where + ": \"copies\" is " + std::to_string(m.copies) + ", but " + m.type +
                             " has no autoduplicating pin");
        built_.memory->addModule(mod.dspNode, mod.guiPart);
    }
    byName_[mod.name] = modules_.size();
    modules_.push_back(std::move(mod));
}

// A value the patch gives a pin, typed by the pin. An enum value outside the pin's items
// is kept, since a module may read such a value, but most likely a slip: the user hears of it.
std::vector<char> PatchBuilder::typedValue(const PinDescription& pin, const PatchValue& value) const
{
    std::vector<char> bytes;
    try {
        bytes = encodeAuthoredValue(pin.datatype, value.value);
    } catch (const ValueError& e) {
        throw PatchError(value.where + ": " + e.what());
    }
    if (pin.datatype == gmpi::MP_ENUM && !pin.enumList.empty()) {
        const it_enum_list items(sdk::utf8ToWide(pin.enumList));
        int32_t n = 0;
        std::memcpy(&n, bytes.data(), sizeof n);
        // A range too long to list whole is not judged by its first entries.
        const bool listed = !items.empty() && items.size() < it_enum_list::kMaxRangeEntries;
        if (listed && items.FindValue(n) == nullptr)
            warn(value.where + ": " + std::to_string(n) + " is none of the pin's items (" +
                 clippedText(listedItems(pin.enumList)) + ")");
    }
    return bytes;
}

void PatchBuilder::warn(const std::string& message) const
{
    if (built_.options.warn)
        built_.options.warn(message);
    else
        printLine(stderr, "norva: warning: " + shownText(message));
}

void PatchBuilder::setValues(const ModulePlan& m)
{
    for (const auto& v : m.guiValues) {
        PinAddress pin = resolveGuiPin(v.pin, v.where, Use::Value);
        built_.gui->setInitialValue(pin, typedValue(built_.gui->partPins(pin.node)[static_cast<size_t>(pin.pin)], v));
    }
    for (const auto& v : m.values) {
        PinAddress pin = resolvePin(v.pin, v.where, Use::Value);
        const auto& desc = built_.graph->nodePins(pin.node)[static_cast<size_t>(pin.pin)];
        if (desc.direction != gmpi::MP_IN)
            throw PatchError(v.where + ": only inputs take values");
        try {
            built_.graph->setInitialValue(pin, typedValue(desc, v));
        } catch (const GraphError& e) {
            throw PatchError(v.where + ": " + e.what());
        }
    }
}

void PatchBuilder::addEvents(const PatchPlan& plan)
{
    for (const auto& e : plan.events) {
        TimedEvent event;
        event.sample = e.sample;
        switch (e.kind) {
        case TimedPlan::GuiValue: {
            PinAddress pin = resolveGuiPin(e.value.pin, e.value.where, Use::Event);
            event.payload =
                TimedEvent::GuiValue{pin, typedValue(built_.gui->partPins(pin.node)[static_cast<size_t>(pin.pin)], e.value)};
            break;
        }
        case TimedPlan::DspValue: {
            // Straight to the engine's queue: it applies each at its sample inside a block,
            // and a caller that runs the graph by itself hears them too.
            PinAddress pin = resolvePin(e.value.pin, e.value.where, Use::Event);
            const auto& desc = built_.graph->nodePins(pin.node)[static_cast<size_t>(pin.pin)];
            if (desc.direction != gmpi::MP_IN)
                throw PatchError(e.value.where + ": only inputs take values");
            try {
                built_.graph->scheduleValue(e.sample, pin, typedValue(desc, e.value));
            } catch (const GraphError& err) {
                throw PatchError(e.value.where + ": " + err.what());  // a wired audio input
            }
            continue;
        }
        case TimedPlan::Pointer:
            event.payload = TimedEvent::Pointer{e.action, e.x, e.y, e.flags};
            break;
        case TimedPlan::Menu:
            event.payload = TimedEvent::MenuChoice{e.x, e.y, e.choice};
            break;
        }
        built_.events.push_back(std::move(event));
    }
}

void PatchBuilder::addPanel(const PanelPlan& plan)
{
    if (!plan.present)
        return;
    const std::string where = built_.source + ": panel";
    try {
        built_.panel = std::make_unique<Panel>(*built_.gui, plan.width, plan.height, built_.options.limits.imagePixels);
        // Opens the drawing library now, so a patch that cannot draw says so before it runs.
        built_.panel->drawingFactory();
    } catch (const std::exception& e) {
        passOnMemoryFailure(e);
        throw PatchError(where + ": " + e.what());
    }
    if (plan.frameRate > 0.0)
        built_.panel->frameRate = plan.frameRate;
    if (!plan.file.empty())
        built_.panelFile = claimOutput(*built_.files, built_.source, plan.file, "the panel image");
    for (const auto& c : plan.controls) {
        int part = guiPart(c.module);
        auto named = byName_.find(c.module);
        if (named == byName_.end())
            throw PatchError(c.where + ": no module named " + q(c.module) + nearestModuleHint(c.module));
        const std::string module = "module " + q(c.module) + " (" + modules_[named->second].type + ")";
        if (part < 0)
            throw PatchError(c.where + ": " + module + " has no GUI part");
        try {
            built_.panel->place(part, GmpiDrawing_API::MP1_RECT{c.rect[0], c.rect[1], c.rect[2], c.rect[3]});
        } catch (const std::exception& e) {
            passOnMemoryFailure(e);
            throw PatchError(c.where + ": " + module + ": " + e.what());
        }
    }
}

int PatchBuilder::guiPart(const std::string& moduleName) const
{
    auto it = byName_.find(moduleName);
    return it == byName_.end() ? -1 : modules_[it->second].guiPart;
}

int Patch::dspNode(const std::string& moduleName) const
{
    auto it = built_.modules.find(moduleName);
    return it == built_.modules.end() ? -1 : it->second.dspNode;
}

int Patch::guiPart(const std::string& moduleName) const
{
    auto it = built_.modules.find(moduleName);
    return it == built_.modules.end() ? -1 : it->second.guiPart;
}

const PatchBuilder::Module& PatchBuilder::moduleOf(const std::string& ref, const std::string& where, std::string& pinName) const
{
    size_t dot = ref.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == ref.size())
        throw PatchError(where + ": pin reference " + q(ref) + " must read \"module.pin\"");
    std::string moduleName = ref.substr(0, dot);
    pinName = ref.substr(dot + 1);
    auto it = byName_.find(moduleName);
    if (it == byName_.end())
        throw PatchError(where + ": no module named " + q(moduleName) + nearestModuleHint(moduleName));
    return modules_[it->second];
}

std::string PatchBuilder::nearestModuleHint(const std::string& moduleName) const
{
    std::vector<std::string> names;
    for (const auto& m : modules_)
        names.push_back(m.name);
    return nearestNamesHint(moduleName, names);
}

// A pin of the module's DSP part, or of its GUI part.
PinAddress PatchBuilder::resolvePartPin(const std::string& ref, const std::string& where, bool gui, Use use) const
{
    // The key that takes a pin of the other part, for the message.
    auto otherPlace = [&](bool otherIsGui) -> std::string {
        switch (use) {
        case Use::Value:
            return otherIsGui ? "set it in \"guiValues\"" : "set it in \"values\"";
        case Use::Event:
            return otherIsGui ? "add \"part\": \"gui\"" : "leave out \"part\": \"gui\"";
        case Use::Wire:
            break;
        }
        return otherIsGui ? "use \"guiWires\"" : "use \"wires\"";
    };
    std::string pinName;
    const Module& m = moduleOf(ref, where, pinName);
    const int part = gui ? m.guiPart : m.dspNode;
    if (part < 0)
        throw PatchError(where + ": module " + q(m.name) + " (" + m.type + ")" + (gui ? " has no GUI part" : " has no DSP part") +
                         ": " + otherPlace(!gui));
    const std::vector<PinDescription>& pins = gui ? built_.gui->partPins(part) : built_.graph->nodePins(part);
    int pin = findPin(pins, pinName);
    if (pin < 0) {
        const std::string refused =
            where + ": module " + q(m.name) + " (" + m.type + ") has no " + (gui ? "GUI pin " : "pin ") + q(pinName);
        const int other = gui ? m.dspNode : m.guiPart;
        if (other >= 0) {
            const auto& otherPins = gui ? built_.graph->nodePins(other) : built_.gui->partPins(other);
            for (const auto& p : otherPins)
                if (p.name == pinName)
                    throw PatchError(refused + ": " + q(pinName) + " is " + (gui ? "a DSP pin: " : "a GUI pin: ") +
                                     otherPlace(!gui));
        }
        // The first copy of a duplicating pin goes by the pin's own name.
        const size_t space = pinName.rfind(' ');
        if (space != std::string::npos && pinName.substr(space) == " 1") {
            const std::string first = pinName.substr(0, space);
            const int found = findPin(pins, first);
            if (found >= 0 && pins[static_cast<size_t>(found)].autoDuplicate)
                throw PatchError(refused + " (did you mean " + q(first) + "? the copies are " + q(first) + ", " +
                                 q(first + " 2") + ", ...)");
        }
        std::vector<std::string> names;
        for (const auto& p : pins)
            names.push_back(p.name);
        throw PatchError(refused + nearestNamesHint(pinName, names));
    }
    return PinAddress{part, pin};
}

}  // namespace norva
