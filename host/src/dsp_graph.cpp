/*
 * Runs a graph of GMPI plug-in parts block by block. Nodes are added and wired while the graph is
 * closed. open() orders them by strongly connected groups, opens each plugin with its own
 * NodeHost, and binds audio buffers. A wired audio input reads its source's output buffer
 * directly, or a private copy when the wire runs back inside a loop. runBlock delivers start-up
 * values, constants, driven samples and scheduled values as events, then processes each node in
 * order. Control values a plugin sets travel through route() to every wired input: this block if
 * the receiver has not yet run, otherwise the next.
 */
#include "norva/dsp_graph.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "mp_sdk_common.h"
#include "norva/pin_iterator.h"

namespace norva {

// --- per-node host services -------------------------------------------------------------

class NodeHost;

// Holds everything the graph keeps for one part. The per-pin vectors are sized to the pin count in
// addNode and indexed by pin number.
struct DspGraph::Node {
    // An event waiting for the part's next process call. seq keeps events with equal times in the
    // order they were raised.
    struct Queued {
        int32_t time;
        int32_t type;
        int32_t pin;
        std::vector<char> data;
        uint64_t seq;
    };

    DspGraph* graph = nullptr;
    int index = 0;
    std::string name;
    gmpi::IMpPlugin2* plugin = nullptr;
    std::vector<PinDescription> pins;
    std::unique_ptr<NodeHost> host;

    std::vector<std::vector<float>> ownBuffers;  // audio outputs, and constants of unconnected audio inputs
    // The buffer each pin was bound to in open(): its own buffer, or its source's output buffer.
    // Control pins stay null.
    std::vector<float*> buffers;
    std::vector<PinRef> audioSource;             // per audio input
    std::vector<int> feedback;                   // audio inputs that hear their source's previous block
    std::vector<std::vector<PinRef>> fanout;     // per output
    std::vector<std::vector<char>> initial;      // per input
    // Resized only by setInitialValue, so it may be shorter than pins. givenValue checks its size.
    std::vector<char> given;                     // per input: initial was set, not a default
    std::vector<float> constant;                 // per unconnected audio input
    std::vector<char> constantDirty;  // bytes, not bits: read every block
    std::vector<char> outStreaming;
    struct Drive {
        int pin;
        const float* samples;
        size_t length;
        // Next sample to read. It wraps back inside length, so a drive loops its samples.
        size_t position;
        std::vector<float> wrap;  // a block that crosses the end of the samples
    };
    std::vector<Drive> drives;

    // now holds events for the coming process call. next holds events raised after the part
    // already ran this block. They swap at the end of each block.
    std::vector<Queued> now, next;
    std::vector<std::pair<int32_t, std::vector<char>>> messagesIn;
    // Set after process when the part asked to sleep. Cleared by an event for this block, a timed
    // value or a message.
    bool sleeping = false;
    bool heldWhileAsleep = false;
    bool sleepRequested = false;
    bool processedThisBlock = false;
    bool inProcess = false;
    // Picks the last sample actually written, since a block may be shorter than blockSize.
    int lastLength = 1;  // samples of the last block the part processed
    bool record = false;
    std::vector<OutputEvent> log;

    bool isAudio(int pin) const { return pins[static_cast<size_t>(pin)].datatype == gmpi::MP_AUDIO; }
    bool isInput(int pin) const { return pins[static_cast<size_t>(pin)].direction == gmpi::MP_IN; }
    bool validPin(int pin) const { return pin >= 0 && pin < static_cast<int>(pins.size()); }
};

// The host interface one part sees. Each call reaches the graph with the part's index, so pin
// numbers are resolved against that part.
class NodeHost final : public gmpi::IMpHost {
public:
    NodeHost(DspGraph& graph, int node) : graph_(graph), node_(node) {}

    int32_t queryInterface(const gmpi::MpGuid& iid, void** r) override
    {
        if (r == nullptr)
            return gmpi::MP_FAIL;
        *r = nullptr;
        // Only the host and unknown interface IDs are answered.
        if (iid != gmpi::MP_IID_HOST && iid != gmpi::MP_IID_UNKNOWN)
            return gmpi::MP_NOT_FOUND;
        *r = static_cast<gmpi::IMpHost*>(this);
        return gmpi::MP_OK;
    }
    // Owned by its node; references are not counted.
    int32_t addRef() override { return 1; }
    int32_t release() override { return 1; }

