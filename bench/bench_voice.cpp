// NorvaVoice's DSP modules through the host at block size 96, each beside a plain loop of
// the same arithmetic (see compare.h).
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "compare.h"
#include "dsp/biquad.h"
#include "dsp/fast_pow2.h"
#include "dsp/feedback_curve.h"
#include "dsp/xorshift.h"
#include "signals.h"

using bench::kSamples;
using bench::Run;
using norva::test::noise;

namespace {

// Gate on for 9600 samples, off for 2400 (a period that divides one pass).
std::vector<float> gatePulses()
{
    // Period 12000 with the gate high while i % 12000 is below 9600: sample 9599 reads 1, 9600
    // reads 0 and 12000 reads 1 again.
    std::vector<float> v(kSamples);
    for (int i = 0; i < kSamples; ++i)
        v[static_cast<size_t>(i)] = (i % 12000) < 9600 ? 1.0f : 0.0f;
    return v;
}

// --- master filter -----------------------------------------------------------------------

// arg: mode (0 low-pass, 1 high-pass, 2 band-pass, 3 notch, 4 pass-through). The
// pass-through copies two buffers (0.3 ns per sample): the host's fixed cost per block is
// most of its time, best_ratio about 2.4.
void BM_MorvelMasterFilter(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0));
    const auto inL = noise(kSamples, 1), inR = noise(kSamples, 2);
    const float cutoffKHz = 2.0f;
    auto configure = [&](Run& r) { r.set(2, cutoffKHz).set(3, mode).drive(0, inL).drive(1, inR); };

    std::vector<float> outL(kSamples), outR(kSamples);
    // Samples per millisecond, so cutoffKHz / ms is the cutoff over the sample rate and g is the
    // tangent of pi times that ratio.
    const float ms = bench::kRate * 0.001f;
    const float g = std::tan((cutoffKHz * 3.1415927f) / ms);
    // The shared denominator of the two-integrator step; it pairs with g1 = 1 + g below, so the
    // same fixed damping is used on both channels.
    const float d = 1.0f / (g * g + (g + 1.0f));
    float ic1L = 0, ic2L = 0, ic1R = 0, ic2R = 0;
    int32_t quiet = 0;
    // Each pass copies the persistent state into locals, runs the block and writes it back at the
    // end, so the filter state carries from one pass to the next as the module's would.
    auto plain = [&] {
        // Pass-through returns before touching the integrator state or the quiet count.
        if (mode == 4) {
            std::copy(inL.begin(), inL.end(), outL.begin());
            std::copy(inR.begin(), inR.end(), outR.begin());
            return;
        }
        const float g1 = 1.0f + g;
        float a1 = ic1L, a2 = ic2L, b1 = ic1R, b2 = ic2R;
        int32_t q = quiet;
        // Modes 1, 2 and 3 pick high-pass, band-pass or high plus low; mode 0 and any other value
        // fall through to low-pass.
        auto pick = [mode](float hp, float bp, float lp) {
            return mode == 1 ? hp : mode == 2 ? bp : mode == 3 ? hp + lp : lp;
        };
        for (int i = 0; i < kSamples; ++i) {
            const float hpL = (inL[i] - g1 * a1 - a2) * d;
            const float bpL = a1 + g * hpL;
            const float lpL = a2 + g * bpL;
            a1 = g * hpL + bpL;
            a2 = g * bpL + lpL;
            const float hpR = (inR[i] - g1 * b1 - b2) * d;
            const float bpR = b1 + g * hpR;
            const float lpR = b2 + g * bpR;
            b1 = g * hpR + bpR;
            b2 = g * bpR + lpR;
            const float l = pick(hpL, bpL, lpL), r = pick(hpR, bpR, lpR);
            // fabs(x) <= FLT_MAX is false for both infinities and NaN. Only the channel that went
            // non-finite has its two integrators zeroed, and the bad value is still written out
            // for this sample.
            if (!(std::fabs(l) <= FLT_MAX && std::fabs(r) <= FLT_MAX)) {  // restart a non-finite state
                if (!(std::fabs(l) <= FLT_MAX))
                    a1 = a2 = 0.0f;
                if (!(std::fabs(r) <= FLT_MAX))
                    b1 = b2 = 0.0f;
            }
            outL[i] = l;
            outR[i] = r;
            // Counts consecutive samples where both channels are below 1e-5 and drops to 0 on any
            // louder sample; it is part of the per-sample work and is not compared.
            q = (std::fabs(l) < 1e-5f && std::fabs(r) < 1e-5f) ? q + 1 : 0;
        }
        ic1L = a1, ic2L = a2, ic1R = b1, ic2R = b2, quiet = q;
    };
    // The right channel is checked only when the left matched; the first fault found is returned.
    bench::compare(state, {"NorvaVoice", "MorvelMasterFilter"}, configure, plain, [&](const Run& r) {
        auto f = bench::sameSamples(r, 4, outL);
        return f.empty() ? bench::sameSamples(r, 5, outR) : f;
    });
}
// One run per mode, 0 through 4.
NORVA_COMPARE(BM_MorvelMasterFilter)->DenseRange(0, 4);

