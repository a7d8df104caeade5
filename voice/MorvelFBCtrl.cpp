// Bipolar feedback amount scaled by a crossfade of two modulation sources. The scaling
// happens in the warped domain of the feedback curve, so it acts evenly over the range
// and a modulation of 1 returns the amount unchanged.
#include <algorithm>
#include <cmath>

#include "dsp/feedback_curve.h"
#include "mp_sdk_audio.h"

class MorvelFBCtrl : public MpBase2 {
public:
    MorvelFBCtrl()
    {
        initializePin(pinAmount);
        initializePin(pinSourceA);
        initializePin(pinSourceB);
        initializePin(pinCrossfade);
        initializePin(pinDepth);
        initializePin(pinOut);
        setSubProcess(&MorvelFBCtrl::subProcess);
    }

    void onSetPins() override
    {
        const bool depthOn = pinDepth.getValue() > 0.0f;
        const bool sourceBOn = depthOn && pinCrossfade.getValue() > 0.0f;
        if (pinAmount.isStreaming() || (pinSourceA.isStreaming() && depthOn) || (pinSourceB.isStreaming() && sourceBOn)) {
            pinOut.setStreaming(true);
        } else if (pinOut.isStreaming() || pinAmount.isUpdated() || (pinSourceA.isUpdated() && depthOn) ||
                   (pinSourceB.isUpdated() && sourceBOn) || (pinCrossfade.isUpdated() && depthOn) ||
                   pinDepth.isUpdated()) {
            // Announces the new constant and restarts the sleep countdown.
            pinOut.setStreaming(false);
        }
    }

    void subProcess(int sampleFrames)
    {
        const float b = std::clamp(pinCrossfade.getValue(), 0.0f, 1.0f);
        const float k = std::clamp(pinDepth.getValue(), 0.0f, 1.0f);
        if (!(k > 0.0f))
            clamped(pinAmount.getBuffer(), pinOut.getBuffer(), sampleFrames);
        else
            scaled(pinAmount.getBuffer(), pinSourceA.getBuffer(), pinSourceB.getBuffer(), pinOut.getBuffer(), sampleFrames, b, k);
    }

private:
    static void clamped(const float* __restrict amount, float* __restrict out, int n)
    {
        for (int i = 0; i < n; ++i)
            out[i] = std::clamp(10.0f * amount[i], -1.0f, 1.0f);
    }

    static void scaled(const float* __restrict amount, const float* __restrict sourceA, const float* __restrict sourceB,
                       float* __restrict out, int n, float b, float k)
    {
        for (int i = 0; i < n; ++i) {
            const float x = std::clamp(10.0f * amount[i], -1.0f, 1.0f);
            const float m = (sourceB[i] * b + sourceA[i] * (1.0f - b)) * k + (1.0f - k);
            float v = m * dsp::FeedbackCurve::warp(std::fabs(x));
            // A negative modulation would reach the pole of the inverse curve; below 0
            // the amount is simply scaled away.
            if (v < 0.0f)
                v = 0.0f;
            const float y = dsp::FeedbackCurve::unwarp(v);
            out[i] = x < 0.0f ? -y : y;
        }
    }
    AudioInPin pinAmount;
    AudioInPin pinSourceA;
    AudioInPin pinSourceB;
    FloatInPin pinCrossfade;
    FloatInPin pinDepth;
    AudioOutPin pinOut;
};

namespace {
[[maybe_unused]] const int registered = gmpi::Register<MorvelFBCtrl>::withId(gmpi::MP_SUB_TYPE_AUDIO, L"MorvelFBCtrl");
}
