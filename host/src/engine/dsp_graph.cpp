#include "norva/dsp_graph.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <set>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "norva/memory_ceiling.h"
#include "norva/pin_iterator.h"

namespace norva {

class NodeHost;

// --- events and per-node state --------------------------------------------------------------

// An event on its way to a part: a pin value, a streaming change or the graph start, at an
// absolute sample time. The same event waits in the heap of timed values and in a part's
// queues for this block and the next. Values of up to eight bytes stay in place, as the
// part's own events carry them.
struct DspGraph::Event {
    int64_t sample = 0;
    uint64_t seq = 0;  // events at one sample reach the part in the order they were made
    PinAddress input;
    int32_t type = gmpi::EVENT_PIN_SET;
    int32_t size = 0;
    char shortValue[8] = {};
    std::vector<char> longValue;

    Event() = default;
    Event(int64_t sample, uint64_t seq, PinAddress input, int32_t type, const char* bytes = nullptr, size_t size = 0)
        : sample(sample), seq(seq), input(input), type(type), size(static_cast<int32_t>(size))
    {
        if (size > sizeof shortValue)
            longValue.assign(bytes, bytes + size);
        else if (size > 0)
            std::memcpy(shortValue, bytes, size);
    }
    const char* bytes() const { return size > static_cast<int32_t>(sizeof shortValue) ? longValue.data() : shortValue; }

    static bool earlier(const Event& a, const Event& b) { return a.sample != b.sample ? a.sample < b.sample : a.seq < b.seq; }
    // Heap order: the earliest on top.
    static bool later(const Event& a, const Event& b) { return earlier(b, a); }
};

// One pin of a part as the engine keeps it: its wires, the value it starts with and, for
// an audio pin, the samples it reads or writes.
class DspGraph::Port {
public:
    explicit Port(const PinDescription& d) : audio_(d.datatype == gmpi::MP_AUDIO), input_(d.direction == gmpi::MP_IN) {}

    bool audio() const { return audio_; }
    bool input() const { return input_; }

    // The value the part hears at the first block, and whether the patch gave it (not a
    // default from the description).
    std::vector<char> initial;
    bool given = false;
    size_t held = 0;  // bytes of the last text or blob sent to it, as the budget counts them

    // Wires: an audio input reads at most one audio output; an output reaches any number
    // of inputs with its values or streaming changes.
    PinAddress source() const { return source_; }
    bool wired() const { return source_.node >= 0; }
    void setSource(PinAddress from) { source_ = from; }
    const std::vector<PinAddress>& fanout() const { return fanout_; }
    void addTarget(PinAddress to) { fanout_.push_back(to); }
    // A wired audio input whose source runs after its part (inside a loop): it reads a copy
    // of the source's previous block.
    bool fedBack() const { return fedBack_; }
    void setFedBack(bool on) { fedBack_ = on; }
    // An unwired audio input that reads the host's samples in place.
    struct Drive {
        const float* samples;
        size_t length;
        size_t position;
        std::vector<float> wrap;  // a block that crosses the end of the samples
    };
    bool driven() const { return drive_ != nullptr; }
    void drive(const float* samples, size_t length, int blockSize)
    {
        drive_ = std::make_unique<Drive>(Drive{samples, length, 0, std::vector<float>(static_cast<size_t>(blockSize))});
    }
    // The driven samples of the next `length` samples.
    const float* nextDriven(size_t length)
    {
        Drive& d = *drive_;
        const float* block = d.samples + d.position;
        if (d.position + length > d.length) {
            for (size_t k = 0; k < length; ++k)
                d.wrap[k] = d.samples[(d.position + k) % d.length];
            block = d.wrap.data();
        }
        d.position += length;
        while (d.position >= d.length)
            d.position -= d.length;
        return block;
    }

    // Samples: null until the graph opens. An audio output and a fed-back input own
    // theirs (a block of the graph's arena); a wired input reads its source's in place;
    // an unwired input reads its constant's shared block (the graph places it), or its
    // own while a value changes inside a block.
    float* buffer() const { return buffer_; }
    void readFrom(float* samples) { buffer_ = samples; }
    void ownSamples(float* block, int length, float value)
    {
        own_ = block;
        length_ = length;
        std::fill(own_, own_ + length_, value);
        buffer_ = own_;
    }
    void copyFrom(const float* samples) { std::copy(samples, samples + length_, own_); }
    // An output of a part gone to sleep: every sample holds the last one it wrote.
    void holdSample(int index)
    {
        if (own_ != nullptr)
            std::fill(own_, own_ + length_, own_[index]);
    }
    // An unwired input that is not driven: its samples come from its constant.
    bool holdsConstant() const { return audio_ && input_ && !wired() && !driven(); }
    // Such an input's block of its own, made the first time a value changes inside a block.
    float* changingBlock(int length)
    {
        if (!changing_)
            changing_ = std::make_unique<float[]>(static_cast<size_t>(length));
        return changing_.get();
    }
    // The shared block it reads, by the bits of its value, or none.
    bool onShared() const { return onShared_; }
    uint32_t sharedBits() const { return sharedBits_; }
    void setShared(bool on, uint32_t bits = 0)
    {
        onShared_ = on;
        sharedBits_ = bits;
    }

    // The constant of an audio input that no audio wire feeds: set from sample `from` of
    // the running block on (none of it when `from` is negative); refill() then gives it to
    // the whole block. Returns whether the constant was clean before, so that the caller
    // keeps one note of each pin to refill. The graph moves an input that holds a
    // constant between blocks; an owned block (a fed-back input's) is filled here.
    float constant() const { return constant_; }
    bool setConstant(float value, int from)
    {
        constant_ = value;
        if (from >= 0 && own_ != nullptr)
            std::fill(own_ + from, own_ + length_, value);
        const bool wasClean = !dirty_;
        dirty_ = true;
        return wasClean;
    }
    void refill()
    {
        if (own_ != nullptr)
            std::fill(own_, own_ + length_, constant_);
        dirty_ = false;
    }
    void markClean() { dirty_ = false; }

private:
    bool audio_;
    bool input_;
    bool fedBack_ = false;
    bool dirty_ = false;
    bool onShared_ = false;
    uint32_t sharedBits_ = 0;
    float constant_ = 0.0f;
    PinAddress source_;
    float* buffer_ = nullptr;
    float* own_ = nullptr;
    int length_ = 0;
    std::vector<PinAddress> fanout_;
    std::unique_ptr<float[]> changing_;
    std::unique_ptr<Drive> drive_;
};

struct DspGraph::Node {
    DspGraph* graph = nullptr;
    int index = 0;
    int runsAt = 0;  // its position in the run order, once the graph is open
    std::string name;
    gmpi::IMpPlugin2* plugin = nullptr;
    std::shared_ptr<const std::vector<PinDescription>> pins;  // shared with nodes of its type
    std::vector<Port> ports;  // per pin
    std::unique_ptr<NodeHost> host;