// --- LFO -----------------------------------------------------------------------------------

enum LfoCase { Oscillator = 0, Vibrato = 1, Random = 2, Gain = 3 };

// arg: 0 audio-rate oscillator (rate modulated by a pitch, as the synth voice plays it),
// 1 key-synced vibrato on gate pulses, 2 random points, 3 the gain output
void BM_MorvelLFO(benchmark::State& state)
{
    const int which = static_cast<int>(state.range(0));
    // Only the random case uses waveform 2; the oscillator, vibrato and gain cases all use
    // waveform 1.
    const int waveform = which == Random ? 2 : 1;
    const bool gainUse = which == Gain;
    const bool keySync = which == Vibrato;
    const float rateValue = which == Oscillator ? 1000.0f : 0.55f;
    const float rateDepth = which == Oscillator ? 0.1f : 0.0f;
    const float amplitude = which == Oscillator ? 8.0f : 0.36f;
    const auto mod1 = bench::slowSine(which == Oscillator ? 0.044f : 1.0f, 0.002f, 0.0003f);
    const auto gate = gatePulses();
    auto configure = [&](Run& r) {
        r.set(0, waveform).set(1, rateValue).set(2, rateDepth).set(3, amplitude).set(4, 0);
        r.set(5, keySync ? 1 : 0).set(6, 0.25).set(7, gainUse ? 1 : 0).set(9, 0.0);
        r.drive(8, mod1).drive(10, gate);
    };

    std::vector<float> modOut(kSamples), gainOut(kSamples);
    // Buffers of the constant inputs, read per sample as the module reads them.
    const auto rate = bench::constant(rateValue), depth = bench::constant(rateDepth),
               amp = bench::constant(amplitude), phaseIn = bench::constant(0.25f);
    // The four points e, f, g, h are interpolated between f and g as the phase goes from 0 to 1;
    // waveform 1 seeds them alternating +1 and -1, the random waveform starts them at zero.
    double phase = 0.5;
    float e = 0, f = 0, g = 0, h = 0;
    if (waveform == 1)
        e = 1, f = -1, g = 1, h = -1;
    // Nonzero seed, since an xorshift state of zero stays zero.
    uint32_t random = 1;
    bool gateWas = false;
    const double perSample = 1.0 / static_cast<double>(bench::kRate);
    auto plain = [&] {
        double ph = phase;
        float pe = e, pf = f, pg = g, phh = h;
        uint32_t rnd = random;
        bool was = gateWas;
        for (int i = 0; i < kSamples; ++i) {
            const bool gateNow = gate[i] > 0.0f;
            // Resync happens only on a rising gate edge (high now, low on the previous sample) and
            // only in the key-synced case.
            if (gateNow && !was && keySync) {
                float a = phaseIn[i];
                // Clamps the phase input to [0, 1], with NaN going to 0. Then a = 0.1 gives ph 0.7
                // with top +1, a = 0.5 gives ph 0.5 with top -1, and a = 0.8 gives ph 0.1 with top
                // +1.
                a = !(a >= 0.0f) ? 0.0f : std::min(a, 1.0f);
                float top = 1.0f;
                if (a < 0.25f)
                    ph = 2.0f * a + 0.5f;
                else if (a >= 0.75f)
                    ph = (a - 0.75f) * 2.0f;
                else
                    ph = (a - 0.25f) * 2.0f, top = -1.0f;
                pe = top, pf = -top, pg = top, phh = -top;
            }
            const float w10 = 10.0f * rate[i];
            // Cycles per second from the rate, pulled down by (mod1 - 1) times depth. For the
            // oscillator case, w10 = 10000 and depth 1, so mod1 = 0.044 gives (0.044 - 1) * 10000
            // + 10000 = 440, doubled to 880.
            const float cycles = ((mod1[i] - 1.0f) * ((10.0f * depth[i]) * w10) + w10) * 2.0f;
            double inc = static_cast<double>(cycles) * perSample;
            // The increment is kept in [0, 1] per sample, and NaN becomes 0; at most one wrap then
            // happens per sample, though the while below still handles it.
            inc = !(inc > 0.0) ? 0.0 : std::min(inc, 1.0);
            const float x = static_cast<float>(ph);
            const float s = 1.0f - x;
            const float in = (pg - pf) * x + pf;
            // Cubic through the four points: at x = 0 it reduces to pf and at x = 1 (s = 0) to pg.
            const float y = ((pg - (phh - pf) * s * 0.5f) * x + s * in) * x + (in * x + ((pg - pe) * x * 0.5f + pf) * s) * s;
            const float am = amp[i] * 1.0f;
            if (!gainUse) {
                modOut[i] = am * y * 0.041666664f;
                gainOut[i] = 1.0f;
            } else {
                modOut[i] = 0.0f;
                // At y = 1 this is 1 whatever the amplitude; at y = -1 it is 1 - 10 * am, which is
                // -2.6 for am = 0.36.
                gainOut[i] = (y + 1.0f) * am * 5.0f + (1.0f - am * 10.0f);
            }
            ph += inc;
            // On each wrap the points shift left by one and a new last point is made: negated for
            // waveform 1, or a fresh xorshift value scaled by 2^-31 minus 1, in [-1, 1), for the
            // random waveform.
            while (ph >= 1.0) {
                ph -= 1.0;
                pe = pf, pf = pg, pg = phh;
                if (waveform == 1) {
                    phh = -phh;
                } else {
                    rnd = dsp::xorshift32(rnd);
                    phh = static_cast<float>(rnd * 0x1p-31) - 1.0f;
                }
            }
            was = gateNow;
        }
        phase = ph, e = pe, f = pf, g = pg, h = phh, random = rnd, gateWas = was;
    };
    bench::compare(state, {"NorvaVoice", "MorvelLFO"}, configure, plain, [&](const Run& r) {
        auto fault = bench::sameSamples(r, 11, modOut);
        return fault.empty() ? bench::sameSamples(r, 12, gainOut) : fault;
    });
}
// One run per LfoCase, 0 through 3.
NORVA_COMPARE(BM_MorvelLFO)->DenseRange(0, 3);

