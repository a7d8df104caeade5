// The host's GUI runtime: a network of GUI parts whose wired pins form nets, links to DSP
// pins and messages between the two parts of a module. What the parts ask of the host
// beyond values goes to one GuiHostServices object; what the network does is told to its
// listeners.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gmpi/mp_gui_api.h"
#include "norva/description.h"
#include "norva/dsp_graph.h"
#include "norva/gui_host_services.h"

namespace norva {

class GuiError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the runtime tells as it runs. It works the same with or without listeners; each
// is told in the order it was added, and one never replaces another.
class GuiListener {
public:
    virtual ~GuiListener() = default;
    // Every transmit of a GUI part that is not refused for its size, before it travels:
    // the pin as the part named it (it may have no such pin) and the bytes.
    virtual void transmitted(int /*part*/, int /*pin*/, const std::vector<char>& /*bytes*/) {}
    // A value starts out from a pin (a transmit, or a value from outside), before any loop
    // check: cutting a bouncing value never keeps it from what the pin stores.
    virtual void valueSent(PinAddress /*pin*/, const std::vector<char>& /*bytes*/) {}
    // The value has reached its pin and the pin's net (a value whose loop was cut has not).
    virtual void valueDelivered(PinAddress /*pin*/, const std::vector<char>& /*bytes*/) {}
    // A line of what a host object did (an editor shown, a dialog answered).
    virtual void noted(const std::string& /*text*/) {}
    // A warning for the user: a value loop cut, a value too large, a file a part could
    // not use, a value of the DSP engine too large. Each message once.
    virtual void warned(const std::string& /*message*/) {}
};

class GuiGraph {
public:
    // The DSP graph receives linked values and messages and tells the runtime what its
    // nodes send; it may be null for GUI-only use. `services` (which must outlive the
    // runtime) answers the parts' host calls; without it the runtime keeps a plain one
    // of its own, the current folder its default folder.
    explicit GuiGraph(DspGraph* dsp, GuiHostServices* services = nullptr, std::vector<GuiListener*> listeners = {});
    ~GuiGraph();
    GuiGraph(const GuiGraph&) = delete;
    GuiGraph& operator=(const GuiGraph&) = delete;

    // Listeners not given at construction: one that must outlive the runtime or be removed
    // first, or one the runtime keeps.
    void addListener(GuiListener* listener);
    void addListener(std::unique_ptr<GuiListener> listener);
    void removeListener(GuiListener* listener);

    GuiHostServices& services() { return *services_; }
    // Editors and dialogs the host handed to the parts, answered by the patch.
    AsyncObjects& asyncObjects() { return services_->hostObjects(); }

    // Adds a GUI part (the graph takes the reference) with its described pins, copies of
    // autoduplicating pins expanded. `dspNode` is the DSP part of the same module, or -1.
    int addPart(const std::string& name, gmpi::IMpUserInterface2* part, std::vector<PinDescription> pins, int dspNode = -1,
                std::vector<PinLink> links = {});
    int partCount() const;
    const std::vector<PinDescription>& partPins(int part) const;
    gmpi::IMpUserInterface2* part(int index) const;
    const std::string& partName(int part) const;
    bool hasPin(PinAddress pin) const;
    const PinDescription& pinDescription(PinAddress pin) const;  // of a pin that exists
    // "module.pin" of a GUI pin.
    std::string pinName(PinAddress pin) const;

    // Joins two GUI pins into one net: a value transmitted on one reaches the others.
    void connect(PinAddress a, PinAddress b);
    // A value given to a pin (the patch's): at start it seeds the pin's whole net. A value
    // not from the patch (`fromPatch` false) is the pin's own start value only.
    void setInitialValue(PinAddress pin, std::vector<char> bytes, bool fromPatch = true);
    // The patch's value for a pin, given to it or to another pin of its net, or null.
    const std::vector<char>* givenValue(PinAddress pin) const;
    // Throws GuiError naming both pins when one net was given two different values, or
    // the net whose start value, copied to each of its pins, would take what the pins
    // hold past maxHeldValueBytes.
    void checkInitialValues() const;

    // In phases across all parts, in patch order: setHost for every part; setPin with
    // every pin's initial value; initialize; then, part by part, notifyPin for every pin
    // in index order, transmits travelling through the nets as they happen.
    void start();
    bool started() const { return started_; }

