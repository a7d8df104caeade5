/*
 * Wires the GUI parts of a patch together and hosts them. Each part gets a GuiHost, through which
 * it transmits pin values, posts messages to its DSP node, resolves and saves files, and reaches
 * dialog and graphics hosts that are created on first use. connect merges pins into nets. start
 * spreads each net's patch-given value, then calls setHost, setPin, initialize and notifyPin, each
 * in its own pass over every part. After that, transmit delivers a value to its sender and its
 * net, cuts loops and over-deep chains, and schedules linked DSP inputs. Messages and output
 * values from the DSP graph are queued by callbacks and handed to the parts in afterBlock.
 */
#include "norva/gui_graph.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <filesystem>

#include "file_checks.h"
#include "gmpi/mp_text.h"
#include "norva/file_dialogs.h"
#include "norva/output_files.h"

namespace fs = std::filesystem;

namespace norva {

class GuiHost;

namespace {

// Text for a message, such as a file name: bytes that are no UTF-8, and control
// characters, shown as \xHH.
std::string shown(const std::string& text)
{
    std::string out;
    const std::wstring wide = sdk::pathToWide(text);
    for (wchar_t c : wide) {
        const auto code = static_cast<uint32_t>(c);
        // A code in 0xDC80..0xDCFF is written as the byte code minus 0xDC00, so 0xDCE9 is shown as
        // \xE9.
        if (code >= 0xDC80 && code <= 0xDCFF) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", code - 0xDC00);
            out += hex;
        } else if (code < 0x20) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", code);
            out += hex;
        } else {
            sdk::text_detail::appendUtf8(out, static_cast<char32_t>(code));
        }
    }
    return out;
}

std::string quoted(const std::string& name) { return "\"" + shown(name) + "\""; }

}  // namespace

// The state of one GUI part. It is owned through a unique_ptr in parts_, so its address stays
// fixed while parts_ grows. Its index in parts_ is the node of every PinRef that names it.
struct GuiGraph::Part {
    std::string name;
    gmpi::IMpUserInterface2* object = nullptr;
    std::vector<PinDescription> pins;
    // Per pin, the starting bytes. They come from the pin description, are replaced by
    // setInitialValue, and start overwrites them with the net's given value.
    std::vector<std::vector<char>> initial;
    std::vector<char> given;  // per pin: the initial value came from the patch
    std::vector<int> net;     // per pin, -1 when not wired
    // -1 when the part has no DSP node. sendMessageToAudio then fails, and afterBlock hands the
    // part nothing.
    int dspNode = -1;
    std::vector<PinLink> links;
    // Handed to the object by start. It holds a reference back to this graph and the part's index.
    std::unique_ptr<GuiHost> host;
    // Created on the first graphicsHost call through graphicsHostFor. dialogHost is likewise
    // created on the first dialogHost call.
    std::shared_ptr<gmpi::IMpUnknown> graphicsHost;
    std::unique_ptr<FileDialogHost> dialogHost;
};

// The GUI host object of one part: IMpUserInterfaceHost2, and IMpUserInterfaceHost and
// IMpFileHost on query.
class GuiHost final : public gmpi::IMpUserInterfaceHost2, public gmpi::IMpUserInterfaceHost, public gmpi::IMpFileHost {
public:
    // part is the index that addPart returned, and every method uses it to index parts_.
    GuiHost(GuiGraph& graph, int part) : graph_(graph), part_(part) {}

    int32_t queryInterface(const gmpi::MpGuid& iid, void** r) override
    {
        // The host's own interfaces are checked first. A request for IMpUnknown is answered
        // through the IMpUserInterfaceHost2 base.
        const int32_t own = gmpi::answerInterface(
            this, iid, r, gmpi::offer<gmpi::IMpUserInterfaceHost2>(this, gmpi::MP_IID_UI_HOST2, gmpi::MP_IID_UNKNOWN),
            gmpi::offer<gmpi::IMpUserInterfaceHost>(this, gmpi::MP_IID_UI_HOST),
            gmpi::offer<gmpi::IMpFileHost>(this, gmpi::MP_IID_FILE_HOST));
        if (own != gmpi::MP_NOT_FOUND)
            return own;
        // The part's other host services are objects of their own.
        if (iid == gmpi_gui::SE_IID_DIALOG_HOST)
            return graph_.dialogHost(part_)->queryInterface(iid, r);
        // Any other interface is asked of the part's graphics host, which is created here on first
        // use. If there is no graphics host, the answer is not found.
        if (auto* graphics = graph_.graphicsHost(part_))
            return graphics->queryInterface(iid, r);
        return gmpi::MP_NOT_FOUND;
    }
    // Counting only: the Part's unique_ptr owns this object, so reaching zero deletes nothing.
    int32_t addRef() override { return ++references; }
    int32_t release() override { return --references; }  // owned by its part