// --- voice filter ----------------------------------------------------------------------------

// The module's pitch table (5 V = 440 Hz), filled the same way.
struct PitchTable {
    static constexpr int kSize = 16384;
    std::vector<float> hz = std::vector<float>(kSize);
    PitchTable()
    {
        double exponent = -5.0;
        for (int i = 0; i < kSize; ++i) {
            // Each entry is 440 times 2 to the running exponent, so entry 0 is 440 / 32 = 13.75 Hz
            // and later entries rise by a fixed ratio.
            hz[static_cast<size_t>(i)] = std::exp2(static_cast<float>(exponent)) * 440.0f;
            exponent += 0.0006103888176768602;
        }
    }
    float at(float v) const
    {
        // Maps 0..10 onto the table: v = 5 gives p = 8191.5, so i = 8191 and frac = 0.5. Callers
        // clamp v to [0, 10] first.
        const float p = v * 0.1f * static_cast<float>(kSize - 1);
        const int i = std::min(static_cast<int>(p), kSize - 1);
        const float frac = p - static_cast<float>(i);
        float f = (1.0f - frac) * hz[static_cast<size_t>(i)];
        // At v = 10, i is the last index and frac is 0, so no read goes past the end.
        if (i < kSize - 1)
            f += frac * hz[static_cast<size_t>(i) + 1];
        return f;
    }
};

