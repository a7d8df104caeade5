// The host's audio engine: DSP parts wired into a graph and run one block at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gmpi/mp_api.h"
#include "norva/description.h"

namespace norva {

class GraphError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PinRef {
    int node = -1;
    int pin = -1;
};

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
    int nodeCount() const;
    const std::string& nodeName(int node) const;
    const std::vector<PinDescription>& nodePins(int node) const;
    gmpi::IMpPlugin2* nodePlugin(int node) const;

    void connect(PinRef from, PinRef to);
    // The value an input starts with (control pins, or the constant of an unconnected
    // audio input, as a float sample value). Defaults come from the description.
    void setInitialValue(PinRef input, std::vector<char> bytes);
    // The value setInitialValue gave an input, or null.
    const std::vector<char>* givenValue(PinRef input) const;
    // A value that reaches an input at an absolute sample time.
    void scheduleValue(int64_t sample, PinRef input, std::vector<char> bytes);

    // An unwired audio input that reads these samples in place, over and over: the
    // host's own input, as an audio interface would hand it over (no copy, no source
    // part). It streams for good. The samples must outlive the graph.
    void driveInput(PinRef input, const float* samples, size_t length);

    // Opens every part: setHost, open (one at a time), then buffers.
    void open();
    // Runs one block of the block size, or of `samples` (1 to the block size) when given:
    // a shorter block ends where the host must act (a panel event at its own sample).
    // Opens first if needed.
    void runBlock(int samples = 0);
    int64_t samplePosition() const { return position_; }

    const float* outputBuffer(PinRef output) const;
    bool isSleeping(int node) const;
    // Keep every value and streaming change a node sends.
    void recordOutputs(int node, bool on = true);
    const std::vector<OutputEvent>& recordedOutputs(int node) const;

    // Messages between a node's DSP part and its GUI part.
    void postMessageToDsp(int node, int32_t id, std::vector<char> bytes);  // delivered at the next block
    std::function<void(int node, int32_t id, const std::vector<char>& bytes)> onMessageToGui;
    // Called for every control value a node sends, after routing.
    std::function<void(int node, int pin, const std::vector<char>& bytes)> onOutputValue;

    struct Node;

private:
    friend struct Node;
    void route(int fromNode, int32_t time, int32_t pin, int32_t eventType, const void* data, int32_t size);
    void orderNodes();
    void processNode(Node& n);

    float sampleRate_;
    int blockSize_;
    int length_;  // of the block that runs (the block size outside a run)
    int64_t position_ = 0;
    bool opened_ = false;
    bool firstBlock_ = true;
    uint64_t sequence_ = 0;
    std::vector<std::unique_ptr<Node>> nodes_;
    std::vector<int> order_;
    std::vector<float> silence_;

    struct Scheduled {
        int64_t sample;
        uint64_t seq;
        PinRef input;
        std::vector<char> bytes;
        // Heap order: the earliest sample, then the earliest scheduled, on top.
        static bool later(const Scheduled& a, const Scheduled& b)
        {
            return a.sample != b.sample ? a.sample > b.sample : a.seq > b.seq;
        }
    };
    std::vector<Scheduled> scheduled_;

    struct SharedBlock {
        std::vector<char> bytes;
    };
    std::map<std::pair<std::wstring, float>, SharedBlock> shared_;
    friend class NodeHost;
};

}  // namespace norva