    int32_t pinTransmit(int32_t pinId, int32_t size, const void* data, int32_t /*voice*/) override
    {
        // A negative size, or a nonzero size with no data, is refused. Size 0 with null data is
        // accepted as an empty value.
        if (size < 0 || (size > 0 && data == nullptr))
            return gmpi::MP_FAIL;
        graph_.transmit(part_, pinId, size, data);
        return gmpi::MP_OK;
    }
    int32_t sendMessageToAudio(int32_t id, int32_t size, const void* data) override
    {
        if (size < 0 || (size > 0 && data == nullptr))
            return gmpi::MP_FAIL;
        auto& p = *graph_.parts_[static_cast<size_t>(part_)];
        if (graph_.dsp_ == nullptr || p.dspNode < 0)
            return gmpi::MP_FAIL;
        const char* b = static_cast<const char*>(data);
        // The bytes are copied into a vector before posting, so the part's buffer is not used
        // after this call returns.
        graph_.dsp_->postMessageToDsp(p.dspNode, id, std::vector<char>(b, b + size));
        return gmpi::MP_OK;
    }
    int32_t resolveResourcePath(const char* name, const char* category, gmpi::IString* returnPath) override
    {
        if (name == nullptr || returnPath == nullptr)
            return gmpi::MP_FAIL;
        // A null category counts as empty, so it is not one of the skin categories.
        const std::string use = category ? category : "";
        const bool skin = use == "Image" || use == "ImageMeta" || use == "FontStyles";
        std::string path;
        // Skin categories ask resolveResource first. An empty result, or any other category, falls
        // back to resolveName for writing.
        if (skin && graph_.resolveResource)
            path = graph_.resolveResource(name, use);
        if (path.empty())
            path = graph_.resolveName(name, false);
        if (skin) {
            // Skin files are read by the part itself, which cannot say why one failed.
            std::string why;
            // A path that names a folder or something other than a file is reported with
            // fileKind's reason. The path is still returned to the part below.
            const sdk::FileKind kind = sdk::fileKind(path, &why);
            if (kind == sdk::FileKind::Folder || kind == sdk::FileKind::Other)
                graph_.noteFileError(path + ": " + why);
            if (graph_.files_ != nullptr)
                graph_.files_->noteRead(path, "a skin file of the patch");
        }
        returnPath->setData(path.data(), static_cast<int32_t>(path.size()));
        return gmpi::MP_OK;
    }
    int32_t resolveFilename(const wchar_t* name, int32_t maxChars, wchar_t* returnFullPath) override
    {
        if (returnFullPath == nullptr || maxChars <= 0)
            return gmpi::MP_FAIL;
        // Cleared first, so any later failure leaves an empty string in the buffer.
        returnFullPath[0] = 0;
        // A name is any text a pin held: as bytes it names what it names, never throws.
        const std::wstring full = sdk::pathToWide(graph_.resolveName(sdk::wideToPath(name ? name : L""), true));
        // The buffer must also hold the terminator: with maxChars 10, at most 9 characters fit.
        if (static_cast<int32_t>(full.size()) >= maxChars)
            return gmpi::MP_FAIL;  // would not fit with its terminator
        // Copies size + 1 characters so that the terminating zero comes along.
        std::wmemcpy(returnFullPath, full.c_str(), full.size() + 1);
        return gmpi::MP_OK;
    }
    int32_t saveFile(const wchar_t* name, const void* bytes, int32_t size) override
    {
        const std::string& part = graph_.partName(part_);
        const std::string n = sdk::wideToPath(name ? name : L"");
        std::string why;
        // The reasons are checked in order. files_->save gives an empty string on success and a
        // reason otherwise.
        if (size < 0 || (size > 0 && bytes == nullptr))
            why = "no bytes to write";
        else if (graph_.files_ == nullptr)
            why = "this host writes no files";
        else
            why = graph_.files_->save(n, "the file \"" + part + "\" saves",
                                      std::string(static_cast<const char*>(bytes), static_cast<size_t>(size)));
        if (why.empty())
            return gmpi::MP_OK;
        // fileWarning passes on each distinct message only once, so a part that keeps failing the
        // same save warns one time.
        graph_.fileWarning("module \"" + part + "\" cannot save " + quoted(n) + ": " + why + "; nothing was written");
        return gmpi::MP_FAIL;
    }
    int32_t reportFileProblem(const char* text) override
    {
        if (text == nullptr)
            return gmpi::MP_FAIL;
        // The part's text goes through shown, so stray bytes and control characters appear as
        // \xHH.
        graph_.fileWarning("module \"" + graph_.partName(part_) + "\": " + shown(text));
        return gmpi::MP_OK;
    }
    int32_t getPinCount(int32_t& count) override
    {
        count = static_cast<int32_t>(graph_.parts_[static_cast<size_t>(part_)]->pins.size());
        return gmpi::MP_OK;
    }

