// The host's audio engine: routing between parts, float values driving audio inputs,
// what a sleeping part's outputs hold, driven inputs, and the order of parts around
// loops (by the graph's strongly connected groups, whatever the order parts were added).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "harness.h"
#include "mp_sdk_audio.h"
#include "norva/builtin_nodes.h"

using namespace norva;

namespace {

PinDescription pin(int type, int direction, const char* name = "p")
{
    PinDescription p;
    p.name = name;
    p.datatype = type;
    p.direction = direction;
    return p;
}

// Writes a ramp on its output and goes quiet (then to sleep) when told to.
class Ramp : public MpBase2 {
public:
    BoolInPin stop;
    AudioOutPin out;
    float next = 1.0f;
    Ramp()
    {
        initializePin(stop);
        initializePin(out);
        setSubProcess(&Ramp::subProcess);
    }
    void onSetPins() override
    {
        if (stop.isUpdated() && stop.getValue())
            out.setStreaming(false);
    }
    void subProcess(int n)
    {
        float* y = out.getBuffer();
        for (int i = 0; i < n; ++i)
            y[i] = next++;
    }
};

// Sends a float value when its input changes.
class FloatSender : public MpBase2 {
public:
    FloatInPin in;
    FloatOutPin out;
    FloatSender()
    {
        initializePin(in);
        initializePin(out);
    }
    void onSetPins() override { out = in.getValue(); }
};

// y = x + 0.5 fb, written in two passes over the block: an input that shared its buffer
// with the output would read the part's own new x.
class Mix : public MpBase2 {
public:
    AudioInPin x, fb;
    AudioOutPin y;
    Mix()
    {
        initializePin(x);
        initializePin(fb);
        initializePin(y);
        setSubProcess(&Mix::subProcess);
    }
    void subProcess(int n)
    {
        const float* a = x.getBuffer();
        const float* b = fb.getBuffer();
        float* out = y.getBuffer();
        std::copy_n(a, n, out);
        for (int i = 0; i < n; ++i)
            out[i] += 0.5f * b[i];
    }
    static std::vector<PinDescription> pins()
    {
        return {pin(gmpi::MP_AUDIO, 0, "x"), pin(gmpi::MP_AUDIO, 0, "fb"), pin(gmpi::MP_AUDIO, 1, "y")};
    }
};

// Copies its input.
class Pass : public MpBase2 {
public:
    AudioInPin in;
    AudioOutPin out;
    Pass()
    {
        initializePin(in);
        initializePin(out);
        setSubProcess(&Pass::subProcess);
    }
    void subProcess(int n) { std::copy_n(in.getBuffer(), n, out.getBuffer()); }
    static std::vector<PinDescription> pins() { return {pin(gmpi::MP_AUDIO, 0, "in"), pin(gmpi::MP_AUDIO, 1, "out")}; }
};

// A graph described by names, built with its parts added in either order.
struct Wiring {
    std::vector<std::string> parts;  // "src", "rec", or "<kind><n>" with kind mix, pass, send
    std::vector<std::tuple<std::string, int, std::string, int>> wires;
};

struct Built {
    std::unique_ptr<DspGraph> graph;
    std::map<std::string, int> node;
    SignalRecorder* rec = nullptr;
};

Built build(const Wiring& w, bool reversed, int blockSize = 8)
{
    Built b;
    b.graph = std::make_unique<DspGraph>(48000.0f, blockSize);
    std::vector<std::string> order = w.parts;
    if (reversed)
        std::reverse(order.begin(), order.end());
    for (const auto& name : order) {
        if (name == "src") {
            std::vector<float> ramp(4096);
            for (size_t i = 0; i < ramp.size(); ++i)
                ramp[i] = static_cast<float>(i + 1);
            b.node[name] = b.graph->addNode(name, new SignalSource({ramp}), SignalSource::describe(1));
        } else if (name == "rec") {
            b.rec = new SignalRecorder(1);
            b.node[name] = b.graph->addNode(name, b.rec, SignalRecorder::describe(1));
        } else if (name.rfind("mix", 0) == 0) {
            b.node[name] = b.graph->addNode(name, new Mix(), Mix::pins());
        } else if (name.rfind("pass", 0) == 0) {
            b.node[name] = b.graph->addNode(name, new Pass(), Pass::pins());
        } else {
            b.node[name] = b.graph->addNode(name, new FloatSender(), {pin(gmpi::MP_FLOAT32, 0), pin(gmpi::MP_FLOAT32, 1)});
            b.graph->recordOutputs(b.node[name]);
        }
    }
    for (const auto& [from, out, to, in] : w.wires)
        b.graph->connect({b.node.at(from), out}, {b.node.at(to), in});
    return b;
}

}  // namespace

