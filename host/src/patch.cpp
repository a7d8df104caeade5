/*
 * Loads a patch described in JSON, builds its DSP graph, GUI graph and patch memory from plug-in
 * modules and the built-in wav-in and wav-out modules, and renders it one sample-accurate block at
 * a time. load() reads and parses the file and hands it to parse(), which fixes the rate and block
 * size first, then loads plug-in files, adds modules through addModule(), wires them, and gathers
 * values, events, the duration and the panel, in that order, since each step looks up what the
 * earlier ones built. Every file read and every output claimed is recorded in files_, so
 * checkOutputs() can refuse an output that would overwrite an input or another output before
 * anything runs. render() runs the graph in the output folder, ending each block where a GUI
 * event, pointer event, timer, frame or host answer is due, then writeOutputs() stages every
 * result and moves them all into place.
 */
#include "norva/patch.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "file_checks.h"
#include "mp_sdk_common.h"
#include "norva/builtin_nodes.h"
#include "norva/output_files.h"
#include "norva/patch_memory.h"
#include "norva/patch_values.h"
#include "norva/wav.h"

namespace fs = std::filesystem;

namespace norva {

namespace {

// Upper bound, in seconds, for the duration and for every event, pointer and menu time, and the
// bound passed to readAsyncScripts; at the highest allowed rate of 768000 Hz it is 2,764,800,000
// samples.
constexpr double kMaxDurationSeconds = 3600.0;
// Upper bound for a module's "copies" count, which expandPins() uses to build the pin list.
constexpr int kMaxCopies = 1024;
// A patch file larger than 1 GiB is refused by readRegularFile() before any parsing.
constexpr size_t kMaxPatchBytes = size_t(1) << 30;

// Quotes a name for error messages; the text is not escaped, so a name holding a quote shows as it
// stands.
std::string q(const std::string& s) { return "\"" + s + "\""; }

using norva::OutputFiles;

// Writes all of `text` to an open file.
void writeAll(int fd, const std::string& name, const std::string& text)
{
    const char* data = text.data();
    size_t left = text.size();
    // write() may take only part of the text, so the loop advances by what it took until nothing
    // is left; a call interrupted by a signal (EINTR) is simply retried.
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes leaves errno unset, so it is reported as EIO rather than with a
        // stale errno.
        if (n <= 0)
            throw PatchError(name + ": cannot write the file: " + std::strerror(n < 0 ? errno : EIO));
        data += n;
        left -= static_cast<size_t>(n);
    }
}

// The memory this machine has, in bytes (0 when unknown).
uint64_t physicalMemory()
{
    // sysconf() returns -1 when a value is unknown; both are checked positive before multiplying.
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long size = ::sysconf(_SC_PAGESIZE);
    // For example 4,194,304 pages of 4096 bytes give 17,179,869,184 bytes (16 GiB); the product is
    // taken in 64 bits so it cannot overflow a long.
    return pages > 0 && size > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(size) : 0;
}

// The patch's answers to editors and dialogs due by `now`.
void answerHostObjects(GuiGraph& gui, int64_t now)
{
    // Turns the GUI's AsyncError into a PatchError, so render() reports every failure with one
    // error type.
    try {
        gui.asyncObjects().runDue(now);
    } catch (const AsyncError& e) {
        throw PatchError(e.what());
    }
}

// Reads the scripted answers for host objects from the patch, with times converted at `rate` and
// bounded by kMaxDurationSeconds, and queues each on the GUI's async objects, where
// answerHostObjects() hands them out during render().
void readHostObjectAnswers(GuiGraph& gui, const nlohmann::json& doc, const std::string& source, double rate)
{
    try {
        for (auto& entry : readAsyncScripts(doc, source, rate, kMaxDurationSeconds))
            gui.asyncObjects().schedule(std::move(entry));
    } catch (const AsyncError& e) {
        throw PatchError(e.what());
    }
}

// While a patch runs, its output folder is the process's current folder, so a module that
// writes a file by a relative name writes it beside the render's other results. The
// folder we came from is restored by descriptor, even when its path has gone away.
class OutputFolderAsCurrent {
public:
    // The failure of create_directories() is ignored: a folder that still does not exist makes
    // chdir() fail below, which is reported.
    explicit OutputFolderAsCurrent(const std::string& folder)
    {
        std::error_code ec;
        fs::create_directories(folder, ec);
        // The current folder is opened before chdir() so the descriptor names where we came from;
        // O_CLOEXEC keeps it from being inherited by a program this process starts.
        previous_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (previous_ < 0 || ::chdir(folder.c_str()) != 0)
            throw PatchError(folder + ": cannot run the patch in its output folder");
    }
    ~OutputFolderAsCurrent()
    {
        if (previous_ >= 0) {
            // A destructor cannot report failure; the result is held in a named variable only so
            // that ignoring it raises no warning.
            [[maybe_unused]] const int back = ::fchdir(previous_);
            ::close(previous_);
        }
    }
    // Copying is forbidden because two copies would close and fchdir() to the same descriptor.
    OutputFolderAsCurrent(const OutputFolderAsCurrent&) = delete;
    OutputFolderAsCurrent& operator=(const OutputFolderAsCurrent&) = delete;

private:
    // -1 while no descriptor is held, which the destructor checks.
    int previous_ = -1;
};

}  // namespace

// Destroying the patch destroys files_, whose destructor unlinks any staged output that was never
// committed.
Patch::~Patch() = default;

// The patch's own folder becomes the base for relative input files: "song.json" has an empty
// parent and so gets ".", while "dir/song.json" gets "dir".
std::unique_ptr<Patch> Patch::load(const std::string& path, const PatchOptions& options)
{
    std::string text, why;
    if (!sdk::readRegularFile(path, kMaxPatchBytes, text, &why))
        throw PatchError(path + ": cannot open patch file: " + why);
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        throw PatchError(path + ": not valid JSON: " + e.what());
    }
    std::string base = fs::path(path).parent_path().string();
    return parse(doc, path, base.empty() ? "." : base, options);
}