    int32_t references = 0;

private:
    GuiGraph& graph_;
    int part_;
};

// Async trace lines go to traceNote, which writes only once startTrace has set a clock. The DSP
// callbacks only queue what they get; parts hear it in afterBlock.
GuiGraph::GuiGraph(DspGraph* dsp) : dsp_(dsp)
{
    async_.setTrace([this](const std::string& text) { traceNote(text); });
    if (dsp_ != nullptr) {
        dsp_->onMessageToGui = [this](int node, int32_t id, const std::vector<char>& bytes) {
            messagesFromDsp_.emplace_back(node, id, bytes);
        };
        dsp_->onOutputValue = [this](int node, int pin, const std::vector<char>& bytes) {
            valuesFromDsp_.emplace_back(node, pin, bytes);
        };
    }
}

// If graphicsHostFor is unset, or gives a null pointer, this returns null. Each later call tries
// again.
gmpi::IMpUnknown* GuiGraph::graphicsHost(int part)
{
    auto& p = *parts_[static_cast<size_t>(part)];
    if (!p.graphicsHost && graphicsHostFor)
        p.graphicsHost = graphicsHostFor(part);
    return p.graphicsHost.get();
}

// The dialog host resolves names for writing (forReading false) through this graph.
gmpi::IMpUnknown* GuiGraph::dialogHost(int part)
{
    auto& p = *parts_[static_cast<size_t>(part)];
    if (!p.dialogHost)
        p.dialogHost = std::make_unique<FileDialogHost>(async_, p.name,
                                                        [this](const std::string& name) { return resolveName(name, false); });
    return p.dialogHost.get();
}

GuiGraph::~GuiGraph()
{
    // Handlers live inside the parts: let go of them first, without trace lines.
    async_.setTrace(nullptr);
    // Pending async work finishes before the objects are released, because the handlers live
    // inside the parts.
    async_.finish();
    for (auto& p : parts_) {
        // Each part's object reference is released once and then set to null.
        if (p->object != nullptr)
            p->object->release();
        p->object = nullptr;
    }
    // The DSP callbacks capture this, so they are cleared before the graph goes away.
    if (dsp_ != nullptr) {
        dsp_->onMessageToGui = nullptr;
        dsp_->onOutputValue = nullptr;
    }
}

// Parts must all be added before start. The returned index is the node that PinRefs, connect and
// setInitialValue use for this part. Every pin starts unwired (net -1), not given, and with the
// initial value from its description.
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
    p->net.assign(p->pins.size(), -1);
    p->initial.resize(p->pins.size());
    p->given.assign(p->pins.size(), false);
    for (size_t i = 0; i < p->pins.size(); ++i)
        p->initial[i] = p->pins[i].initialValue();
    int index = static_cast<int>(parts_.size());
    p->host = std::make_unique<GuiHost>(*this, index);
    parts_.push_back(std::move(p));
    return index;
}

int GuiGraph::partCount() const { return static_cast<int>(parts_.size()); }
const std::vector<PinDescription>& GuiGraph::partPins(int part) const { return parts_.at(static_cast<size_t>(part))->pins; }
gmpi::IMpUserInterface2* GuiGraph::part(int index) const { return parts_.at(static_cast<size_t>(index))->object; }

