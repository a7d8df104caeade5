// Low-frequency oscillator that walks a sequence of points, two per cycle, and draws a
// cubic through the last four: alternating points give a sine-like wave, random points a
// smooth random modulation. The alternating wave can restart at a set phase on each gate.
#include <algorithm>
#include <cstdint>

#include "dsp/xorshift.h"
#include "mp_sdk_audio.h"

class MorvelLFO : public MpBase2 {
public:
    MorvelLFO()
    {
        initializePin(pinWaveform);
        initializePin(pinRate);
        initializePin(pinRateDepth);
        initializePin(pinAmplitude);
        initializePin(pinAmplitudeSource);
        initializePin(pinKeySync);
        initializePin(pinSyncPhase);
        initializePin(pinOutputUse);
        initializePin(pinMod1);
        initializePin(pinMod2);
        initializePin(pinGate);
        initializePin(pinModOut);
        initializePin(pinGainOut);
        setSubProcess(&MorvelLFO::subProcess);
    }

    void onSetPins() override
    {
        if (!pinWaveform.isUpdated())
            return;
        const bool on = pinWaveform.getValue() != kOff;
        pinModOut.setStreaming(on);
        pinGainOut.setStreaming(on);
        if (pinWaveform.getValue() == kAlternating)
            setAlternatingPoints(1.0f);
    }

    void subProcess(int sampleFrames)
    {
        float* modOut = pinModOut.getBuffer();
        float* gainOut = pinGainOut.getBuffer();
        const int32_t waveform = pinWaveform.getValue();
        if (waveform == kOff) {
            std::fill(modOut, modOut + sampleFrames, 0.0f);
            std::fill(gainOut, gainOut + sampleFrames, 1.0f);
            return;
        }
        const double perSample = 1.0 / static_cast<double>(getSampleRate());
        const float* rate = pinRate.getBuffer();
        const float* rateDepth = pinRateDepth.getBuffer();
        const float* amplitude = pinAmplitude.getBuffer();
        const float* syncPhase = pinSyncPhase.getBuffer();
        const float* mod1 = pinMod1.getBuffer();
        const float* mod2 = pinMod2.getBuffer();
        const float* gate = pinGate.getBuffer();
        const int32_t amplitudeSource = pinAmplitudeSource.getValue();
        const bool keySync = pinKeySync.getValue() != 0 && waveform == kAlternating;
        const bool gainUse = pinOutputUse.getValue() != 0;

        for (int i = 0; i < sampleFrames; ++i) {
            // A phase that is not a number would stay so for good.
            float a = syncPhase[i];
            a = !(a >= 0.0f) ? 0.0f : std::min(a, 1.0f);
            const bool gateNow = gate[i] > 0.0f;
            if (gateNow && !gateWas_ && keySync)
                sync(a);

            const float w10 = 10.0f * rate[i];
            const float cycles = ((mod1[i] - 1.0f) * ((10.0f * rateDepth[i]) * w10) + w10) * 2.0f;
            // One segment (half a cycle) per sample at most; a negative or undefined rate
            // holds the phase where it is, and an infinite one cannot hang the wrap below.
            double inc = static_cast<double>(cycles) * perSample;
            inc = !(inc > 0.0) ? 0.0 : std::min(inc, 1.0);
            increment_ = inc;

            const float y = curve(static_cast<float>(phase_));
            const float level = amplitudeSource == 0 ? 1.0f : amplitudeSource == 1 ? mod2[i] : mod1[i];
            const float amp = amplitude[i] * level;
            if (!gainUse) {
                modOut[i] = amp * y * 0.041666664f;
                gainOut[i] = 1.0f;
            } else {
                modOut[i] = 0.0f;
                gainOut[i] = (y + 1.0f) * amp * 5.0f + (1.0f - amp * 10.0f);
            }

            phase_ += inc;
            while (phase_ >= 1.0) {
                phase_ -= 1.0;
                nextPoint(waveform);
            }
            gateWas_ = gateNow;
        }
    }

private:
    static constexpr int32_t kOff = 0;
    static constexpr int32_t kAlternating = 1;

    // Points of a rising segment when top is 1, of a falling one when top is -1.
    void setAlternatingPoints(float top)
    {
        e_ = top;
        f_ = -top;
        g_ = top;
        h_ = -top;
    }

    // Restart so that phase 0 is the upward zero crossing, 0.25 the top, 0.75 the bottom.
    void sync(float a)
    {
        if (a < 0.25f) {
            phase_ = 2.0f * a + 0.5f;
            setAlternatingPoints(1.0f);
        } else if (a >= 0.75f) {
            phase_ = (a - 0.75f) * 2.0f;
            setAlternatingPoints(1.0f);
        } else {
            phase_ = (a - 0.25f) * 2.0f;
            setAlternatingPoints(-1.0f);
        }
    }

    // Cubic through e, f, g, h, running from f at x = 0 to g at x = 1.
    float curve(float x) const
    {
        const float s = 1.0f - x;
        const float in = (g_ - f_) * x + f_;
        return ((g_ - (h_ - f_) * s * 0.5f) * x + s * in) * x + (in * x + ((g_ - e_) * x * 0.5f + f_) * s) * s;
    }

    void nextPoint(int32_t waveform)
    {
        e_ = f_;
        f_ = g_;
        g_ = h_;
        if (waveform == kAlternating) {
            h_ = -h_;
        } else {
            random_.next();
            h_ = static_cast<float>(random_.state * 0x1p-31) - 1.0f;
        }
    }

    EnumInPin pinWaveform;
    AudioInPin pinRate;
    AudioInPin pinRateDepth;
    AudioInPin pinAmplitude;
    EnumInPin pinAmplitudeSource;
    EnumInPin pinKeySync;
    AudioInPin pinSyncPhase;
    EnumInPin pinOutputUse;
    AudioInPin pinMod1;
    AudioInPin pinMod2;
    AudioInPin pinGate;
    AudioOutPin pinModOut;
    AudioOutPin pinGainOut;

    double phase_ = 0.5;
    double increment_ = 0.0;
    float e_ = 0.0f, f_ = 0.0f, g_ = 0.0f, h_ = 0.0f;
    dsp::Xorshift32 random_;
    bool gateWas_ = false;
};

namespace {
[[maybe_unused]] const int registered = gmpi::Register<MorvelLFO>::withId(gmpi::MP_SUB_TYPE_AUDIO, L"MorvelLFO");
}
