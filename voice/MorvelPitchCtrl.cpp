// Pitch voltage to a pair of oscillator frequencies detuned against each other; the
// distance grows with the frequency and with the square of the detune amount.
#include <cmath>
#include <limits>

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
            // Mended: the raised frequency has a pole where the spread reaches 40 (detune 0.3
            // at about 8.3 V), where it divides by zero. A result that is not finite there
            // (an infinity, or a not-a-number at 0 / 0) is replaced by 0, no frequency, so
            // nothing downstream is sent an infinity; every finite result stands as the
            // formula gives it, the large ones next to the pole and the negative ones
            // beyond it too.
            const float h = 4.0f * f / (40.0f - spread);
            higher[i] = std::fabs(h) <= std::numeric_limits<float>::max() ? h : 0.0f;
        }
    }

private:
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