void GuiGraph::connect(PinRef a, PinRef b)
{
    // Throws if the part index or the pin index is out of range.
    auto check = [&](PinRef r) -> Part& {
        if (r.node < 0 || r.node >= partCount())
            throw GuiError("no such GUI part");
        Part& p = *parts_[static_cast<size_t>(r.node)];
        if (r.pin < 0 || r.pin >= static_cast<int>(p.pins.size()))
            throw GuiError("GUI part \"" + p.name + "\" has no pin " + std::to_string(r.pin));
        return p;
    };
    Part& pa = check(a);
    Part& pb = check(b);
    int ta = pa.pins[static_cast<size_t>(a.pin)].datatype, tb = pb.pins[static_cast<size_t>(b.pin)].datatype;
    // INT32 and ENUM pins may be wired to each other. Every other pair must have the same
    // datatype.
    auto intLike = [](int t) { return t == gmpi::MP_INT32 || t == gmpi::MP_ENUM; };
    if (ta != tb && !(intLike(ta) && intLike(tb)))
        throw GuiError(std::string("cannot wire a ") + datatypeName(ta) + " GUI pin (\"" + pa.name + "." +
                       pa.pins[static_cast<size_t>(a.pin)].name + "\") to a " + datatypeName(tb) + " GUI pin (\"" +
                       pb.name + "." + pb.pins[static_cast<size_t>(b.pin)].name + "\")");
    int na = pa.net[static_cast<size_t>(a.pin)], nb = pb.net[static_cast<size_t>(b.pin)];
    // If neither pin is wired, a new net is made. If only one is, the other joins its net. If they
    // are in two different nets, nb's pins move into na and net nb is left empty but kept, so
    // other net indexes stay valid. If both are already in the same net, nothing changes.
    if (na < 0 && nb < 0) {
        nets_.push_back({a, b});
        pa.net[static_cast<size_t>(a.pin)] = pb.net[static_cast<size_t>(b.pin)] = static_cast<int>(nets_.size() - 1);
    } else if (na >= 0 && nb < 0) {
        nets_[static_cast<size_t>(na)].push_back(b);
        pb.net[static_cast<size_t>(b.pin)] = na;
    } else if (na < 0 && nb >= 0) {
        nets_[static_cast<size_t>(nb)].push_back(a);
        pa.net[static_cast<size_t>(a.pin)] = nb;
    } else if (na != nb) {
        for (const PinRef& r : nets_[static_cast<size_t>(nb)]) {
            nets_[static_cast<size_t>(na)].push_back(r);
            parts_[static_cast<size_t>(r.node)]->net[static_cast<size_t>(r.pin)] = na;
        }
        nets_[static_cast<size_t>(nb)].clear();
    }
    // Deliveries go in patch order: by part, then by pin.
    auto& net = nets_[static_cast<size_t>(pa.net[static_cast<size_t>(a.pin)])];
    // Example: {part 2 pin 0, part 0 pin 3, part 0 pin 1} is sorted to part 0 pin 1, part 0 pin 3,
    // part 2 pin 0.
    std::sort(net.begin(), net.end(),
              [](const PinRef& x, const PinRef& y) { return x.node != y.node ? x.node < y.node : x.pin < y.pin; });
}

// fromPatch marks the value as given. Only given values take part in checkInitialValues,
// givenValue and the spreading that start does.
void GuiGraph::setInitialValue(PinRef pin, std::vector<char> bytes, bool fromPatch)
{
    Part& p = *parts_.at(static_cast<size_t>(pin.node));
    if (pin.pin < 0 || pin.pin >= static_cast<int>(p.pins.size()))
        throw GuiError("GUI part \"" + p.name + "\" has no pin " + std::to_string(pin.pin));
    p.initial[static_cast<size_t>(pin.pin)] = std::move(bytes);
    p.given[static_cast<size_t>(pin.pin)] = fromPatch;
}

// Returns the pin's own given value if it has one. Otherwise it returns the first given value in
// its net, in patch order. It returns null for a pin out of range or when nothing is given.
const std::vector<char>* GuiGraph::givenValue(PinRef pin) const
{
    const Part& p = *parts_.at(static_cast<size_t>(pin.node));
    if (pin.pin < 0 || pin.pin >= static_cast<int>(p.pins.size()))
        return nullptr;
    if (p.given[static_cast<size_t>(pin.pin)])
        return &p.initial[static_cast<size_t>(pin.pin)];
    const int net = p.net[static_cast<size_t>(pin.pin)];
    if (net >= 0)
        for (const PinRef& r : nets_[static_cast<size_t>(net)]) {
            const Part& o = *parts_[static_cast<size_t>(r.node)];
            if (o.given[static_cast<size_t>(r.pin)])
                return &o.initial[static_cast<size_t>(r.pin)];
        }
    return nullptr;
}

