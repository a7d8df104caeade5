// Set/reset selector by level: outputs A until set is high, then B until reset is high.
// With both high the selection changes every sample.
#include "dsp/alternating_runs.h"  // mac/dsp, beside this file
#include "mp_sdk_audio.h"

class MemoryReset : public MpBase2 {
public:
    MemoryReset()
    {
        initializePin(pinA);
        initializePin(pinB);
        initializePin(pinSet);
        initializePin(pinReset);
        initializePin(pinOut);
        setSubProcess(&MemoryReset::subProcess);
    }

    void onSetPins() override
    {
        setSleep(false);
        if (selectedB_ ? pinB.isUpdated() : pinA.isUpdated())
            announce_ = true;
    }

    // The block in runs of one selection, each copied from its input; the selection
    // changes only where a run ends.
    void subProcess(int sampleFrames)
    {
        const float* a = pinA.getBuffer();
        const float* b = pinB.getBuffer();
        const float* set = pinSet.getBuffer();
        const float* reset = pinReset.getBuffer();
        float* out = pinOut.getBuffer();
        auto started = [&](bool selectedB, int at) {
            if (announce_) {
                announce_ = false;
                pinOut.setStreaming((selectedB ? pinB : pinA).isStreaming(), getBlockPosition() + at);
            }
        };
        auto switched = [&](bool selectedB, int at) {
            pinOut.setStreaming((selectedB ? pinB : pinA).isStreaming(), getBlockPosition() + at);
        };
        // The selected input runs until its trigger is high.
        auto runEnd = [&](bool selectedB, int from) {
            const float* trigger = selectedB ? reset : set;
            int end = from;
            while (end < sampleFrames && !(trigger[end] >= 0.5f))
                ++end;
            return end;
        };
        selectedB_ = dsp::copyAlternatingRuns(selectedB_, a, b, out, sampleFrames, runEnd, started, switched);
        if (!(pinA.isStreaming() || pinB.isStreaming() || pinSet.isStreaming() || pinReset.isStreaming()))
            setSleep(true);
    }

private:
    AudioInPin pinA;
    AudioInPin pinB;
    AudioInPin pinSet;
    AudioInPin pinReset;
    AudioOutPin pinOut;

    bool selectedB_ = false;
    bool announce_ = false;
};

namespace {
[[maybe_unused]] const int registered = gmpi::Register<MemoryReset>::withId(gmpi::MP_SUB_TYPE_AUDIO, L"Memory/Reset");
}