// Plug-in files are searched in plugins_ order, so when two files register the same id the one
// listed first wins.
const PluginFile& Patch::pluginFor(const std::string& type, const std::string& where)
{
    for (const auto& p : plugins_)
        for (const auto& r : p->registrations())
            if (r.id == type)
                return *p;
    throw PatchError(where + ": unknown module type " + q(type) + " (no loaded plug-in file registers it)");
}

// Returns -1 for an unknown module name; otherwise the stored node index, which resolvePin()
// treats as absent when negative.
int Patch::dspNode(const std::string& moduleName) const
{
    auto it = byName_.find(moduleName);
    return it == byName_.end() ? -1 : modules_[it->second].dspNode;
}

// Returns -1 for an unknown module name, and is used by parsePanel() to find the GUI part a
// control belongs to.
int Patch::guiPart(const std::string& moduleName) const
{
    auto it = byName_.find(moduleName);
    return it == byName_.end() ? -1 : modules_[it->second].guiPart;
}

// Splits a "module.pin" reference at its first dot; module names cannot hold a dot, so the pin
// part may: "osc.level.left" gives module "osc" and pin "level.left". "osc", ".x" and "x." are
// refused.
const Patch::Module& Patch::moduleOf(const std::string& ref, const std::string& where, std::string& pinName) const
{
    size_t dot = ref.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == ref.size())
        throw PatchError(where + ": pin reference " + q(ref) + " must read \"module.pin\"");
    std::string moduleName = ref.substr(0, dot);
    pinName = ref.substr(dot + 1);
    auto it = byName_.find(moduleName);
    if (it == byName_.end())
        throw PatchError(where + ": no module named " + q(moduleName));
    return modules_[it->second];
}

namespace {

// Returns the index of the pin named `pinName`, else of the pin at that decimal index, else -1.
// Names are checked first, so a pin literally named "2" wins over index 2.
int findPin(const std::vector<PinDescription>& pins, const std::string& pinName)
{
    for (size_t i = 0; i < pins.size(); ++i)
        if (pins[i].name == pinName)
            return static_cast<int>(i);
    // A pin may also be given by its index.
    if (!pinName.empty() && pinName.find_first_not_of("0123456789") == std::string::npos && pinName.size() < 6) {
        // At most five digits, so stoul() cannot overflow or throw here.
        size_t index = std::stoul(pinName);
        if (index < pins.size())
            return static_cast<int>(index);
    }
    return -1;
}

}  // namespace

// Resolves a "module.pin" reference to a DSP node and pin index, throwing a PatchError that
// carries `where` when the module or pin is missing.
PinRef Patch::resolvePin(const std::string& ref, const std::string& where) const
{
    std::string pinName;
    const Module& m = moduleOf(ref, where, pinName);
    if (m.dspNode < 0)
        throw PatchError(where + ": module " + q(m.name) + " has no DSP part");
    int pin = findPin(m.dspPins, pinName);
    if (pin < 0)
        throw PatchError(where + ": module " + q(m.name) + " (" + m.type + ") has no pin " + q(pinName));
    return PinRef{m.dspNode, pin};
}

// Like resolvePin(), but against the GUI pins; the PinRef's node field then holds the GUI part
// index, not a DSP node.
PinRef Patch::resolveGuiPin(const std::string& ref, const std::string& where) const
{
    std::string pinName;
    const Module& m = moduleOf(ref, where, pinName);
    if (m.guiPart < 0)
        throw PatchError(where + ": module " + q(m.name) + " has no GUI part");
    int pin = findPin(m.guiPins, pinName);
    if (pin < 0)
        throw PatchError(where + ": module " + q(m.name) + " (" + m.type + ") has no GUI pin " + q(pinName));
    return PinRef{m.guiPart, pin};
}

