// Set/reset selector by level: outputs A until set is high, then B until reset is high.
// With both high the selection changes every sample.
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

    void subProcess(int sampleFrames)
    {
        const float* a = pinA.getBuffer();
        const float* b = pinB.getBuffer();
        const float* set = pinSet.getBuffer();
        const float* reset = pinReset.getBuffer();
        float* out = pinOut.getBuffer();
        for (int i = 0; i < sampleFrames; ++i) {
            const bool toggle = selectedB_ ? reset[i] >= 0.5f : set[i] >= 0.5f;
            if (toggle) {
                selectedB_ = !selectedB_;
                pinOut.setStreaming((selectedB_ ? pinB : pinA).isStreaming(), getBlockPosition() + i);
            } else if (announce_) {
                announce_ = false;
                pinOut.setStreaming((selectedB_ ? pinB : pinA).isStreaming(), getBlockPosition() + i);
            }
            out[i] = selectedB_ ? b[i] : a[i];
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
};

namespace {
[[maybe_unused]] const int registered = gmpi::Register<MemoryReset>::withId(gmpi::MP_SUB_TYPE_AUDIO, L"Memory/Reset");
}