std::string GuiGraph::resolveName(const std::string& name, bool forReading) const
{
    if (files_ != nullptr) {
        // For reading, a saved copy of the name wins. For writing, a saved target is looked up
        // only for names that do not start with '/'.
        const std::string saved = forReading ? files_->savedCopy(name) : name[0] == '/' ? std::string() : files_->savedTarget(name);
        if (!saved.empty())
            return saved;
    }
    if (name.empty())
        return defaultFolder;
    if (name[0] == '/')
        return name;
    // Example: defaultFolder "/tmp/a" and name "x.wav" give "/tmp/a/x.wav". With "/tmp/a/" no
    // second slash is added. An empty folder gives just "x.wav".
    return defaultFolder + (defaultFolder.empty() || defaultFolder.back() == '/' ? "" : "/") + name;
}

// Each distinct message is passed on only once. Unlike warnOnce, this never sets runaway_.
void GuiGraph::fileWarning(const std::string& message)
{
    if (std::find(warned_.begin(), warned_.end(), message) != warned_.end())
        return;
    warned_.push_back(message);
    if (onWarning)
        onWarning(message);
}

// Setting a clock turns tracing on. Without a write function, lines collect in trace_.
void GuiGraph::startTrace(std::function<double()> clock, std::function<void(const std::string&)> write)
{
    traceClock_ = std::move(clock);
    traceWrite_ = std::move(write);
}

// Needs traceClock_ to be set, and every caller checks that first. Each line starts with the clock
// value to six decimals, such as "1.250000 ".
void GuiGraph::traceLine(const std::string& text)
{
    char time[32];
    std::snprintf(time, sizeof time, "%.6f ", traceClock_());
    if (traceWrite_)
        traceWrite_(time + text + "\n");
    else
        trace_ += time + text + "\n";
}

void GuiGraph::traceNote(const std::string& text)
{
    if (traceClock_)
        traceLine(text);
}

const std::string& GuiGraph::partName(int part) const { return parts_.at(static_cast<size_t>(part))->name; }

// A pin index out of range is named by its number, as "Part.7".
std::string GuiGraph::pinName(PinRef pin) const
{
    const Part& p = *parts_.at(static_cast<size_t>(pin.node));
    if (pin.pin < 0 || pin.pin >= static_cast<int>(p.pins.size()))
        return p.name + "." + std::to_string(pin.pin);
    return p.name + "." + p.pins[static_cast<size_t>(pin.pin)].name;
}

// In each net, every given pin is compared byte for byte with the net's first given pin. Any
// difference throws. Nets left empty by merging are passed over.
void GuiGraph::checkInitialValues() const
{
    for (const auto& net : nets_) {
        const PinRef* first = nullptr;
        for (const PinRef& r : net) {
            const Part& p = *parts_[static_cast<size_t>(r.node)];
            if (!p.given[static_cast<size_t>(r.pin)])
                continue;
            if (first == nullptr) {
                first = &r;
                continue;
            }
            const Part& f = *parts_[static_cast<size_t>(first->node)];
            const auto& a = f.initial[static_cast<size_t>(first->pin)];
            const auto& b = p.initial[static_cast<size_t>(r.pin)];
            if (a != b)
                throw GuiError("wired GUI pins \"" + pinName(*first) + "\" (" +
                               valueText(f.pins[static_cast<size_t>(first->pin)].datatype, a) + ") and \"" + pinName(r) +
                               "\" (" + valueText(p.pins[static_cast<size_t>(r.pin)].datatype, b) +
                               ") are given different values");
        }
    }
}

