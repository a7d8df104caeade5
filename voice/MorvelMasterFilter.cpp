// Stereo state-variable filter in trapezoidal form with fixed damping 1 (Q = 1): low-pass,
// high-pass, band-pass, notch, or a pass-through that bypasses the filter entirely.
#include <algorithm>
#include <cmath>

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
        for (int i = 0; i < sampleFrames; ++i) {
            const float l = tick(left_, inL[i]);
            const float r = tick(right_, inR[i]);
            outL[i] = l;
            outR[i] = r;
            quietCount_ = (std::fabs(l) < 1e-5f && std::fabs(r) < 1e-5f) ? quietCount_ + 1 : 0;
        }
        if (!pinInL.isStreaming() && !pinInR.isStreaming() && quietCount_ > 100) {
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

    struct Channel {
        float ic1 = 0.0f, ic2 = 0.0f;
        float lp = 0.0f, bp = 0.0f;
    };

    float tick(Channel& ch, float x)
    {
        const float hp = (x - (1.0f + g_) * ch.ic1 - ch.ic2) * d_;
        const float bp = ch.ic1 + g_ * hp;
        const float lp = ch.ic2 + g_ * bp;
        ch.ic1 = g_ * hp + bp;
        ch.ic2 = g_ * bp + lp;
        ch.lp = lp;
        ch.bp = bp;
        switch (mode_) {
        case 1: return hp;
        case 2: return bp;
        case 3: return hp + lp;
        default: return lp;  // 0, and values outside the list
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
