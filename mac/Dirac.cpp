// A train of unit impulses at a pitch, plain (one sample per period) or band-limited
// (a Dirichlet kernel per period with the largest odd harmonic count the period allows,
// read from the shared sine table), with optional DC removal and a gain that grows with
// the period.
#include <cmath>
#include <cstdint>
#include <limits>

#include "dsp/lookup_tables.h"  // mac/dsp, beside this file
#include "dsp/shared_table.h"  // mac/dsp, beside this file
#include "mp_sdk_audio.h"

class Dirac : public MpBase2 {
public:
    Dirac()
    {
        initializePin(pinOn);
        initializePin(pinAmplitude);
        initializePin(pinGainMode);
        initializePin(pinPitch);
        initializePin(pinPitchMode);
        initializePin(pinBandLimited);
        initializePin(pinRemoveDc);
        initializePin(pinOut);
        setSubProcess(&Dirac::subProcessAA);
    }

    int32_t open() override
    {
        sine_ = dsp::sharedTable(getHost(), dsp::kDiracSineTableName, -1.0f, dsp::kDiracSineSize,
                                 dsp::fillDiracSineTable);
        return MpBase2::open();
    }

    void onSetPins() override
    {
        if (pinOn.isUpdated()) {
            on_ = pinOn.getValue();
            if (on_) {
                pinOut.setStreaming(true);
                installRunning();
            } else {
                pinOut.setStreaming(false);
                setSubProcess(&Dirac::subProcessSleep);
            }
        }
        if (pinBandLimited.isUpdated()) {
            bandLimited_ = pinBandLimited.getValue();
            if (on_)
                installRunning();
        }
        // A pitch change alone keeps the phase running.
        if (pinBandLimited.isUpdated() || pinPitchMode.isUpdated() || (pinOn.isUpdated() && pinOn.getValue())) {
            phase_ = bandLimited_ ? 0.0 : 1.0;
            lastA_ = -1.0f;
        }
    }

    void subProcess(int sampleFrames)
    {
        const float m = getSampleRate() * 0.001f;
        const float* amplitude = pinAmplitude.getBuffer();
        const float* pitch = pinPitch.getBuffer();
        float* out = pinOut.getBuffer();
        const bool removeDc = pinRemoveDc.getValue();
        const bool periodGain = pinGainMode.getValue() == 1;
        float phase = static_cast<float>(phase_);
        float period = static_cast<float>(period_);
        float increment = static_cast<float>(increment_);
        for (int i = 0; i < sampleFrames; ++i) {
            const float a = pitchValue(pitch[i]);
            if (!(a == lastA_)) {
                lastA_ = a;
                period = periodOf<float>(a, m);
                increment = 1.0f / period;
            }
            float p = 0.0f;
            if (phase >= 1.0f) {
                p = 1.0f;
                phase -= 1.0f;
            }
            // An endless period is silence (its gain in the period mode would be infinite).
            if (period == std::numeric_limits<float>::infinity()) {
                out[i] = 0.0f;
            } else {
                const float g = periodGain ? amplitude[i] * 0.5f * period : amplitude[i];
                out[i] = (removeDc ? p - increment : p) * g;
            }
            phase += increment;
        }
        phase_ = phase;
        period_ = period;
        increment_ = increment;
    }

