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
            points_.setAlternating(1.0f);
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
        Block b;
        b.perSample = 1.0 / static_cast<double>(getSampleRate());
        b.rate = pinRate.getBuffer();
        b.rateDepth = pinRateDepth.getBuffer();
        b.amplitude = pinAmplitude.getBuffer();
        b.syncPhase = pinSyncPhase.getBuffer();
        b.gate = pinGate.getBuffer();
        b.mod1 = pinMod1.getBuffer();
        b.modOut = modOut;
        b.gainOut = gainOut;
        b.keySync = pinKeySync.getValue() != 0 && waveform == kAlternating;
        // The level source and the output use are chosen once per call.
        const int32_t amplitudeSource = pinAmplitudeSource.getValue();
        const float* level = amplitudeSource == 1 ? pinMod2.getBuffer() : b.mod1;
        const bool gainUse = pinOutputUse.getValue() != 0;
        if (amplitudeSource == 0) {
            if (gainUse)
                run<true>(sampleFrames, waveform, b, [](int) { return 1.0f; });
            else
                run<false>(sampleFrames, waveform, b, [](int) { return 1.0f; });
        } else {
            if (gainUse)
                run<true>(sampleFrames, waveform, b, [level](int i) { return level[i]; });
            else
                run<false>(sampleFrames, waveform, b, [level](int i) { return level[i]; });
        }
    }

private:
    static constexpr int32_t kOff = 0;
    static constexpr int32_t kAlternating = 1;

    // One call's buffers and settings.
    struct Block {
        double perSample;
        const float* rate;
        const float* rateDepth;
        const float* amplitude;
        const float* syncPhase;
        const float* gate;
        const float* mod1;
        float* modOut;
        float* gainOut;
        bool keySync;
    };

    // The wave's points: e, f, g, h in order, the cubic running from f to g.
    struct Points {
        float e, f, g, h;

        // Points of a rising segment when top is 1, of a falling one when top is -1.
        void setAlternating(float top)
        {
            e = top;
            f = -top;
            g = top;
            h = -top;
        }
    };

    // Cubic through e, f, g, h, running from f at x = 0 to g at x = 1.
    static float curve(float x, float e, float f, float g, float h)
    {
        const float s = 1.0f - x;
        const float in = (g - f) * x + f;
        return ((g - (h - f) * s * 0.5f) * x + s * in) * x + (in * x + ((g - e) * x * 0.5f + f) * s) * s;
    }

    // The phase, the points, the generator and the gate memory live in separate locals for
    // the loop: as far as the compiler knows, the output buffers could alias the members.
    template <bool GainUse, class Level>
    void run(int sampleFrames, int32_t waveform, const Block& b, Level&& level)
    {
        double phase = phase_;
        float e = points_.e, f = points_.f, g = points_.g, h = points_.h;
        uint32_t random = random_.state;
        bool gateWas = gateWas_;
        for (int i = 0; i < sampleFrames; ++i) {
            const bool gateNow = b.gate[i] > 0.0f;
            if (gateNow && !gateWas && b.keySync) {
                // A phase that is not a number would stay so for good.
                float a = b.syncPhase[i];
                a = !(a >= 0.0f) ? 0.0f : std::min(a, 1.0f);
                const float top = sync(a, phase);
                e = top, f = -top, g = top, h = -top;
            }

            const float w10 = 10.0f * b.rate[i];
            const float cycles = ((b.mod1[i] - 1.0f) * ((10.0f * b.rateDepth[i]) * w10) + w10) * 2.0f;
            // One segment (half a cycle) per sample at most; a negative or undefined rate
            // holds the phase where it is, and an infinite one cannot hang the wrap below.
            double inc = static_cast<double>(cycles) * b.perSample;
            inc = !(inc > 0.0) ? 0.0 : std::min(inc, 1.0);

            const float y = curve(static_cast<float>(phase), e, f, g, h);
            const float amp = b.amplitude[i] * level(i);
            if (!GainUse) {
                b.modOut[i] = amp * y * 0.041666664f;
                b.gainOut[i] = 1.0f;
            } else {
                b.modOut[i] = 0.0f;
                b.gainOut[i] = (y + 1.0f) * amp * 5.0f + (1.0f - amp * 10.0f);
            }

            phase += inc;
            while (phase >= 1.0) {
                phase -= 1.0;
                e = f;
                f = g;
                g = h;
                if (waveform == kAlternating) {
                    h = -h;
                } else {
                    random = dsp::xorshift32(random);
                    h = static_cast<float>(random * 0x1p-31) - 1.0f;
                }
            }
            gateWas = gateNow;
        }
        phase_ = phase;
        points_ = {e, f, g, h};
        random_.state = random;
        gateWas_ = gateWas;
    }

    // Restart so that phase 0 is the upward zero crossing, 0.25 the top, 0.75 the bottom;
    // gives the top of the segment it restarts on (the points are top, -top, top, -top).
    static float sync(float a, double& phase)
    {
        if (a < 0.25f) {
            phase = 2.0f * a + 0.5f;
            return 1.0f;
        }
        if (a >= 0.75f) {
            phase = (a - 0.75f) * 2.0f;
            return 1.0f;
        }
        phase = (a - 0.25f) * 2.0f;
        return -1.0f;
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
    Points points_{0.0f, 0.0f, 0.0f, 0.0f};
    dsp::Xorshift32 random_;
    bool gateWas_ = false;
};

namespace {
[[maybe_unused]] const int registered = gmpi::Register<MorvelLFO>::withId(gmpi::MP_SUB_TYPE_AUDIO, L"MorvelLFO");
}
