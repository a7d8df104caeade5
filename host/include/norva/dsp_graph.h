// The host's audio engine: DSP parts wired into a graph and run one block at a time.
//
// Conventions:
// - Times: a sample time is absolute, 0 at the first sample of the first block; a part
//   sees an event's time as an offset into the block it runs.
// - Order: parts run one after another in the order of their wires. A value a part sends
//   reaches a part that runs later in the block at its own sample; a part that ran
//   already (inside a loop), or a value stamped at the end of the block, hears it at the
//   start of the next block.
// - Values from outside: initial values (or the description's defaults) and every audio
//   input's streaming state arrive at sample 0, then the graph start; timed values arrive
//   at their sample; messages from a GUI part arrive at the start of the next block,
//   before that block's events.
// - Audio inputs: a value on an audio input no audio wire feeds (a timed value, a float
//   wire) is its constant from that sample on, announced to the part as a streaming stop.
// - Fed-back inputs: an audio input whose source runs after its part (a loop, or a wire
//   to the part itself) reads a copy of the source's previous block.
// - Memory: an unwired audio input holding a constant reads one block shared by every
//   input holding that value (read-only), and has a block of its own only while a value
//   changes inside a block. Each part's output and fed-back blocks lie together, part
//   after part in the order they run.
// - Sleeping: a part that asked to sleep is not run, and costs nothing, until an event or
//   a message arrives for it; from the next block on its audio outputs hold the last
//   sample it wrote. An event for the next block wakes it then, not now.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gmpi/mp_api.h"
#include "norva/description.h"
#include "norva/value_codec.h"  // kMaxValueBytes

namespace norva {

class GraphError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Flushes denormals to zero, and treats denormal inputs as zero, on this thread while it
// lives, then restores the thread's flags. Parts always run so: a render that runs its
// blocks inside one sets the flags once; a block run outside one sets and restores them
// itself. Nests.
class DenormalsOff {
public:
    DenormalsOff();
    ~DenormalsOff();
    DenormalsOff(const DenormalsOff&) = delete;
    DenormalsOff& operator=(const DenormalsOff&) = delete;
    // Whether one is alive on this thread.
    static bool active();

private:
    unsigned int saved_ = 0;
};

// A pin of a DSP node, or of a GUI part in the GUI runtime: the node's (part's) index in its
// graph and the pin's index on it.
struct PinAddress {
    int node = -1;
    int pin = -1;
};

// The warning for a value that was not delivered, naming the pin ("module.pin").
std::string valueTooLargeWarning(const std::string& pin, size_t bytes);
// The warning for a value that would take the texts and blobs held past `budget` bytes.
std::string pastBudgetWarning(const std::string& pin, size_t bytes, size_t budget);

// Something a DSP part sent on one of its outputs, with its absolute sample time.
struct OutputEvent {
    int64_t sample = 0;
    int pin = 0;
    enum Kind { Value, StreamingStart, StreamingStop } kind = Value;
    std::vector<char> data;

    float asFloat() const;
    int32_t asInt() const;
    bool asBool() const;
    std::wstring asText() const;
};

// What a running graph tells: control values its nodes send (after routing), messages
// from a node's DSP part to its GUI part, and warnings (a value too large to deliver, once
// per pin).
class DspListener {
public:
    virtual void outputValue(int /*node*/, int /*pin*/, const std::vector<char>& /*bytes*/) {}
    virtual void messageToGui(int /*node*/, int32_t /*id*/, const std::vector<char>& /*bytes*/) {}
    virtual void warned(const std::string& /*message*/) {}

protected:
    ~DspListener() = default;
};

class DspGraph {
public:
    DspGraph(float sampleRate = 48000.0f, int blockSize = 96);
    ~DspGraph();
    DspGraph(const DspGraph&) = delete;
    DspGraph& operator=(const DspGraph&) = delete;

    float sampleRate() const { return sampleRate_; }
    int blockSize() const { return blockSize_; }

    // Adds a DSP part (the graph takes the reference) with its described pins, copies
    // of autoduplicating pins already expanded. Returns the node index.
    int addNode(const std::string& name, gmpi::IMpPlugin2* plugin, std::vector<PinDescription> pins);
    // The same with pins that several nodes share: a large patch holds each type's once.
    int addNodeSharingPins(const std::string& name, gmpi::IMpPlugin2* plugin,
                           std::shared_ptr<const std::vector<PinDescription>> pins);
    int nodeCount() const;
    const std::string& nodeName(int node) const;
    const std::vector<PinDescription>& nodePins(int node) const;
    gmpi::IMpPlugin2* nodePlugin(int node) const;

    void connect(PinAddress from, PinAddress to);
    // The value an input starts with (control pins, or the constant of an unconnected
    // audio input, as a float sample value). Defaults come from the description.
    void setInitialValue(PinAddress input, std::vector<char> bytes);
    // The value setInitialValue gave an input, or null.
    const std::vector<char>* givenValue(PinAddress input) const;
    // A value that reaches an input at an absolute sample time.
    void scheduleValue(int64_t sample, PinAddress input, std::vector<char> bytes);

    // An unwired audio input that reads these samples in place, over and over: the
    // host's own input, as an audio interface would hand it over (no copy, no source
    // part). It streams for good. The samples must outlive the graph.
    void driveInput(PinAddress input, const float* samples, size_t length);

    // Opens every part: setHost, open (one at a time), then buffers.
    void open();
    // Runs one block of the block size, or of `samples` (1 to the block size) when given:
    // a shorter block ends where the host must act (a panel event at its own sample).
    // Opens first if needed.
    void runBlock(int samples = 0);
    int64_t samplePosition() const { return position_; }

