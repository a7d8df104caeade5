// Set/reset selector by rising edges: outputs A until set rises through 0.5, then B until
// reset rises through 0.5.
#include "dsp/alternating_runs.h"  // mac/dsp, beside this file
#include "mp_sdk_audio.h"

class MemoryReset2 : public MpBase2 {
public:
    MemoryReset2()
    {
        initializePin(pinA);
        initializePin(pinB);
        initializePin(pinSet);
        initializePin(pinReset);
        initializePin(pinOut);
        setSubProcess(&MemoryReset2::subProcess);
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
        // The selected input runs until its trigger rises through 0.5.
        auto runEnd = [&](bool selectedB, int from) {
            const float* trigger = selectedB ? reset : set;
            float previous = from > 0 ? trigger[from - 1] : (selectedB ? previousReset_ : previousSet_);
            int end = from;
            while (end < sampleFrames && !(previous < 0.5f && trigger[end] >= 0.5f))
                previous = trigger[end++];
            return end;
        };
        selectedB_ = dsp::copyAlternatingRuns(selectedB_, a, b, out, sampleFrames, runEnd, started, switched);
        if (sampleFrames > 0) {
            previousSet_ = set[sampleFrames - 1];
            previousReset_ = reset[sampleFrames - 1];
        }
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
    float previousSet_ = 0.0f;
    float previousReset_ = 0.0f;
};

namespace {
[[maybe_unused]] const int registered = gmpi::Register<MemoryReset2>::withId(gmpi::MP_SUB_TYPE_AUDIO, L"Memory/Reset2");
}
