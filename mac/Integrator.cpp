// Leaky integrator y = k y + x, the leak k per sample in -1..1. Once the input stops
// streaming it runs until y no longer changes, then holds y and sleeps.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "dsp/streaming.h"
#include "mp_sdk_audio.h"

class Integrator : public MpBase2 {
public:
    Integrator()
    {
        initializePin(pinIn);
        initializePin(pinLeak);
        initializePin(pinOut);
        setSubProcess(&Integrator::subProcess);
    }

    void onSetPins() override
    {
        if (pinIn.isUpdated())
            sleep_.mainInput(*this, pinOut, pinIn.isStreaming());
        if (pinLeak.isUpdated())
            sleep_.wake(*this, pinOut);
    }

    void subProcess(int sampleFrames)
    {
        float* out = pinOut.getBuffer();
        if (sleep_.asleep()) {
            std::fill(out, out + sampleFrames, y_);
            return;
        }
        const float* in = pinIn.getBuffer();
        const float* leak = pinLeak.getBuffer();
        float y = y_;
        int quietAt = dsp::kSounding;
        for (int i = 0; i < sampleFrames; ++i) {
            const float k = leak[i];
            const float kept = k > 1.0f ? 1.0f : k < -1.0f ? -1.0f : k;
            float next = y * kept + in[i];
            if (__builtin_expect(!(std::fabs(next) <= FLT_MAX), 0)) {
                // A non-finite state starts again from 0: an infinite one would otherwise
                // stay infinite at any leak, a not-a-number one for good. A not-a-number
                // leak counts as 0. Checked on the result, off the per-sample path.
                float held = y * kept;
                if (!(std::fabs(held) <= FLT_MAX))
                    held = 0.0f;
                next = held + in[i];
            }
            if (quietAt == dsp::kSounding && sleep_.settling() && next == y)
                quietAt = i;
            y = next;
            out[i] = y;
        }
        y_ = y;
        sleep_.settle(*this, pinOut, getBlockPosition(), quietAt);
    }

private:
    AudioInPin pinIn;
    AudioInPin pinLeak;
    AudioOutPin pinOut;

    float y_ = 0.0f;
    dsp::SettleSleep sleep_{dsp::SettleSleep::Announce::WhenStopped};
};

namespace {
[[maybe_unused]] const int registered = gmpi::Register<Integrator>::withId(gmpi::MP_SUB_TYPE_AUDIO, L"Integrator");
}
