// The host's GUI runtime: GUI parts, the nets their wired pins form, links to DSP pins
// and messages between the two parts of a module.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gmpi/mp_gui_api.h"
#include "norva/async_objects.h"
#include "norva/description.h"
#include "norva/dsp_graph.h"

namespace norva {

class OutputFiles;

class GuiError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What tests and tools watch a graph do. The graph works the same with or without one.
class GraphObserver {
public:
    virtual ~GraphObserver() = default;
    // Every transmit of a GUI part, before it travels: (part, pin, bytes).
    virtual void transmitted(int /*part*/, int /*pin*/, const std::vector<char>& /*bytes*/) {}
};

class GuiGraph {
public:
    // The DSP graph receives linked values and messages; it may be null for GUI-only use.
    explicit GuiGraph(DspGraph* dsp);
    ~GuiGraph();
    GuiGraph(const GuiGraph&) = delete;
    GuiGraph& operator=(const GuiGraph&) = delete;

    // Adds a GUI part (the graph takes the reference) with its described pins, copies of
    // autoduplicating pins expanded. `dspNode` is the DSP part of the same module, or -1.
    int addPart(const std::string& name, gmpi::IMpUserInterface2* part, std::vector<PinDescription> pins, int dspNode = -1,
                std::vector<PinLink> links = {});
    int partCount() const;
    const std::vector<PinDescription>& partPins(int part) const;
    gmpi::IMpUserInterface2* part(int index) const;

    // Joins two GUI pins into one net: a value transmitted on one reaches the others.
    void connect(PinRef a, PinRef b);
    // A value given to a pin (the patch's): at start it seeds the pin's whole net. A value
    // not from the patch (`fromPatch` false) is the pin's own start value only.
    void setInitialValue(PinRef pin, std::vector<char> bytes, bool fromPatch = true);
    // The patch's value for a pin, given to it or to another pin of its net, or null.
    const std::vector<char>* givenValue(PinRef pin) const;
    // Throws GuiError naming both pins when one net was given two different values.
    void checkInitialValues() const;

    // In phases across all parts, in patch order: setHost for every part; setPin with
    // every pin's initial value; initialize; then, part by part, notifyPin for every pin
    // in index order, transmits travelling through the nets as they happen.
    void start();
    bool started() const { return started_; }

    // A value arriving from outside (the patch, a test): stored and notified on that pin,
    // then on the rest of its net in patch order.
    void setPinFromOutside(PinRef pin, const std::vector<char>& bytes);

    // After a DSP block: messages from DSP parts and values of linked DSP outputs.
    void afterBlock();

    // A pin whose transmit is re-entered this many times while its first delivery is still
    // running is in a value loop: the loop is cut there and a warning naming its pins is
    // given (once per loop); the panel goes on. A few re-entries are allowed, as a part may
    // correct the value it just heard. A chain without a loop is cut only where it nests
    // deeper than maxNesting, which keeps the call stack bounded.
    int maxRepeats = 16;
    int maxNesting = 1024;
    std::function<void(const std::string&)> onWarning;
    // The first loop that was cut, or empty.
    const std::string& runawayError() const { return runaway_; }

    // From now on, one line per transmit: the time `clock` gives (seconds), "module.pin"
    // and the value as text. Each line goes to `write` as it happens, or without it is
    // kept for trace().
    void startTrace(std::function<double()> clock, std::function<void(const std::string&)> write = nullptr);
    const std::string& trace() const { return trace_; }
    // A line of the trace that is no pin value (what a host object did), with its time.
    void traceNote(const std::string& text);

    // Editors and dialogs the host handed to the parts, answered by the patch.
    AsyncObjects& asyncObjects() { return async_; }
    const std::string& partName(int part) const;