// args: sections, cutoff mode (0 modulated, 1 key-tracked, 2 pitch table), cutoff moving
// per sample (1) or fixed (0)
void BM_MorvelFilter(benchmark::State& state)
{
    const int sections = static_cast<int>(state.range(0));
    const int mode = static_cast<int>(state.range(1));
    const bool moving = state.range(2) != 0;
    const auto inL = noise(kSamples, 1), inR = noise(kSamples, 2);
    const auto modA = moving ? bench::slowSine(0.5f, 0.5f, 0.001f) : bench::constant(1.0f);
    const auto pitch = moving ? bench::slowSine(0.5f, 0.1f, 0.0007f) : bench::constant(0.5f);
    const float base = 0.3f, resonance = 0.02f, depth = 0.08f, keyTrack = 0.05f;
    auto configure = [&](Run& r) {
        r.set(6, 0).set(7, resonance).set(8, mode).set(5, base).set(10, depth).set(11, keyTrack).set(12, sections);
        r.set(3, 0.0).set(9, 0.0).drive(0, inL).drive(1, inR).drive(2, modA).drive(4, pitch);
    };

    static dsp::SineCosineTable table;
    table.fill();
    static PitchTable pitchTable;
    const auto baseIn = bench::constant(base), resIn = bench::constant(resonance), depthIn = bench::constant(depth),
               keyIn = bench::constant(keyTrack), modB = bench::constant(0.0f), cross = bench::constant(0.0f);
    std::vector<float> outL(kSamples), outR(kSamples);
    dsp::BiquadCoefficients k;
    dsp::BiquadCascade left, right;
    // lastF starts as NaN so that the first sample's f == lf test fails and the coefficients are
    // designed before the first sample is processed.
    float lastF = NAN, lastQ = 0.0f, lastR = 0.0f, q = 0.0f;
    int32_t quiet = 0;
    const float perHz = 1.0f / bench::kRate, highest = bench::kRate * 0.49f;
    auto plain = [&] {
        dsp::BiquadCoefficients kk = k;
        dsp::BiquadCascade l1 = left, r1 = right;
        float lf = lastF, lq = lastQ, lr = lastR, qq = q;
        int32_t qt = quiet;
        for (int i = 0; i < kSamples; ++i) {
            float f;
            if (mode == 0) {
                const float x = 10.0f * cross[i];
                const float u = x * modB[i] + (1.0f - x) * modA[i];
                // With cross at 0, u is modA. Fixed case: base 3, depth 0.8, u = 1 gives 3 * 1 *
                // 1000 = 3000 Hz.
                f = (10.0f * baseIn[i]) * (10.0f * depthIn[i] * (u - 1.0f) + 1.0f) * 1000.0f;
            } else if (mode == 1) {
                const float kt = 10.0f * baseIn[i] + (10.0f * pitch[i] - 4.25f) * (10.0f * keyIn[i]);
                // With pitch fixed at 0.5: 3 + (5 - 4.25) * 0.5 = 3.375, so 3375 Hz; the kHz value
                // is clamped to [0, 15].
                f = std::clamp(kt, 0.0f, 15.0f) * 1000.0f;
            } else {
                float v = 10.0f * pitch[i];
                v = !(v >= 0.0f) ? 0.0f : std::min(v, 10.0f);
                f = pitchTable.at(v);
            }
            // The cutoff is kept in [100 Hz, 0.49 of the rate]; NaN lands on 100.
            if (!(f >= 100.0f))
                f = 100.0f;
            else if (f > highest)
                f = highest;
            const float r = 10.0f * resIn[i];
            if (!(r == lr)) {
                // Q is recomputed only when the resonance input changes. r = 0.2 gives about 1.76
                // for one section and about 0.72 for 32 sections, where r is spread over the
                // sections; the floor is 0.1.
                qq = std::pow(100.0f, r / static_cast<float>(sections) - 0.07745f);
                if (!(qq >= 0.1f))
                    qq = 0.1f;
            }
            lr = r;
            // A cutoff change redesigns angle, poles and zeros. A Q change alone keeps the angle
            // and redesigns only the poles and zeros, so the table lookup is skipped.
            if (!(f == lf)) {
                float s, c;
                table.lookup(perHz * f * 16384.0f, s, c);
                kk.setAngle(s, c);
                kk.designPoles(qq);
                kk.designZeros(0);
            } else if (!(qq == lq)) {
                kk.designPoles(qq);
                kk.designZeros(0);
            }
            lf = f;
            lq = qq;
            const float l = l1.process(inL[i], sections, kk);
            const float rr = r1.process(inR[i], sections, kk);
            // Restarts only the cascade whose output went non-finite; the other keeps its history.
            if (!(dsp::BiquadCascade::finite(l) && dsp::BiquadCascade::finite(rr))) {
                if (!dsp::BiquadCascade::finite(l))
                    l1.restart();
                if (!dsp::BiquadCascade::finite(rr))
                    r1.restart();
            }
            qt = (std::fabs(l) < 1e-5f && std::fabs(rr) < 1e-5f) ? qt + 1 : 0;
            outL[i] = l;
            outR[i] = rr;
        }
        k = kk, left = l1, right = r1, lastF = lf, lastQ = lq, lastR = lr, q = qq, quiet = qt;
    };
    bench::compare(state, {"NorvaVoice", "MorvelFilter"}, configure, plain, [&](const Run& r) {
        auto fault = bench::sameSamples(r, 15, outL);
        return fault.empty() ? bench::sameSamples(r, 16, outR) : fault;
    });
}
// Sweeps the section count with the modulated cutoff fixed or moving, and tries the key-tracked
// and pitch-table modes at two sections with a moving cutoff.
NORVA_COMPARE(BM_MorvelFilter)
    ->Args({1, 0, 0})
    ->Args({1, 0, 1})
    ->Args({2, 0, 1})
    ->Args({8, 0, 1})
    ->Args({32, 0, 0})
    ->Args({32, 0, 1})
    ->Args({2, 1, 1})
    ->Args({2, 2, 1});