// Runs once. Differing given values throw before started_ is set, so addPart stays allowed after
// such a failure.
void GuiGraph::start()
{
    if (started_)
        return;
    checkInitialValues();
    started_ = true;
    // A value given to one pin of a net is every pin's initial value.
    for (const auto& net : nets_)
        for (const PinRef& r : net) {
            const Part& p = *parts_[static_cast<size_t>(r.node)];
            if (!p.given[static_cast<size_t>(r.pin)])
                continue;
            // The first given value is copied to every pin of the net, given ones included;
            // checkInitialValues has already made them equal.
            for (const PinRef& other : net)
                parts_[static_cast<size_t>(other.node)]->initial[static_cast<size_t>(other.pin)] =
                    p.initial[static_cast<size_t>(r.pin)];
            break;
        }
    // Each phase reaches every part before the next begins, so a value one part sends
    // while it starts finds every other part with its host and its initial values.
    for (auto& p : parts_)
        p->object->setHost(static_cast<gmpi::IMpUserInterfaceHost2*>(p->host.get()));
    for (auto& p : parts_)
        for (size_t i = 0; i < p->pins.size(); ++i) {
            const auto& v = p->initial[i];
            // An empty value is passed as a null pointer with size 0.
            p->object->setPin(static_cast<int32_t>(i), 0, static_cast<int32_t>(v.size()), v.empty() ? nullptr : v.data());
        }
    for (auto& p : parts_)
        p->object->initialize();
    for (auto& p : parts_)
        for (size_t i = 0; i < p->pins.size(); ++i)
            p->object->notifyPin(static_cast<int32_t>(i), 0);
}

// The value is set and notified on voice 0, with no check of the part or pin index.
void GuiGraph::deliver(int partIndex, int pin, const std::vector<char>& bytes)
{
    Part& p = *parts_[static_cast<size_t>(partIndex)];
    p.object->setPin(pin, 0, static_cast<int32_t>(bytes.size()), bytes.empty() ? nullptr : bytes.data());
    p.object->notifyPin(pin, 0);
}

void GuiGraph::cutLoop(size_t firstOfLoop, const std::string& how)
{
    // The pins of the transmits in the loop, each named once, innermost last.
    std::vector<std::string> names;
    for (size_t i = firstOfLoop; i < sending_.size(); ++i) {
        std::string n = "\"" + pinName(sending_[i]) + "\"";
        if (std::find(names.begin(), names.end(), n) == names.end())
            names.push_back(n);
    }
    // Example: three names give "A", "B" and "C" joined as "A", "B" and "C" with commas: "A", "B"
    // and "C".
    std::string list;
    for (size_t i = 0; i < names.size(); ++i)
        list += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    std::string message = "GUI values keep bouncing between " + list + "; " + how;
    // A loop of a single pin gets its own wording.
    if (names.size() == 1)
        message = "a GUI value keeps bouncing on " + list + "; " + how;
    warnOnce(message);
}

void GuiGraph::warnOnce(const std::string& message, bool loop)
{
    if (std::find(warned_.begin(), warned_.end(), message) != warned_.end())
        return;
    warned_.push_back(message);
    // With loop set, the first such message is kept in runaway_, and later ones do not replace it.
    if (loop && runaway_.empty())
        runaway_ = message;
    if (onWarning)
        onWarning(message);
}