// Parts outside every loop run in dependency order, each loop is cut once inside itself
// (its feedback heard one block late), and nothing downstream of a loop takes a block of
// delay, whatever the order of the module list. The source is the ramp 1, 2, 3, ...
TEST(DspGraph, LoopsAreOrderedByTheGraphNotByTheModuleList)
{
    const int B = 8;
    // y[n] = x[n] + 0.5 y[n - B], y of the first block = x.
    auto echoOf = [B](const std::vector<float>& x) {
        std::vector<float> y(x.size());
        for (size_t n = 0; n < x.size(); ++n)
            y[n] = x[n] + (n >= B ? 0.5f * y[n - B] : 0.0f);
        return y;
    };
    std::vector<float> ramp(5 * B);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(i + 1);
    struct Case {
        const char* name;
        Wiring wiring;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {"output downstream of a two-part loop",
         {{"rec", "src", "mix1", "pass1"},
          {{"src", 0, "mix1", 0}, {"mix1", 2, "pass1", 0}, {"pass1", 1, "mix1", 1}, {"mix1", 2, "rec", 0}}},
         echoOf(ramp)},
        // mix1 comes first by name, but the loop is entered at mix2: cut there, mix1 hears
        // mix2 in the same block (cut at mix1, its output would lag a block behind).
        {"a loop cut where it is entered, not at its first part by name",
         {{"rec", "src", "mix1", "mix2"},
          {{"src", 0, "mix2", 0}, {"mix2", 2, "mix1", 0}, {"mix1", 2, "mix2", 1}, {"mix1", 2, "rec", 0}}},
         echoOf(ramp)},
        {"a part wired to its own input",
         {{"rec", "src", "mix1"}, {{"src", 0, "mix1", 0}, {"mix1", 2, "mix1", 1}, {"mix1", 2, "rec", 0}}},
         echoOf(ramp)},
        {"two loops one after the other",
         {{"rec", "mix2", "pass2", "src", "mix1", "pass1"},
          {{"src", 0, "mix1", 0}, {"mix1", 2, "pass1", 0}, {"pass1", 1, "mix1", 1}, {"mix1", 2, "mix2", 0},
           {"mix2", 2, "pass2", 0}, {"pass2", 1, "mix2", 1}, {"mix2", 2, "rec", 0}}},
         echoOf(echoOf(ramp))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<float>> outputs;
        for (bool reversed : {false, true}) {
            Built b = build(c.wiring, reversed, B);
            for (int i = 0; i < 5; ++i)
                b.graph->runBlock();
            outputs.push_back(b.rec->channel(0));
        }
        EXPECT_EQ(outputs[0], c.expected);
        EXPECT_EQ(outputs[1], c.expected);
    }
}

// Control values reach a part downstream of a loop inside the block, at their sample.
TEST(DspGraph, ValuesLeavingALoopArriveAtTheirSample)
{
    const Wiring w{{"send3", "send1", "send2"}, {{"send1", 1, "send2", 0}, {"send2", 1, "send1", 0}, {"send2", 1, "send3", 0}}};
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed);
        Built b = build(w, reversed);
        b.graph->scheduleValue(11, {b.node["send1"], 0}, encodePatchValue(gmpi::MP_FLOAT32, 7.0));
        b.graph->scheduleValue(13, {b.node["send1"], 0}, encodePatchValue(gmpi::MP_FLOAT32, 9.0));
        for (int i = 0; i < 3; ++i)
            b.graph->runBlock();
        std::vector<std::pair<int64_t, float>> got;
        for (const auto& e : b.graph->recordedOutputs(b.node["send3"]))
            got.emplace_back(e.sample, e.asFloat());
        EXPECT_EQ(got, (std::vector<std::pair<int64_t, float>>{{0, 0.0f}, {11, 7.0f}, {13, 9.0f}}));
    }
}

