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
            phase_ = 0.0;
            pulsePhase_ = 1.0f;
            lastA_ = -1.0f;
        }
    }

    void subProcess(int sampleFrames)
    {
        const float* amplitude = pinAmplitude.getBuffer();
        const float* pitch = pinPitch.getBuffer();
        float* out = pinOut.getBuffer();
        if (pinRemoveDc.getValue())
            pinGainMode.getValue() == 1 ? pulses<true, true>(amplitude, pitch, out, sampleFrames)
                                        : pulses<true, false>(amplitude, pitch, out, sampleFrames);
        else
            pinGainMode.getValue() == 1 ? pulses<false, true>(amplitude, pitch, out, sampleFrames)
                                        : pulses<false, false>(amplitude, pitch, out, sampleFrames);
    }

    void subProcessAA(int sampleFrames)
    {
        const float m = getSampleRate() * 0.001f;
        const float* amplitude = pinAmplitude.getBuffer();
        const float* pitch = pinPitch.getBuffer();
        float* out = pinOut.getBuffer();
        const float* sine = sine_;
        if (sine == nullptr) {
            for (int i = 0; i < sampleFrames; ++i)
                out[i] = 0.0f;
            return;
        }
        const bool removeDc = pinRemoveDc.getValue();
        const bool periodGain = pinGainMode.getValue() == 1;
        constexpr uint32_t mask = dsp::kDiracSineSize - 1;
        constexpr int32_t half = dsp::kDiracSineSize / 2;
        double phase = phase_, period = period_, increment = increment_;
        float lastA = lastA_, harmonicsF = harmonicsF_, normaliser = normaliser_;
        uint32_t harmonics = static_cast<uint32_t>(harmonics_);
        if (pitchHolds(pitch, sampleFrames, lastA) && period != std::numeric_limits<double>::infinity()) {
            // The period holds through the block: the loop keeps only the phase.
            const Kernel kernel{sine, harmonics, harmonicsF, normaliser, period, increment};
            phase_ = kernelsHeld(removeDc, periodGain, kernel, amplitude, out, sampleFrames, phase);
            return;
        }
        for (int i = 0; i < sampleFrames; ++i) {
            const float a = pitchValue(pitch[i]);
            if (!(a == lastA)) {
                lastA = a;
                period = periodOf<double>(a, m);
                // The harmonic count comes from a capped period so that it stays an
                // int32; beyond the cap it changes only the size of the kernel's skirts.
                const double capped = std::min(period, kMaxCountedPeriod);
                const int32_t d = 2 * static_cast<int32_t>(capped * 0.5);
                harmonics = static_cast<uint32_t>(d + 1);
                harmonicsF = static_cast<float>(d + 1);
                normaliser = 1.0f / static_cast<float>(d);
                increment = 0.5 / period;
            }
            if (period == std::numeric_limits<double>::infinity()) {
                out[i] = 0.0f;
            } else {
                // Phase below 1, so o lies in the table; the mask only keeps it there.
                const uint32_t o = static_cast<uint32_t>(phase * dsp::kDiracSineSize) & mask;
                float k;
                if (o != 0 && o != static_cast<uint32_t>(half))
                    k = sine[(o * harmonics) & mask] / sine[o];
                else
                    k = harmonicsF;
                const float scaled = (removeDc ? k - 1.0f : k) * normaliser;
                // A product of two floats is exact in double: rounding it once to float
                // is the float product, so the plain gain needs no double.
                if (periodGain)
                    out[i] = static_cast<float>(scaled * (amplitude[i] * 0.5 * period));
                else
                    out[i] = scaled * amplitude[i];
            }
            phase += increment;
            if (phase >= 1.0)
                phase -= 1.0;
        }
        phase_ = phase;
        period_ = period;
        increment_ = increment;
        lastA_ = lastA;
        harmonics_ = static_cast<int32_t>(harmonics);
        harmonicsF_ = harmonicsF;
        normaliser_ = normaliser;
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

    // The plain train's loop, its options fixed per instance. The state lives in locals:
    // as far as the compiler knows, the output buffer could alias the members. The rare
    // cases (a new pitch, the impulse, an endless period) are the ones that branch away.
    template <bool kRemoveDc, bool kPeriodGain>
    void pulses(const float* __restrict amplitude, const float* __restrict pitch, float* __restrict out, int n)
    {
        const float m = getSampleRate() * 0.001f;
        float phase = pulsePhase_, period = pulsePeriod_, increment = pulseIncrement_, lastA = lastA_;
        for (int i = 0; i < n; ++i) {
            const float a = pitchValue(pitch[i]);
            if (!(a == lastA)) [[unlikely]] {
                lastA = a;
                period = periodOf<float>(a, m);
                increment = 1.0f / period;
            }
            float p = 0.0f;
            if (phase >= 1.0f) [[unlikely]] {
                p = 1.0f;
                phase -= 1.0f;
            }
            // An endless period is silence (its gain in the period mode would be infinite).
            if (period == std::numeric_limits<float>::infinity()) [[unlikely]] {
                out[i] = 0.0f;
            } else {
                const float g = kPeriodGain ? amplitude[i] * 0.5f * period : amplitude[i];
                out[i] = (kRemoveDc ? p - increment : p) * g;
            }
            phase += increment;
        }
        pulsePhase_ = phase;
        pulsePeriod_ = period;
        pulseIncrement_ = increment;
        lastA_ = lastA;
    }

    // Whether every pitch sample of the block gives `lastA`. Counted without an early
    // exit, so the test runs several samples at a time.
    static bool pitchHolds(const float* pitch, int sampleFrames, float lastA)
    {
        if (!(lastA >= 0.0f))
            return false;  // no pitch gives it
        int changes = 0;
        if (lastA > 0.0f) {
            for (int i = 0; i < sampleFrames; ++i)
                changes |= 10.0f * pitch[i] != lastA;
        } else {
            for (int i = 0; i < sampleFrames; ++i)
                changes |= 10.0f * pitch[i] > 0.0f;
        }
        return changes == 0;
    }

    // What the band-limited kernel needs of a period.
    struct Kernel {
        const float* sine;
        uint32_t harmonics;
        float harmonicsF;
        float normaliser;
        double period;
        double increment;
    };

    // The band-limited loop at a finite period that holds, its options fixed per
    // instance; returns the phase.
    template <bool kRemoveDc, bool kPeriodGain>
    static double kernels(const Kernel& kernel, const float* __restrict amplitude, float* __restrict out, int n,
                          double phase)
    {
        constexpr uint32_t mask = dsp::kDiracSineSize - 1;
        constexpr uint32_t half = dsp::kDiracSineSize / 2;
        const float* __restrict sine = kernel.sine;
        const uint32_t harmonics = kernel.harmonics;
        const float harmonicsF = kernel.harmonicsF, normaliser = kernel.normaliser;
        const double period = kernel.period, increment = kernel.increment;
        for (int i = 0; i < n; ++i) {
            // Phase below 1, so o lies in the table; the mask only keeps it there.
            const uint32_t o = static_cast<uint32_t>(phase * dsp::kDiracSineSize) & mask;
            const float k = o != 0 && o != half ? sine[(o * harmonics) & mask] / sine[o] : harmonicsF;
            const float scaled = (kRemoveDc ? k - 1.0f : k) * normaliser;
            if (kPeriodGain)
                out[i] = static_cast<float>(scaled * (amplitude[i] * 0.5 * period));
            else
                out[i] = scaled * amplitude[i];
            phase += increment;
            if (phase >= 1.0)
                phase -= 1.0;
        }
        return phase;
    }

    static double kernelsHeld(bool removeDc, bool periodGain, const Kernel& kernel, const float* amplitude, float* out,
                              int n, double phase)
    {
        if (removeDc)
            return periodGain ? kernels<true, true>(kernel, amplitude, out, n, phase)
                              : kernels<true, false>(kernel, amplitude, out, n, phase);
        return periodGain ? kernels<false, true>(kernel, amplitude, out, n, phase)
                          : kernels<false, false>(kernel, amplitude, out, n, phase);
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

    // The band-limited train's phase, period and increment.
    double phase_ = 0.0;
    double period_ = 0.0;
    double increment_ = 0.0;
    // The plain train's, in float: its phase runs from one block to the next without a
    // conversion on the way.
    float pulsePhase_ = 1.0f;
    float pulsePeriod_ = 0.0f;
    float pulseIncrement_ = 0.0f;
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
