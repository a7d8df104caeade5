// The older DSP base MpBase: a module written in the test against it runs through the
// host's audio engine. Pins bound by explicit ids, no host at construction, the
// processing member called with the offsets of the sub-blocks that events split, and
// streaming announced at block positions counted from those offsets.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "fake_host.h"
#include "harness.h"
#include "mp_base.h"

using norva::OutputEvent;
using norva::PinDescription;
using norva::test::ModuleRun;

namespace {

// Out = In x Gain. A new gain announces the output streaming; the input's stop stops it;
// an input sample of exactly 160 announces a stop at that sample.
class OldScaler : public MpBase {
public:
    explicit OldScaler(gmpi::IMpUnknown* host) : MpBase(host)
    {
        initializePin(2, pinOut);
        initializePin(0, pinIn);
        initializePin(1, pinGain);
        setSubProcess(&OldScaler::subProcess);
    }

    void onSetPins() override
    {
        if (pinGain.isUpdated())
            pinOut.setStreaming(true);
        if (pinIn.isUpdated() && !pinIn.isStreaming())
            pinOut.setStreaming(false);
    }

    void subProcess(int bufferOffset, int sampleFrames)
    {
        calls.emplace_back(bufferOffset, sampleFrames);
        const float* in = blockBuffer(pinIn) + bufferOffset;
        float* out = blockBuffer(pinOut) + bufferOffset;
        for (int i = 0; i < sampleFrames; ++i) {
            out[i] = in[i] * pinGain.getValue();
            if (in[i] == 160.0f)
                pinOut.setStreaming(false, bufferOffset + i);
        }
    }

    std::vector<std::pair<int, int>> calls;

private:
    AudioInPin pinIn;
    FloatInPin pinGain{1.0f};
    AudioOutPin pinOut;
};

std::vector<PinDescription> scalerPins()
{
    auto pin = [](const char* name, int direction, int datatype) {
        PinDescription p;
        p.name = name;
        p.direction = direction;
        p.datatype = datatype;
        return p;
    };
    std::vector<PinDescription> pins = {pin("In", gmpi::MP_IN, gmpi::MP_AUDIO), pin("Gain", gmpi::MP_IN, gmpi::MP_FLOAT32),
                                        pin("Out", gmpi::MP_OUT, gmpi::MP_AUDIO)};
    pins[1].defaultValue = norva::encodePatchValue(gmpi::MP_FLOAT32, 1.0);
    return pins;
}

}  // namespace

TEST(MpBase, PinsTakeTheirExplicitIds)
{
    auto* part = new OldScaler(nullptr);
    EXPECT_EQ(part->getPinSlotCount(), 3);
    const std::pair<int32_t, int32_t> expected[] = {
        {gmpi::MP_IN, gmpi::MP_AUDIO}, {gmpi::MP_IN, gmpi::MP_FLOAT32}, {gmpi::MP_OUT, gmpi::MP_AUDIO}};
    for (int32_t i = 0; i < 3; ++i) {
        int32_t direction = -1, datatype = -1;
        ASSERT_EQ(part->getPinInfo(i, direction, datatype), gmpi::MP_OK);
        EXPECT_EQ(std::make_pair(direction, datatype), expected[i]) << i;
    }
    EXPECT_EQ(part->release(), 0);
}

TEST(MpBase, TheHostArrivesByConstructorOrLater)
{
    auto* early = new OldScaler(nullptr);
    EXPECT_EQ(early->getHost(), nullptr);
    EXPECT_EQ(early->getSampleRate(), 0.0f);
    norva::test::FakeDspHost host;
    host.sampleRate = 44100.0f;
    EXPECT_EQ(early->setHost(&host), gmpi::MP_OK);
    EXPECT_EQ(early->getSampleRate(), 44100.0f);
    early->release();

    auto* given = new OldScaler(&host);
    EXPECT_EQ(given->getHost(), &host);
    EXPECT_EQ(given->getSampleRate(), 44100.0f);
    given->release();
}

TEST(MpBase, SubBlocksReadTheirBuffersFromTheirOffset)
{
    auto* part = new OldScaler(nullptr);  // the graph takes it
    ModuleRun run(part, scalerPins());
    {
        std::vector<float> ramp(300);
        for (size_t i = 0; i < ramp.size(); ++i)
            ramp[i] = static_cast<float>(i);
        run.feed(0, ramp).at(17, 1, 0.5f).at(130, 1, 2.0f).at(131, 1, -1.0f).at(250, 1, 3.0f).run(96 * 6);

        const auto& out = run.output(2);
        for (int i = 0; i < 300; ++i) {
            const float gain = i < 17 ? 1.0f : i < 130 ? 0.5f : i < 131 ? 2.0f : i < 250 ? -1.0f : 3.0f;
            ASSERT_EQ(out[static_cast<size_t>(i)], static_cast<float>(i) * gain) << i;
        }
        EXPECT_EQ(out[400], 0.0f);

        // Every announcement lands at its absolute sample, whichever sub-block made it.
        std::vector<std::pair<int64_t, OutputEvent::Kind>> changes;
        for (const auto& e : run.streamingChanges(2))
            changes.emplace_back(e.sample, e.kind);
        const std::vector<std::pair<int64_t, OutputEvent::Kind>> expected = {
            {17, OutputEvent::StreamingStart},  {130, OutputEvent::StreamingStart},
            {131, OutputEvent::StreamingStart}, {160, OutputEvent::StreamingStop},
            {250, OutputEvent::StreamingStart}, {300, OutputEvent::StreamingStop}};
        EXPECT_EQ(changes, expected);
        // Nothing streams after the input stopped: the part sleeps as on MpBase2.
        EXPECT_TRUE(run.sleeping());
    }
    // (offset, frames) of each call: blocks of 96 split at 17, 130, 131, 250 and the
    // input's stop at 300.
    ASSERT_GE(part->calls.size(), 9u);
    const std::vector<std::pair<int, int>> calls(part->calls.begin(), part->calls.begin() + 9);
    const std::vector<std::pair<int, int>> expected = {{0, 17}, {17, 79},  {0, 34}, {34, 1}, {35, 61},
                                                       {0, 58}, {58, 38}, {0, 12}, {12, 84}};
    EXPECT_EQ(calls, expected);
}