// Adds one entry of the "modules" list: a wav-in becomes a SignalSource, a wav-out a
// SignalRecorder, anything else a plug-in module with optional DSP and GUI parts. The module is
// entered in byName_ only after its parts are built, so its "guiValues" and "values" can then be
// resolved by name through modules_.back().
void Patch::addModule(const nlohmann::json& m, const std::string& whereIn)
{
    if (!m.is_object())
        throw PatchError(whereIn + ": expected an object");
    if (!m.contains("name") || !m["name"].is_string() || m["name"].get<std::string>().empty())
        throw PatchError(whereIn + ": a module needs a \"name\"");
    if (!m.contains("type") || !m["type"].is_string())
        throw PatchError(whereIn + ": a module needs a \"type\"");
    Module mod;
    mod.name = m["name"].get<std::string>();
    mod.type = m["type"].get<std::string>();
    std::string where = whereIn + " (" + q(mod.name) + ")";
    // Dots are refused because moduleOf() splits every reference at the first dot.
    if (mod.name.find('.') != std::string::npos)
        throw PatchError(where + ": module names cannot contain \".\"");
    if (byName_.count(mod.name))
        throw PatchError(where + ": a module with this name already exists");

    if (mod.type == "wav-in") {
        if (!m.contains("file") || !m["file"].is_string())
            throw PatchError(where + ": wav-in needs a \"file\"");
        // Input files are relative to the patch's folder; an absolute "file" replaces the base
        // entirely under path's operator/.
        fs::path file = fs::path(baseDir_) / m["file"].get<std::string>();
        // Noted before reading, so files_->check() can later refuse an output that would overwrite
        // this input.
        files_->noteRead(file.string(), "the input of wav-in " + q(mod.name));
        AudioData audio;
        try {
            audio = readAudioFile(file.string());
        } catch (const std::exception& e) {
            throw PatchError(where + ": " + e.what());
        }
        // Nothing is resampled: the file's rate must match the patch's exactly.
        if (audio.sampleRate != static_cast<int>(graph_->sampleRate()))
            throw PatchError(where + ": " + file.string() + " has sample rate " + std::to_string(audio.sampleRate) +
                             ", the patch runs at " + std::to_string(static_cast<int>(graph_->sampleRate())));
        // The length of the first channel counts; the longest input becomes the render length when
        // the patch gives no "duration".
        longestInput_ = std::max<int64_t>(longestInput_, audio.channels.empty() ? 0 : static_cast<int64_t>(audio.channels[0].size()));
        mod.dspPins = SignalSource::describe(audio.channels.size());
        auto* source = new SignalSource(std::move(audio.channels));
        mod.dspNode = graph_->addNode(mod.name, source, mod.dspPins);
    } else if (mod.type == "wav-out") {
        if (!m.contains("file") || !m["file"].is_string())
            throw PatchError(where + ": wav-out needs a \"file\"");
        std::string file = m["file"].get<std::string>();
        // Checked here so the error names the module; claim() applies the same test.
        if (!OutputFiles::isSafeRelativePath(file))
            throw PatchError(where + ": output file " + q(file) +
                             " must be a relative path inside the output folder (no \"..\")");
        // Recorded outputs are stereo unless "channels" says otherwise.
        int channels = 2;
        if (m.contains("channels")) {
            // Checked before any conversion: a huge float has no int value.
            const auto& c = m["channels"];
            // is_number_integer() is false for any floating value, so 2.0 is refused too, and the
            // range is tested in 64 bits before narrowing to int.
            if (!c.is_number_integer() || c.get<int64_t>() < 1 || c.get<int64_t>() > 64)
                throw PatchError(where + ": \"channels\" must be 1 to 64");
            channels = c.get<int>();
        }
        mod.dspPins = SignalRecorder::describe(static_cast<size_t>(channels));
        auto* recorder = new SignalRecorder(static_cast<size_t>(channels));
        mod.dspNode = graph_->addNode(mod.name, recorder, mod.dspPins);
        // claim() joins the name to the output folder and records it as an output; writeOutputs()
        // later writes this recorder's samples to that path.
        outputs_.push_back({files_->claim(file, "the output of wav-out " + q(mod.name)), recorder});
    } else {
        const PluginFile& plugin = pluginFor(mod.type, where);
        mod.plugin = &plugin;
        // A null description means the plug-in file registers the type but does not describe it.
        mod.description = plugin.descriptions().find(mod.type);
        if (mod.description == nullptr)
            throw PatchError(where + ": " + plugin.path() + " has no description of " + q(mod.type));
        // One copy unless "copies" says otherwise; 0 is allowed and is passed to expandPins() as
        // given.
        int copies = 1;
        if (m.contains("copies")) {
            if (!m["copies"].is_number_integer() || m["copies"].get<int64_t>() < 0 || m["copies"].get<int64_t>() > kMaxCopies)
                throw PatchError(where + ": \"copies\" must be a whole number from 0 to " + std::to_string(kMaxCopies));
            copies = m["copies"].get<int>();
        }
        // The DSP part is created only when the description says the type has one; a GUI-only
        // module keeps no DSP node.
        if (mod.description->dsp.present) {
            int32_t result = 0;
            gmpi::IMpUnknown* object = plugin.create(mod.type, gmpi::MP_SUB_TYPE_AUDIO, &result);
            if (object == nullptr)
                throw PatchError(where + ": " + plugin.path() + " could not create " + q(mod.type) + " (result " +
                                 std::to_string(result) + ")");
            void* p = nullptr;
            // In gmpi's reference-counted interfaces queryInterface() adds a reference of its own,
            // so `object` is released on both paths and `p` stays alive for the graph.
            if (object->queryInterface(gmpi::MP_IID_PLUGIN2, &p) != gmpi::MP_OK || p == nullptr) {
                object->release();
                throw PatchError(where + ": " + q(mod.type) + " is not a DSP part");
            }
            object->release();
            mod.dspPins = expandPins(mod.description->dsp, copies);
            mod.dspNode = graph_->addNode(mod.name, static_cast<gmpi::IMpPlugin2*>(p), mod.dspPins);
        }
        if (mod.description->gui.present) {
            int32_t result = 0;
            gmpi::IMpUnknown* object = plugin.create(mod.type, gmpi::MP_SUB_TYPE_GUI2, &result);
            if (object == nullptr)
                throw PatchError(where + ": " + plugin.path() + " could not create the GUI part of " + q(mod.type) +
                                 " (result " + std::to_string(result) + ")");
            void* p = nullptr;
            if (object->queryInterface(gmpi::MP_IID_GUI_PLUGIN2, &p) != gmpi::MP_OK || p == nullptr) {
                object->release();
                throw PatchError(where + ": " + q(mod.type) + " has no GUI part interface");
            }
            object->release();
            mod.guiPins = expandPins(mod.description->gui, copies);
            // The GUI part is told its module's DSP node, which may be absent for a GUI-only type,
            // and the links from the description.
            mod.guiPart = gui_->addPart(mod.name, static_cast<gmpi::IMpUserInterface2*>(p), mod.guiPins, mod.dspNode,
                                        mod.description->links);
        }
        // Only plug-in modules take part in patch memory; wav-in and wav-out never reach this
        // call.
        memory_->addModule(mod.dspNode, mod.guiPart);
    }
    // The index is taken before push_back(), so it equals the new module's place in modules_.
    byName_[mod.name] = modules_.size();
    modules_.push_back(std::move(mod));

    if (m.contains("guiValues")) {
        if (!m["guiValues"].is_object())
            throw PatchError(where + ".guiValues: expected an object of GUI pin names and values");
        for (const auto& [pinName, value] : m["guiValues"].items()) {
            std::string at = where + ".guiValues." + pinName;
            PinRef pin = resolveGuiPin(modules_.back().name + "." + pinName, at);
            try {
                // encodePatchValue() turns the JSON value into bytes of the GUI pin's datatype; a
                // value that does not fit throws GraphError, reported with the pin's location.
                gui_->setInitialValue(pin, encodePatchValue(gui_->partPins(pin.node)[static_cast<size_t>(pin.pin)].datatype, value));
            } catch (const GraphError& e) {
                throw PatchError(at + ": " + e.what());
            }
        }
    }

    // Initial pin values.
    if (m.contains("values")) {
        if (!m["values"].is_object())
            throw PatchError(where + ".values: expected an object of pin names and values");
        for (const auto& [pinName, value] : m["values"].items()) {
            std::string at = where + ".values." + pinName;
            PinRef pin = resolvePin(modules_.back().name + "." + pinName, at);
            const auto& desc = graph_->nodePins(pin.node)[static_cast<size_t>(pin.pin)];
            // Values are set only on DSP inputs; an output pin named here is refused.
            if (desc.direction != gmpi::MP_IN)
                throw PatchError(at + ": only inputs take values");
            try {
                graph_->setInitialValue(pin, encodePatchValue(desc.datatype, value));
            } catch (const GraphError& e) {
                throw PatchError(at + ": " + e.what());
            }
        }
    }
}