namespace {

// Sends its input's value stamped at the very end of the block.
class LateSender : public MpBase2 {
public:
    FloatInPin in;
    FloatOutPin out;
    LateSender()
    {
        initializePin(in);
        initializePin(out);
    }
    void onSetPins() override
    {
        if (!in.isUpdated() || in.getValue() == 0.0f)  // not the start's value
            return;
        int32_t size = 0;
        getHost()->getBlockSize(size);
        const float v = in.getValue();
        getHost()->setPin(size, 1, sizeof v, &v);
    }
};

// Counts the blocks it is given.
class CountingSender : public FloatSender {
public:
    int blocks = 0;
    void process(int32_t count, const gmpi::MpEvent* events) override
    {
        ++blocks;
        FloatSender::process(count, events);
    }
};

}  // namespace

TEST(DspGraph, EventAtTheVeryEndOfABlockWakesASleepingPartForTheNextBlock)
{
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed);
        DspGraph graph(48000.0f, 8);
        auto* counter = new CountingSender();
        const std::vector<PinDescription> pins{pin(gmpi::MP_FLOAT32, 0), pin(gmpi::MP_FLOAT32, 1)};
        int late = -1, sleeper = -1;
        if (reversed) {
            sleeper = graph.addNode("sleeper", counter, pins);
            late = graph.addNode("late", new LateSender(), pins);
        } else {
            late = graph.addNode("late", new LateSender(), pins);
            sleeper = graph.addNode("sleeper", counter, pins);
        }
        graph.connect({late, 1}, {sleeper, 0});
        graph.recordOutputs(sleeper);
        graph.runBlock();
        ASSERT_TRUE(graph.isSleeping(sleeper));
        graph.scheduleValue(10, {late, 0}, encodePatchValue(gmpi::MP_FLOAT32, 5.0));
        graph.runBlock();
        EXPECT_EQ(counter->blocks, 1);  // asleep through the block whose end the event marks
        graph.runBlock();
        EXPECT_EQ(counter->blocks, 2);
        EXPECT_EQ(graph.recordedOutputs(sleeper).back().sample, 16);
        EXPECT_EQ(graph.recordedOutputs(sleeper).back().asFloat(), 5.0f);
    }
}

namespace {

// A ramp, told at sample 4 to stop streaming (it then goes to sleep), into a recorder.
std::pair<int, SignalRecorder*> rampIntoRecorder(DspGraph& graph)
{
    int ramp = graph.addNode("ramp", new Ramp(), {pin(gmpi::MP_BOOL, 0), pin(gmpi::MP_AUDIO, 1)});
    auto* rec = new SignalRecorder(1);
    int r = graph.addNode("rec", rec, SignalRecorder::describe(1));
    graph.connect({ramp, 1}, {r, 0});
    graph.scheduleValue(4, {ramp, 0}, encodePatchValue(gmpi::MP_BOOL, true));
    return {ramp, rec};
}

}  // namespace

TEST(DspGraph, SleepingPartsOutputsHoldItsLastSampleFromTheNextBlock)
{
    DspGraph graph(48000.0f, 8);
    const auto [ramp, rec] = rampIntoRecorder(graph);
    for (int b = 0; b < 5; ++b)
        graph.runBlock();
    ASSERT_TRUE(graph.isSleeping(ramp));
    const auto& got = rec->channel(0);
    // Every sample the ramp computed arrives, including those of the block in which it
    // asked to sleep; after that its last sample holds.
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(got[i], static_cast<float>(i + 1)) << i;
    for (size_t i = 16; i < got.size(); ++i)
        EXPECT_EQ(got[i], 16.0f) << i;
}

TEST(DspGraph, APartWokenAgainHoldsItsNewLastSampleWhenItSleepsAgain)
{
    DspGraph graph(48000.0f, 8);
    const auto [ramp, rec] = rampIntoRecorder(graph);
    graph.scheduleValue(60, {ramp, 0}, encodePatchValue(gmpi::MP_BOOL, false));  // wakes it, changes nothing
    for (int b = 0; b < 16; ++b)
        graph.runBlock();
    ASSERT_TRUE(graph.isSleeping(ramp));
    const auto& got = rec->channel(0);
    for (size_t i = 16; i < 56; ++i)
        ASSERT_EQ(got[i], 16.0f) << i;
    // Woken for the block of sample 60, it goes on counting, then sleeps and holds again.
    size_t i = 56;
    for (float v = 17.0f; i < got.size() && got[i] == v; ++i, ++v) {
    }
    ASSERT_GT(i, 63u);
    ASSERT_LT(i, got.size());
    for (size_t k = i; k < got.size(); ++k)
        EXPECT_EQ(got[k], got[i - 1]) << k;
}