    void subProcessAA(int sampleFrames)
    {
        const float m = getSampleRate() * 0.001f;
        const float* amplitude = pinAmplitude.getBuffer();
        const float* pitch = pinPitch.getBuffer();
        float* out = pinOut.getBuffer();
        if (sine_ == nullptr) {
            for (int i = 0; i < sampleFrames; ++i)
                out[i] = 0.0f;
            return;
        }
        const bool removeDc = pinRemoveDc.getValue();
        const bool periodGain = pinGainMode.getValue() == 1;
        constexpr uint32_t mask = dsp::kDiracSineSize - 1;
        constexpr int32_t half = dsp::kDiracSineSize / 2;
        for (int i = 0; i < sampleFrames; ++i) {
            const float a = pitchValue(pitch[i]);
            if (!(a == lastA_)) {
                lastA_ = a;
                period_ = periodOf<double>(a, m);
                // The harmonic count comes from a capped period so that it stays an
                // int32; beyond the cap it changes only the size of the kernel's skirts.
                const double capped = std::min(period_, kMaxCountedPeriod);
                const int32_t d = 2 * static_cast<int32_t>(capped * 0.5);
                harmonics_ = d + 1;
                harmonicsF_ = static_cast<float>(harmonics_);
                normaliser_ = 1.0f / static_cast<float>(d);
                increment_ = 0.5 / period_;
            }
            if (period_ == std::numeric_limits<double>::infinity()) {
                out[i] = 0.0f;
            } else {
                // Phase below 1, so o lies in the table; the mask only keeps it there.
                const uint32_t o = static_cast<uint32_t>(phase_ * dsp::kDiracSineSize) & mask;
                float k;
                if (o != 0 && o != static_cast<uint32_t>(half))
                    k = sine_[(o * static_cast<uint32_t>(harmonics_)) & mask] / sine_[o];
                else
                    k = harmonicsF_;
                const double g = periodGain ? amplitude[i] * 0.5 * period_ : amplitude[i];
                out[i] = static_cast<float>((removeDc ? k - 1.0f : k) * normaliser_ * g);
            }
            phase_ += increment_;
            if (phase_ >= 1.0)
                phase_ -= 1.0;
        }
    }

    void subProcessSleep(int sampleFrames)
    {
        float* out = pinOut.getBuffer();
        for (int i = 0; i < sampleFrames; ++i)
            out[i] = 0.0f;
    }

private:
    // Periods from here on give the largest harmonic count that fits an int32 with its
    // +1: 2 x trunc(capped / 2) + 1 <= 2^31 - 1.
    static constexpr double kMaxCountedPeriod = 2147483646.0;

    // A = 10 x the pitch sample, negative values and not-a-number counting as 0.
    static float pitchValue(float sample)
    {
        const float a = 10.0f * sample;
        return a > 0.0f ? a : 0.0f;
    }

    // Period in samples, at least 2 (half the sample rate); infinite for a frequency of 0.
    // m and the frequency are float32 in both members; the band-limited one divides them
    // in double, so its phase does not drift from the period by float rounding.
    template <typename Real>
    Real periodOf(float a, float m) const
    {
        const int32_t mode = pinPitchMode.getValue();
        if (mode != 0 && mode != 1)
            return static_cast<Real>(std::max(2.0f, a));
        const float f = mode == 1 ? std::exp2(a - 4.0f) * 0.22f : a;
        const float limited = std::min(m * 0.5f, f);
        if (!(limited > 0.0f))
            return std::numeric_limits<Real>::infinity();
        return static_cast<Real>(m) / static_cast<Real>(limited);
    }

    void installRunning()
    {
        if (bandLimited_)
            setSubProcess(&Dirac::subProcessAA);
        else
            setSubProcess(&Dirac::subProcess);
    }

    BoolInPin pinOn;
    AudioInPin pinAmplitude;
    EnumInPin pinGainMode;
    AudioInPin pinPitch;
    EnumInPin pinPitchMode;
    BoolInPin pinBandLimited;
    BoolInPin pinRemoveDc;
    AudioOutPin pinOut;

    double phase_ = 0.0;
    double period_ = 0.0;
    double increment_ = 0.0;
    float lastA_ = -1.0f;
    int32_t harmonics_ = 0;
    float harmonicsF_ = 0.0f;
    float normaliser_ = 0.0f;
    bool bandLimited_ = false;
    bool on_ = false;
    const float* sine_ = nullptr;
};

namespace {
[[maybe_unused]] const int registered = gmpi::Register<Dirac>::withId(gmpi::MP_SUB_TYPE_AUDIO, L"Dirac");
}
