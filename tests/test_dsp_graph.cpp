// The host's audio engine: routing between parts, float values driving audio inputs,
// what a sleeping part's outputs hold, driven inputs, and order around feedback.
#include <gtest/gtest.h>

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

}  // namespace

TEST(DspGraph, SleepingPartsOutputsHoldItsLastSampleFromTheNextBlock)
{
    DspGraph graph(48000.0f, 8);
    int ramp = graph.addNode("ramp", new Ramp(), {pin(gmpi::MP_BOOL, 0), pin(gmpi::MP_AUDIO, 1)});
    auto* rec = new SignalRecorder(1);
    int r = graph.addNode("rec", rec, SignalRecorder::describe(1));
    graph.connect({ramp, 1}, {r, 0});
    graph.scheduleValue(4, {ramp, 0}, DspGraph::encodeValue(gmpi::MP_BOOL, true));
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

TEST(DspGraph, FloatOutputDrivesAnAudioInputAsAConstant)
{
    DspGraph graph(48000.0f, 8);
    int sender = graph.addNode("s", new FloatSender(), {pin(gmpi::MP_FLOAT32, 0), pin(gmpi::MP_FLOAT32, 1)});
    auto* rec = new SignalRecorder(1);
    int r = graph.addNode("rec", rec, SignalRecorder::describe(1));
    graph.connect({sender, 1}, {r, 0});
    graph.recordOutputs(sender);
    graph.scheduleValue(11, {sender, 0}, DspGraph::encodeValue(gmpi::MP_FLOAT32, 0.25));
    for (int b = 0; b < 3; ++b)
        graph.runBlock();
    const auto& got = rec->channel(0);
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], i < 11 ? 0.0f : 0.25f) << i;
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
    graph.scheduleValue(3, {a, 0}, DspGraph::encodeValue(gmpi::MP_FLOAT32, 7.0));
    graph.runBlock();
    graph.runBlock();
    // a runs first: b hears a's 7 at sample 3 of the same block; a hears b's answer at
    // the start of the next one.
    auto last = [&](int node) { return graph.recordedOutputs(node).back(); };
    EXPECT_EQ(last(b).sample, 3);
    EXPECT_EQ(last(b).asFloat(), 7.0f);
    EXPECT_EQ(graph.recordedOutputs(a).size(), 2u);  // graph start, then 7; b's echo changes nothing
}