// --- noise -------------------------------------------------------------------------------------

// arg: colour (0 white, 1 pink)
void BM_MorvelNoiseGen(benchmark::State& state)
{
    const bool pink = state.range(0) != 0;
    const float correlationValue = 0.5f;
    auto configure = [&](Run& r) { r.set(0, true).set(1, pink ? 1 : 0).set(2, correlationValue).set(3, 0).set(4, 0); };

    const auto correlation = bench::constant(correlationValue);
    std::vector<float> outL(kSamples), outR(kSamples);
    // Different seeds give the two channels different sequences.
    uint32_t sl = 1, sr = 2, rowsL[7] = {}, rowsR[7] = {};
    uint8_t counter = 0;
    auto plain = [&] {
        uint32_t a = sl, b = sr;
        uint8_t n = counter;
        for (int i = 0; i < kSamples; ++i) {
            float x, y;
            if (!pink) {
                a = dsp::xorshift32(a);
                b = dsp::xorshift32(b);
                x = static_cast<float>(a * 2.3283064370807974e-10 - 0.5);
                y = static_cast<float>(b * 2.3283064370807974e-10 - 0.5);
            } else {
                // Masking to 29 bits keeps the sum of eight values (the new one plus seven rows)
                // below 2^32: 8 * (2^29 - 1) does not overflow.
                a = dsp::xorshift32(a) & 0x1FFFFFFFu;
                b = dsp::xorshift32(b) & 0x1FFFFFFFu;
                // The row masks nest: the rows that take the state are 0 up to the first
                // one that does not.
                for (int j = 0; j < 7 && (n & ((2u << j) - 1u)) == 0; ++j)
                    rowsL[j] = a, rowsR[j] = b;
                // Row j is refreshed when the low j + 1 bits of n are zero: n = 0 refreshes all
                // seven rows, n = 1 none, n = 2 row 0 and n = 4 rows 0 and 1. Row j thus changes
                // every 2^(j + 1) samples, and the uint8_t wrap at 256 keeps that pattern.
                uint32_t sumA = a, sumB = b;
                for (int j = 0; j < 7; ++j) {
                    sumA += rowsL[j];
                    sumB += rowsR[j];
                }
                x = static_cast<float>(sumA * 4.65661288175101e-10 - 1.0);
                y = static_cast<float>(sumB * 4.65661288175101e-10 - 1.0);
                n = static_cast<uint8_t>(n + 1);
            }
            const float c = correlation[i];
            // c = 1 leaves L = x and R = y, c = 0 gives both (x + y) / 2, and c = 0.5 gives L =
            // 0.75x + 0.25y and R = 0.25x + 0.75y.
            outL[i] = ((x - y) * c + (x + y)) * 0.5f;
            outR[i] = (x + y + (y - x) * c) * 0.5f;
        }
        sl = a, sr = b, counter = n;
    };
    bench::compare(state, {"NorvaVoice", "MorvelNoiseGen"}, configure, plain, [&](const Run& r) {
        auto fault = bench::sameSamples(r, 6, outL);
        return fault.empty() ? bench::sameSamples(r, 7, outR) : fault;
    });
}
NORVA_COMPARE(BM_MorvelNoiseGen)->Arg(0)->Arg(1);

