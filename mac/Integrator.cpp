// Leaky integrator y = k y + x, the leak k per sample in -1..1. Once the input stops
// streaming it runs until y no longer changes, then holds y and sleeps.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "dsp/dsp.h"
#include "dsp/streaming.h"  // mac/dsp, beside this file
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
        const bool settling = sleep_.settling();  // out[] might alias the member
        int quietAt = dsp::kSounding;
        for (int i = 0; i < sampleFrames; ++i) {
            const float k = leak[i];
            const float kept = k > 1.0f ? 1.0f : k < -1.0f ? -1.0f : k;
            float next = y * kept + in[i];
            if (!dsp::finite(next)) [[unlikely]]
                next = restarted(y, kept, in[i]);
            if (quietAt == dsp::kSounding && settling && next == y)
                quietAt = i;
            y = next;
            out[i] = y;
        }
        y_ = y;
        sleep_.settle(*this, pinOut, getBlockPosition(), quietAt);
    }

private:
    // A non-finite state starts again from 0: an infinite one would otherwise stay
    // infinite at any leak, a not-a-number one for good. A not-a-number leak counts as 0.
    DSP_RESTART static float restarted(float y, float kept, float x)
    {
        float held = y * kept;
        if (!dsp::finite(held))
            held = 0.0f;
        return held + x;
    }

    AudioInPin pinIn;
    AudioInPin pinLeak;
    AudioOutPin pinOut;

    float y_ = 0.0f;
    dsp::SettleSleep sleep_{dsp::SettleSleep::Announce::WhenStopped};
};

namespace {
[[maybe_unused]] const int registered = gmpi::Register<Integrator>::withId(gmpi::MP_SUB_TYPE_AUDIO, L"Integrator");
}
