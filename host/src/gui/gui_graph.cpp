/*
 * Runs the GUI side of a patch. Parts are added and wired into nets, then started once in phases,
 * and after that values move between them. A part's pinTransmit reaches transmit through its
 * GuiHost: the value is checked against the size limit and the shared byte budget, scheduled on
 * any linked DSP inputs, reported to the listeners, and delivered first to the sender and then to
 * the rest of its net, with loops cut. DspSide queues the DSP engine's outputs and messages,
 * counted against the same budget, until afterBlock hands them to the parts and releases their
 * bytes. heldBytes_ points at the DSP graph's held-value counter, so the GUI pins and the DSP
 * engine share one budget.
 */
#include "norva/gui_graph.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "gmpi/mp_text.h"
#include "norva/gui_trace.h"
#include "norva/host_services.h"
#include "norva/memory_ceiling.h"
#include "norva/shown_text.h"

namespace norva {

// Declared ahead so that Part can hold a unique_ptr to one before its definition below.
class GuiHost;

namespace {

// Text for a message, such as a file name: control characters and bytes that are no
// UTF-8 shown as \xHH.
std::string shown(const std::string& text) { return shownText(text); }

// Used in the save warnings, so a name with odd bytes shows escaped inside the quotes.
std::string quoted(const std::string& name) { return "\"" + shown(name) + "\""; }

// Texts and blobs are what the budget of held values counts; the rest are a few bytes.
bool holdsBulk(int datatype) { return datatype == gmpi::MP_STRING || datatype == gmpi::MP_BLOB; }

// The MiB figure is added only for whole mebibytes: 67108864 gives "67108864 bytes (64 MiB)",
// while 1000 gives just "1000 bytes".
std::string inMiB(size_t bytes)
{
    return std::to_string(bytes) + " bytes" + (bytes % (size_t(1) << 20) == 0 ? " (" + std::to_string(bytes >> 20) + " MiB)" : "");
}

}  // namespace

// One pin's state in the network.
struct GuiGraph::PinState {
    // Starts as the description's initial value; start overwrites it with the net's given value,
    // so every pin of a net begins with the same bytes.
    std::vector<char> initial;
    bool given = false;  // the initial value came from the patch
    int net = -1;        // -1 when not wired
    size_t held = 0;     // bytes of the text or blob it holds, as counted against the budget
};

// One per addPart, owned by parts_; its index in parts_ is the part number that its GuiHost and
// every PinAddress use.
struct GuiGraph::Part {
    std::string name;
    gmpi::IMpUserInterface2* object = nullptr;
    std::vector<PinDescription> pins;  // as described, copies expanded
    std::vector<PinState> state;       // one per pin
    // -1 when there is no DSP node: sendMessageToAudio then fails and the links are ignored.
    int dspNode = -1;
    // guiToDsp links carry sends out to DSP inputs; the others bring DSP outputs into GUI pins in
    // afterBlock.
    std::vector<PinLink> links;
    std::unique_ptr<GuiHost> host;
    // Fetched from the services on first query and kept for the part's life.
    std::shared_ptr<gmpi::IMpUnknown> graphicsHost;
    gmpi_gui::IMpDialogHost* dialogHost = nullptr;  // kept by the host services

    // The only bounds check: at() and pin() index the vectors without checking, so callers test
    // hasPin first.
    bool hasPin(int pin) const { return pin >= 0 && pin < static_cast<int>(pins.size()); }
    PinState& at(int pin) { return state[static_cast<size_t>(pin)]; }
    const PinState& at(int pin) const { return state[static_cast<size_t>(pin)]; }
    const PinDescription& pin(int pin) const { return pins[static_cast<size_t>(pin)]; }
};

// What the DSP engine tells the runtime: kept for afterBlock, warnings passed on.
class GuiGraph::DspSide final : public DspListener {
public:
    // Installed as the DSP graph's listener by the GuiGraph constructor and removed by its
    // destructor if still installed.
    explicit DspSide(GuiGraph& graph) : graph_(graph) {}
    // What waits for afterBlock is counted with the render's texts and blobs until then.
    void outputValue(int node, int pin, const std::vector<char>& bytes) override
    {
        // Names the pin for the budget warning, falling back to its number when the node has no
        // such pin.
        const auto& pins = graph_.dsp_->nodePins(node);
        const std::string name = pin >= 0 && static_cast<size_t>(pin) < pins.size() ? pins[static_cast<size_t>(pin)].name : std::to_string(pin);
        // A value the budget refuses is dropped here with a warning and never reaches afterBlock.
        if (!hold(node, "." + name, bytes.size()))
            return;
        graph_.valuesFromDsp_.emplace_back(node, pin, bytes);
    }
    void messageToGui(int node, int32_t id, const std::vector<char>& bytes) override
    {
        if (!hold(node, " (a message to its GUI part)", bytes.size()))
            return;
        graph_.messagesFromDsp_.emplace_back(node, id, bytes);
    }
    void warned(const std::string& message) override { graph_.tell(message); }

private:
    // Charges through the DSP graph's own check. On success the size is added to fromDspBytes_, so
    // afterBlock gives back exactly what was queued. The warning passes false, so it is never
    // taken as the runaway-loop message.
    bool hold(int node, const std::string& what, size_t size)
    {
        DspGraph& dsp = *graph_.dsp_;
        if (dsp.holdValueBytes(size)) {
            graph_.fromDspBytes_ += size;
            return true;
        }
        graph_.warnOnce(norva::pastBudgetWarning(dsp.nodeName(node) + what, size, dsp.maxHeldValueBytes), false);
        return false;
    }