// --- pitch pair ------------------------------------------------------------------------------

void BM_MorvelPitchCtrl(benchmark::State& state)
{
    const auto pitch = bench::slowSine(0.5f, 0.1f, 0.0007f), semitones = bench::slowSine(0.0f, 0.2f, 0.0004f);
    const float detuneValue = 0.04f, stretchValue = 0.01f;
    auto configure = [&](Run& r) { r.drive(0, pitch).drive(2, semitones).set(1, 0.0).set(3, detuneValue).set(4, stretchValue); };

    const auto stretchMod = bench::constant(0.0f), detune = bench::constant(detuneValue);
    std::vector<float> lower(kSamples), higher(kSamples);
    const float stretch = 10.0f * stretchValue;
    auto plain = [&] {
        for (int i = 0; i < kSamples; ++i) {
            const float b = semitones[i] * 0.8333333f + pitch[i] * 10.0f;
            const float q = b * b * 0.01f;
            // With stretchMod at 0, q * b + (1 - q) * b is just b, so c = b - 5 and the stretch
            // term adds only work.
            float c = (stretchMod[i] * stretch + 1.0f) * (q * b) + (1.0f - q) * b - 5.0f;
            // Floor on the exponent handed to fastPow2.
            if (c < -126.0f)
                c = -126.0f;
            const float f = dsp::fastPow2(c) * 0.44f;
            const float e = 10.0f * detune[i];
            const float spread = e * e * f;
            // At f = 0.44 and e = 0.4, spread is about 0.0704, giving lower about 0.0439 and
            // higher about 0.0441; they move apart as spread grows.
            lower[i] = 4.0f * f / (spread + 40.0f);
            const float h = 4.0f * f / (40.0f - spread);
            // When spread reaches 40 the division is not finite, and the higher output becomes 0
            // instead.
            higher[i] = std::fabs(h) <= FLT_MAX ? h : 0.0f;
        }
    };
    bench::compare(state, {"NorvaVoice", "MorvelPitchCtrl"}, configure, plain, [&](const Run& r) {
        auto fault = bench::sameSamples(r, 5, lower);
        return fault.empty() ? bench::sameSamples(r, 6, higher) : fault;
    });
}
NORVA_COMPARE(BM_MorvelPitchCtrl);

// --- small per-sample formulas -----------------------------------------------------------------

// The velocity and envelope scalers take 0.3 to 0.5 ns per sample in their plain loops:
// the host's fixed cost per block (floor_ns, 0.4 to 0.5 ns per sample) is as large, so they
// stay near their best_ratio, about 2. The square root and the feedback curve sit at about
// 1.15, their best_ratio being 1.15 to 1.2.