TEST(DspGraph, FloatOutputDrivesAnAudioInputAsAConstant)
{
    DspGraph graph(48000.0f, 8);
    int sender = graph.addNode("s", new FloatSender(), {pin(gmpi::MP_FLOAT32, 0), pin(gmpi::MP_FLOAT32, 1)});
    auto* rec = new SignalRecorder(1);
    int r = graph.addNode("rec", rec, SignalRecorder::describe(1));
    graph.connect({sender, 1}, {r, 0});
    graph.recordOutputs(sender);
    graph.scheduleValue(11, {sender, 0}, encodePatchValue(gmpi::MP_FLOAT32, 0.25));
    for (int b = 0; b < 3; ++b)
        graph.runBlock();
    const auto& got = rec->channel(0);
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], i < 11 ? 0.0f : 0.25f) << i;
}

// Unwired inputs holding one value read one shared block: a change of one of them, inside
// a block or at its start, reaches that input alone, and one that comes back to the value
// reads it again.
TEST(DspGraph, InputsHoldingTheSameConstantStayApartWhenOneChanges)
{
    DspGraph graph(48000.0f, 8);
    auto* rec = new SignalRecorder(3);
    int r = graph.addNode("rec", rec, SignalRecorder::describe(3));
    for (int in = 0; in < 3; ++in)
        graph.setInitialValue({r, in}, encodePatchValue(gmpi::MP_AUDIO, 0.5));
    graph.scheduleValue(11, {r, 0}, encodePatchValue(gmpi::MP_AUDIO, 0.25));  // inside the second block
    graph.scheduleValue(16, {r, 1}, encodePatchValue(gmpi::MP_AUDIO, 0.25));  // at the third's start
    graph.scheduleValue(29, {r, 0}, encodePatchValue(gmpi::MP_AUDIO, 0.5));   // back, inside the fourth
    for (int b = 0; b < 5; ++b)
        graph.runBlock();
    for (size_t i = 0; i < 40; ++i) {
        EXPECT_EQ(rec->channel(0).at(i), i < 11 || i >= 29 ? 0.5f : 0.25f) << i;
        EXPECT_EQ(rec->channel(1).at(i), i < 16 ? 0.5f : 0.25f) << i;
        EXPECT_EQ(rec->channel(2).at(i), 0.5f) << i;
    }
}

TEST(DspGraph, DrivenInputReadsItsSamplesOverAndOver)
{
    std::vector<float> samples = {1, 2, 3, 4, 5};
    auto* rec = new SignalRecorder(1);
    DspGraph graph(48000.0f, 4);
    int r = graph.addNode("rec", rec, SignalRecorder::describe(1));
    graph.driveInput({r, 0}, samples.data(), samples.size());
    for (int b = 0; b < 3; ++b)
        graph.runBlock();
    EXPECT_EQ(rec->channel(0), (std::vector<float>{1, 2, 3, 4, 5, 1, 2, 3, 4, 5, 1, 2}));
    EXPECT_THROW(graph.driveInput({r, 0}, samples.data(), samples.size()), GraphError);  // running already
}

TEST(DspGraph, ValuesAcrossAFeedbackLoopArriveAtTheNextBlock)
{
    DspGraph graph(48000.0f, 8);
    int a = graph.addNode("a", new FloatSender(), {pin(gmpi::MP_FLOAT32, 0), pin(gmpi::MP_FLOAT32, 1)});
    int b = graph.addNode("b", new FloatSender(), {pin(gmpi::MP_FLOAT32, 0), pin(gmpi::MP_FLOAT32, 1)});
    graph.connect({a, 1}, {b, 0});
    graph.connect({b, 1}, {a, 0});
    graph.recordOutputs(a);
    graph.recordOutputs(b);
    graph.scheduleValue(3, {a, 0}, encodePatchValue(gmpi::MP_FLOAT32, 7.0));
    graph.runBlock();
    graph.runBlock();
    // a runs first: b hears a's 7 at sample 3 of the same block; a hears b's answer at
    // the start of the next one.
    auto last = [&](int node) { return graph.recordedOutputs(node).back(); };
    EXPECT_EQ(last(b).sample, 3);
    EXPECT_EQ(last(b).asFloat(), 7.0f);
    EXPECT_EQ(graph.recordedOutputs(a).size(), 2u);  // graph start, then 7; b's echo changes nothing
}