// Builds a Patch from parsed JSON. The order is fixed by lookups: the graphs exist before modules
// are added, plug-ins are loaded before modules name their types, modules exist before wires and
// events refer to them, the duration follows the modules because longestInput_ may supply it, and
// the panel comes last because it finds modules by their GUI parts.
std::unique_ptr<Patch> Patch::parse(const nlohmann::json& doc, const std::string& source, const std::string& baseDir,
                                    const PatchOptions& options)
{
    std::unique_ptr<Patch> patch(new Patch());
    patch->source_ = source;
    patch->baseDir_ = baseDir;
    patch->options_ = options;
    // Outputs land in options.outputDir when given, else beside the patch.
    patch->files_ = std::make_unique<OutputFiles>(options.outputDir.empty() ? baseDir : options.outputDir);
    // The patch file itself counts as read, so no output may overwrite it.
    patch->files_->noteRead(source, "the patch");
    if (!doc.is_object())
        throw PatchError(source + ": a patch is a JSON object");

    // A missing key yields `fallback`; a present key that is not a number is an error.
    auto number = [&](const char* key, double fallback) {
        if (!doc.contains(key))
            return fallback;
        if (!doc[key].is_number())
            throw PatchError(source + ": " + key + ": expected a number");
        return doc[key].get<double>();
    };
    double rate = number("sampleRate", 48000.0);
    double block = number("blockSize", 96.0);
    // Written as a negated range so a NaN would fail the test as well.
    if (!(rate >= 1000.0 && rate <= 768000.0))
        throw PatchError(source + ": sampleRate must be between 1000 and 768000");
    // A block size must be whole: 96.5 is refused because floor(96.5) differs from it.
    if (!(block >= 1.0 && block <= 8192.0) || block != std::floor(block))
        throw PatchError(source + ": blockSize must be a whole number from 1 to 8192");
    patch->graph_ = std::make_unique<DspGraph>(static_cast<float>(rate), static_cast<int>(block));
    patch->gui_ = std::make_unique<GuiGraph>(patch->graph_.get());
    // Absolute: the render runs in the output folder (see OutputFolderAsCurrent).
    std::error_code absoluteError;
    // For example baseDir "." with /home/x as current folder gives "/home/x/.", normalised to
    // "/home/x/" and trimmed to "/home/x"; the size test keeps a lone "/".
    std::string absoluteBase = fs::absolute(baseDir, absoluteError).lexically_normal().string();
    if (absoluteBase.size() > 1 && absoluteBase.back() == '/')
        absoluteBase.pop_back();
    // If the absolute path cannot be formed, the relative base is used as given.
    patch->gui_->defaultFolder = absoluteError ? baseDir : absoluteBase;
    patch->memory_ = std::make_unique<PatchMemory>(*patch->graph_, *patch->gui_);
    if (doc.contains("skin")) {
        // Skin images and their metadata texts come from this folder, relative to the patch.
        if (!doc["skin"].is_string() || doc["skin"].get<std::string>().empty())
            throw PatchError(source + ": skin: expected a folder name");
        fs::path skin(doc["skin"].get<std::string>());
        const std::string patchFolder = patch->gui_->defaultFolder;
        const std::string skinFolder = (skin.is_absolute() ? skin : fs::path(patchFolder) / skin).string();
        // Absolute names pass unchanged; Image, ImageMeta and FontStyles resources come from the
        // skin folder and all others from the patch folder, so "knob.png" of category Image
        // becomes skinFolder/knob.png.
        patch->gui_->resolveResource = [skinFolder, patchFolder](const std::string& name, const std::string& category) {
            fs::path n(name);
            if (n.is_absolute())
                return name;
            const bool skinned = category == "Image" || category == "ImageMeta" || category == "FontStyles";
            return (fs::path(skinned ? skinFolder : patchFolder) / n).string();
        };
    }

    // Plug-in files.
    std::vector<std::string> pluginNames;
    if (doc.contains("plugins")) {
        if (!doc["plugins"].is_array())
            throw PatchError(source + ": plugins: expected a list of plug-in file names");
        for (const auto& p : doc["plugins"]) {
            if (!p.is_string())
                throw PatchError(source + ": plugins: expected names");
            pluginNames.push_back(p.get<std::string>());
        }
    } else {
        // Without a list, every plug-in file of the system that can be found.
        for (const char* name : {"NorvaCore", "NorvaVoice", "NorvaGui", "NorvaDspMac", "NorvaCoreMac"}) {
            try {
                // A name that cannot be found throws LoadError and is skipped; any other exception
                // stops the parse.
                findPluginFile(name, options.pluginFolders);
                pluginNames.push_back(name);
            } catch (const LoadError&) {
            }
        }
    }
    // Each name is searched again and loaded in list order, which is the order pluginFor()
    // searches; any failure is reported with its place in the list.
    for (size_t i = 0; i < pluginNames.size(); ++i) {
        std::string where = source + ": plugins[" + std::to_string(i) + "]";
        try {
            std::string path = findPluginFile(pluginNames[i], options.pluginFolders);
            patch->plugins_.push_back(std::make_unique<PluginFile>(path));
        } catch (const std::exception& e) {
            throw PatchError(where + ": " + e.what());
        }
    }

    if (!doc.contains("modules") || !doc["modules"].is_array())
        throw PatchError(source + ": a patch needs a \"modules\" list");
    size_t index = 0;
    // Modules are numbered by their place in the list for error messages.
    for (const auto& m : doc["modules"])
        patch->addModule(m, source + ": modules[" + std::to_string(index++) + "]");

    if (doc.contains("wires")) {
        if (!doc["wires"].is_array())
            throw PatchError(source + ": wires: expected a list of [\"from\", \"to\"] pairs");
        index = 0;
        for (const auto& w : doc["wires"]) {
            std::string where = source + ": wires[" + std::to_string(index++) + "]";
            if (!w.is_array() || w.size() != 2 || !w[0].is_string() || !w[1].is_string())
                throw PatchError(where + ": expected [\"module.output\", \"module.input\"]");
            PinRef from = patch->resolvePin(w[0].get<std::string>(), where);
            // Both ends are DSP pins; whether they form a valid connection is left to connect(),
            // whose GraphError is reported with the wire's place.
            PinRef to = patch->resolvePin(w[1].get<std::string>(), where);
            try {
                patch->graph_->connect(from, to);
            } catch (const GraphError& e) {
                throw PatchError(where + ": " + e.what());
            }
        }
    }

    if (doc.contains("guiWires")) {
        if (!doc["guiWires"].is_array())
            throw PatchError(source + ": guiWires: expected a list of [\"module.pin\", \"module.pin\"] pairs");
        index = 0;
        for (const auto& w : doc["guiWires"]) {
            std::string where = source + ": guiWires[" + std::to_string(index++) + "]";
            if (!w.is_array() || w.size() != 2 || !w[0].is_string() || !w[1].is_string())
                throw PatchError(where + ": expected [\"module.pin\", \"module.pin\"]");
            PinRef a = patch->resolveGuiPin(w[0].get<std::string>(), where);
            PinRef b = patch->resolveGuiPin(w[1].get<std::string>(), where);
            try {
                patch->gui_->connect(a, b);
            } catch (const GuiError& e) {
                throw PatchError(where + ": " + e.what());
            }
        }
    }
    try {
        // Checked only after all GUI wires exist.
        patch->gui_->checkInitialValues();
    } catch (const GuiError& e) {
        throw PatchError(source + ": guiValues: " + e.what());
    }
    try {
        // Seeded after every module and wire is in place.
        patch->memory_->seed();
    } catch (const GraphError& e) {
        throw PatchError(source + ": patch memory: " + e.what());
    }

    double duration = 0.0;
    if (doc.contains("duration")) {
        duration = number("duration", 0.0);
        if (!(duration > 0.0 && duration <= kMaxDurationSeconds))
            throw PatchError(source + ": duration must be above 0 and at most " + std::to_string(int(kMaxDurationSeconds)) +
                             " seconds");
        // Seconds become samples by rounding: 2.5 s at 48000 Hz gives 120000.
        patch->durationSamples_ = static_cast<int64_t>(std::llround(duration * rate));
    } else if (patch->longestInput_ > 0) {
        patch->durationSamples_ = patch->longestInput_;
    } else {
        throw PatchError(source + ": a patch without audio input files needs a \"duration\"");
    }

    if (doc.contains("events")) {
        if (!doc["events"].is_array())
            throw PatchError(source + ": events: expected a list");
        index = 0;
        for (const auto& e : doc["events"]) {
            std::string where = source + ": events[" + std::to_string(index++) + "]";
            if (!e.is_object() || !e.contains("time") || !e["time"].is_number() || !e.contains("pin") ||
                !e["pin"].is_string() || !e.contains("value"))
                throw PatchError(where + ": expected {\"time\": seconds, \"pin\": \"module.pin\", \"value\": ...}");
            // Times are bounded here only by kMaxDurationSeconds; an event beyond the render's
            // length is never reached by render()'s loop.
            double t = e["time"].get<double>();
            if (!(t >= 0.0 && t <= kMaxDurationSeconds))
                throw PatchError(where + ": time must be from 0 to the patch's duration");
            if (e.contains("part") && !e["part"].is_string())
                throw PatchError(where + ": \"part\" is \"dsp\" or \"gui\"");
            // An event without "part" goes to the DSP side.
            std::string part = e.value("part", std::string("dsp"));
            if (part == "gui") {
                PinRef pin = patch->resolveGuiPin(e["pin"].get<std::string>(), where);
                try {
                    auto bytes = encodePatchValue(patch->gui_->partPins(pin.node)[static_cast<size_t>(pin.pin)].datatype, e["value"]);
                    // GUI events are queued in guiEvents_ and applied by render(); DSP values are
                    // handed to the graph's own schedule below.
                    patch->guiEvents_.push_back({static_cast<int64_t>(std::llround(t * rate)), pin, std::move(bytes)});
                } catch (const GraphError& err) {
                    throw PatchError(where + ": " + err.what());
                }
                continue;
            }
            if (part != "dsp")
                throw PatchError(where + ": \"part\" is \"dsp\" or \"gui\"");
            PinRef pin = patch->resolvePin(e["pin"].get<std::string>(), where);
            const auto& desc = patch->graph_->nodePins(pin.node)[static_cast<size_t>(pin.pin)];
            if (desc.direction != gmpi::MP_IN)
                throw PatchError(where + ": only inputs take values");
            try {
                patch->graph_->scheduleValue(static_cast<int64_t>(std::llround(t * rate)), pin,
                                             encodePatchValue(desc.datatype, e["value"]));
            } catch (const GraphError& err) {
                throw PatchError(where + ": " + err.what());
            }
        }
    }
    if (doc.contains("guiTrace")) {
        // The trace file is claimed like any output, so it can neither overwrite an input nor
        // collide with another output.
        if (!doc["guiTrace"].is_string() || !OutputFiles::isSafeRelativePath(doc["guiTrace"].get<std::string>()))
            throw PatchError(source + ": guiTrace: a file name, a relative path inside the output folder (no \"..\")");
        patch->guiTraceFile_ = patch->files_->claim(doc["guiTrace"].get<std::string>(), "the GUI trace");
    }
    // A stable sort keeps list order among events due at the same sample, so the one listed later
    // is applied last.
    std::stable_sort(patch->guiEvents_.begin(), patch->guiEvents_.end(),
                     [](const GuiEvent& a, const GuiEvent& b) { return a.sample < b.sample; });
    // Host object answers are read only after the rate is known.
    readHostObjectAnswers(*patch->gui_, doc, source, rate);
    patch->parsePanel(doc, rate);
    return patch;
}