void BM_MorvelVelAt(benchmark::State& state)
{
    const auto velocity = noise(kSamples, 3), aftertouch = noise(kSamples, 4);
    auto configure = [&](Run& r) { r.drive(0, velocity).drive(1, aftertouch).set(2, 1.0).set(3, 0.02).set(4, 0.1); };
    const auto signal = bench::constant(1.0f), crossfade = bench::constant(0.02f), depth = bench::constant(0.1f);
    std::vector<float> out(kSamples);
    auto plain = [&] {
        for (int i = 0; i < kSamples; ++i) {
            const float x = 10.0f * crossfade[i];
            const float d = 10.0f * depth[i];
            // With crossfade 0.2 and depth 1, this is 0.2 * aftertouch + 0.8 * velocity, times a
            // signal of 1.
            out[i] = ((x * aftertouch[i] + (1.0f - x) * velocity[i]) * d + (1.0f - d)) * signal[i];
        }
    };
    bench::compare(state, {"NorvaVoice", "MorvelVelAt"}, configure, plain,
                   [&](const Run& r) { return bench::sameSamples(r, 5, out); });
}
NORVA_COMPARE(BM_MorvelVelAt);

void BM_MorvelEnvVel(benchmark::State& state)
{
    const auto envelope = bench::slowSine(0.5f, 0.5f, 0.001f);
    auto configure = [&](Run& r) { r.drive(0, envelope).set(1, 0.3).set(2, 0.03); };
    const auto velocity = bench::constant(0.3f), depth = bench::constant(0.03f);
    std::vector<float> out(kSamples);
    auto plain = [&] {
        for (int i = 0; i < kSamples; ++i) {
            const float e = envelope[i];
            const float d = 10.0f * depth[i];
            // With velocity 0.3 and d = 0.3: 0.7 * 0.3 * e + 0.7 * e = 0.91 * e.
            out[i] = (1.0f - velocity[i]) * e * d + (1.0f - d) * e;
        }
    };
    bench::compare(state, {"NorvaVoice", "MorvelEnvVel"}, configure, plain,
                   [&](const Run& r) { return bench::sameSamples(r, 3, out); });
}
NORVA_COMPARE(BM_MorvelEnvVel);

void BM_MorvelScalSqrt(benchmark::State& state)
{
    const auto in = bench::slowSine(0.5f, 0.4f, 0.001f);
    auto configure = [&](Run& r) { r.drive(0, in); };
    std::vector<float> out(kSamples);
    auto plain = [&] {
        for (int i = 0; i < kSamples; ++i)
            out[i] = std::sqrt(in[i]);
    };
    bench::compare(state, {"NorvaVoice", "MorvelScalSqrt"}, configure, plain,
                   [&](const Run& r) { return bench::sameSamples(r, 1, out); });
}
NORVA_COMPARE(BM_MorvelScalSqrt);

void BM_MorvelFBCtrl(benchmark::State& state)
{
    const auto amount = bench::slowSine(0.0f, 0.1f, 0.001f), modA = bench::slowSine(0.5f, 0.5f, 0.0003f);
    const float crossfade = 0.3f, depth = 0.5f;
    auto configure = [&](Run& r) { r.drive(0, amount).drive(1, modA).set(2, 0.0).set(3, crossfade).set(4, depth); };
    const auto modB = bench::constant(0.0f);
    std::vector<float> out(kSamples);
    auto plain = [&] {
        for (int i = 0; i < kSamples; ++i) {
            const float x = std::clamp(10.0f * amount[i], -1.0f, 1.0f);
            // modB is 0, so m = modA * 0.7 * 0.5 + 0.5.
            const float m = (modB[i] * crossfade + modA[i] * (1.0f - crossfade)) * depth + (1.0f - depth);
            // The curve is applied to the magnitude only; a negative product is floored at 0
            // before unwarping, and the sign of x is restored afterwards.
            float v = m * dsp::FeedbackCurve::warp(std::fabs(x));
            if (v < 0.0f)
                v = 0.0f;
            const float y = dsp::FeedbackCurve::unwarp(v);
            out[i] = x < 0.0f ? -y : y;
        }
    };
    bench::compare(state, {"NorvaVoice", "MorvelFBCtrl"}, configure, plain,
                   [&](const Run& r) { return bench::sameSamples(r, 5, out); });
}
NORVA_COMPARE(BM_MorvelFBCtrl);

}  // namespace
