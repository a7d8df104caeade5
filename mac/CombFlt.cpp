// Feedback comb filter: y = (1 - h) x + h e, e the output of up to 5000 samples before,
// read through a first-order allpass. The delay is given in samples or as a frequency.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "dsp/dsp.h"
#include "dsp/ring_read.h"  // mac/dsp, beside this file
#include "mp_sdk_audio.h"

class CombFlt : public MpBase2 {
public:
    CombFlt()
    {
        initializePin(pinIn);
        initializePin(pinDelay);
        initializePin(pinMode);
        initializePin(pinFeedback);
        initializePin(pinOut);
        setSubProcess(&CombFlt::subProcess);
    }

    void onSetPins() override
    {
        if (pinIn.isUpdated())
            pinOut.setStreaming(true);
    }

    void subProcess(int sampleFrames)
    {
        float* out = pinOut.getBuffer();
        if (!pinOut.isStreaming()) {
            std::fill(out, out + sampleFrames, 0.0f);
            return;
        }
        const float* in = pinIn.getBuffer();
        const float* delay = pinDelay.getBuffer();
        const float* feedback = pinFeedback.getBuffer();
        const bool frequencyMode = pinMode.getValue() == 1;
        const float fs = getSampleRate();

        // The read follows the delay sample; it is worked out again only when that changes.
        float lastDelay = std::numeric_limits<float>::quiet_NaN();
        int back = 1;
        float eta = 1.0f, directFrom = 1.0f;
        float e = e_;
        int w = write_, quiet = quiet_;
        for (int i = 0; i < sampleFrames; ++i) {
            if (!(delay[i] == lastDelay)) {
                lastDelay = delay[i];
                float L = 10.0f * lastDelay;
                if (frequencyMode)
                    L = fs * 0.001f / L;
                L = L >= 1.0f ? std::min(L, static_cast<float>(kRing)) : 1.0f;  // not-a-number: 1
                back = static_cast<int>(L);
                eta = static_cast<float>(back) - L + 1.0f;
                // A whole number of samples, or one within the float rounding of L, reads
                // the ring directly: there eta is 1 or next to it, the allpass pole sits at
                // z = -1, and any error left in its state would ring at half the sample
                // rate without end. L carries a few roundings (1 kHz at 48 kHz gives
                // 48.0000038), so fractions up to 4 x 2^-23 of L count as whole.
                directFrom = 1.0f - kWholeSteps * L;
            }
            const float h = clampFeedback(feedback[i]);
            dsp::allpassRingRead(ring_, kRing, dsp::ringBack(w, back, kRing), eta, e, directFrom);
            if (!dsp::finite(e)) [[unlikely]]
                e = dsp::restartState();  // a not-a-number or infinite state starts again from 0
            const float x = in[i];
            const float y = (e - x) * h + x;
            out[i] = y;
            ring_[w] = y;
            w = w + 1 == kRing ? 0 : w + 1;
            quiet = std::fabs(y) < 1e-5f ? quiet + 1 : 0;
        }
        e_ = e;
        write_ = w;
        quiet_ = quiet;
        if (quiet_ >= kRing && !pinIn.isStreaming()) {
            pinOut.setStreaming(false, getBlockPosition() + sampleFrames - 1);
            quiet_ = 0;
        }
    }

private:
    static constexpr int kRing = 5000;
    // 4 x 2^-23 of L: four to eight float steps of L.
    static constexpr float kWholeSteps = 4.0f / 8388608.0f;

    // -1..1; a not-a-number feedback counts as 0.
    static float clampFeedback(float h) { return h > 1.0f ? 1.0f : h < -1.0f ? -1.0f : h == h ? h : 0.0f; }

    AudioInPin pinIn;
    AudioInPin pinDelay;
    EnumInPin pinMode;
    AudioInPin pinFeedback;
    AudioOutPin pinOut;

    float ring_[kRing] = {};
    int write_ = 0;
    float e_ = 0.0f;
    int quiet_ = 0;
};

namespace {
[[maybe_unused]] const int registered = gmpi::Register<CombFlt>::withId(gmpi::MP_SUB_TYPE_AUDIO, L"CombFlt");
}
