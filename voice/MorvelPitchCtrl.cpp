// Pitch voltage to a pair of oscillator frequencies detuned against each other; the
// distance grows with the frequency and with the square of the detune amount.
#include <algorithm>

#include "dsp/fast_pow2.h"
#include "mp_sdk_audio.h"

class MorvelPitchCtrl : public MpBase2 {
public:
    MorvelPitchCtrl()
    {
        initializePin(pinPitch);
        initializePin(pinStretchMod);
        initializePin(pinSemitones);
        initializePin(pinDetune);
        initializePin(pinStretch);
        initializePin(pinLower);
        initializePin(pinHigher);
        setSubProcess(&MorvelPitchCtrl::subProcess);
    }

    void onSetPins() override
    {
        if (pinStretch.isUpdated())
            stretch_ = 10.0f * pinStretch.getValue();
        const bool streaming = pinPitch.isStreaming() || pinStretchMod.isStreaming() || pinSemitones.isStreaming() ||
                               pinDetune.isStreaming();
        pinLower.setStreaming(streaming);
        pinHigher.setStreaming(streaming);
    }

    void subProcess(int sampleFrames)
    {
        const float* pitch = pinPitch.getBuffer();
        const float* stretchMod = pinStretchMod.getBuffer();
        const float* semitones = pinSemitones.getBuffer();
        const float* detune = pinDetune.getBuffer();
        float* lower = pinLower.getBuffer();
        float* higher = pinHigher.getBuffer();
        const float stretch = stretch_;
        for (int i = 0; i < sampleFrames; ++i) {
            const float b = semitones[i] * 0.8333333f + pitch[i] * 10.0f;
            const float q = b * b * 0.01f;
            float c = (stretchMod[i] * stretch + 1.0f) * (q * b) + (1.0f - q) * b - 5.0f;
            if (c < -126.0f)
                c = -126.0f;
            const float f = dsp::fastPow2(c) * 0.44f;
            const float e = 10.0f * detune[i];
            const float spread = e * e * f;
            lower[i] = 4.0f * f / (spread + 40.0f);
            // The raised frequency has a pole where the spread reaches 40 (detune 0.3 at
            // about 8.3 V) and turns negative beyond it; it is held at ten times the
            // undetuned frequency instead.
            higher[i] = 4.0f * f / std::max(40.0f - spread, kMinHigherDenominator);
        }
    }

private:
    static constexpr float kMinHigherDenominator = 4.0f;

    AudioInPin pinPitch;
    AudioInPin pinStretchMod;
    AudioInPin pinSemitones;
    AudioInPin pinDetune;
    FloatInPin pinStretch;
    AudioOutPin pinLower;
    AudioOutPin pinHigher;

    float stretch_ = 0.0f;
};

namespace {
[[maybe_unused]] const int registered = gmpi::Register<MorvelPitchCtrl>::withId(gmpi::MP_SUB_TYPE_AUDIO, L"MorvelPitchCtrl");
}
