// Fractional delay of 0 to 5000 samples read through a first-order allpass. After the input
// stops, the output streams until the delay has passed and the output has settled.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "dsp/dsp.h"
#include "dsp/ring_read.h"  // mac/dsp, beside this file
#include "mp_sdk_audio.h"

class FracDelay : public MpBase2 {
public:
    FracDelay()
    {
        initializePin(pinIn);
        initializePin(pinDelay);
        initializePin(pinOut);
        setSubProcess(&FracDelay::subProcess);
    }

    void onSetPins() override
    {
        if (pinDelay.isUpdated()) {
            const float v = pinDelay.getValue();
            d_ = v > 0.0f ? std::min(v, static_cast<float>(kLongest)) : 0.0f;  // not-a-number: 0
            // The tail still to play is as long as the new delay.
            if (countdown_ >= 0)
                countdown_ = tailOf(d_);
        }
        if (pinIn.isUpdated()) {
            pinOut.setStreaming(true);
            // A start cancels the countdown of an earlier stop.
            countdown_ = pinIn.isStreaming() ? -1 : tailOf(d_);
        }
    }

    void subProcess(int sampleFrames)
    {
        float* out = pinOut.getBuffer();
        if (!pinOut.isStreaming()) {
            std::fill(out, out + sampleFrames, a_);
            return;
        }
        const float* in = pinIn.getBuffer();
        const int whole = static_cast<int>(d_);
        const float eta = dsp::allpassEta(d_ - static_cast<float>(whole));
        float a = a_, c = c_;
        int w = write_;
        bool settled = false;
        for (int i = 0; i < sampleFrames; ++i) {
            ring_[w] = in[i];
            // eta reaches 1 only at a whole delay, which is read directly.
            dsp::allpassRingRead(ring_, kRing, dsp::ringBack(w, whole, kRing), eta, a, 1.0f);
            if (!dsp::finite(a)) [[unlikely]]
                a = dsp::restartState();  // a not-a-number or infinite state starts again from 0
            out[i] = a;
            if (countdown_ > 0) {
                --countdown_;
            } else if (countdown_ == 0 && std::fabs(a - c) < 1e-6f) {
                countdown_ = -1;
                settled = true;
            }
            w = w + 1 == kRing ? 0 : w + 1;
            c = a;
        }
        a_ = a;
        c_ = c;
        write_ = w;
        if (settled)
            pinOut.setStreaming(false, getBlockPosition() + sampleFrames);
    }

private:
    static constexpr int kLongest = 5000;
    static constexpr int kRing = kLongest + 1;

    static int32_t tailOf(float d) { return static_cast<int32_t>(d + 0.5f); }

    AudioInPin pinIn;
    FloatInPin pinDelay;
    AudioOutPin pinOut;

    float ring_[kRing] = {};
    int write_ = 0;
    float a_ = 0.0f;  // the allpass state, also the last output
    float c_ = 0.0f;  // the output before it
    float d_ = 0.0f;
    int32_t countdown_ = -1;
};

namespace {
[[maybe_unused]] const int registered = gmpi::Register<FracDelay>::withId(gmpi::MP_SUB_TYPE_AUDIO, L"FracDelay");
}