// Reads the optional "panel", its controls, and the "pointer" and "menu" events that act on it,
// all of which need a panel to receive them.
void Patch::parsePanel(const nlohmann::json& doc, double rate)
{
    if (!doc.contains("panel")) {
        if (doc.contains("pointer"))
            throw PatchError(source_ + ": pointer events need a \"panel\"");
        if (doc.contains("menu"))
            throw PatchError(source_ + ": menu choices need a \"panel\"");
        return;
    }
    const auto& p = doc["panel"];
    const std::string where = source_ + ": panel";
    if (!p.is_object())
        throw PatchError(where + ": expected {\"width\", \"height\", \"file\", \"controls\"}");
    // Reads a whole number from 1 to 16384, or `fallback` when the key is missing.
    auto whole = [&](const char* key, int fallback) {
        if (!p.contains(key))
            return fallback;
        if (!p[key].is_number_integer() || p[key].get<int64_t>() < 1 || p[key].get<int64_t>() > 16384)
            throw PatchError(where + "." + key + ": a whole number from 1 to 16384");
        return p[key].get<int>();
    };
    try {
        // The panel is 400 by 300 unless the patch says otherwise.
        panel_ = std::make_unique<Panel>(*gui_, whole("width", 400), whole("height", 300));
    } catch (const std::exception& e) {
        throw PatchError(where + ": " + e.what());
    }
    if (p.contains("frameRate")) {
        // The negated test also refuses a NaN or zero rate.
        if (!p["frameRate"].is_number() || !(p["frameRate"].get<double>() > 0.0) || p["frameRate"].get<double>() > 1000.0)
            throw PatchError(where + ".frameRate: frames a second, above 0 and at most 1000");
        panel_->frameRate = p["frameRate"].get<double>();
    }
    if (p.contains("file") && !p["file"].is_string())
        throw PatchError(where + ".file: expected a file name");
    // The image file is optional; an empty name means no panel image is written.
    panelFile_ = p.value("file", std::string());
    if (!panelFile_.empty() && !OutputFiles::isSafeRelativePath(panelFile_))
        throw PatchError(where + ".file: " + q(panelFile_) + " must be a relative path inside the output folder (no \"..\")");
    if (!panelFile_.empty())
        panelFile_ = files_->claim(panelFile_, "the panel image");
    if (p.contains("controls")) {
        if (!p["controls"].is_array())
            throw PatchError(where + ".controls: expected a list");
        size_t index = 0;
        for (const auto& c : p["controls"]) {
            std::string at = where + ".controls[" + std::to_string(index++) + "]";
            if (!c.is_object() || !c.contains("module") || !c["module"].is_string() || !c.contains("rect") ||
                !c["rect"].is_array() || c["rect"].size() != 4)
                throw PatchError(at + ": expected {\"module\": name, \"rect\": [left, top, right, bottom]}");
            // Returns -1 both for an unknown module and for one without a GUI part.
            int part = guiPart(c["module"].get<std::string>());
            if (part < 0)
                throw PatchError(at + ": module " + q(c["module"].get<std::string>()) + " has no GUI part");
            float v[4];
            for (int i = 0; i < 4; ++i) {
                if (!c["rect"][static_cast<size_t>(i)].is_number())
                    throw PatchError(at + ".rect: four numbers");
                // The four numbers are left, top, right and bottom, read as floats.
                v[i] = c["rect"][static_cast<size_t>(i)].get<float>();
            }
            try {
                panel_->place(part, GmpiDrawing_API::MP1_RECT{v[0], v[1], v[2], v[3]});
            } catch (const std::exception& e) {
                throw PatchError(at + ": " + e.what());
            }
        }
    }
    if (doc.contains("pointer")) {
        if (!doc["pointer"].is_array())
            throw PatchError(source_ + ": pointer: expected a list");
        size_t index = 0;
        for (const auto& e : doc["pointer"]) {
            std::string at = source_ + ": pointer[" + std::to_string(index++) + "]";
            if (!e.is_object() || !e.contains("time") || !e["time"].is_number() || !e.contains("action") ||
                !e["action"].is_string() || !e.contains("x") || !e["x"].is_number() || !e.contains("y") || !e["y"].is_number())
                throw PatchError(at + ": expected {\"time\", \"action\": \"down\"|\"move\"|\"up\", \"x\", \"y\", \"flags\"}");
            std::string action = e["action"].get<std::string>();
            if (action != "down" && action != "move" && action != "up")
                throw PatchError(at + ": action is \"down\", \"move\" or \"up\"");
            double t = e["time"].get<double>();
            if (!(t >= 0.0 && t <= kMaxDurationSeconds))
                throw PatchError(at + ": time must be from 0 to the patch's duration");
            // Without "flags" a pointer event is from the primary pointer.
            int64_t flags = gmpi_gui::POINTER_FLAG_PRIMARY;
            if (e.contains("flags")) {
                // Checked before any conversion: a huge float has no integer value.
                const auto& f = e["flags"];
                // Any value that fits 32 bits, signed or unsigned, is accepted; casting through
                // uint32_t keeps the low 32 bits, so 4294967295 arrives as -1.
                if (!f.is_number_integer() || f.get<int64_t>() < INT32_MIN || f.get<int64_t>() > UINT32_MAX)
                    throw PatchError(at + ".flags: a whole number of 32 bits");
                flags = f.get<int64_t>();
            }
            // The time is rounded to a sample: 0.01 s at 44100 Hz gives sample 441.
            pointerEvents_.push_back({static_cast<int64_t>(std::llround(t * rate)), action, e["x"].get<float>(),
                                      e["y"].get<float>(), static_cast<int32_t>(static_cast<uint32_t>(flags))});
        }
    }
    // Context-menu choices ride the pointer queue as action "menu", the item's place in
    // the menu in `flags`.
    if (doc.contains("menu")) {
        if (!doc["menu"].is_array())
            throw PatchError(source_ + ": menu: expected a list");
        size_t index = 0;
        for (const auto& e : doc["menu"]) {
            std::string at = source_ + ": menu[" + std::to_string(index++) + "]";
            if (!e.is_object() || !e.contains("time") || !e["time"].is_number() || !e.contains("x") || !e["x"].is_number() ||
                !e.contains("y") || !e["y"].is_number() || !e.contains("choose") || !e["choose"].is_number_integer())
                throw PatchError(at + ": expected {\"time\", \"x\", \"y\", \"choose\": item index}");
            double t = e["time"].get<double>();
            if (!(t >= 0.0 && t <= kMaxDurationSeconds))
                throw PatchError(at + ": time must be from 0 to the patch's duration");
            int64_t choose = e["choose"].get<int64_t>();
            // The item's place must fit an int32, since it travels in the flags field.
            if (choose < 0 || choose > INT32_MAX)
                throw PatchError(at + ": choose is an item's place in the menu, from 0");
            pointerEvents_.push_back({static_cast<int64_t>(std::llround(t * rate)), "menu", e["x"].get<float>(),
                                      e["y"].get<float>(), static_cast<int32_t>(choose)});
        }
    }
    // Pointer entries are appended before menu entries, so a stable sort puts a pointer event
    // ahead of a menu choice at the same sample.
    std::stable_sort(pointerEvents_.begin(), pointerEvents_.end(),
                     [](const PointerEvent& a, const PointerEvent& b) { return a.sample < b.sample; });
}