std::string GuiGraph::valueText(int datatype, const std::vector<char>& bytes)
{
    // Bytes as hex pairs up to limit, with " ..." when there are more. Example: 20 bytes show 16
    // pairs, then " ...".
    auto hex = [&](size_t limit) {
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            out += i == 0 ? "" : " ";
            out += digits[b >> 4];
            out += digits[b & 15];
        }
        if (bytes.size() > limit)
            out += " ...";
        return out;
    };
    auto blob = [&] {
        std::string out = "blob " + std::to_string(bytes.size());
        if (!bytes.empty())
            out += ": " + hex(16);
        return out;
    };
    switch (datatype) {
    case gmpi::MP_FLOAT32: {
        // A float must be exactly 4 bytes. to_chars writes the shortest text that reads back to
        // the same float.
        if (bytes.size() != sizeof(float))
            return blob();
        float v = 0.0f;
        std::memcpy(&v, bytes.data(), sizeof v);
        char text[64];
        auto r = std::to_chars(text, text + sizeof text, v);
        return std::string(text, r.ptr);
    }
    case gmpi::MP_INT32:
    case gmpi::MP_ENUM: {
        if (bytes.size() != sizeof(int32_t))
            return blob();
        int32_t v = 0;
        std::memcpy(&v, bytes.data(), sizeof v);
        return std::to_string(v);
    }
    case gmpi::MP_BOOL:
        // A bool takes 1 to 4 bytes and is true if any byte is nonzero.
        if (bytes.empty() || bytes.size() > sizeof(int32_t))
            return blob();
        return std::any_of(bytes.begin(), bytes.end(), [](char c) { return c != 0; }) ? "true" : "false";
    case gmpi::MP_STRING: {
        // A long text is shown by its start and its length.
        const size_t length = bytes.size() / sizeof(wchar_t);
        std::wstring w(std::min(length, kShownTextCharacters), L'\0');
        if (!w.empty())
            std::memcpy(w.data(), bytes.data(), w.size() * sizeof(wchar_t));
        // Code points that are no characters (a file name's bytes that are no UTF-8 carry
        // them) are written as \uXXXX too, so two such names stay apart.
        std::string out = "\"";
        for (wchar_t wc : w) {
            // Going through the unsigned type keeps a signed wchar_t from sign-extending into a
            // huge code point.
            const auto c = static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(wc));
            if (c == '"' || c == '\\') {
                out += '\\';
                out += static_cast<char>(c);
            } else if (c == '\n') {
                out += "\\n";
            } else if (c == '\t') {
                out += "\\t";
            } else if (c < 0x20 || c == 0x7f || (c >= 0xD800 && c <= 0xDFFF)) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(c));
                out += esc;
            } else {
                sdk::text_detail::appendUtf8(out, c);
            }
        }
        out += "\"";
        if (length > w.size())
            out += " ... (" + std::to_string(length) + " characters)";
        return out;
    }
    default:
        return blob();
    }
}

void GuiGraph::transmit(int partIndex, int pin, int32_t size, const void* data)
{
    Part& p = *parts_[static_cast<size_t>(partIndex)];
    // Checked before anything else, so an oversized value never reaches the observer, the trace,
    // the DSP or the net.
    if (static_cast<size_t>(size) > kMaxValueBytes) {
        // Neither kept, traced nor passed on: a part that builds a text from what it
        // hears cannot grow it without end.
        const auto key = std::make_pair(partIndex, pin);
        if (std::find(refused_.begin(), refused_.end(), key) == refused_.end()) {  // one warning a pin
            refused_.push_back(key);
            warnOnce(valueTooLargeWarning(pinName(PinRef{partIndex, pin}), static_cast<size_t>(size)), false);
        }
        return;
    }
    const char* b = static_cast<const char*>(data);
    // Null data gives an empty value whatever the size.
    std::vector<char> bytes(b, b + (b ? size : 0));
    // The observer hears every accepted send, even on a pin index the part does not have.
    if (observer_)
        observer_->transmitted(partIndex, pin, bytes);
    if (pin < 0 || pin >= static_cast<int>(p.pins.size()))
        return;
    if (traceClock_)
        traceLine(pinName(PinRef{partIndex, pin}) + " " + valueText(p.pins[static_cast<size_t>(pin)].datatype, bytes));
    // Linked DSP inputs take the value at the start of the next block.
    if (dsp_ != nullptr && p.dspNode >= 0)
        for (const auto& link : p.links)
            if (link.guiToDsp && link.guiPin == pin) {
                try {
                    // The value is scheduled at the DSP graph's current sample position.
                    dsp_->scheduleValue(dsp_->samplePosition(), PinRef{p.dspNode, link.dspPin}, bytes);
                } catch (const GraphError&) {
                    // A link to a pin that cannot take values: nothing to deliver. Never
                    // let it unwind through the part that is sending.
                }
            }
    // A tied pin's stored value, like a linked input, follows every send, cut or not.
    if (onValueSent)
        onValueSent(PinRef{partIndex, pin}, bytes);
    // While a cut is in effect, nothing more is delivered until the outermost transmit returns.
    // Values still reach the observer, the DSP links and onValueSent.
    if (cutting_)
        return;
    // A loop shows as the same pin sending again while its earlier send is still being
    // delivered; a long chain of different pins is no loop. Every delivery still pending
    // in a cut loop is dropped too: with each value heard by its sender and by the net, a
    // loop branches at every level.
    const PinRef self{partIndex, pin};
    // first is the earliest entry for this pin still in sending_, and repeats counts its entries.
    // Example: entries at 2 and 5 give first 2 and repeats 2.
    size_t first = sending_.size();
    int repeats = 0;
    for (size_t i = 0; i < sending_.size(); ++i)
        if (sending_[i].node == self.node && sending_[i].pin == self.pin) {
            first = std::min(first, i);
            ++repeats;
        }
    if (repeats >= maxRepeats) {
        cutLoop(first, "the loop was cut after " + std::to_string(repeats) + " rounds");
        cutting_ = true;
        return;
    }
    // depth_ counts nested transmits, and the chain is named by the pin at its start.
    if (depth_ >= maxNesting) {
        warnOnce("a GUI value sent from \"" + pinName(sending_.empty() ? self : sending_.front()) + "\" was still being passed on after " +
                 std::to_string(depth_) + " pins; it was cut at \"" + pinName(self) + "\"");
        cutting_ = true;
        return;
    }
    ++depth_;
    sending_.push_back(self);
    // The sender hears its own value first, then every other pin of the net in patch
    // order: what a wired part writes back during that delivery is what the sender keeps.
    deliver(partIndex, pin, bytes);
    int net = p.net[static_cast<size_t>(pin)];
    if (net >= 0) {
        const auto members = nets_[static_cast<size_t>(net)];  // a copy: callbacks may not change wiring, but be safe
        for (const PinRef& r : members) {
            // A nested transmit may have set cutting_; the rest of the net then hears nothing.
            if (cutting_)
                break;
            if (!(r.node == partIndex && r.pin == pin))
                deliver(r.node, r.pin, bytes);
        }
    }
    // Not called after a cut, so only fully delivered values are reported.
    if (onValueDelivered && !cutting_)
        onValueDelivered(PinRef{partIndex, pin}, bytes);
    sending_.pop_back();
    // cutting_ clears only when the outermost transmit returns, which drops every delivery in the
    // cut chain.
    if (--depth_ == 0)
        cutting_ = false;
}