    // A value arriving from outside (the patch, a test): stored and notified on that pin,
    // then on the rest of its net in patch order.
    void setPinFromOutside(PinAddress pin, const std::vector<char>& bytes);

    // After a DSP block: messages from DSP parts and values of linked DSP outputs.
    void afterBlock();

    // A pin whose transmit is re-entered this many times while its first delivery is still
    // running is in a value loop: the loop is cut there and a warning naming its pins is
    // given (once per loop); the panel goes on. A few re-entries are allowed, as a part may
    // correct the value it just heard. A chain without a loop is cut only where it nests
    // deeper than maxNesting, which keeps the call stack bounded.
    int maxRepeats = 16;
    int maxNesting = 1024;
    // The texts and blobs all GUI pins may hold together; a value that would pass it is
    // not delivered (and its sender keeps what it held), with a warning naming the pin.
    size_t maxHeldValueBytes = kMaxHeldValueBytes;
    // The first loop that was cut, or empty.
    const std::string& runawayError() const { return runaway_; }

    struct Part;

private:
    friend class GuiHost;
    class DspSide;
    Part& at(int part);
    const Part& at(int part) const;
    struct PinState;
    PinState& state(PinAddress pin);
    const PinState& state(PinAddress pin) const;
    std::vector<PinAddress>& netOf(const PinState& pin);

    // False when the value was refused (too large, or past the budget of held values).
    bool transmit(int part, int pin, int32_t size, const void* data);
    // Whether `pin` and its net may hold a value of `size` bytes within the budget; if so
    // they are counted as holding it.
    bool admit(PinAddress pin, size_t size);
    void checkStartBudget() const;
    void refuse(PinAddress pin, const std::string& warning);  // warned once a pin
    std::string pastBudgetWarning(PinAddress pin, size_t size) const;
    void deliver(PinAddress pin, const std::vector<char>& bytes);
    // The rest of a pin's net, in patch order; `untilCut`: none once a loop was cut.
    void deliverToNet(PinAddress from, const std::vector<char>& bytes, bool untilCut);
    void cutLoop(size_t firstOfLoop, const std::string& how);
    void warnOnce(const std::string& message, bool loop = true);  // `loop`: a value loop was cut
    void fileWarning(const std::string& message);                 // each message once
    void tell(const std::string& message);                        // to every listener
    gmpi::IMpUnknown* graphicsHost(int part);
    gmpi::IMpUnknown* dialogHost(int part);

    DspGraph* dsp_;
    std::unique_ptr<GuiHostServices> ownServices_;  // when none was given
    GuiHostServices* services_;
    std::unique_ptr<DspSide> dspSide_;
    std::vector<GuiListener*> listeners_;
    // Tells every listener in order. By index: a listener may add another as it is told.
    template <typename... Params, typename... Args>
    void forEachListener(void (GuiListener::*event)(Params...), const Args&... args)
    {
        for (size_t i = 0; i < listeners_.size(); ++i)
            (listeners_[i]->*event)(args...);
    }
    std::vector<std::unique_ptr<GuiListener>> keptListeners_;
    std::vector<std::unique_ptr<Part>> parts_;
    std::vector<std::vector<PinAddress>> nets_;
    bool started_ = false;
    int depth_ = 0;
    bool cutting_ = false;  // a loop was cut: drop what it still had to deliver
    std::vector<PinAddress> sending_;  // the transmits in progress, outermost first
    std::string runaway_;
    std::vector<std::string> warned_;
    std::vector<PinAddress> refused_;  // pins that sent a value too large, warned of
    size_t ownHeldBytes_ = 0;              // without a DSP graph
    size_t* heldBytes_ = &ownHeldBytes_;   // the render's one count of texts and blobs: the DSP graph's
    size_t fromDspBytes_ = 0;              // of what waits in messagesFromDsp_ and valuesFromDsp_
    std::vector<std::tuple<int, int32_t, std::vector<char>>> messagesFromDsp_;  // dsp node, id, bytes
    std::vector<std::tuple<int, int, std::vector<char>>> valuesFromDsp_;        // dsp node, pin, bytes
};

}  // namespace norva
