// First difference y = x - x1. Sleeps at the first zero difference of an input that no
// longer streams; any event wakes it.
#include <algorithm>

#include "mp_sdk_audio.h"

class Derivator : public MpBase2 {
public:
    Derivator()
    {
        initializePin(pinIn);
        initializePin(pinOut);
        setSubProcess(&Derivator::subProcess);
    }

    void onSetPins() override
    {
        pinOut.setStreaming(true);
        setSleep(false);
        asleep_ = false;
    }

    void subProcess(int sampleFrames)
    {
        float* out = pinOut.getBuffer();
        if (asleep_) {
            std::fill(out, out + sampleFrames, 0.0f);
            return;
        }
        const float* in = pinIn.getBuffer();
        const bool inputStreams = pinIn.isStreaming();
        float x1 = x1_;
        for (int i = 0; i < sampleFrames; ++i) {
            const float y = in[i] - x1;
            out[i] = y;
            x1 = in[i];
            if (y == 0.0f && !inputStreams && !asleep_) {
                asleep_ = true;
                setSleep(true);
                pinOut.setStreaming(false, getBlockPosition() + i);
            }
        }
        x1_ = x1;
    }

private:
    AudioInPin pinIn;
    AudioOutPin pinOut;

    float x1_ = 0.0f;
    bool asleep_ = false;
};

namespace {
[[maybe_unused]] const int registered = gmpi::Register<Derivator>::withId(gmpi::MP_SUB_TYPE_AUDIO, L"Derivator");
}