// Returns the first sample at which a plug-in timer falls due, or INT64_MAX when none does. For
// each file the due time is taken relative to clockStart_, so it may be called only after render()
// has filled that list.
int64_t Patch::nextTimerSample() const
{
    // advanceClocks runs a tick due at t ms once floor(sample x 1000 / rate) reaches t.
    const double rate = graph_->sampleRate();
    const int64_t now = graph_->samplePosition();
    int64_t next = INT64_MAX;
    for (size_t i = 0; i < plugins_.size(); ++i) {
        // A negative value means the file has no timer waiting.
        const int64_t due = plugins_[i]->nextTimerDue();
        if (due < 0)
            continue;
        const int64_t ms = due - clockStart_[i];
        auto reached = [&](int64_t sample) { return static_cast<int64_t>(static_cast<double>(sample) * 1000.0 / rate) >= ms; };
        // The estimate is corrected both ways for floating error: at 44100 Hz, 10 ms gives 441,
        // which reaches 10 ms, while 440 gives only 9.97, so 441 stays.
        auto sample = static_cast<int64_t>(std::ceil(static_cast<double>(ms) * rate / 1000.0));
        while (!reached(sample))
            ++sample;
        while (sample > 0 && reached(sample - 1))
            --sample;
        // A timer already past due still gets a block of one sample, never zero, so the render
        // always moves forward.
        next = std::min(next, std::max(sample, now + 1));
    }
    return next;
}

