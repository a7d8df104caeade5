// Stereo state-variable filter in trapezoidal form with fixed damping 1 (Q = 1): low-pass,
// high-pass, band-pass, notch, or a pass-through that bypasses the filter entirely.
#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/biquad.h"
#include "dsp/scalar_channels.h"
#include "mp_sdk_audio.h"

class MorvelMasterFilter : public MpBase2 {
public:
    MorvelMasterFilter()
    {
        initializePin(pinInL);
        initializePin(pinInR);
        initializePin(pinCutoff);
        initializePin(pinMode);
        initializePin(pinOutL);
        initializePin(pinOutR);
        setSubProcess(&MorvelMasterFilter::subProcess);
    }

    void onSetPins() override
    {
        if (pinCutoff.isUpdated()) {
            const float sampleRate = getSampleRate();
            // The prewarp tangent has its pole at half the sample rate and is negative
            // beyond it or below 0 Hz, where the filter runs away; the cutoff is kept
            // within 0 .. 0.49 of the sample rate (a cutoff that is not a number: 0).
            float cutoff = pinCutoff.getValue();
            const float highest = sampleRate * 0.001f * kHighestCutoffRatio;
            if (!(cutoff >= 0.0f))
                cutoff = 0.0f;
            else if (cutoff > highest)
                cutoff = highest;
            g_ = std::tan((cutoff * 3.1415927f) / (sampleRate * 0.001f));
            d_ = 1.0f / (g_ * g_ + (g_ + 1.0f));
        }
        if (pinMode.isUpdated()) {
            const int32_t m = pinMode.getValue();
            if (m == kPassThrough) {
                setSubProcess(&MorvelMasterFilter::subProcessPassThru);
            } else {
                if (mode_ == kPassThrough) {
                    left_ = {};
                    right_ = {};
                }
                setSubProcess(&MorvelMasterFilter::subProcess);
            }
            mode_ = m;
        }
        if (pinInL.isUpdated() || pinInR.isUpdated()) {
            const bool streaming = mode_ != kPassThrough || pinInL.isStreaming() || pinInR.isStreaming();
            pinOutL.setStreaming(streaming);
            pinOutR.setStreaming(streaming);
        }
    }

    void subProcess(int sampleFrames)
    {
        float* outL = pinOutL.getBuffer();
        float* outR = pinOutR.getBuffer();
        if (!pinOutL.isStreaming()) {
            std::fill(outL, outL + sampleFrames, 0.0f);
            std::fill(outR, outR + sampleFrames, 0.0f);
            return;
        }
        const float* inL = pinInL.getBuffer();
        const float* inR = pinInR.getBuffer();
        switch (mode_) {
        case 1: run<1>(inL, inR, outL, outR, sampleFrames); break;
        case 2: run<2>(inL, inR, outL, outR, sampleFrames); break;
        case 3: run<3>(inL, inR, outL, outR, sampleFrames); break;
        default: run<0>(inL, inR, outL, outR, sampleFrames); break;  // 0, and values outside the list
        }
        if (!pinInL.isStreaming() && !pinInR.isStreaming() && quietCount_ > dsp::StereoBiquadCascade::kQuietRun) {
            quietCount_ = 0;
            pinOutL.setStreaming(false, getBlockPosition() + sampleFrames);
            pinOutR.setStreaming(false, getBlockPosition() + sampleFrames);
        }
    }

    void subProcessPassThru(int sampleFrames)
    {
        const float* inL = pinInL.getBuffer();
        const float* inR = pinInR.getBuffer();
        std::copy(inL, inL + sampleFrames, pinOutL.getBuffer());
        std::copy(inR, inR + sampleFrames, pinOutR.getBuffer());
    }

private:
    static constexpr int32_t kPassThrough = 4;
    static constexpr float kHighestCutoffRatio = 0.49f;
    static constexpr float kLargest = std::numeric_limits<float>::max();

    struct Channel {
        float ic1 = 0.0f, ic2 = 0.0f;
        float lp = 0.0f, bp = 0.0f;  // of the last sample
    };

    // The states and the quiet count live in separate locals for the loop: as far as the
    // compiler knows, the output buffers could alias the members.
    template <int Mode>
    DSP_SCALAR_CHANNELS void run(const float* inL, const float* inR, float* outL, float* outR, int n)
    {
        const float g = g_, d = d_;
        Channel l = left_, r = right_;
        float l1 = l.ic1, l2 = l.ic2, r1 = r.ic1, r2 = r.ic2;
        int32_t quiet = quietCount_;
        for (int i = 0; i < n; ++i) {
            const float yl = tick<Mode>(l1, l2, l.lp, l.bp, inL[i], g, d);
            const float yr = tick<Mode>(r1, r2, r.lp, r.bp, inR[i], g, d);
            // An output that is not finite comes from states that would keep it for good
            // (a not-a-number or infinite input sample, or an overflow): that channel
            // restarts from zero states after this sample. A finite output implies finite
            // states, so finite input runs as it always did.
            if (!(std::fabs(yl) <= kLargest && std::fabs(yr) <= kLargest)) {
                if (!(std::fabs(yl) <= kLargest))
                    l1 = l2 = l.lp = l.bp = 0.0f;
                if (!(std::fabs(yr) <= kLargest))
                    r1 = r2 = r.lp = r.bp = 0.0f;
            }
            outL[i] = yl;
            outR[i] = yr;
            quiet = (std::fabs(yl) < dsp::StereoBiquadCascade::kQuietLevel && std::fabs(yr) < dsp::StereoBiquadCascade::kQuietLevel) ? quiet + 1 : 0;
        }
        left_ = {l1, l2, l.lp, l.bp};
        right_ = {r1, r2, r.lp, r.bp};
        quietCount_ = quiet;
    }

    template <int Mode>
    static float tick(float& ic1, float& ic2, float& lpOut, float& bpOut, float x, float g, float d)
    {
        const float hp = (x - (1.0f + g) * ic1 - ic2) * d;
        const float bp = ic1 + g * hp;
        const float lp = ic2 + g * bp;
        ic1 = g * hp + bp;
        ic2 = g * bp + lp;
        lpOut = lp;
        bpOut = bp;
        switch (Mode) {
        case 1: return hp;
        case 2: return bp;
        case 3: return hp + lp;
        default: return lp;
        }
    }

    AudioInPin pinInL;
    AudioInPin pinInR;
    FloatInPin pinCutoff;
    EnumInPin pinMode;
    AudioOutPin pinOutL;
    AudioOutPin pinOutR;

    float g_ = 0.0f;
    float d_ = 0.0f;
    int32_t mode_ = kPassThrough;  // so the first filter mode starts from cleared states
    Channel left_;
    Channel right_;
    int32_t quietCount_ = 0;
};

namespace {
[[maybe_unused]] const int registered =
    gmpi::Register<MorvelMasterFilter>::withId(gmpi::MP_SUB_TYPE_AUDIO, L"MorvelMasterFilter");
}