    const float* outputBuffer(PinAddress output) const;
    bool isSleeping(int node) const;
    // Keep every value and streaming change a node sends.
    void recordOutputs(int node, bool on = true);
    const std::vector<OutputEvent>& recordedOutputs(int node) const;

    // Messages between a node's DSP part and its GUI part. One that would pass the budget
    // of held values is not delivered, with a warning naming the node.
    void postMessageToDsp(int node, int32_t id, std::vector<char> bytes);  // delivered at the next block

    // The texts and blobs the render holds, counted in one place: each text or blob
    // input of the engine by the last value sent to it, messages until their part hears
    // them, and what the GUI runtime built on the graph counts. A value that would take
    // it past maxHeldValueBytes is not delivered, with a warning naming the pin.
    size_t& heldValueBytes() { return heldValueBytes_; }
    size_t maxHeldValueBytes = kMaxHeldValueBytes;
    // Whether `bytes` more fit the budget; if so they are counted.
    bool holdValueBytes(size_t bytes);
    // What the graph tells its one listener (null: none), which must outlive it or be
    // replaced first. A GUI runtime built on the graph is it.
    void setListener(DspListener* listener) { listener_ = listener; }
    DspListener* listener() const { return listener_; }

    struct Node;

private:
    friend struct Node;
    class Port;
    struct Event;

    // A node by its index, and the state of one of its pins. Unchecked: the engine's own
    // indices, on the block's paths. An index from outside goes through nodeAt, which
    // throws std::out_of_range as a vector's at() does.
    Node& node(int index) { return *nodes_[static_cast<size_t>(index)]; }
    const Node& node(int index) const { return *nodes_[static_cast<size_t>(index)]; }
    Node& nodeAt(int index) { return *nodes_.at(static_cast<size_t>(index)); }
    const Node& nodeAt(int index) const { return *nodes_.at(static_cast<size_t>(index)); }
    inline Port& port(PinAddress pin);
    // The node that runs at a position of the run order, once the graph is open.
    inline Node& runningAt(int position);

    void refuseValue(int node, int pin, size_t bytes);
    // Whether input `to` may hold a text or blob of `bytes` in place of what it holds;
    // if not, warns once for the pin.
    bool admitInput(PinAddress to, size_t bytes);
    // Where the timed value for `input` at `sample` lies in the heap, or its size.
    size_t queuedValue(int64_t sample, PinAddress input) const;
    void siftDownTimed(size_t at);  // after the event there became later
    void route(int fromNode, int32_t time, int32_t pin, int32_t eventType, const void* data, int32_t size);
    void orderNodes();
    void markFedBackInputs();
    // The one way a value reaches an audio input's constant: from sample `from` of the
    // running block on (negative: from the next block), the first four bytes as a float.
    void setConstant(Node& n, int pin, const char* bytes, size_t size, int from);
    // The shared read-only block of samples that all hold `value`, counted per user.
    float* acquireConstant(float value);
    void releaseConstant(uint32_t bits);
    void shareConstant(Node& n, int pin);  // an input holding a constant reads its shared block
    void placeInRunOrder();
    void fetchFedBack(Node& n);
    void queueNow(Node& n, Event e);
    void queueNext(Node& n, Event e);
    void setDue(const Node& n);
    void clearDue(int position);
    int nextDue(int from) const;
    void visit(Node& n);

    // The steps of a block, in order.
    void queueFirstBlockEvents();
    void refillConstants();
    void readDrivenInputs();
    void queueTimedValues();
    void runInOrder();
    void swapQueues();

    float sampleRate_;
    int blockSize_;
    int length_;  // of the block that runs (the block size outside a run)
    int64_t position_ = 0;
    bool opened_ = false;
    bool firstBlock_ = true;
    uint64_t sequence_ = 0;
    std::vector<Node*> nodes_;                // by index
    std::vector<std::unique_ptr<Node>> built_;  // until the graph opens
    std::unique_ptr<Node[]> placed_;            // then, in the order they run
    std::vector<int> order_;  // node indices in the order they run
    // Per position: the part is due this block (awake, or something new for it). A
    // sleeping part with its outputs held is not, and costs nothing.
    std::vector<uint64_t> due_;
    int cursor_ = 0;            // the position running (0 outside a block)
    uint64_t block_ = 0;        // blocks run
    std::vector<int> waiting_;  // nodes with events for the next block
    std::vector<PinAddress> driven_;
    std::vector<float> silence_;
    std::vector<Event> timed_;            // a heap, the earliest on top
    std::vector<PinAddress> dirty_;           // audio inputs whose constant changed since the last refill
    std::vector<gmpi::MpEvent> events_;   // the running part's events, as it reads them
    size_t heldValueBytes_ = 0;
    std::vector<std::pair<int, int>> refusedInputs_;  // past the budget, warned of
    std::vector<std::pair<int, int>> refused_;  // output pins that sent a value too large, warned of
    DspListener* listener_ = nullptr;

    struct SharedConstant {
        std::unique_ptr<float[]> samples;
        int users = 0;
    };
    std::map<uint32_t, SharedConstant> constants_;  // by the value's bits
    std::unique_ptr<float[]> arena_;                // outputs and fed-back inputs, in run order

    // A new block starts as zeros, taken from the system as they are: the pages of a large
    // table cost nothing until a module writes them.
    struct SharedBlock {
        std::unique_ptr<char, decltype(&std::free)> bytes{nullptr, &std::free};
        size_t size = 0;
    };
    std::map<std::pair<std::wstring, float>, SharedBlock> shared_;
    friend class NodeHost;
};

}  // namespace norva