// Elapsed milliseconds are truncated: 72000 samples at 48000 Hz give 1500 ms, added to each file's
// starting clock.
void Patch::advanceClocks()
{
    // A file loaded twice shares one timer clock: run each from where it stood at our start.
    const auto elapsedMs = static_cast<int64_t>(static_cast<double>(graph_->samplePosition()) * 1000.0 / graph_->sampleRate());
    for (size_t i = 0; i < plugins_.size(); ++i)
        plugins_[i]->advanceTimers(clockStart_[i] + elapsedMs);
}

// Runs before rendering: refuses a render whose recordings would not fit in memory, resolves and
// checks every output path, then reserves each recorder's full length.
void Patch::checkOutputs()
{
    // Recorded outputs are held in memory until the end: refuse what cannot fit before
    // anything runs.
    uint64_t bytes = 0;
    // Each recorded sample is a 4-byte float: 2 channels for 3600 s at 48000 Hz need 1,382,400,000
    // bytes.
    for (const auto& out : outputs_)
        bytes += static_cast<uint64_t>(out.recorder->channelCount()) * static_cast<uint64_t>(durationSamples_) * sizeof(float);
    const uint64_t memory = physicalMemory();
    // The limit applies only when the machine's memory is known; above half of it the render is
    // refused.
    if (memory > 0 && bytes > memory / 2) {
        // Rounds up to whole GiB: 1,382,400,000 bytes show as 2.
        auto gib = [](uint64_t b) { return std::to_string((b + (uint64_t(1) << 30) - 1) >> 30); };
        throw PatchError(source_ + ": the recorded outputs need about " + gib(bytes) + " GiB of memory, more than half of this machine's " +
                         gib(memory) + " GiB; shorten the duration, lower the sample rate or record fewer channels");
    }
    try {
        // check() also makes the output folders, so this is where a render first touches the file
        // system.
        files_->check();
    } catch (const std::exception& e) {
        throw PatchError(source_ + ": " + e.what());
    }
    for (const auto& out : outputs_)
        out.recorder->reserve(static_cast<size_t>(durationSamples_));
}

// Writes each recorded output, the GUI trace and the panel image to staged files, appending each
// path to `written`, and commits them together at the end.
void Patch::writeOutputs(std::vector<std::string>& written)
{
    // Each output goes to a fresh temporary file; all are moved into place only once
    // every one was written.
    auto staged = [&](const std::string& path, const std::function<void(int)>& write) {
        int fd = -1;
        try {
            // stage() opens a fresh temporary file beside the target; if the write then fails, the
            // file stays staged in files_, whose destructor unlinks it.
            fd = files_->stage(path);
            write(fd);
        } catch (const PatchError&) {
            if (fd >= 0) ::close(fd);
            throw;
        } catch (const std::exception& e) {
            if (fd >= 0) ::close(fd);
            throw PatchError(e.what());
        }
        // A failure reported by close() counts as a failed write.
        if (::close(fd) != 0)
            throw PatchError(path + ": cannot write the file: " + std::strerror(errno));
        written.push_back(path);
    };
    for (const auto& out : outputs_)
        staged(out.path, [&](int fd) {
            AudioView view;
            view.sampleRate = static_cast<int>(graph_->sampleRate());
            view.frames = durationSamples_;
            for (size_t c = 0; c < out.recorder->channelCount(); ++c)
                view.channels.push_back(&out.recorder->channel(c));
            // The view borrows the recorder's channels; its frame count is the render length.
            writeWavFloat(fd, out.path, view);
        });
    if (!guiTraceFile_.empty())
        staged(guiTraceFile_, [&](int fd) { writeAll(fd, guiTraceFile_, gui_->trace()); });
    if (panel_ && !panelFile_.empty()) {
        // The panel image is drawn after the run, showing the panel's last state.
        staged(panelFile_, [&](int fd) { panel_->renderPng(fd, panelFile_); });
        if (!gui_->fileError().empty())
            throw PatchError(source_ + ": " + gui_->fileError());
    }
    try {
        // commit() renames staged files in the order they were claimed and stops at the first one
        // that fails.
        files_->commit();
    } catch (const std::exception& e) {
        throw PatchError(e.what());
    }
}