    // A negative size, or missing data with a positive size, is refused. Otherwise the value is
    // routed at once, at the part's time offset.
    int32_t setPin(int32_t time, int32_t pin, int32_t size, const void* data) override
    {
        if (size < 0 || (size > 0 && data == nullptr))
            return gmpi::MP_FAIL;
        graph_.route(node_, time, pin, gmpi::EVENT_PIN_SET, data, size);
        return gmpi::MP_OK;
    }
    int32_t setPinStreaming(int32_t time, int32_t pin, int32_t isStreaming) override
    {
        graph_.route(node_, time, pin, isStreaming ? gmpi::EVENT_PIN_STREAMING_START : gmpi::EVENT_PIN_STREAMING_STOP,
                     nullptr, 0);
        return gmpi::MP_OK;
    }
    // Only records the request. processNode puts the part to sleep after its process call returns.
    int32_t sleep() override
    {
        graph_.nodes_[static_cast<size_t>(node_)]->sleepRequested = true;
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
        if (graph_.onMessageToGui) {
            const auto* p = static_cast<const char*>(data);
            graph_.onMessageToGui(node_, id, std::vector<char>(p, p + size));
        }
        return gmpi::MP_OK;
    }
    int32_t createPinIterator(gmpi::IMpPinIterator** r) override
    {
        if (r == nullptr)
            return gmpi::MP_FAIL;
        std::vector<std::pair<int32_t, int32_t>> list;
        for (const auto& p : graph_.nodes_[static_cast<size_t>(node_)]->pins)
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
        // Blocks are keyed by name and sample rate. Every negative rate becomes -1, so all
        // negative rates share one block.
        auto key = std::make_pair(std::wstring(name), sampleRate < 0.0f ? -1.0f : sampleRate);
        auto it = graph_.shared_.find(key);
        if (it == graph_.shared_.end()) {
            // A new block is zero-filled, and needInitialise tells this first caller to fill it.
            // Later callers with the same key get the same memory.
            it = graph_.shared_.emplace(key, DspGraph::SharedBlock{}).first;
            it->second.bytes.assign(static_cast<size_t>(sizeBytes), 0);
            needInitialise = 1;
        } else if (static_cast<int32_t>(it->second.bytes.size()) < sizeBytes) {
            return gmpi::MP_FAIL;  // a second user asking for more than the table holds
        }
        *r = it->second.bytes.data();
        return gmpi::MP_OK;
    }

private:
    DspGraph& graph_;
    int node_;
};

// --- output events --------------------------------------------------------------------------

float OutputEvent::asFloat() const
{
    // Reads up to four bytes. Shorter data leaves the rest zero, and empty data gives 0.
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
    // True if any byte is non-zero.
    return std::any_of(data.begin(), data.end(), [](char c) { return c != 0; });
}

std::wstring OutputEvent::asText() const
{
    // A trailing partial wchar_t is dropped.
    return std::wstring(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
}

// --- graph ----------------------------------------------------------------------------------

DspGraph::DspGraph(float sampleRate, int blockSize) : sampleRate_(sampleRate), blockSize_(blockSize), length_(blockSize)
{
    // The negated comparison also rejects NaN.
    if (!(sampleRate > 0.0f) || !std::isfinite(sampleRate))
        throw GraphError("sample rate must be a positive number");
    if (blockSize < 1 || blockSize > 65536)
        throw GraphError("block size must be between 1 and 65536");
    // A zeroed block that outputBuffer returns for pins with no buffer.
    silence_.assign(static_cast<size_t>(blockSize), 0.0f);
}

// Releases one reference to each plugin handed to addNode.
DspGraph::~DspGraph()
{
    for (auto& n : nodes_)
        if (n->plugin != nullptr)
            n->plugin->release();
}

// A node's index is its position in nodes_ and never changes. Each input starts with its
// description's initial value, and an audio input also takes the first four bytes of it as its
// constant.
int DspGraph::addNode(const std::string& name, gmpi::IMpPlugin2* plugin, std::vector<PinDescription> pins)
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
    size_t count = n->pins.size();
    n->ownBuffers.resize(count);
    n->buffers.assign(count, nullptr);
    n->audioSource.assign(count, PinRef{});
    n->fanout.resize(count);
    n->initial.resize(count);
    n->constant.assign(count, 0.0f);
    n->constantDirty.assign(count, true);
    n->outStreaming.assign(count, true);
    for (size_t i = 0; i < count; ++i) {
        const auto& p = n->pins[i];
        if (p.direction != gmpi::MP_IN)
            continue;
        n->initial[i] = p.initialValue();
        if (p.datatype == gmpi::MP_AUDIO)
            std::memcpy(&n->constant[i], n->initial[i].data(), 4);
    }
    nodes_.push_back(std::move(n));
    return nodes_.back()->index;
}

int DspGraph::nodeCount() const { return static_cast<int>(nodes_.size()); }
const std::string& DspGraph::nodeName(int node) const { return nodes_.at(static_cast<size_t>(node))->name; }
const std::vector<PinDescription>& DspGraph::nodePins(int node) const { return nodes_.at(static_cast<size_t>(node))->pins; }
gmpi::IMpPlugin2* DspGraph::nodePlugin(int node) const { return nodes_.at(static_cast<size_t>(node))->plugin; }

void DspGraph::connect(PinRef from, PinRef to)
{
    if (opened_)
        throw GraphError("cannot wire a running graph");
    // Validates a pin reference and returns its node, throwing for an unknown module or pin.
    auto check = [&](PinRef r) -> Node& {
        if (r.node < 0 || r.node >= nodeCount())
            throw GraphError("no such module");
        Node& n = *nodes_[static_cast<size_t>(r.node)];
        if (!n.validPin(r.pin))
            throw GraphError("module \"" + n.name + "\" has no pin " + std::to_string(r.pin));
        return n;
    };
    Node& a = check(from);
    Node& b = check(to);
    const auto& pa = a.pins[static_cast<size_t>(from.pin)];
    const auto& pb = b.pins[static_cast<size_t>(to.pin)];
    if (pa.direction != gmpi::MP_OUT)
        throw GraphError("\"" + a.name + "." + pa.name + "\" is not an output");
    if (pb.direction != gmpi::MP_IN)
        throw GraphError("\"" + b.name + "." + pb.name + "\" is not an input");
    // A float output may drive an audio input: each value becomes the input's constant.
    bool floatToAudio = pa.datatype == gmpi::MP_FLOAT32 && pb.datatype == gmpi::MP_AUDIO;
    // Besides equal types, int and enum connect either way. A float output to an audio input is
    // recorded only in fanout, so the input stays unwired and keeps its constant buffer.
    bool sameKind = pa.datatype == pb.datatype || floatToAudio ||
                    ((pa.datatype == gmpi::MP_INT32 || pa.datatype == gmpi::MP_ENUM) &&
                     (pb.datatype == gmpi::MP_INT32 || pb.datatype == gmpi::MP_ENUM));
    if (!sameKind)
        throw GraphError(std::string("cannot wire a ") + datatypeName(pa.datatype) + " output (\"" + a.name + "." +
                         pa.name + "\") to a " + datatypeName(pb.datatype) + " input (\"" + b.name + "." + pb.name +
                         "\")");
    // An audio input takes at most one audio wire. audioSource remembers it for binding buffers
    // and finding feedback.
    if (pb.datatype == gmpi::MP_AUDIO && !floatToAudio) {
        if (b.audioSource[static_cast<size_t>(to.pin)].node >= 0)
            throw GraphError("audio input \"" + b.name + "." + pb.name + "\" already has a wire");
        b.audioSource[static_cast<size_t>(to.pin)] = from;
    }
    // fanout records every wire, audio wires included, and is used both for routing values and for
    // ordering.
    a.fanout[static_cast<size_t>(from.pin)].push_back(to);
}

// May be called on an open graph, but initial values are sent as events only in the first block.
// An audio input's constant is marked dirty, so the next block refills its buffer.
void DspGraph::setInitialValue(PinRef input, std::vector<char> bytes)
{
    Node& n = *nodes_.at(static_cast<size_t>(input.node));
    if (!n.validPin(input.pin) || !n.isInput(input.pin))
        throw GraphError("\"" + n.name + "\" has no input " + std::to_string(input.pin));
    if (n.isAudio(input.pin)) {
        float v = 0.0f;
        std::memcpy(&v, bytes.data(), std::min<size_t>(4, bytes.size()));
        n.constant[static_cast<size_t>(input.pin)] = v;
        n.constantDirty[static_cast<size_t>(input.pin)] = true;
    }
    n.initial[static_cast<size_t>(input.pin)] = std::move(bytes);
    n.given.resize(n.pins.size());
    n.given[static_cast<size_t>(input.pin)] = true;
}

// Null unless setInitialValue set this pin. A description's default does not count.
const std::vector<char>* DspGraph::givenValue(PinRef input) const
{
    const Node& n = *nodes_.at(static_cast<size_t>(input.node));
    if (!n.validPin(input.pin) || static_cast<size_t>(input.pin) >= n.given.size() || !n.given[static_cast<size_t>(input.pin)])
        return nullptr;
    return &n.initial[static_cast<size_t>(input.pin)];
}

// A sample before 0 moves to 0. Each entry also takes the next sequence number.
void DspGraph::scheduleValue(int64_t sample, PinRef input, std::vector<char> bytes)
{
    Node& n = *nodes_.at(static_cast<size_t>(input.node));
    if (!n.validPin(input.pin) || !n.isInput(input.pin))
        throw GraphError("\"" + n.name + "\" has no input " + std::to_string(input.pin));
    if (n.isAudio(input.pin) && n.audioSource[static_cast<size_t>(input.pin)].node >= 0)
        throw GraphError("audio input \"" + n.name + "." + n.pins[static_cast<size_t>(input.pin)].name +
                         "\" has a wire; it cannot also take timed values");
    // A heap: a patch may list its events in any order, and each costs a logarithm.
    scheduled_.push_back(Scheduled{std::max<int64_t>(0, sample), sequence_++, input, std::move(bytes)});
    std::push_heap(scheduled_.begin(), scheduled_.end(), Scheduled::later);
}

// The samples are not copied, so they must outlive the graph's use of them. Reading wraps to the
// start at the end.
void DspGraph::driveInput(PinRef input, const float* samples, size_t length)
{
    if (opened_)
        throw GraphError("cannot drive an input of a running graph");
    Node& n = *nodes_.at(static_cast<size_t>(input.node));
    if (!n.validPin(input.pin) || !n.isInput(input.pin) || !n.isAudio(input.pin) ||
        n.audioSource[static_cast<size_t>(input.pin)].node >= 0 || samples == nullptr || length == 0)
        throw GraphError("\"" + n.name + "\": only an unwired audio input can be driven, by at least one sample");
    n.drives.push_back({input.pin, samples, length, 0, std::vector<float>(static_cast<size_t>(blockSize_))});
}

// Orders the graph by its strongly connected groups: parts outside every loop run in
// dependency order, and each loop runs as a whole, after what feeds it and before what
// it feeds, cut inside itself. Ties go by name, so the order of the module list does not
// change what a patch renders.
void DspGraph::orderNodes()
{
    const size_t count = nodes_.size();
    // One edge per wire from each part to the part it feeds, so a pair of parts may have several
    // edges.
    std::vector<std::vector<int>> edges(count);
    for (auto& n : nodes_)
        for (auto& outs : n->fanout)
            for (auto& to : outs)
                edges[static_cast<size_t>(n->index)].push_back(to.node);
    // Compares by name, then by index for equal names.
    auto before = [this](int a, int b) {
        const auto& na = nodes_[static_cast<size_t>(a)]->name;
        const auto& nb = nodes_[static_cast<size_t>(b)]->name;
        return na != nb ? na < nb : a < b;
    };

    // Strongly connected groups (Tarjan's algorithm, without recursion).
    std::vector<int> group(count, -1), lowlink(count, 0), visit(count, -1);
    std::vector<char> onStack(count, false);
    std::vector<int> stack;
    int groups = 0, counter = 0;
    for (size_t root = 0; root < count; ++root) {
        if (visit[root] >= 0)
            continue;
        // walk holds each vertex with the index of its next edge to try, in place of recursion.
        std::vector<std::pair<int, size_t>> walk{{static_cast<int>(root), 0}};
        visit[root] = lowlink[root] = counter++;
        stack.push_back(static_cast<int>(root));
        onStack[root] = true;
        while (!walk.empty()) {
            auto& [v, next] = walk.back();
            const auto& out = edges[static_cast<size_t>(v)];
            if (next < out.size()) {
                const int w = out[next++];
                if (visit[static_cast<size_t>(w)] < 0) {
                    visit[static_cast<size_t>(w)] = lowlink[static_cast<size_t>(w)] = counter++;
                    stack.push_back(w);
                    onStack[static_cast<size_t>(w)] = true;
                    walk.emplace_back(w, 0);
                } else if (onStack[static_cast<size_t>(w)]) {
                    // A visited vertex still on the stack belongs to the current group, so v's
                    // lowlink may drop to its visit number.
                    lowlink[static_cast<size_t>(v)] = std::min(lowlink[static_cast<size_t>(v)], visit[static_cast<size_t>(w)]);
                }
                continue;
            }
            const int done = v;
            walk.pop_back();
            // Returning to the parent, the parent takes the child's lowlink if it is lower.
            if (!walk.empty())
                lowlink[static_cast<size_t>(walk.back().first)] =
                    std::min(lowlink[static_cast<size_t>(walk.back().first)], lowlink[static_cast<size_t>(done)]);
            // A vertex whose lowlink equals its own visit number roots a group, so the stack is
            // popped down to it.
            if (lowlink[static_cast<size_t>(done)] == visit[static_cast<size_t>(done)]) {
                int w;
                do {
                    w = stack.back();
                    stack.pop_back();
                    onStack[static_cast<size_t>(w)] = false;
                    group[static_cast<size_t>(w)] = groups;
                } while (w != done);
                ++groups;
            }
        }
    }

    std::vector<std::vector<int>> members(static_cast<size_t>(groups));
    for (size_t i = 0; i < count; ++i)
        members[static_cast<size_t>(group[i])].push_back(static_cast<int>(i));
    std::vector<int> first(static_cast<size_t>(groups));  // each group's earliest member by name
    for (int g = 0; g < groups; ++g) {
        auto& m = members[static_cast<size_t>(g)];
        std::sort(m.begin(), m.end(), before);
        first[static_cast<size_t>(g)] = m.front();
    }

    // The groups in dependency order.
    std::vector<int> groupIndegree(static_cast<size_t>(groups), 0);
    std::vector<std::vector<int>> groupEdges(static_cast<size_t>(groups));
    for (size_t v = 0; v < count; ++v)
        for (int w : edges[v])
            if (group[v] != group[static_cast<size_t>(w)]) {
                // Edges between groups are counted once per wire, and groupIndegree counts them
                // the same way. Each group is released when its count reaches zero.
                groupEdges[static_cast<size_t>(group[v])].push_back(group[static_cast<size_t>(w)]);
                ++groupIndegree[static_cast<size_t>(group[static_cast<size_t>(w)])];
            }
    auto groupBefore = [&](int a, int b) { return before(first[static_cast<size_t>(a)], first[static_cast<size_t>(b)]); };
    // Free groups are taken by the name of their first member. Given free groups {osc} and {amp,
    // lfo}, the one holding amp runs first.
    std::set<int, decltype(groupBefore)> ready(groupBefore);
    for (int g = 0; g < groups; ++g)
        if (groupIndegree[static_cast<size_t>(g)] == 0)
            ready.insert(g);
    order_.clear();
    std::vector<int> indegree(count, 0);  // within a group
    std::vector<char> placed(count, false);
    while (!ready.empty()) {
        const int g = *ready.begin();
        ready.erase(ready.begin());
        const auto& m = members[static_cast<size_t>(g)];
        // Inside a loop: whatever is free runs first; when nothing is, the loop is cut
        // at a part that the rest of the graph feeds (where the loop is entered), else at
        // its first part by name. Its inputs from inside the loop then hear the previous
        // block.
        for (int v : m)
            for (int w : edges[static_cast<size_t>(v)])
                if (group[static_cast<size_t>(w)] == g && w != v)
                    ++indegree[static_cast<size_t>(w)];
        std::vector<char> entered(count, false);
        for (size_t v = 0; v < count; ++v)
            if (group[v] != g)
                for (int w : edges[v])
                    if (group[static_cast<size_t>(w)] == g)
                        entered[static_cast<size_t>(w)] = true;
        // For example, in a loop a→b→a where x outside feeds b, neither a nor b is free. b is
        // entered, so b is placed first and a after, and b's input from a hears a's previous
        // block.
        for (size_t placedHere = 0; placedHere < m.size(); ++placedHere) {
            int pick = -1;
            for (int v : m)
                if (!placed[static_cast<size_t>(v)] && indegree[static_cast<size_t>(v)] == 0) {
                    pick = v;
                    break;
                }
            for (int v : m)
                if (pick < 0 && !placed[static_cast<size_t>(v)] && entered[static_cast<size_t>(v)])
                    pick = v;
            for (int v : m)
                if (pick < 0 && !placed[static_cast<size_t>(v)])
                    pick = v;
            placed[static_cast<size_t>(pick)] = true;
            order_.push_back(pick);
            // Placing a part frees the parts in its group that it feeds.
            for (int w : edges[static_cast<size_t>(pick)])
                if (group[static_cast<size_t>(w)] == g && w != pick)
                    --indegree[static_cast<size_t>(w)];
        }
        for (int h : groupEdges[static_cast<size_t>(g)])
            if (--groupIndegree[static_cast<size_t>(h)] == 0)
                ready.insert(h);
    }
    // Where each part runs; an audio input whose source does not run before it (a wire
    // back inside a loop, or to the part itself) reads a copy of the source's previous
    // block.
    std::vector<int> position(count, 0);
    for (size_t i = 0; i < order_.size(); ++i)
        position[static_cast<size_t>(order_[i])] = static_cast<int>(i);
    for (auto& n : nodes_) {
        n->feedback.clear();
        for (size_t i = 0; i < n->pins.size(); ++i) {
            const PinRef src = n->audioSource[i];
            // A source placed at or after the reader, the reader itself included, counts as
            // feedback.
            if (src.node >= 0 && position[static_cast<size_t>(src.node)] >= position[static_cast<size_t>(n->index)])
                n->feedback.push_back(static_cast<int>(i));
        }
    }
}

void DspGraph::open()
{
    if (opened_)
        return;
    // Set before anything else, so addNode, connect and driveInput refuse from here on, and a
    // second open() does nothing.
    opened_ = true;
    orderNodes();
    for (auto& n : nodes_) {
        // Each plugin gets its host before its open call.
        n->plugin->setHost(n->host.get());
        n->plugin->open();
    }
    for (auto& n : nodes_)
        for (size_t i = 0; i < n->pins.size(); ++i)
            if (n->pins[i].datatype == gmpi::MP_AUDIO && n->pins[i].direction == gmpi::MP_OUT) {
                // All audio outputs are bound first, so the inputs bound in the next loop find
                // their sources' pointers already set.
                n->ownBuffers[i].assign(static_cast<size_t>(blockSize_), 0.0f);
                n->buffers[i] = n->ownBuffers[i].data();
            }
    for (auto& n : nodes_) {
        for (size_t i = 0; i < n->pins.size(); ++i) {
            if (n->pins[i].datatype != gmpi::MP_AUDIO)
                continue;
            if (n->pins[i].direction == gmpi::MP_IN) {
                PinRef src = n->audioSource[i];
                const bool fedBack = std::find(n->feedback.begin(), n->feedback.end(), static_cast<int>(i)) != n->feedback.end();
                if (src.node >= 0 && fedBack) {
                    n->ownBuffers[i].assign(static_cast<size_t>(blockSize_), 0.0f);
                    n->buffers[i] = n->ownBuffers[i].data();
                    n->constantDirty[i] = false;
                } else if (src.node >= 0) {
                    // Reads the source's output buffer in place. This works because the source
                    // runs earlier in the order.
                    n->buffers[i] = nodes_[static_cast<size_t>(src.node)]->buffers[static_cast<size_t>(src.pin)];
                } else {
                    // An unwired audio input reads a buffer filled with its constant.
                    n->ownBuffers[i].assign(static_cast<size_t>(blockSize_), n->constant[i]);
                    n->buffers[i] = n->ownBuffers[i].data();
                    n->constantDirty[i] = false;
                }
            }
            // Every audio pin, input or output, is given its buffer pointer. Driven inputs are
            // pointed elsewhere again in each block.
            n->plugin->setBuffer(static_cast<int32_t>(i), n->buffers[i]);
        }
    }
}

void DspGraph::route(int fromNode, int32_t time, int32_t pin, int32_t eventType, const void* data, int32_t size)
{
    Node& n = *nodes_[static_cast<size_t>(fromNode)];
    // Events raised on an input, or on a pin the part does not have, are dropped.
    if (!n.validPin(pin) || n.isInput(pin))
        return;
    bool audio = n.isAudio(pin);
    // A value on an audio pin, or a streaming change on a control pin, is dropped.
    if ((eventType == gmpi::EVENT_PIN_SET) == audio)
        return;  // values travel on control pins, streaming states on audio pins
    // Times are clamped to 0 through length_. A time equal to length_ falls outside this block.
    time = std::clamp(time, 0, length_);
    const auto* p = static_cast<const char*>(data);
    // Null data gives empty bytes, whatever size says.
    std::vector<char> bytes(p, p + (p ? size : 0));
    if (audio)
        n.outStreaming[static_cast<size_t>(pin)] = eventType == gmpi::EVENT_PIN_STREAMING_START;
    if (n.record) {
        OutputEvent ev;
        ev.sample = position_ + time;
        ev.pin = pin;
        ev.kind = eventType == gmpi::EVENT_PIN_SET ? OutputEvent::Value
                  : eventType == gmpi::EVENT_PIN_STREAMING_START ? OutputEvent::StreamingStart
                                                                  : OutputEvent::StreamingStop;
        ev.data = bytes;
        n.log.push_back(std::move(ev));
    }
    for (const PinRef& to : n.fanout[static_cast<size_t>(pin)]) {
        Node& d = *nodes_[static_cast<size_t>(to.node)];
        // The receiver takes the event in this block only if it has not run yet, is not the part
        // now running, and the time lies inside the block. For example, a part ordered later gets
        // the event at its offset. A part that already ran, a self-wire, or time == length_ gets
        // it at time 0 of the next block.
        bool thisBlock = !d.processedThisBlock && !d.inProcess && time < length_;
        auto& q = thisBlock ? d.now : d.next;
        int32_t type = eventType;
        if (d.isAudio(to.pin) && eventType == gmpi::EVENT_PIN_SET) {
            // A float value driving an audio input: a new constant from this sample on.
            size_t i = static_cast<size_t>(to.pin);
            float v = 0.0f;
            std::memcpy(&v, bytes.data(), std::min<size_t>(4, bytes.size()));
            d.constant[i] = v;
            d.constantDirty[i] = true;
            if (thisBlock && !d.ownBuffers[i].empty())
                std::fill(d.ownBuffers[i].begin() + time, d.ownBuffers[i].end(), v);
            // The receiver gets a streaming stop with no data in place of the value.
            type = gmpi::EVENT_PIN_STREAMING_STOP;
        }
        q.push_back({thisBlock ? time : 0, type, to.pin, type == eventType ? bytes : std::vector<char>{}, sequence_++});
        if (thisBlock)
            d.sleeping = false;  // an event for the next block wakes the part then, not now
    }
    // onOutputValue sees every value set, whether or not the pin is wired.
    if (eventType == gmpi::EVENT_PIN_SET && onOutputValue)
        onOutputValue(fromNode, pin, bytes);
}

void DspGraph::processNode(Node& n)
{
    if (!n.messagesIn.empty()) {
        // Moved out before delivery, so messages posted while these are delivered stay queued for
        // later.
        auto messages = std::move(n.messagesIn);
        n.messagesIn.clear();
        n.sleeping = false;
        for (auto& [id, bytes] : messages)
            n.plugin->receiveMessageFromGui(id, static_cast<int32_t>(bytes.size()), bytes.empty() ? nullptr : bytes.data());
    }
    // A sleeping part with no events for this block is skipped without a process call.
    if (n.sleeping && n.now.empty()) {
        // A sleeping part's outputs hold the last sample it wrote.
        if (!n.heldWhileAsleep) {
            n.heldWhileAsleep = true;
            for (size_t i = 0; i < n.pins.size(); ++i)
                if (n.isAudio(static_cast<int>(i)) && !n.isInput(static_cast<int>(i)) && !n.ownBuffers[i].empty()) {
                    // For example, after a last block of 64 samples this reads index 63.
                    const float last = n.ownBuffers[i][static_cast<size_t>(n.lastLength - 1)];
                    std::fill(n.ownBuffers[i].begin(), n.ownBuffers[i].end(), last);
                }
        }
        n.processedThisBlock = true;
        return;
    }
    n.heldWhileAsleep = false;
    n.sleeping = false;
    // Orders events by time, then by sequence number, which is the order they were raised.
    std::stable_sort(n.now.begin(), n.now.end(), [](const Node::Queued& a, const Node::Queued& b) {
        return a.time != b.time ? a.time < b.time : a.seq < b.seq;
    });
    std::vector<gmpi::MpEvent> events(n.now.size());
    for (size_t i = 0; i < n.now.size(); ++i) {
        auto& q = n.now[i];
        auto& e = events[i];
        e.timeDelta = q.time;
        e.eventType = q.type;
        e.pinId = q.pin;
        e.size = static_cast<int32_t>(q.data.size());
        // Data over 8 bytes is passed by pointer. Events raised during process go to next, so now
        // is untouched until the call returns and the pointer stays valid. Smaller data is copied
        // inline and zero-padded.
        if (e.size > 8)
            e.extraData = q.data.data();
        else {
            std::memset(e.inlineData, 0, sizeof e.inlineData);
            if (e.size > 0)
                std::memcpy(e.inlineData, q.data.data(), static_cast<size_t>(e.size));
        }
        e.next = i + 1 < events.size() ? &events[i + 1] : nullptr;
    }
    n.inProcess = true;
    // Cleared here, so only a sleep request made during this process call counts.
    n.sleepRequested = false;
    n.plugin->process(length_, events.empty() ? nullptr : events.data());
    n.lastLength = length_;
    n.inProcess = false;
    n.processedThisBlock = true;
    n.now.clear();
    if (n.sleepRequested)
        n.sleeping = true;
}

void DspGraph::runBlock(int samples)
{
    // A sample count of 0 or less means a full block.
    if (samples > blockSize_)
        throw GraphError("a block of " + std::to_string(samples) + " samples is longer than the block size " +
                         std::to_string(blockSize_));
    open();
    // open() does nothing after its first call.
    length_ = samples > 0 ? samples : blockSize_;
#if defined(__SSE__)
    // Flush denormals to zero and treat denormal inputs as zero while the parts run.
    const unsigned int savedCsr = _mm_getcsr();
    const bool setCsr = (savedCsr & 0x8040u) != 0x8040u;
    if (setCsr)
        _mm_setcsr(savedCsr | 0x8040u);
#endif
    // In the first block, every input is started: an audio input gets a streaming start if it is
    // wired or driven, and a stop otherwise, and a control input gets its initial value. A graph
    // start follows. Timed values for this block get later sequence numbers, so at equal times
    // they follow these events.
    if (firstBlock_) {
        firstBlock_ = false;
        for (auto& n : nodes_) {
            std::vector<Node::Queued> initial;
            for (size_t i = 0; i < n->pins.size(); ++i) {
                if (!n->isInput(static_cast<int>(i)))
                    continue;
                if (n->isAudio(static_cast<int>(i))) {
                    bool streams = n->audioSource[i].node >= 0 ||
                                   std::any_of(n->drives.begin(), n->drives.end(), [&](const Node::Drive& d) {
                                       return d.pin == static_cast<int>(i);
                                   });
                    initial.push_back({0, streams ? gmpi::EVENT_PIN_STREAMING_START : gmpi::EVENT_PIN_STREAMING_STOP,
                                       static_cast<int32_t>(i), {}, sequence_++});
                } else {
                    initial.push_back({0, gmpi::EVENT_PIN_SET, static_cast<int32_t>(i), n->initial[i], sequence_++});
                }
            }
            initial.push_back({0, gmpi::EVENT_GRAPH_START, -1, {}, sequence_++});
            n->now.insert(n->now.begin(), initial.begin(), initial.end());
        }
    }
    // Constant audio inputs: refill what a timed change left half-written.
    for (auto& n : nodes_)
        for (size_t i = 0; i < n->pins.size(); ++i)
            if (n->constantDirty[i] && !n->ownBuffers[i].empty() && n->isInput(static_cast<int>(i))) {
                std::fill(n->ownBuffers[i].begin(), n->ownBuffers[i].end(), n->constant[i]);
                n->constantDirty[i] = false;
            }
    // Inputs fed back inside a loop hear what their source wrote in the previous block.
    for (auto& n : nodes_)
        for (int pin : n->feedback) {
            const PinRef src = n->audioSource[static_cast<size_t>(pin)];
            // Copies a full blockSize of samples from the source's last block, even when this
            // block is shorter.
            const float* from = nodes_[static_cast<size_t>(src.node)]->buffers[static_cast<size_t>(src.pin)];
            if (from != nullptr)
                std::copy_n(from, blockSize_, n->ownBuffers[static_cast<size_t>(pin)].data());
        }
    // Driven inputs read their samples in place.
    for (auto& n : nodes_)
        for (auto& d : n->drives) {
            const float* block = d.samples + d.position;
            const size_t size = static_cast<size_t>(length_);
            // A block that runs past the end is gathered into wrap, looping to the start. With
            // length 100, position 90 and 32 samples, it reads 90 to 99 then 0 to 21, and position
            // becomes 22.
            if (d.position + size > d.length) {
                for (size_t k = 0; k < size; ++k)
                    d.wrap[k] = d.samples[(d.position + k) % d.length];
                block = d.wrap.data();
            }
            d.position += size;
            while (d.position >= d.length)
                d.position -= d.length;
            // The part's buffer pointer is reset every block, to point straight into the samples
            // or into wrap.
            n->plugin->setBuffer(d.pin, const_cast<float*>(block));
        }
    // Timed values that fall in this block.
    const int64_t end = position_ + length_;
    // Takes every scheduled value due before this block ends.
    while (!scheduled_.empty() && scheduled_.front().sample < end) {
        std::pop_heap(scheduled_.begin(), scheduled_.end(), Scheduled::later);
        Scheduled s = std::move(scheduled_.back());
        scheduled_.pop_back();
        Node& n = *nodes_[static_cast<size_t>(s.input.node)];
        // A value due before this block's start lands at offset 0.
        auto t = static_cast<int32_t>(std::max<int64_t>(0, s.sample - position_));
        size_t pin = static_cast<size_t>(s.input.pin);
        // An audio input's buffer takes the new constant from offset t on and is marked dirty, so
        // the next block refills it whole. The part gets a streaming stop at t.
        if (n.isAudio(s.input.pin)) {
            float v = 0.0f;
            std::memcpy(&v, s.bytes.data(), std::min<size_t>(4, s.bytes.size()));
            n.constant[pin] = v;
            if (!n.ownBuffers[pin].empty())
                std::fill(n.ownBuffers[pin].begin() + t, n.ownBuffers[pin].end(), v);
            n.constantDirty[pin] = true;
            n.now.push_back({t, gmpi::EVENT_PIN_STREAMING_STOP, s.input.pin, {}, sequence_++});
        } else {
            n.now.push_back({t, gmpi::EVENT_PIN_SET, s.input.pin, std::move(s.bytes), sequence_++});
        }
        n.sleeping = false;
    }

    for (int idx : order_)
        processNode(*nodes_[static_cast<size_t>(idx)]);
    for (auto& n : nodes_) {
        n->processedThisBlock = false;
        // Events raised for parts after they ran become the next block's events.
        n->now.swap(n->next);
        n->next.clear();
    }
    position_ = end;
    // Reset so that events routed between blocks clamp against a full block length.
    length_ = blockSize_;
#if defined(__SSE__)
    if (setCsr)
        _mm_setcsr(savedCsr);
#endif
}

const float* DspGraph::outputBuffer(PinRef output) const
{
    const Node& n = *nodes_.at(static_cast<size_t>(output.node));
    // Invalid pins, and pins that were never given a buffer, read the zeroed silence_ block.
    if (!n.validPin(output.pin) || n.buffers[static_cast<size_t>(output.pin)] == nullptr)
        return silence_.data();
    return n.buffers[static_cast<size_t>(output.pin)];
}

bool DspGraph::isSleeping(int node) const { return nodes_.at(static_cast<size_t>(node))->sleeping; }

// While on, route appends each of the part's output events with its absolute sample position. The
// log is never cleared here.
void DspGraph::recordOutputs(int node, bool on) { nodes_.at(static_cast<size_t>(node))->record = on; }

const std::vector<OutputEvent>& DspGraph::recordedOutputs(int node) const { return nodes_.at(static_cast<size_t>(node))->log; }

void DspGraph::postMessageToDsp(int node, int32_t id, std::vector<char> bytes)
{
    Node& n = *nodes_.at(static_cast<size_t>(node));
    n.messagesIn.emplace_back(id, std::move(bytes));
    // Wakes the part, and the message is delivered at the start of its next processNode.
    n.sleeping = false;
}

}  // namespace norva