    std::vector<Event> now, next;  // this block's events, and those the next block starts with
    std::vector<std::pair<int32_t, std::vector<char>>> messagesIn;
    bool sleeping = false;
    bool heldWhileAsleep = false;
    bool sleepRequested = false;
    bool inProcess = false;
    std::vector<int> fedBack;      // pins: fed-back audio inputs
    uint64_t fetchedInBlock = ~0ull;  // the block whose fed-back inputs were last copied
    int lastLength = 1;  // samples of the last block the part processed
    bool record = false;
    std::vector<OutputEvent> log;

    // A pin's state and its description; unchecked, as validPin tells.
    Port& port(int pin) { return ports[static_cast<size_t>(pin)]; }
    const Port& port(int pin) const { return ports[static_cast<size_t>(pin)]; }
    const PinDescription& description(int pin) const { return (*pins)[static_cast<size_t>(pin)]; }
    bool isAudio(int pin) const { return port(pin).audio(); }
    bool isInput(int pin) const { return port(pin).input(); }
    bool validPin(int pin) const { return pin >= 0 && pin < static_cast<int>(ports.size()); }
};

inline DspGraph::Port& DspGraph::port(PinAddress pin) { return node(pin.node).port(pin.pin); }
inline DspGraph::Node& DspGraph::runningAt(int position) { return placed_[static_cast<size_t>(position)]; }

// --- per-node host services -------------------------------------------------------------

class NodeHost final : public gmpi::IMpHost {
public:
    NodeHost(DspGraph& graph, int node) : graph_(graph), node_(node) {}

    int32_t queryInterface(const gmpi::MpGuid& iid, void** r) override
    {
        return gmpi::answerInterface(this, iid, r, gmpi::offer<gmpi::IMpHost>(this, gmpi::MP_IID_HOST, gmpi::MP_IID_UNKNOWN));
    }
    // Owned by its node; references are not counted.
    int32_t addRef() override { return 1; }
    int32_t release() override { return 1; }