// Renders the whole patch and returns the paths written. The order matters: outputs are checked
// before anything runs, timer clocks are noted before the first block, the current folder is the
// output folder only while modules run, and it is restored before writeOutputs() so relative
// output paths count from where the render began.
std::vector<std::string> Patch::render()
{
    checkOutputs();
    // Each file's timer time at the start; nextTimerSample() and advanceClocks() count from it.
    clockStart_.clear();
    for (auto& plugin : plugins_)
        clockStart_.push_back(plugin->timerTime());
    // GUI warnings go to options_.warn when set, else to stderr, prefixed with the patch's name.
    gui_->onWarning = [this](const std::string& message) {
        const std::string text = source_ + ": " + message;
        if (options_.warn)
            options_.warn(text);
        else
            std::fprintf(stderr, "norva: warning: %s\n", text.c_str());
    };
    // Trace entries are stamped with the render's position in seconds.
    if (!guiTraceFile_.empty())
        gui_->startTrace([this] { return static_cast<double>(graph_->samplePosition()) / graph_->sampleRate(); });
    // Held by pointer so it can be released before writing; any exception thrown during the run
    // destroys it too and restores the folder.
    auto running = std::make_unique<OutputFolderAsCurrent>(options_.outputDir.empty() ? baseDir_ : options_.outputDir);
    gui_->start();
    // The first frame is drawn in full before any block runs.
    if (panel_)
        panel_->drawAll();  // lays out first
    // Frames of the panel, in samples: what changed is drawn at each.
    const double frameSamples = panel_ ? graph_->sampleRate() / panel_->frameRate : 0.0;
    // The first changed frame is due one frame period in: 48000 Hz at 30 frames a second gives
    // 1600 samples.
    double nextFrame = frameSamples;
    size_t nextGuiEvent = 0, nextPointer = 0;
    while (graph_->samplePosition() < durationSamples_) {
        // The panel acts at its own samples: a block ends where a GUI value, a pointer
        // event, a menu choice, a timer tick or a frame is due, so what the panel sends
        // to the audio arrives at that sample, whatever the block size.
        const int64_t now = graph_->samplePosition();
        // Every GUI event due at or before this sample is applied before the block, in sorted
        // order.
        for (; nextGuiEvent < guiEvents_.size() && guiEvents_[nextGuiEvent].sample <= now; ++nextGuiEvent)
            gui_->setPinFromOutside(guiEvents_[nextGuiEvent].pin, guiEvents_[nextGuiEvent].bytes);
        // Pointer events and menu choices due now are dispatched to the panel; any action other
        // than down, move or menu is an "up".
        for (; nextPointer < pointerEvents_.size() && pointerEvents_[nextPointer].sample <= now; ++nextPointer) {
            const auto& e = pointerEvents_[nextPointer];
            if (e.action == "down")
                panel_->pointerDown(e.x, e.y, e.flags);
            else if (e.action == "move")
                panel_->pointerMove(e.x, e.y, e.flags);
            else if (e.action == "menu")
                panel_->contextMenu(e.x, e.y, e.flags);
            else
                panel_->pointerUp(e.x, e.y, e.flags);
        }
        answerHostObjects(*gui_, now);
        // The block is shortened to the next due event: at sample 0 with blocks of 96 and a GUI
        // event at 40, it runs 40 samples. A frame due at 1600.5 ends a block at 1601.
        int64_t end = std::min<int64_t>(now + graph_->blockSize(), durationSamples_);
        if (nextGuiEvent < guiEvents_.size())
            end = std::min(end, guiEvents_[nextGuiEvent].sample);
        if (nextPointer < pointerEvents_.size())
            end = std::min(end, pointerEvents_[nextPointer].sample);
        if (panel_)
            end = std::min(end, static_cast<int64_t>(std::ceil(nextFrame)));
        end = std::min(end, nextTimerSample());
        end = std::min(end, gui_->asyncObjects().nextDue());
        // At least one sample, so the loop always advances.
        graph_->runBlock(static_cast<int>(std::max<int64_t>(1, end - now)));
        gui_->afterBlock();
        // Clocks move after the block, so a timer is seen due once the position has reached it.
        advanceClocks();
        // When several frame periods passed in one block, one draw covers them and nextFrame skips
        // ahead: at position 1600 with 1600-sample frames, it draws once and moves nextFrame to
        // 3200.
        if (panel_ && static_cast<double>(graph_->samplePosition()) >= nextFrame) {
            panel_->drawChanged();
            while (nextFrame <= static_cast<double>(graph_->samplePosition()))
                nextFrame += frameSamples;
        }
        // A file error raised by the GUI stops the render after the block in which it happened.
        if (!gui_->fileError().empty())
            throw PatchError(source_ + ": " + gui_->fileError());
    }
    // Answers due exactly at the last sample are given after the loop, which stops before running
    // them.
    answerHostObjects(*gui_, graph_->samplePosition());  // due at the very end
    gui_->asyncObjects().finish();
    // The previous folder is restored here, before any output is written.
    running.reset();  // output paths count from where the render was started
    std::vector<std::string> written;
    writeOutputs(written);
    return written;
}

}  // namespace norva
