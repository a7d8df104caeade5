// DC blocker: the one-zero, one-pole high-pass y = x - x1 + R y1 (R = 1 bypasses). Once the
// input stops streaming it runs until the output is exactly 0, then sleeps.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "dsp/streaming.h"  // mac/dsp, beside this file
#include "mp_sdk_audio.h"

class DCBlocker : public MpBase2 {
public:
    DCBlocker()
    {
        initializePin(pinIn);
        initializePin(pinPole);
        initializePin(pinOut);
        setSubProcess(&DCBlocker::subProcess);
    }

    void onSetPins() override
    {
        if (pinIn.isUpdated())
            sleep_.mainInput(*this, pinOut, pinIn.isStreaming());
    }

    void subProcess(int sampleFrames)
    {
        float* out = pinOut.getBuffer();
        if (sleep_.asleep()) {
            std::fill(out, out + sampleFrames, 0.0f);
            return;
        }
        const float* in = pinIn.getBuffer();
        // A not-a-number pole counts as 0.
        const float p = pinPole.getValue();
        const float R = p > 0.0f ? std::min(p, 1.0f) : 0.0f;
        float x1 = x1_, y1 = y1_;
        int quietAt = dsp::kSounding;
        for (int i = 0; i < sampleFrames; ++i) {
            const float x = in[i];
            float y;
            if (R == 1.0f) {
                y = x;
            } else {
                y = y1 * R + (x - x1);
                if (__builtin_expect(!(std::fabs(y) <= FLT_MAX), 0)) {
                    // A non-finite state starts again from 0: an infinite one would stay
                    // infinite (checked on the result, off the per-sample path).
                    float fed = y1 * R;
                    if (!(std::fabs(fed) <= FLT_MAX))
                        fed = 0.0f;
                    y = fed + (x - x1);
                }
                // The decay would end in subnormals above 0 and never sleep where denormals
                // are not flushed; flushing here gives the flushed result everywhere.
                if (std::fabs(y) < FLT_MIN)
                    y = 0.0f;
            }
            out[i] = y;
            if (quietAt == dsp::kSounding && y == 0.0f && sleep_.settling())
                quietAt = i;
            x1 = x;
            y1 = y;
        }
        x1_ = x1;
        y1_ = y1;
        sleep_.settle(*this, pinOut, getBlockPosition(), quietAt);
    }

private:
    AudioInPin pinIn;
    FloatInPin pinPole;
    AudioOutPin pinOut;

    float x1_ = 0.0f;
    float y1_ = 0.0f;
    dsp::SettleSleep sleep_{dsp::SettleSleep::Announce::WhenStopped};
};

namespace {
[[maybe_unused]] const int registered = gmpi::Register<DCBlocker>::withId(gmpi::MP_SUB_TYPE_AUDIO, L"DC_Blocker");
}