    int32_t setPin(int32_t time, int32_t pin, int32_t size, const void* data) override
    {
        if (size < 0 || (size > 0 && data == nullptr))
            return gmpi::MP_FAIL;
        if (static_cast<size_t>(size) > kMaxValueBytes) {
            graph_.refuseValue(node_, pin, static_cast<size_t>(size));
            return gmpi::MP_FAIL;
        }
        graph_.route(node_, time, pin, gmpi::EVENT_PIN_SET, data, size);
        return gmpi::MP_OK;
    }
    int32_t setPinStreaming(int32_t time, int32_t pin, int32_t isStreaming) override
    {
        graph_.route(node_, time, pin, isStreaming ? gmpi::EVENT_PIN_STREAMING_START : gmpi::EVENT_PIN_STREAMING_STOP,
                     nullptr, 0);
        return gmpi::MP_OK;
    }
    int32_t sleep() override
    {
        graph_.node(node_).sleepRequested = true;
        return gmpi::MP_OK;
    }
    int32_t getBlockSize(int32_t& n) override
    {
        n = graph_.blockSize_;
        return gmpi::MP_OK;
    }
    int32_t getSampleRate(float& r) override
    {
        r = graph_.sampleRate_;
        return gmpi::MP_OK;
    }
    int32_t sendMessageToGui(int32_t id, int32_t size, const void* data) override
    {
        if (size < 0 || (size > 0 && data == nullptr))
            return gmpi::MP_FAIL;
        if (graph_.listener_ != nullptr) {
            const auto* p = static_cast<const char*>(data);
            graph_.listener_->messageToGui(node_, id, std::vector<char>(p, p + size));
        }
        return gmpi::MP_OK;
    }
    int32_t createPinIterator(gmpi::IMpPinIterator** r) override
    {
        if (r == nullptr)
            return gmpi::MP_FAIL;
        std::vector<std::pair<int32_t, int32_t>> list;
        for (const auto& p : *graph_.node(node_).pins)
            list.emplace_back(p.direction, p.datatype);
        *r = new PinListIterator(std::move(list));
        return gmpi::MP_OK;
    }
    int32_t allocateSharedMemory(const wchar_t* name, void** r, float sampleRate, int32_t sizeBytes,
                                 int32_t& needInitialise) override
    {
        needInitialise = 0;
        if (r == nullptr)
            return gmpi::MP_FAIL;
        *r = nullptr;
        if (name == nullptr || sizeBytes <= 0)
            return gmpi::MP_FAIL;
        const auto size = static_cast<size_t>(sizeBytes);
        auto key = std::make_pair(std::wstring(name), sampleRate < 0.0f ? -1.0f : sampleRate);
        auto it = graph_.shared_.find(key);
        if (it == graph_.shared_.end()) {
            DspGraph::SharedBlock block;
            block.bytes.reset(static_cast<char*>(std::calloc(size, 1)));
            if (block.bytes == nullptr)
                return gmpi::MP_FAIL;
            block.size = size;
            it = graph_.shared_.emplace(key, std::move(block)).first;
            needInitialise = 1;
        } else if (it->second.size < size) {
            return gmpi::MP_FAIL;  // a second user asking for more than the table holds
        }
        *r = it->second.bytes.get();
        return gmpi::MP_OK;
    }

private:
    DspGraph& graph_;
    int node_;
};

// --- output events --------------------------------------------------------------------------

float OutputEvent::asFloat() const
{
    float v = 0.0f;
    std::memcpy(&v, data.data(), std::min<size_t>(4, data.size()));
    return v;
}

int32_t OutputEvent::asInt() const
{
    int32_t v = 0;
    std::memcpy(&v, data.data(), std::min<size_t>(4, data.size()));
    return v;
}

bool OutputEvent::asBool() const
{
    return std::any_of(data.begin(), data.end(), [](char c) { return c != 0; });
}

std::wstring OutputEvent::asText() const
{
    return std::wstring(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
}

// --- graph ----------------------------------------------------------------------------------

DspGraph::DspGraph(float sampleRate, int blockSize) : sampleRate_(sampleRate), blockSize_(blockSize), length_(blockSize)
{
    if (!(sampleRate > 0.0f) || !std::isfinite(sampleRate))
        throw GraphError("sample rate must be a positive number");
    if (blockSize < 1 || blockSize > 65536)
        throw GraphError("block size must be between 1 and 65536");
    silence_.assign(static_cast<size_t>(blockSize), 0.0f);
}

DspGraph::~DspGraph()
{
    for (auto& n : nodes_)
        if (n->plugin != nullptr)
            n->plugin->release();
}

int DspGraph::addNode(const std::string& name, gmpi::IMpPlugin2* plugin, std::vector<PinDescription> pins)
{
    return addNodeSharingPins(name, plugin, std::make_shared<const std::vector<PinDescription>>(std::move(pins)));
}

int DspGraph::addNodeSharingPins(const std::string& name, gmpi::IMpPlugin2* plugin,
                                 std::shared_ptr<const std::vector<PinDescription>> pins)
{
    if (opened_)
        throw GraphError("cannot add \"" + name + "\" to a running graph");
    auto n = std::make_unique<Node>();
    n->graph = this;
    n->index = static_cast<int>(nodes_.size());
    n->name = name;
    n->plugin = plugin;
    n->pins = std::move(pins);
    n->host = std::make_unique<NodeHost>(*this, n->index);
    n->ports.reserve(n->pins->size());
    for (const auto& p : *n->pins)
        n->ports.emplace_back(p);
    for (int pin = 0; n->validPin(pin); ++pin) {
        const PinDescription& p = n->description(pin);
        if (p.direction != gmpi::MP_IN)
            continue;
        Port& port = n->port(pin);
        port.initial = p.initialValue();
        if (p.datatype == gmpi::MP_AUDIO)
            setConstant(*n, pin, port.initial.data(), port.initial.size(), -1);
    }
    built_.push_back(std::move(n));
    nodes_.push_back(built_.back().get());
    return nodes_.back()->index;
}

int DspGraph::nodeCount() const { return static_cast<int>(nodes_.size()); }
const std::string& DspGraph::nodeName(int index) const { return nodeAt(index).name; }
const std::vector<PinDescription>& DspGraph::nodePins(int index) const { return *nodeAt(index).pins; }
gmpi::IMpPlugin2* DspGraph::nodePlugin(int index) const { return nodeAt(index).plugin; }

void DspGraph::connect(PinAddress from, PinAddress to)
{
    if (opened_)
        throw GraphError("cannot wire a running graph");
    auto check = [&](PinAddress r) -> Node& {
        if (r.node < 0 || r.node >= nodeCount())
            throw GraphError("no such module");
        Node& n = node(r.node);
        if (!n.validPin(r.pin))
            throw GraphError("module \"" + n.name + "\" has no pin " + std::to_string(r.pin));
        return n;
    };
    Node& a = check(from);
    Node& b = check(to);
    const auto& pa = a.description(from.pin);
    const auto& pb = b.description(to.pin);
    if (pa.direction != gmpi::MP_OUT)
        throw GraphError("\"" + a.name + "." + pa.name + "\" is not an output");
    if (pb.direction != gmpi::MP_IN)
        throw GraphError("\"" + b.name + "." + pb.name + "\" is not an input");
    // A float output may drive an audio input: each value becomes the input's constant.
    bool floatToAudio = pa.datatype == gmpi::MP_FLOAT32 && pb.datatype == gmpi::MP_AUDIO;
    bool sameKind = pa.datatype == pb.datatype || floatToAudio ||
                    ((pa.datatype == gmpi::MP_INT32 || pa.datatype == gmpi::MP_ENUM) &&
                     (pb.datatype == gmpi::MP_INT32 || pb.datatype == gmpi::MP_ENUM));
    if (!sameKind)
        throw GraphError("cannot wire " + datatypeWithArticle(pa.datatype) + " output (\"" + a.name + "." +
                         pa.name + "\") to " + datatypeWithArticle(pb.datatype) + " input (\"" + b.name + "." + pb.name +
                         "\")");
    if (pb.datatype == gmpi::MP_AUDIO && !floatToAudio) {
        if (b.port(to.pin).wired())
            throw GraphError("audio input \"" + b.name + "." + pb.name + "\" already has a wire");
        b.port(to.pin).setSource(from);
    }
    a.port(from.pin).addTarget(to);
}

void DspGraph::setInitialValue(PinAddress input, std::vector<char> bytes)
{
    Node& n = nodeAt(input.node);
    if (!n.validPin(input.pin) || !n.isInput(input.pin))
        throw GraphError("\"" + n.name + "\" has no input " + std::to_string(input.pin));
    if (n.isAudio(input.pin))
        setConstant(n, input.pin, bytes.data(), bytes.size(), -1);
    n.port(input.pin).initial = std::move(bytes);
    n.port(input.pin).given = true;
}

const std::vector<char>* DspGraph::givenValue(PinAddress input) const
{
    const Node& n = nodeAt(input.node);
    if (!n.validPin(input.pin) || !n.port(input.pin).given)
        return nullptr;
    return &n.port(input.pin).initial;
}

void DspGraph::scheduleValue(int64_t sample, PinAddress input, std::vector<char> bytes)
{
    Node& n = nodeAt(input.node);
    if (!n.validPin(input.pin) || !n.isInput(input.pin))
        throw GraphError("\"" + n.name + "\" has no input " + std::to_string(input.pin));
    if (n.isAudio(input.pin) && n.port(input.pin).wired())
        throw GraphError("audio input \"" + n.name + "." + n.description(input.pin).name +
                         "\" has a wire; it cannot also take timed values");
    sample = std::max<int64_t>(0, sample);
    if (!admitInput(input, bytes.size()))
        return;
    // A text or blob that a later one at the same sample replaces would reach the part
    // only to be overwritten: the later one takes its place, so a panel that sends one
    // text many times within a block holds one copy, not one a send.
    const int32_t type = n.description(input.pin).datatype;
    if (type == gmpi::MP_STRING || type == gmpi::MP_BLOB) {
        const size_t at = queuedValue(sample, input);
        if (at < timed_.size()) {
            timed_[at] = Event(sample, sequence_++, input, gmpi::EVENT_PIN_SET, bytes.data(), bytes.size());
            siftDownTimed(at);
            return;
        }
    }
    // A heap: a patch may list its events in any order, and each costs a logarithm.
    timed_.emplace_back(sample, sequence_++, input, gmpi::EVENT_PIN_SET, bytes.data(), bytes.size());
    std::push_heap(timed_.begin(), timed_.end(), Event::later);
}

size_t DspGraph::queuedValue(int64_t sample, PinAddress input) const
{
    // Only the top of the heap can be due by `sample`: a subtree that starts later is
    // passed by whole.
    std::vector<size_t> open{0};
    while (!open.empty()) {
        const size_t i = open.back();
        open.pop_back();
        if (i >= timed_.size() || timed_[i].sample > sample)
            continue;
        const Event& e = timed_[i];
        if (e.sample == sample && e.type == gmpi::EVENT_PIN_SET && e.input.node == input.node && e.input.pin == input.pin)
            return i;
        open.push_back(2 * i + 1);
        open.push_back(2 * i + 2);
    }
    return timed_.size();
}

void DspGraph::siftDownTimed(size_t at)
{
    for (;;) {
        size_t first = at;
        for (size_t child : {2 * at + 1, 2 * at + 2})
            if (child < timed_.size() && Event::earlier(timed_[child], timed_[first]))
                first = child;
        if (first == at)
            return;
        std::swap(timed_[at], timed_[first]);
        at = first;
    }
}

void DspGraph::driveInput(PinAddress input, const float* samples, size_t length)
{
    if (opened_)
        throw GraphError("cannot drive an input of a running graph");
    Node& n = nodeAt(input.node);
    if (!n.validPin(input.pin) || !n.isInput(input.pin) || !n.isAudio(input.pin) || n.port(input.pin).wired() ||
        samples == nullptr || length == 0)
        throw GraphError("\"" + n.name + "\": only an unwired audio input can be driven, by at least one sample");
    n.port(input.pin).drive(samples, length, blockSize_);
}

// --- run order ------------------------------------------------------------------------------

namespace {

// A vector indexed by the engine's int indices (of nodes, or of groups of nodes).
template <class T>
class Indexed {
public:
    Indexed() = default;
    explicit Indexed(int count, const T& value = T()) : items_(static_cast<size_t>(count), value) {}
    T& operator[](int index) { return items_[static_cast<size_t>(index)]; }
    const T& operator[](int index) const { return items_[static_cast<size_t>(index)]; }
    int size() const { return static_cast<int>(items_.size()); }

private:
    std::vector<T> items_;
};

// The order parts run in, from their wires alone. Parts outside every loop run in
// dependency order; each loop (a strongly connected group of parts) runs as a whole, after
// what feeds it and before what it feeds, cut inside itself. Ties go by name, so the order
// of the module list does not change what a patch renders.
template <class Before>
class RunOrder {
public:
    // `next`: per node, the nodes its outputs reach, once per wire. `before`: whether one
    // node comes before another by name (ties by index).
    RunOrder(Indexed<std::vector<int>> next, Before before)
        : count_(next.size()), next_(std::move(next)), before_(before)
    {
    }

    // Node indices in the order they run.
    std::vector<int> nodes()
    {
        findGroups();
        sortGroupsByName();
        markEntries();
        feedersInGroup_ = Indexed<int>(count_, 0);
        placedYet_ = Indexed<char>(count_, false);
        std::vector<int> order;
        order.reserve(static_cast<size_t>(count_));
        for (int g : groupsInDependencyOrder())
            orderInsideGroup(g, order);
        return order;
    }

private:
    // A loop must run as one piece: nothing outside it can run between its parts without
    // hearing one of them a block late. Tarjan's algorithm finds the groups in one pass;
    // it walks without recursion, so that a long chain of parts cannot exhaust the stack.
    void findGroups()
    {
        group_ = Indexed<int>(count_, -1);
        Indexed<int> lowlink(count_, 0), visit(count_, -1);
        Indexed<char> onStack(count_, false);
        std::vector<int> stack;
        int groups = 0, counter = 0;
        auto enter = [&](int v) {
            visit[v] = lowlink[v] = counter++;
            stack.push_back(v);
            onStack[v] = true;
        };
        for (int root = 0; root < count_; ++root) {
            if (visit[root] >= 0)
                continue;
            std::vector<std::pair<int, size_t>> walk{{root, 0}};  // a node, and its next wire to follow
            enter(root);
            while (!walk.empty()) {
                auto& [v, wire] = walk.back();
                const auto& out = next_[v];
                if (wire < out.size()) {
                    const int w = out[wire++];
                    if (visit[w] < 0) {
                        enter(w);
                        walk.emplace_back(w, 0);
                    } else if (onStack[w]) {
                        lowlink[v] = std::min(lowlink[v], visit[w]);
                    }
                    continue;
                }
                const int done = v;
                walk.pop_back();
                if (!walk.empty())
                    lowlink[walk.back().first] = std::min(lowlink[walk.back().first], lowlink[done]);
                if (lowlink[done] == visit[done]) {
                    int w;
                    do {
                        w = stack.back();
                        stack.pop_back();
                        onStack[w] = false;
                        group_[w] = groups;
                    } while (w != done);
                    ++groups;
                }
            }
        }
        members_ = Indexed<std::vector<int>>(groups);
        for (int v = 0; v < count_; ++v)
            members_[group_[v]].push_back(v);
    }

    // Each group's members by name: the name decides every choice inside a loop, and a
    // group's first member by name decides between groups that could run in either order.
    void sortGroupsByName()
    {
        for (int g = 0; g < members_.size(); ++g)
            std::sort(members_[g].begin(), members_[g].end(), before_);
    }

    // The parts that a part of another group feeds: where a loop is entered, and so where
    // it is best cut, since what enters it then reaches the whole loop in the same block.
    void markEntries()
    {
        entered_ = Indexed<char>(count_, false);
        for (int v = 0; v < count_; ++v)
            for (int w : next_[v])
                if (group_[v] != group_[w])
                    entered_[w] = true;
    }

    // The groups in dependency order (their wires between groups cannot form a loop): a
    // group runs once every group that feeds it has; of those ready, the one whose first
    // member comes first by name.
    std::vector<int> groupsInDependencyOrder() const
    {
        const int groups = members_.size();
        Indexed<int> feeders(groups, 0);
        Indexed<std::vector<int>> fed(groups);
        for (int v = 0; v < count_; ++v)
            for (int w : next_[v])
                if (group_[v] != group_[w]) {
                    fed[group_[v]].push_back(group_[w]);
                    ++feeders[group_[w]];
                }
        auto byName = [this](int a, int b) { return before_(members_[a].front(), members_[b].front()); };
        std::set<int, decltype(byName)> ready(byName);
        for (int g = 0; g < groups; ++g)
            if (feeders[g] == 0)
                ready.insert(g);
        std::vector<int> order;
        order.reserve(static_cast<size_t>(groups));
        while (!ready.empty()) {
            const int g = *ready.begin();
            ready.erase(ready.begin());
            order.push_back(g);
            for (int h : fed[g])
                if (--feeders[h] == 0)
                    ready.insert(h);
        }
        return order;
    }

    // Inside a group: whatever nothing in it still feeds runs first; when nothing is free
    // (a loop), the loop is cut at a part where it is entered, else at its first part by
    // name. The cut part's inputs from inside the loop then hear the previous block. A
    // group of one part runs as it is, its wires to itself heard a block late.
    void orderInsideGroup(int g, std::vector<int>& order)
    {
        const std::vector<int>& m = members_[g];
        Indexed<int>& feeders = feedersInGroup_;
        Indexed<char>& placed = placedYet_;
        auto inGroup = [&](int from, int to) { return group_[to] == g && to != from; };
        for (int v : m)
            for (int w : next_[v])
                if (inGroup(v, w))
                    ++feeders[w];
        for (size_t placedHere = 0; placedHere < m.size(); ++placedHere) {
            int pick = -1;
            for (int v : m)
                if (!placed[v] && feeders[v] == 0) {
                    pick = v;
                    break;
                }
            for (int v : m)
                if (pick < 0 && !placed[v] && entered_[v])
                    pick = v;
            for (int v : m)
                if (pick < 0 && !placed[v])
                    pick = v;
            placed[pick] = true;
            order.push_back(pick);
            for (int w : next_[pick])
                if (inGroup(pick, w))
                    --feeders[w];
        }
    }

    int count_;
    Indexed<std::vector<int>> next_;
    Before before_;
    Indexed<int> group_;                 // per node: its strongly connected group
    Indexed<std::vector<int>> members_;  // per group: its nodes, by name
    Indexed<char> entered_;              // per node: a part of another group feeds it
    // Per node, while its group is ordered: its feeders inside the group not placed yet,
    // and whether it is placed. Each node is in one group: one allocation serves them all.
    Indexed<int> feedersInGroup_;
    Indexed<char> placedYet_;
};

}  // namespace

// The run order depends on the wires and the names alone: RunOrder sees nothing else.
void DspGraph::orderNodes()
{
    const int count = nodeCount();
    Indexed<std::vector<int>> next(count);
    for (auto* n : nodes_)
        for (auto& port : n->ports)
            for (auto& to : port.fanout())
                next[n->index].push_back(to.node);
    auto before = [this](int a, int b) {
        const std::string& na = node(a).name;
        const std::string& nb = node(b).name;
        return na != nb ? na < nb : a < b;
    };
    order_ = RunOrder(std::move(next), before).nodes();
}

void DspGraph::open()
{
    if (opened_)
        return;
    const MemoryUse use("opening the audio engine");
    opened_ = true;
    orderNodes();
    placeInRunOrder();
    due_.assign((nodes_.size() + 63) / 64, 0);
    for (auto* n : nodes_)
        setDue(*n);  // every part runs its first block
    markFedBackInputs();
    for (auto* n : nodes_) {
        const MemoryUse use("opening the DSP part of", n->name);
        n->plugin->setHost(n->host.get());
        n->plugin->open();
    }
    // The blocks a part writes (its outputs, and copies of fed-back inputs) lie together,
    // part after part in the order they run, each block on its own cache lines.
    constexpr size_t kLine = 64 / sizeof(float);
    const size_t stride = (static_cast<size_t>(blockSize_) + kLine - 1) / kLine * kLine;
    size_t blocks = 0;
    for (auto* n : nodes_)
        for (auto& port : n->ports)
            blocks += port.audio() && (!port.input() || port.fedBack()) ? 1 : 0;
    arena_ = std::make_unique<float[]>(blocks * stride + kLine);
    float* next = arena_.get();
    while (reinterpret_cast<uintptr_t>(next) % 64 != 0)
        ++next;
    for (int index : order_)
        for (auto& port : node(index).ports)
            if (port.audio() && (!port.input() || port.fedBack())) {
                port.ownSamples(next, blockSize_, 0.0f);
                next += stride;
            }
    for (auto* n : nodes_) {
        for (int pin = 0; n->validPin(pin); ++pin) {
            Port& port = n->port(pin);
            if (!port.audio())
                continue;
            if (port.input()) {
                if (port.driven())
                    port.readFrom(silence_.data());  // replaced by the driven samples before every block
                else if (port.holdsConstant())
                    shareConstant(*n, pin);
                else if (port.wired() && !port.fedBack())
                    port.readFrom(this->port(port.source()).buffer());
                port.markClean();
            }
            n->plugin->setBuffer(pin, port.buffer());
        }
    }
    dirty_.clear();
    for (auto* n : nodes_)
        for (int pin = 0; n->validPin(pin); ++pin)
            if (n->port(pin).driven())
                driven_.push_back({n->index, pin});
}

// The engine's state of the parts, in the order they run: one walk through memory per
// block. The nodes lie in one array; each node's ports are allocated anew, one node's after
// the other's.
void DspGraph::placeInRunOrder()
{
    placed_ = std::make_unique<Node[]>(order_.size());
    int position = 0;
    for (int index : order_) {
        Node& n = runningAt(position);
        n = std::move(node(index));
        n.runsAt = position++;
        nodes_[static_cast<size_t>(index)] = &n;
        std::vector<Port> ports;
        ports.reserve(n.ports.size());
        for (auto& port : n.ports)
            ports.push_back(std::move(port));
        n.ports = std::move(ports);
    }
    built_.clear();
}

namespace {

uint32_t bitsOf(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

}  // namespace

float* DspGraph::acquireConstant(float value)
{
    SharedConstant& c = constants_[bitsOf(value)];
    if (!c.samples) {
        c.samples = std::make_unique<float[]>(static_cast<size_t>(blockSize_));
        std::fill(c.samples.get(), c.samples.get() + blockSize_, value);
    }
    ++c.users;
    return c.samples.get();
}

void DspGraph::releaseConstant(uint32_t bits)
{
    auto it = constants_.find(bits);
    if (it != constants_.end() && --it->second.users == 0)
        constants_.erase(it);
}

// An input that holds a constant reads the shared block of its value.
void DspGraph::shareConstant(Node& n, int pin)
{
    Port& port = n.port(pin);
    const uint32_t bits = bitsOf(port.constant());
    if (port.onShared() && port.sharedBits() == bits)
        return;
    float* block = acquireConstant(port.constant());
    if (port.onShared())
        releaseConstant(port.sharedBits());
    port.setShared(true, bits);
    port.readFrom(block);
}

// An audio input whose source does not run before it (a wire back inside a loop, or to
// the part itself) reads a copy of the source's previous block.
void DspGraph::markFedBackInputs()
{
    for (auto& n : nodes_)
        for (int pin = 0; n->validPin(pin); ++pin) {
            Port& port = n->port(pin);
            port.setFedBack(port.wired() && node(port.source().node).runsAt >= n->runsAt);
            if (port.fedBack())
                n->fedBack.push_back(pin);
        }
}

// A fed-back input is copied once a block, when its part runs or a value changes part of
// it first; its source has not run yet, so its buffer still holds the previous block.
inline void DspGraph::fetchFedBack(Node& n)
{
    if (n.fetchedInBlock == block_)
        return;
    n.fetchedInBlock = block_;
    for (int pin : n.fedBack)
        n.port(pin).copyFrom(port(n.port(pin).source()).buffer());
}

void DspGraph::setConstant(Node& n, int pin, const char* bytes, size_t size, int from)
{
    float v = 0.0f;
    if (size > 0)
        std::memcpy(&v, bytes, std::min<size_t>(sizeof v, size));
    Port& port = n.port(pin);
    if (from >= 0 && port.fedBack() && port.buffer() != nullptr)
        fetchFedBack(n);  // the value overwrites part of this block's copy
    if (port.setConstant(v, from))
        dirty_.push_back({n.index, pin});
    if (!opened_ || from < 0 || !port.holdsConstant())
        return;
    // From the block's first sample: the new value's shared block at once. From inside the
    // block: a block of its own, the samples before as they were, until the next refill.
    if (from == 0) {
        shareConstant(n, pin);
    } else {
        float* own = port.changingBlock(blockSize_);
        if (port.buffer() != own)
            std::copy(port.buffer(), port.buffer() + from, own);
        std::fill(own + from, own + blockSize_, v);
        if (port.onShared())
            releaseConstant(port.sharedBits());
        port.setShared(false);
        port.readFrom(own);
    }
    n.plugin->setBuffer(pin, port.buffer());
}

void DspGraph::queueNow(Node& n, Event e)
{
    n.now.push_back(std::move(e));
    n.sleeping = false;
    setDue(n);
}

// An event for the next block wakes the part then, not now.
void DspGraph::queueNext(Node& n, Event e)
{
    if (n.next.empty())
        waiting_.push_back(n.index);
    n.next.push_back(std::move(e));
}

std::string pastBudgetWarning(const std::string& pin, size_t bytes, size_t budget)
{
    std::string limit = std::to_string(budget) + " bytes";
    if (budget % (size_t(1) << 20) == 0)
        limit += " (" + std::to_string(budget >> 20) + " MiB)";
    return "\"" + pin + "\" was sent a value of " + std::to_string(bytes) +
           " bytes, which would take the texts and blobs the render holds (on pins, in queues and in messages) past the " +
           limit + " it may hold; it was not delivered";
}

std::string valueTooLargeWarning(const std::string& pin, size_t bytes)
{
    return "\"" + pin + "\" sent a value of " + std::to_string(bytes) + " bytes, more than the " +
           std::to_string(kMaxValueBytes) + " bytes (16 MiB) a value may hold; it was not delivered";
}

void DspGraph::refuseValue(int index, int pin, size_t bytes)
{
    const auto key = std::make_pair(index, pin);
    if (std::find(refused_.begin(), refused_.end(), key) != refused_.end())
        return;
    refused_.push_back(key);
    const Node& n = node(index);
    const std::string name =
        n.validPin(pin) ? n.name + "." + n.description(pin).name : n.name + "." + std::to_string(pin);
    if (listener_ != nullptr)
        listener_->warned(valueTooLargeWarning(name, bytes));
}

bool DspGraph::holdValueBytes(size_t bytes)
{
    if (bytes > maxHeldValueBytes - std::min(heldValueBytes_, maxHeldValueBytes))
        return false;
    heldValueBytes_ += bytes;
    return true;
}

bool DspGraph::admitInput(PinAddress to, size_t bytes)
{
    Node& d = node(to.node);
    const int32_t type = d.description(to.pin).datatype;
    if (type != gmpi::MP_STRING && type != gmpi::MP_BLOB)
        return true;
    Port& port = d.port(to.pin);
    heldValueBytes_ -= port.held;
    if (holdValueBytes(bytes)) {
        port.held = bytes;
        return true;
    }
    heldValueBytes_ += port.held;
    const auto key = std::make_pair(to.node, to.pin);
    if (std::find(refusedInputs_.begin(), refusedInputs_.end(), key) == refusedInputs_.end()) {
        refusedInputs_.push_back(key);
        if (listener_ != nullptr)
            listener_->warned(pastBudgetWarning(d.name + "." + d.description(to.pin).name, bytes, maxHeldValueBytes));
    }
    return false;
}

void DspGraph::route(int fromNode, int32_t time, int32_t pin, int32_t eventType, const void* data, int32_t size)
{
    Node& n = node(fromNode);
    if (!n.validPin(pin) || n.isInput(pin))
        return;
    bool audio = n.isAudio(pin);
    if ((eventType == gmpi::EVENT_PIN_SET) == audio)
        return;  // values travel on control pins, streaming states on audio pins
    time = std::clamp(time, 0, length_);
    const auto* bytes = static_cast<const char*>(data);
    const size_t length = bytes != nullptr ? static_cast<size_t>(size) : 0;
    const bool value = eventType == gmpi::EVENT_PIN_SET;
    if (n.record) {
        OutputEvent ev;
        ev.sample = position_ + time;
        ev.pin = pin;
        ev.kind = value ? OutputEvent::Value
                  : eventType == gmpi::EVENT_PIN_STREAMING_START ? OutputEvent::StreamingStart
                                                                  : OutputEvent::StreamingStop;
        ev.data.assign(bytes, bytes + length);
        n.log.push_back(std::move(ev));
    }
    for (const PinAddress& to : n.port(pin).fanout()) {
        Node& d = node(to.node);
        // This block when the part has not run yet (or is only hearing its messages).
        const bool thisBlock = !d.inProcess && d.runsAt >= cursor_ && time < length_;
        const int64_t sample = position_ + (thisBlock ? time : length_);
        int32_t type = eventType;
        size_t carried = length;
        if (value && d.isAudio(to.pin)) {
            // A float value driving an audio input: a new constant from this sample on,
            // announced as a streaming stop.
            setConstant(d, to.pin, bytes, length, thisBlock ? time : -1);
            type = gmpi::EVENT_PIN_STREAMING_STOP;
            carried = 0;
        }
        if (value && !d.isAudio(to.pin) && !admitInput(to, carried))
            continue;
        Event e(sample, sequence_++, to, type, bytes, carried);
        if (thisBlock)
            queueNow(d, std::move(e));
        else
            queueNext(d, std::move(e));
    }
    if (value && listener_ != nullptr)
        listener_->outputValue(fromNode, pin, std::vector<char>(bytes, bytes + length));
}

inline void DspGraph::visit(Node& n)
{
    if (n.sleeping && n.now.empty() && n.messagesIn.empty()) {
        // A sleeping part's outputs hold the last sample it wrote.
        if (!n.heldWhileAsleep) {
            n.heldWhileAsleep = true;
            for (auto& port : n.ports)
                if (port.audio() && !port.input())
                    port.holdSample(n.lastLength - 1);
        }
        return;
    }
    fetchFedBack(n);
    if (!n.messagesIn.empty()) {
        auto messages = std::move(n.messagesIn);
        n.messagesIn.clear();
        n.sleeping = false;
        for (auto& [id, bytes] : messages) {
            n.plugin->receiveMessageFromGui(id, static_cast<int32_t>(bytes.size()), bytes.empty() ? nullptr : bytes.data());
            heldValueBytes_ -= std::min(heldValueBytes_, bytes.size());
        }
    }
    n.heldWhileAsleep = false;
    n.sleeping = false;
    if (!std::is_sorted(n.now.begin(), n.now.end(), Event::earlier))
        std::sort(n.now.begin(), n.now.end(), Event::earlier);
    events_.resize(n.now.size());
    for (size_t i = 0; i < n.now.size(); ++i) {
        const Event& q = n.now[i];
        gmpi::MpEvent& e = events_[i];
        e.timeDelta = static_cast<int32_t>(q.sample - position_);
        e.eventType = q.type;
        e.pinId = q.input.pin;
        e.size = q.size;
        if (q.size > 8) {
            e.extraData = q.bytes();
        } else {
            std::memset(e.inlineData, 0, sizeof e.inlineData);
            if (q.size > 0)
                std::memcpy(e.inlineData, q.bytes(), static_cast<size_t>(q.size));
        }
        e.next = i + 1 < events_.size() ? &events_[i + 1] : nullptr;
    }
    n.inProcess = true;
    n.sleepRequested = false;
    n.plugin->process(length_, events_.empty() ? nullptr : events_.data());
    n.lastLength = length_;
    n.inProcess = false;
    n.now.clear();
    if (n.sleepRequested)
        n.sleeping = true;
}

namespace {

// The flags' bits: flush to zero, denormals are zero.
constexpr unsigned int kDenormalsOff = 0x8040u;
// Scopes alive on this thread.
thread_local int denormalsScopes = 0;

}  // namespace

DenormalsOff::DenormalsOff()
{
#if defined(__SSE__)
    if (denormalsScopes == 0) {
        saved_ = _mm_getcsr();
        if ((saved_ & kDenormalsOff) != kDenormalsOff)
            _mm_setcsr(saved_ | kDenormalsOff);
    }
#endif
    ++denormalsScopes;
}

DenormalsOff::~DenormalsOff()
{
    --denormalsScopes;
#if defined(__SSE__)
    if (denormalsScopes == 0 && (saved_ & kDenormalsOff) != kDenormalsOff)
        _mm_setcsr(saved_);
#endif
}

bool DenormalsOff::active() { return denormalsScopes > 0; }

void DspGraph::runBlock(int samples)
{
    if (samples > blockSize_)
        throw GraphError("a block of " + std::to_string(samples) + " samples is longer than the block size " +
                         std::to_string(blockSize_));
    open();
    length_ = samples > 0 ? samples : blockSize_;
    std::optional<DenormalsOff> denormalsOff;  // set once by a render that runs many blocks
    if (!DenormalsOff::active())
        denormalsOff.emplace();
    if (firstBlock_) {
        firstBlock_ = false;
        queueFirstBlockEvents();
    }
    refillConstants();
    readDrivenInputs();
    queueTimedValues();
    runInOrder();
    swapQueues();
    position_ += length_;
    length_ = blockSize_;
    ++block_;
}

// Every input's value or streaming state, then the graph start.
inline void DspGraph::queueFirstBlockEvents()
{
    for (auto& n : nodes_) {
        for (int pin = 0; n->validPin(pin); ++pin) {
            const Port& port = n->port(pin);
            if (!port.input())
                continue;
            const PinAddress input{n->index, pin};
            if (port.audio()) {
                const bool streams = port.wired() || port.driven();
                queueNow(*n, Event(position_, sequence_++, input,
                                   streams ? gmpi::EVENT_PIN_STREAMING_START : gmpi::EVENT_PIN_STREAMING_STOP));
            } else {
                queueNow(*n, Event(position_, sequence_++, input, gmpi::EVENT_PIN_SET, port.initial.data(), port.initial.size()));
            }
        }
        queueNow(*n, Event(position_, sequence_++, PinAddress{n->index, -1}, gmpi::EVENT_GRAPH_START));
    }
}

// Constant audio inputs: refill what a change inside the last block left half-written.
inline void DspGraph::refillConstants()
{
    for (const PinAddress& input : dirty_) {
        Node& n = node(input.node);
        Port& port = n.port(input.pin);
        if (port.holdsConstant()) {
            float* before = port.buffer();
            shareConstant(n, input.pin);
            port.markClean();
            if (port.buffer() != before)
                n.plugin->setBuffer(input.pin, port.buffer());
        } else {
            port.refill();
        }
    }
    dirty_.clear();
}

// Driven inputs read their samples in place.
inline void DspGraph::readDrivenInputs()
{
    for (const PinAddress& input : driven_) {
        Node& n = node(input.node);
        n.plugin->setBuffer(input.pin, const_cast<float*>(n.port(input.pin).nextDriven(static_cast<size_t>(length_))));
    }
}

// Timed values that fall in this block.
inline void DspGraph::queueTimedValues()
{
    const int64_t end = position_ + length_;
    while (!timed_.empty() && timed_.front().sample < end) {
        std::pop_heap(timed_.begin(), timed_.end(), Event::later);
        Event e = std::move(timed_.back());
        timed_.pop_back();
        Node& n = node(e.input.node);
        e.sample = std::max(e.sample, position_);
        e.seq = sequence_++;
        if (n.isAudio(e.input.pin)) {
            setConstant(n, e.input.pin, e.bytes(), static_cast<size_t>(e.size), static_cast<int>(e.sample - position_));
            e = Event(e.sample, e.seq, e.input, gmpi::EVENT_PIN_STREAMING_STOP);
        }
        queueNow(n, std::move(e));
    }
}

inline void DspGraph::setDue(const Node& n)
{
    const auto at = static_cast<size_t>(n.runsAt);
    due_[at / 64] |= uint64_t{1} << (at % 64);
}

inline void DspGraph::clearDue(int position)
{
    const auto at = static_cast<size_t>(position);
    due_[at / 64] &= ~(uint64_t{1} << (at % 64));
}

// The first part due at order position `from` or later, or -1.
inline int DspGraph::nextDue(int from) const
{
    auto word = static_cast<size_t>(from) / 64;
    if (word >= due_.size())
        return -1;
    uint64_t bits = due_[word] & (~uint64_t{0} << (static_cast<size_t>(from) % 64));
    while (bits == 0) {
        if (++word == due_.size())
            return -1;
        bits = due_[word];
    }
    return static_cast<int>(word * 64 + static_cast<size_t>(__builtin_ctzll(bits)));
}

// Lines of a part's object fetched ahead of its turn (a kilobyte: most parts' state).
constexpr int kPrefetchLines = 16;

// Only the parts that are due: awake, or with something new. A part woken during the
// walk runs later in it, so the walk reads the bits afresh at every step.
inline void DspGraph::runInOrder()
{
    MemoryUse use("running the DSP part of");
    for (int at = nextDue(0); at >= 0; at = nextDue(at + 1)) {
        cursor_ = at;
        Node& n = runningAt(at);
        use.naming(n.name);
        // A part's own object lies where its plug-in file put it, out of the engine's
        // reach: the next due part's first lines are fetched while this one runs, so in a
        // patch larger than the caches its first touch does not wait on memory.
        if (const int ahead = nextDue(at + 1); ahead >= 0) {
            const auto* part = reinterpret_cast<const char*>(runningAt(ahead).plugin);
            for (int line = 0; line < kPrefetchLines; ++line)
                __builtin_prefetch(part + 64 * line);
        }
        visit(n);
        if (n.sleeping && n.heldWhileAsleep)
            clearDue(at);
    }
    cursor_ = 0;
}

// What the parts sent for the next block becomes its first events.
inline void DspGraph::swapQueues()
{
    for (int index : waiting_) {
        Node& n = node(index);
        n.now.swap(n.next);
        n.next.clear();
        for (Event& e : n.now)
            e.sample = position_ + length_;
        setDue(n);
    }
    waiting_.clear();
}

const float* DspGraph::outputBuffer(PinAddress output) const
{
    const Node& n = nodeAt(output.node);
    if (!n.validPin(output.pin) || n.port(output.pin).buffer() == nullptr)
        return silence_.data();
    return n.port(output.pin).buffer();
}

bool DspGraph::isSleeping(int index) const { return nodeAt(index).sleeping; }

void DspGraph::recordOutputs(int index, bool on) { nodeAt(index).record = on; }

const std::vector<OutputEvent>& DspGraph::recordedOutputs(int index) const { return nodeAt(index).log; }

void DspGraph::postMessageToDsp(int index, int32_t id, std::vector<char> bytes)
{
    Node& n = nodeAt(index);
    if (!holdValueBytes(bytes.size())) {
        if (listener_ != nullptr)
            listener_->warned(pastBudgetWarning(n.name + " (a message from its GUI part)", bytes.size(), maxHeldValueBytes));
        return;
    }
    n.messagesIn.emplace_back(id, std::move(bytes));
    n.sleeping = false;
    if (opened_)
        setDue(n);
}

}  // namespace norva
