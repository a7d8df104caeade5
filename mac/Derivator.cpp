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
        if (sampleFrames <= 0)
            return;
        const float* in = pinIn.getBuffer();
        int from = 0;
        if (!pinIn.isStreaming()) {
            // The part sleeps from the first zero difference on; the rest of the block is
            // still the difference.
            float x1 = x1_;
            for (; from < sampleFrames; ++from) {
                const float y = in[from] - x1;
                out[from] = y;
                x1 = in[from];
                if (y == 0.0f) {
                    asleep_ = true;
                    setSleep(true);
                    pinOut.setStreaming(false, getBlockPosition() + from);
                    ++from;
                    break;
                }
            }
            if (from == sampleFrames) {
                x1_ = x1;
                return;
            }
        }
        differences(in, out, from, sampleFrames, from == 0 ? x1_ : in[from - 1]);
        x1_ = in[sampleFrames - 1];
    }

private:
    // out[i] = in[i] - in[i - 1] for i in from..to-1, x1 standing in for in[from - 1]: each
    // sample's own subtraction, with no value carried from one to the next.
    static void differences(const float* __restrict in, float* __restrict out, int from, int to, float x1)
    {
        if (from >= to)
            return;
        out[from] = in[from] - x1;
        for (int i = from + 1; i < to; ++i)
            out[i] = in[i] - in[i - 1];
    }

    AudioInPin pinIn;
    AudioOutPin pinOut;

    float x1_ = 0.0f;
    bool asleep_ = false;
};

namespace {
[[maybe_unused]] const int registered = gmpi::Register<Derivator>::withId(gmpi::MP_SUB_TYPE_AUDIO, L"Derivator");
}