    // "module.pin" of a GUI pin.
    std::string pinName(PinRef pin) const;
    // A pin value as text: numbers, true or false, texts quoted (a longer one by its
    // first kShownTextCharacters characters and its length), blobs as their size and
    // first bytes.
    static std::string valueText(int datatype, const std::vector<char>& bytes);
    static constexpr size_t kShownTextCharacters = 256;
    // A file the skin names that exists but cannot be used (a folder, a named pipe, an
    // image that is no PNG, BMP or JPEG): the first one's message, naming the file.
    const std::string& fileError() const { return fileError_; }
    void noteFileError(const std::string& message)
    {
        if (fileError_.empty())
            fileError_ = message;
    }

    // The graphics host object of a part, when a panel provides one. The graph keeps it
    // until its parts are gone, since they hold it until they are destroyed.
    std::function<std::shared_ptr<gmpi::IMpUnknown>(int part)> graphicsHostFor;

    // Patch memory: `onValueSent` runs as a transmit or a value from outside starts, before
    // any loop check, so cutting a bouncing value never keeps it from what the pin stores;
    // `onValueDelivered` once it has reached its pin and the pin's net.
    std::function<void(PinRef, const std::vector<char>&)> onValueSent;
    std::function<void(PinRef, const std::vector<char>&)> onValueDelivered;

    // The graph keeps its observer (null: none).
    void setObserver(std::unique_ptr<GraphObserver> observer) { observer_ = std::move(observer); }

    // The folder an empty file name resolves to, and where relative names are looked up.
    std::string defaultFolder = ".";
    // Skin resources by category ("Image", "ImageMeta", "FontStyles"): where a name is
    // found; an empty answer (or none) leaves the name to resolveName.
    std::function<std::string(const std::string& name, const std::string& category)> resolveResource;
    // The render's files: what the parts save is staged there, and files it read are
    // kept from being saved over. Without it, the parts can save nothing.
    void setFiles(OutputFiles* files) { files_ = files; }
    // The one rule for the file names of GUI parts (loader, browser, file requester
    // answers, resources that are no skin files), as bytes: an absolute name is itself, an
    // empty name is defaultFolder, and a relative name counts from defaultFolder, unless the
    // render has saved a file of that name in its output folder, which it then names.
    // `forReading`: a file the render saved gives its staged copy, which holds what was
    // saved last.
    std::string resolveName(const std::string& name, bool forReading) const;

    struct Part;

private:
    friend class GuiHost;
    void transmit(int part, int pin, int32_t size, const void* data);
    void deliver(int part, int pin, const std::vector<char>& bytes);
    void cutLoop(size_t firstOfLoop, const std::string& how);
    void warnOnce(const std::string& message, bool loop = true);  // `loop`: a value loop was cut
    void fileWarning(const std::string& message);  // each message once
    gmpi::IMpUnknown* graphicsHost(int part);
    gmpi::IMpUnknown* dialogHost(int part);

    DspGraph* dsp_;
    std::vector<std::unique_ptr<Part>> parts_;
    std::vector<std::vector<PinRef>> nets_;
    bool started_ = false;
    int depth_ = 0;
    bool cutting_ = false;  // a loop was cut: drop what it still had to deliver
    std::vector<PinRef> sending_;  // the transmits in progress, outermost first
    std::string runaway_;
    std::vector<std::string> warned_;
    std::vector<std::pair<int, int>> refused_;  // pins that sent a value too large, warned of
    std::string fileError_;
    void traceLine(const std::string& text);
    OutputFiles* files_ = nullptr;
    std::function<double()> traceClock_;
    std::function<void(const std::string&)> traceWrite_;
    std::string trace_;
    AsyncObjects async_;
    std::unique_ptr<GraphObserver> observer_;
    std::vector<std::tuple<int, int32_t, std::vector<char>>> messagesFromDsp_;  // dsp node, id, bytes
    std::vector<std::tuple<int, int, std::vector<char>>> valuesFromDsp_;        // dsp node, pin, bytes
};

}  // namespace norva