// Delivers straight to the pin and its net. There is no size limit, no loop check, no trace and no
// DSP scheduling here. Sends that parts make in reply go through transmit.
void GuiGraph::setPinFromOutside(PinRef pin, const std::vector<char>& bytes)
{
    Part& p = *parts_.at(static_cast<size_t>(pin.node));
    if (pin.pin < 0 || pin.pin >= static_cast<int>(p.pins.size()))
        throw GuiError("GUI part \"" + p.name + "\" has no pin " + std::to_string(pin.pin));
    // onValueSent runs before delivery, as it does in transmit.
    if (onValueSent)
        onValueSent(pin, bytes);
    deliver(pin.node, pin.pin, bytes);
    int net = p.net[static_cast<size_t>(pin.pin)];
    if (net >= 0)
        for (const PinRef& r : nets_[static_cast<size_t>(net)])
            if (!(r.node == pin.node && r.pin == pin.pin))
                deliver(r.node, r.pin, bytes);
    if (onValueDelivered)
        onValueDelivered(pin, bytes);
}

void GuiGraph::afterBlock()
{
    // Queues are moved out and cleared before delivery, because a moved-from vector is only valid,
    // not surely empty. Anything queued during delivery waits for the next call.
    auto messages = std::move(messagesFromDsp_);
    messagesFromDsp_.clear();
    auto values = std::move(valuesFromDsp_);
    valuesFromDsp_.clear();
    if (!started_)
        return;  // a GUI that does not exist yet misses them
    // Each message goes to every part whose dspNode matches.
    for (auto& [node, id, bytes] : messages)
        for (size_t i = 0; i < parts_.size(); ++i)
            if (parts_[i]->dspNode == node)
                parts_[i]->object->receiveMessageFromAudio(id, static_cast<int32_t>(bytes.size()),
                                                           bytes.empty() ? nullptr : bytes.data());
    // An output value reaches only links that run from DSP to GUI on that DSP pin and whose GUI
    // pin is in range. It then spreads through the pin's net via setPinFromOutside.
    for (auto& [node, pin, bytes] : values)
        for (size_t i = 0; i < parts_.size(); ++i)
            if (parts_[i]->dspNode == node)
                for (const auto& link : parts_[i]->links)
                    if (!link.guiToDsp && link.dspPin == pin && link.guiPin >= 0 &&
                        link.guiPin < static_cast<int>(parts_[i]->pins.size()))
                        setPinFromOutside(PinRef{static_cast<int>(i), link.guiPin}, bytes);
}

}  // namespace norva