    GuiGraph& graph_;
};

// The GUI host object of one part: IMpUserInterfaceHost2, and IMpUserInterfaceHost,
// IMpFileHost and IMpFolderHost on query.
class GuiHost final : public gmpi::IMpUserInterfaceHost2,
                      public gmpi::IMpUserInterfaceHost,
                      public gmpi::IMpFileHost,
                      public gmpi::IMpFolderHost {
public:
    GuiHost(GuiGraph& graph, int part) : graph_(graph), part_(part) {}

    // The host's own four interfaces are answered first; only an IID none of them matches falls
    // through to the other services.
    int32_t queryInterface(const gmpi::MpGuid& iid, void** r) override
    {
        const int32_t own = gmpi::answerInterface(
            this, iid, r, gmpi::offer<gmpi::IMpUserInterfaceHost2>(this, gmpi::MP_IID_UI_HOST2, gmpi::MP_IID_UNKNOWN),
            gmpi::offer<gmpi::IMpUserInterfaceHost>(this, gmpi::MP_IID_UI_HOST),
            gmpi::offer<gmpi::IMpFileHost>(this, gmpi::MP_IID_FILE_HOST),
            gmpi::offer<gmpi::IMpFolderHost>(this, gmpi::MP_IID_FOLDER_HOST));
        if (own != gmpi::MP_NOT_FOUND)
            return own;
        // The part's other host services are objects of their own.
        if (iid == gmpi_gui::SE_IID_DIALOG_HOST)
            return graph_.dialogHost(part_)->queryInterface(iid, r);
        // A part may have no graphics host, in which case the query ends as not found.
        if (auto* graphics = graph_.graphicsHost(part_))
            return graphics->queryInterface(iid, r);
        return gmpi::MP_NOT_FOUND;
    }
    // Counts only: release never deletes, because the host's lifetime is its Part's unique_ptr.
    int32_t addRef() override { return ++references; }
    int32_t release() override { return --references; }  // owned by its part

    // The voice is ignored. A negative size, or bytes promised with no pointer, fail before the
    // graph sees them, so transmit always gets a size of at least zero.
    int32_t pinTransmit(int32_t pinId, int32_t size, const void* data, int32_t /*voice*/) override
    {
        if (size < 0 || (size > 0 && data == nullptr))
            return gmpi::MP_FAIL;
        return graph_.transmit(part_, pinId, size, data) ? gmpi::MP_OK : gmpi::MP_FAIL;
    }
    int32_t sendMessageToAudio(int32_t id, int32_t size, const void* data) override
    {
        if (size < 0 || (size > 0 && data == nullptr))
            return gmpi::MP_FAIL;
        const auto& p = graph_.at(part_);
        // Without a DSP graph or a linked node the message has nowhere to go.
        if (graph_.dsp_ == nullptr || p.dspNode < 0)
            return gmpi::MP_FAIL;
        const char* b = static_cast<const char*>(data);
        // The bytes are copied, so the part may reuse its buffer as soon as this returns.
        graph_.dsp_->postMessageToDsp(p.dspNode, id, std::vector<char>(b, b + size));
        return gmpi::MP_OK;
    }
    int32_t resolveResourcePath(const char* name, const char* category, gmpi::IString* returnPath) override
    {
        if (name == nullptr || returnPath == nullptr)
            return gmpi::MP_FAIL;
        // A null category is passed on as an empty one.
        const std::string path = graph_.services().resolveResource(name, category ? category : "");
        // The control stays up without its image (a dead control): the user hears why.
        if (category != nullptr && std::strcmp(category, gmpi::MP_RESOURCE_IMAGE) == 0) {
            const std::string missing = graph_.services().missingSkinImage(name, path);
            if (!missing.empty())
                graph_.fileWarning("module \"" + graph_.partName(part_) + "\": " + missing);
        }
        returnPath->setData(path.data(), static_cast<int32_t>(path.size()));
        return gmpi::MP_OK;
    }
    int32_t resolveFilename(const wchar_t* name, int32_t maxChars, wchar_t* returnFullPath) override
    {
        if (returnFullPath == nullptr || maxChars <= 0)
            return gmpi::MP_FAIL;
        // Cleared first, so a caller that ignores the failure code reads an empty path.
        returnFullPath[0] = 0;
        // A name is any text a pin held: as bytes it names what it names, never throws.
        const std::wstring full =
            sdk::pathToWide(graph_.services().resolveName(sdk::wideToPath(name ? name : L""), false));
        // The path needs size()+1 characters: with maxChars 10, a 10-character path fails and a
        // 9-character one fits.
        if (static_cast<int32_t>(full.size()) >= maxChars)
            return gmpi::MP_FAIL;  // would not fit with its terminator
        // Copies the terminator as well.
        std::wmemcpy(returnFullPath, full.c_str(), full.size() + 1);
        return gmpi::MP_OK;
    }
    int32_t listFolder(const char* path, gmpi::IString* returnEntries) override
    {
        std::vector<std::string> names;
        if (path == nullptr || returnEntries == nullptr || !graph_.services().listFolder(path, names))
            return gmpi::MP_FAIL;
        std::string entries;
        // Each name is followed by a NUL, the last one included: "a" and "b" give "a\0b\0", four
        // bytes in all. An empty folder gives zero bytes.
        for (const auto& n : names)
            entries.append(n).push_back('\0');
        returnEntries->setData(entries.data(), static_cast<int32_t>(entries.size()));
        return gmpi::MP_OK;
    }
    int32_t readablePath(const char* path, gmpi::IString* returnPath) override
    {
        if (path == nullptr || returnPath == nullptr)
            return gmpi::MP_FAIL;
        // The same resolver as resolveFilename, with its flag set to true here and false there.
        const std::string readable = graph_.services().resolveName(path, true);
        returnPath->setData(readable.data(), static_cast<int32_t>(readable.size()));
        return gmpi::MP_OK;
    }
    int32_t saveFile(const wchar_t* name, const void* bytes, int32_t size) override
    {
        const std::string& part = graph_.partName(part_);
        const std::string n = sdk::wideToPath(name ? name : L"");
        std::string why;
        // The services return an empty reason on success. Any reason becomes a warning that is
        // reported once per text.
        if (size < 0 || (size > 0 && bytes == nullptr))
            why = "no bytes to write";
        else
            why = graph_.services().saveFile(n, "the file \"" + part + "\" saves",
                                             std::string(static_cast<const char*>(bytes), static_cast<size_t>(size)));
        if (why.empty())
            return gmpi::MP_OK;
        graph_.fileWarning("module \"" + part + "\" cannot save " + quoted(n) + ": " + why + "; nothing was written");
        return gmpi::MP_FAIL;
    }
    int32_t reportFileProblem(const char* text) override
    {
        if (text == nullptr)
            return gmpi::MP_FAIL;
        graph_.fileWarning("module \"" + graph_.partName(part_) + "\": " + shown(text));
        return gmpi::MP_OK;
    }
    // Counts the pins as described, with copies expanded.
    int32_t getPinCount(int32_t& count) override
    {
        count = static_cast<int32_t>(graph_.partPins(part_).size());
        return gmpi::MP_OK;
    }

    int32_t references = 0;

private:
    GuiGraph& graph_;
    int part_;
};

// With no services given, the graph makes and owns a HostServices. Trace lines from the async host
// objects are passed to every listener as notes.
GuiGraph::GuiGraph(DspGraph* dsp, GuiHostServices* services, std::vector<GuiListener*> listeners)
    : dsp_(dsp), services_(services), listeners_(std::move(listeners))
{
    // Only with a DSP graph does heldBytes_ point at the shared counter.
    if (dsp_ != nullptr)
        heldBytes_ = &dsp_->heldValueBytes();
    if (services_ == nullptr) {
        ownServices_ = std::make_unique<HostServices>();
        services_ = ownServices_.get();
    }
    services_->hostObjects().setTrace([this](const std::string& text) {
        forEachListener(&GuiListener::noted, text);
    });
    if (dsp_ != nullptr) {
        dspSide_ = std::make_unique<DspSide>(*this);
        dsp_->setListener(dspSide_.get());
    }
}

// The order matters. Tracing is switched off so that finish's letGo lines are not reported, and
// finish releases the dialog handlers, which live inside the parts, before the parts are released.
// The DSP listener is detached only if it is still this graph's.
GuiGraph::~GuiGraph()
{
    // Handlers live inside the parts: let go of them first, without trace lines.
    services_->hostObjects().setTrace(nullptr);
    services_->hostObjects().finish();
    for (auto& p : parts_) {
        if (p->object != nullptr)
            p->object->release();
        p->object = nullptr;
    }
    if (dsp_ != nullptr && dsp_->listener() == dspSide_.get())
        dsp_->setListener(nullptr);
}

// Null is ignored, and duplicates are not checked, so a listener added twice hears everything
// twice.
void GuiGraph::addListener(GuiListener* listener)
{
    if (listener != nullptr)
        listeners_.push_back(listener);
}

// The graph keeps ownership, so the listener lives as long as the graph even after removeListener.
void GuiGraph::addListener(std::unique_ptr<GuiListener> listener)
{
    addListener(listener.get());
    keptListeners_.push_back(std::move(listener));
}

// Removes every occurrence of the listener.
void GuiGraph::removeListener(GuiListener* listener)
{
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

// vector::at, so a bad part number throws std::out_of_range, while pin numbers go unchecked.
GuiGraph::Part& GuiGraph::at(int part) { return *parts_.at(static_cast<size_t>(part)); }
const GuiGraph::Part& GuiGraph::at(int part) const { return *parts_.at(static_cast<size_t>(part)); }
GuiGraph::PinState& GuiGraph::state(PinAddress pin) { return at(pin.node).at(pin.pin); }
const GuiGraph::PinState& GuiGraph::state(PinAddress pin) const { return at(pin.node).at(pin.pin); }
// The pin must be wired (net >= 0), or the index is out of range.
std::vector<PinAddress>& GuiGraph::netOf(const PinState& pin) { return nets_[static_cast<size_t>(pin.net)]; }

gmpi::IMpUnknown* GuiGraph::graphicsHost(int part)
{
    auto& p = at(part);
    if (!p.graphicsHost)
        p.graphicsHost = services_->graphicsHost(part);
    return p.graphicsHost.get();
}

gmpi::IMpUnknown* GuiGraph::dialogHost(int part)
{
    auto& p = at(part);
    if (p.dialogHost == nullptr)
        p.dialogHost = services_->dialogHost(p.name);
    return p.dialogHost;
}

// Parts can be added only before start. Each pin's initial value is taken from its description and
// is not marked as given, so givenValue ignores it until setInitialValue marks it.
int GuiGraph::addPart(const std::string& name, gmpi::IMpUserInterface2* object, std::vector<PinDescription> pins,
                      int dspNode, std::vector<PinLink> links)
{
    if (started_)
        throw GuiError("cannot add \"" + name + "\" to a running panel");
    auto p = std::make_unique<Part>();
    p->name = name;
    p->object = object;
    p->pins = std::move(pins);
    p->dspNode = dspNode;
    p->links = std::move(links);
    p->state.resize(p->pins.size());
    for (size_t i = 0; i < p->pins.size(); ++i)
        p->state[i].initial = p->pins[i].initialValue();
    // The part's number is its index in parts_, and its GuiHost is bound to that number.
    int index = static_cast<int>(parts_.size());
    p->host = std::make_unique<GuiHost>(*this, index);
    parts_.push_back(std::move(p));
    return index;
}

int GuiGraph::partCount() const { return static_cast<int>(parts_.size()); }
const std::vector<PinDescription>& GuiGraph::partPins(int part) const { return at(part).pins; }
gmpi::IMpUserInterface2* GuiGraph::part(int index) const { return at(index).object; }
const std::string& GuiGraph::partName(int part) const { return at(part).name; }

bool GuiGraph::hasPin(PinAddress pin) const { return pin.node >= 0 && pin.node < partCount() && at(pin.node).hasPin(pin.pin); }

const PinDescription& GuiGraph::pinDescription(PinAddress pin) const { return at(pin.node).pin(pin.pin); }

// A pin number the part lacks is still named, as in "osc.7", so the warnings can name any pin.
std::string GuiGraph::pinName(PinAddress pin) const
{
    const Part& p = at(pin.node);
    if (!p.hasPin(pin.pin))
        return p.name + "." + std::to_string(pin.pin);
    return p.name + "." + p.pin(pin.pin).name;
}

// Throws for an unknown part or pin and for mismatched types, where int32 and enum pins may be
// mixed. Wiring two pins that are already in one net only re-sorts it.
void GuiGraph::connect(PinAddress a, PinAddress b)
{
    auto check = [&](PinAddress r) -> Part& {
        if (r.node < 0 || r.node >= partCount())
            throw GuiError("no such GUI part");
        Part& p = at(r.node);
        if (!p.hasPin(r.pin))
            throw GuiError("GUI part \"" + p.name + "\" has no pin " + std::to_string(r.pin));
        return p;
    };
    Part& pa = check(a);
    Part& pb = check(b);
    int ta = pa.pin(a.pin).datatype, tb = pb.pin(b.pin).datatype;
    auto intLike = [](int t) { return t == gmpi::MP_INT32 || t == gmpi::MP_ENUM; };
    if (ta != tb && !(intLike(ta) && intLike(tb)))
        throw GuiError("cannot wire " + datatypeWithArticle(ta) + " GUI pin (\"" + pa.name + "." +
                       pa.pin(a.pin).name + "\") to " + datatypeWithArticle(tb) + " GUI pin (\"" + pb.name + "." +
                       pb.pin(b.pin).name + "\")");
    PinState& sa = pa.at(a.pin);
    PinState& sb = pb.at(b.pin);
    // Neither pin wired, so a new net is made. If only one is wired, the other joins its net.
    if (sa.net < 0 && sb.net < 0) {
        nets_.push_back({a, b});
        sa.net = sb.net = static_cast<int>(nets_.size() - 1);
    } else if (sa.net >= 0 && sb.net < 0) {
        netOf(sa).push_back(b);
        sb.net = sa.net;
    } else if (sa.net < 0 && sb.net >= 0) {
        netOf(sb).push_back(a);
        sa.net = sb.net;
    } else if (sa.net != sb.net) {
        auto& joined = netOf(sb);
        const int into = sa.net;
        for (const PinAddress& r : joined) {
            netOf(sa).push_back(r);
            state(r).net = into;
        }
        joined.clear();
    }
    // Deliveries go in patch order: by part, then by pin.
    auto& net = netOf(sa);
    std::sort(net.begin(), net.end(),
              [](const PinAddress& x, const PinAddress& y) { return x.node != y.node ? x.node < y.node : x.pin < y.pin; });
}

// Unlike connect, a bad part number throws std::out_of_range from at() rather than GuiError.
// fromPatch decides whether start spreads this value over the net.
void GuiGraph::setInitialValue(PinAddress pin, std::vector<char> bytes, bool fromPatch)
{
    Part& p = at(pin.node);
    if (!p.hasPin(pin.pin))
        throw GuiError("GUI part \"" + p.name + "\" has no pin " + std::to_string(pin.pin));
    p.at(pin.pin).initial = std::move(bytes);
    p.at(pin.pin).given = fromPatch;
}

// The pin's own given value wins. Otherwise the first given pin of its net in patch order supplies
// it, and null means none.
const std::vector<char>* GuiGraph::givenValue(PinAddress pin) const
{
    const Part& p = at(pin.node);
    if (!p.hasPin(pin.pin))
        return nullptr;
    const PinState& s = p.at(pin.pin);
    if (s.given)
        return &s.initial;
    if (s.net >= 0)
        for (const PinAddress& r : nets_[static_cast<size_t>(s.net)])
            if (state(r).given)
                return &state(r).initial;
    return nullptr;
}

void GuiGraph::tell(const std::string& message)
{
    forEachListener(&GuiListener::warned, message);
}

// Shares warned_ with warnOnce, so a text is told only once whichever path raises it. File
// warnings never become the runaway message.
void GuiGraph::fileWarning(const std::string& message)
{
    if (std::find(warned_.begin(), warned_.end(), message) != warned_.end())
        return;
    warned_.push_back(message);
    tell(message);
}

// Every given pin of a net is compared bytewise with the net's first given pin, and the first
// mismatch throws, naming both pins and their values.
void GuiGraph::checkInitialValues() const
{
    for (const auto& net : nets_) {
        const PinAddress* first = nullptr;
        for (const PinAddress& r : net) {
            if (!state(r).given)
                continue;
            if (first == nullptr) {
                first = &r;
                continue;
            }
            const auto& a = state(*first).initial;
            const auto& b = state(r).initial;
            if (a != b)
                throw GuiError("wired GUI pins \"" + pinName(*first) + "\" (" +
                               guiValueText(pinDescription(*first).datatype, a) + ") and \"" + pinName(r) + "\" (" +
                               guiValueText(pinDescription(r).datatype, b) + ") are given different values");
        }
    }
    checkStartBudget();
}

// For example, with a budget of 100, 40 already charged and a 3-pin net, the limit is (100-40)/3 =
// 20: a 21-byte value throws, while a 20-byte one charges 60. The division keeps size*pins from
// overflowing.
void GuiGraph::checkStartBudget() const
{
    // Every pin of a net starts with its own copy of the net's value: the copies are
    // charged before one is made, so one long text wired to many pins is refused here
    // rather than copied past the budget.
    size_t held = 0;
    // Marks which pins belong to some net, so the second pass charges only bulk pins outside any
    // net.
    std::vector<std::vector<bool>> inNet(parts_.size());
    for (size_t i = 0; i < parts_.size(); ++i)
        inNet[i].assign(parts_[i]->state.size(), false);
    for (const auto& net : nets_) {
        const PinAddress* given = nullptr;
        for (const PinAddress& r : net) {
            inNet[static_cast<size_t>(r.node)][static_cast<size_t>(r.pin)] = true;
            if (given == nullptr && state(r).given)
                given = &r;
        }
        // Only text and blob pins are counted. connect gives a net's pins one shared type, except
        // int32 mixed with enum.
        size_t pins = 0;
        for (const PinAddress& r : net)
            pins += holdsBulk(pinDescription(r).datatype) ? 1 : 0;
        const size_t size = given ? state(*given).initial.size() : 0;
        if (given == nullptr || pins == 0 || size == 0)
            continue;
        // The per-net check uses the given value's size, since start copies it to every pin of the
        // net.
        if (size > (maxHeldValueBytes - held) / pins)
            throw GuiError("the start value of \"" + pinName(*given) + "\" is " + std::to_string(size) + " bytes on each of the " +
                           std::to_string(pins) + " pins of its net, which would take the texts and blobs held by GUI pins "
                           "past the " + inMiB(maxHeldValueBytes) + " a render's pins may hold together");
        held += size * pins;
    }
    for (size_t i = 0; i < parts_.size(); ++i)
        for (size_t k = 0; k < parts_[i]->state.size(); ++k) {
            const PinState& s = parts_[i]->state[k];
            if (inNet[i][k] || !holdsBulk(parts_[i]->pins[k].datatype))
                continue;
            // An unwired bulk pin is charged its own initial value.
            if (s.initial.size() > maxHeldValueBytes - held)
                throw GuiError("the start value of \"" + pinName({static_cast<int>(i), static_cast<int>(k)}) + "\" is " +
                               std::to_string(s.initial.size()) + " bytes, which would take the texts and blobs held by "
                               "GUI pins past the " + inMiB(maxHeldValueBytes) + " a render's pins may hold together");
            held += s.initial.size();
        }
}

// A second call does nothing. checkInitialValues throws before started_ is set, so after a failed
// start parts can still be added and start tried again.
void GuiGraph::start()
{
    if (started_)
        return;
    checkInitialValues();
    started_ = true;
    // A value given to one pin of a net is every pin's initial value.
    for (const auto& net : nets_)
        for (const PinAddress& r : net) {
            if (!state(r).given)
                continue;
            for (const PinAddress& other : net)
                state(other).initial = state(r).initial;
            break;
        }
    // Every bulk pin's start value is charged to the shared counter, and held records it for later
    // admit calls.
    for (auto& p : parts_)
        for (size_t i = 0; i < p->state.size(); ++i)
            if (holdsBulk(p->pins[i].datatype)) {
                p->state[i].held = p->state[i].initial.size();
                *heldBytes_ += p->state[i].held;
            }
    // Each phase reaches every part before the next begins, so a value one part sends
    // while it starts finds every other part with its host and its initial values.
    const char* starting = "starting the GUI part of";
    // setHost reaches every part before any setPin, every setPin before any initialize, and every
    // initialize before any notifyPin. Each call runs under a MemoryUse that names the part.
    for (auto& p : parts_) {
        const MemoryUse use(starting, p->name);
        p->object->setHost(static_cast<gmpi::IMpUserInterfaceHost2*>(p->host.get()));
    }
    for (auto& p : parts_) {
        const MemoryUse use(starting, p->name);
        for (size_t i = 0; i < p->state.size(); ++i) {
            const auto& v = p->state[i].initial;
            // An empty value is passed as a null pointer with size zero.
            p->object->setPin(static_cast<int32_t>(i), 0, static_cast<int32_t>(v.size()), v.empty() ? nullptr : v.data());
        }
    }
    for (auto& p : parts_) {
        const MemoryUse use(starting, p->name);
        p->object->initialize();
    }
    for (auto& p : parts_) {
        const MemoryUse use(starting, p->name);
        for (size_t i = 0; i < p->pins.size(); ++i)
            p->object->notifyPin(static_cast<int32_t>(i), 0);
    }
}

// setPin and then notifyPin on voice 0, the same pair start uses.
void GuiGraph::deliver(PinAddress pin, const std::vector<char>& bytes)
{
    const Part& part = at(pin.node);
    gmpi::IMpUserInterface2* object = part.object;
    const MemoryUse use("running the GUI part of", part.name);
    object->setPin(pin.pin, 0, static_cast<int32_t>(bytes.size()), bytes.empty() ? nullptr : bytes.data());
    object->notifyPin(pin.pin, 0);
}

// The cut chain is named from its first repeated transmit onwards, each pin once and in first-seen
// order.
void GuiGraph::cutLoop(size_t firstOfLoop, const std::string& how)
{
    // The pins of the transmits in the loop, each named once, innermost last.
    std::vector<std::string> names;
    for (size_t i = firstOfLoop; i < sending_.size(); ++i) {
        std::string n = "\"" + pinName(sending_[i]) + "\"";
        if (std::find(names.begin(), names.end(), n) == names.end())
            names.push_back(n);
    }
    std::string list;
    for (size_t i = 0; i < names.size(); ++i)
        list += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    std::string message = "GUI values keep bouncing between " + list + "; " + how;
    if (names.size() == 1)
        message = "a GUI value keeps bouncing on " + list + "; " + how;
    warnOnce(message);
}

// Each text is told once. With loop set, the first such text is kept in runaway_.
void GuiGraph::warnOnce(const std::string& message, bool loop)
{
    if (std::find(warned_.begin(), warned_.end(), message) != warned_.end())
        return;
    warned_.push_back(message);
    if (loop && runaway_.empty())
        runaway_ = message;
    tell(message);
}

// Unknown pins and pins that are not text or blob are always admitted. A send replaces what the
// pin and every other member of its net hold.
bool GuiGraph::admit(PinAddress pin, size_t size)
{
    if (!hasPin(pin) || !holdsBulk(pinDescription(pin).datatype))
        return true;
    const PinState& s = state(pin);
    size_t freed = s.held, pins = 1;
    if (s.net >= 0)
        for (const PinAddress& r : nets_[static_cast<size_t>(s.net)])
            if (!(r.node == pin.node && r.pin == pin.pin)) {
                freed += state(r).held;
                ++pins;
            }
    // Example: a counter of 500 and three net pins holding 100 each; a 150-byte send gives
    // 500-300+450 = 650. If that is past the budget, nothing changes and the send is refused.
    const size_t after = *heldBytes_ - freed + size * pins;
    if (after > maxHeldValueBytes)
        return false;
    *heldBytes_ = after;
    state(pin).held = size;
    // Every member of the net, the sender included, now holds the new size, since delivery gives
    // each pin its own copy.
    if (s.net >= 0)
        for (const PinAddress& r : nets_[static_cast<size_t>(s.net)])
            state(r).held = size;
    return true;
}

// Only the first refusal of a pin is warned about, even if later ones carry a different text.
void GuiGraph::refuse(PinAddress pin, const std::string& warning)
{
    auto same = [&](const PinAddress& r) { return r.node == pin.node && r.pin == pin.pin; };
    if (std::any_of(refused_.begin(), refused_.end(), same))
        return;  // one warning a pin
    refused_.push_back(pin);
    warnOnce(warning, false);
}

std::string GuiGraph::pastBudgetWarning(PinAddress pin, size_t size) const
{
    return "\"" + pinName(pin) + "\" sent a value of " + std::to_string(size) +
           " bytes, which would take the texts and blobs held by GUI pins past the " + inMiB(maxHeldValueBytes) +
           " a render's pins may hold together; it was not delivered";
}

// size is never negative here, because the GuiHost has already rejected that. A value over
// kMaxValueBytes, or one the budget refuses, stops before anything else hears of it.
bool GuiGraph::transmit(int partIndex, int pin, int32_t size, const void* data)
{
    const PinAddress self{partIndex, pin};
    // Neither kept, traced nor passed on: a part that builds a text from what it hears
    // cannot grow it without end, nor can many pins hold copies of it past the budget.
    if (static_cast<size_t>(size) > kMaxValueBytes) {
        refuse(self, valueTooLargeWarning(pinName(self), static_cast<size_t>(size)));
        return false;
    }
    if (!admit(self, static_cast<size_t>(size))) {
        refuse(self, pastBudgetWarning(self, static_cast<size_t>(size)));
        return false;
    }
    const char* b = static_cast<const char*>(data);
    // A null pointer with size zero gives an empty value.
    std::vector<char> bytes(b, b + (b ? size : 0));
    forEachListener(&GuiListener::transmitted, partIndex, pin, bytes);
    const Part& p = at(partIndex);
    // A pin number the part lacks is reported to the listeners as transmitted and then accepted
    // with nothing delivered.
    if (!p.hasPin(pin))
        return true;
    // Linked DSP inputs take the value at the start of the next block.
    if (dsp_ != nullptr && p.dspNode >= 0)
        for (const auto& link : p.links)
            if (link.guiToDsp && link.guiPin == pin) {
                try {
                    // Scheduled at the DSP graph's current sample position, once for each guiToDsp
                    // link from this pin.
                    dsp_->scheduleValue(dsp_->samplePosition(), PinAddress{p.dspNode, link.dspPin}, bytes);
                } catch (const GraphError&) {
                    // A link to a pin that cannot take values: nothing to deliver. Never
                    // let it unwind through the part that is sending.
                }
            }
    // A tied pin's stored value, like a linked input, follows every send, cut or not.
    forEachListener(&GuiListener::valueSent, self, bytes);
    // While a cut unwinds, every nested send is acknowledged but not delivered, so the chain
    // collapses without reaching more pins.
    if (cutting_)
        return true;
    // A loop shows as the same pin sending again while its earlier send is still being
    // delivered; a long chain of different pins is no loop. Every delivery still pending
    // in a cut loop is dropped too: with each value heard by its sender and by the net, a
    // loop branches at every level.
    size_t first = sending_.size();
    // For example, with A, B, A, B being sent and A sending again, repeats is 2 and first is 0, so
    // the cut names the pins from the first A onwards.
    int repeats = 0;
    for (size_t i = 0; i < sending_.size(); ++i)
        if (sending_[i].node == self.node && sending_[i].pin == self.pin) {
            first = std::min(first, i);
            ++repeats;
        }
    if (repeats >= maxRepeats) {
        cutLoop(first, "the loop was cut after " + std::to_string(repeats) + " rounds");
        cutting_ = true;
        return true;
    }
    // Catches chains of different pins that grow too long, which the repeat count alone would not
    // stop.
    if (depth_ >= maxNesting) {
        warnOnce("a GUI value sent from \"" + pinName(sending_.empty() ? self : sending_.front()) + "\" was still being passed on after " +
                 std::to_string(depth_) + " pins; it was cut at \"" + pinName(self) + "\"");
        cutting_ = true;
        return true;
    }
    ++depth_;
    sending_.push_back(self);
    // The sender hears its own value first, then every other pin of the net in patch
    // order: what a wired part writes back during that delivery is what the sender keeps.
    deliver(self, bytes);
    deliverToNet(self, bytes, true);
    if (!cutting_)
        forEachListener(&GuiListener::valueDelivered, self, bytes);
    sending_.pop_back();
    // Reset only when the outermost send finishes, so that later top-level sends are delivered
    // again.
    if (--depth_ == 0)
        cutting_ = false;
    return true;
}

// The sender is skipped because transmit has already delivered to it. With untilCut set, delivery
// stops at the first member reached after a cut begins.
void GuiGraph::deliverToNet(PinAddress from, const std::vector<char>& bytes, bool untilCut)
{
    const PinState& s = state(from);
    if (s.net < 0)
        return;
    const auto members = netOf(s);  // a copy: callbacks may not change wiring, but be safe
    for (const PinAddress& r : members) {
        if (untilCut && cutting_)
            break;
        if (!(r.node == from.node && r.pin == from.pin))
            deliver(r, bytes);
    }
}

// The value is checked against the budget but not against kMaxValueBytes, and loops are not
// tracked. Every member of the net receives the value, though sends the parts make in response go
// through transmit as usual.
void GuiGraph::setPinFromOutside(PinAddress pin, const std::vector<char>& bytes)
{
    const Part& p = at(pin.node);
    if (!p.hasPin(pin.pin))
        throw GuiError("GUI part \"" + p.name + "\" has no pin " + std::to_string(pin.pin));
    if (!admit(pin, bytes.size())) {
        refuse(pin, pastBudgetWarning(pin, bytes.size()));
        return;
    }
    forEachListener(&GuiListener::valueSent, pin, bytes);
    deliver(pin, bytes);
    deliverToNet(pin, bytes, false);
    forEachListener(&GuiListener::valueDelivered, pin, bytes);
}

// Each block's queues are taken whole, so what the parts cause while they are delivered is queued
// for the next call.
void GuiGraph::afterBlock()
{
    auto messages = std::move(messagesFromDsp_);
    messagesFromDsp_.clear();
    auto values = std::move(valuesFromDsp_);
    valuesFromDsp_.clear();
    // Counted until they are heard, whether they are or not.
    struct Release {
        GuiGraph& g;
        size_t bytes;
        ~Release() { *g.heldBytes_ -= std::min(*g.heldBytes_, bytes); }
    } release{*this, fromDspBytes_};
    fromDspBytes_ = 0;
    if (!started_)
        return;  // a GUI that does not exist yet misses them
    // Messages go before values, to every part linked to the sending node.
    for (auto& [node, id, bytes] : messages)
        for (auto& p : parts_)
            if (p->dspNode == node) {
                const MemoryUse use("running the GUI part of", p->name);
                p->object->receiveMessageFromAudio(id, static_cast<int32_t>(bytes.size()), bytes.empty() ? nullptr : bytes.data());
            }
    // A value reaches each GUI pin that a DSP-to-GUI link ties to that node and pin, as if it had
    // been set from outside.
    for (auto& [node, pin, bytes] : values)
        for (int i = 0; i < partCount(); ++i) {
            const Part& p = at(i);
            if (p.dspNode == node)
                for (const auto& link : p.links)
                    if (!link.guiToDsp && link.dspPin == pin && p.hasPin(link.guiPin))
                        setPinFromOutside(PinAddress{i, link.guiPin}, bytes);
        }
}

}  // namespace norva
