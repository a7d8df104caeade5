// NorvaDspMac's waveguide string, impulse-train oscillator and morph mixers through the
// host at block size 96, each beside a plain loop of the same float32 arithmetic over the
// same buffers (see compare.h). Also the string's plain loop on a tail through the
// subnormals with and without flush-to-zero, and the first open of a waveguide (it fills
// the shared tables) against a later one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "compare.h"
#include "../mac/dsp/lookup_tables.h"
#include "../mac/dsp/ring_read.h"
#include "../mac/dsp/weighted_sum.h"
#include "fake_host.h"
#include "harness.h"
#include "signals.h"

using norva::test::ModuleRun;
using norva::test::noise;

namespace {

// kSamples is a whole number of blocks (500 × 96 = 48000), so every block the host runs is full.
constexpr int kBlock = 96;
constexpr int kSamples = kBlock * 500;  // one iteration: one second at 48 kHz
// Used only by BM_DWGTailPlainLoop, which times the plain loop alone.
constexpr int kIterations = 30;

// Reports the work in samples. Items processed is iterations × 48000. The s/sample counter, with
// kIsRate and kInvert, divides the elapsed time by the sample count, so 30 iterations count as
// 1.44 million samples.
void perSample(benchmark::State& state)
{
    const double samples = static_cast<double>(state.iterations()) * kSamples;
    state.SetItemsProcessed(state.iterations() * kSamples);
    state.counters["s/sample"] = benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <class Plain>
void runPlain(benchmark::State& state, Plain& plain)
{
    // This first call is not timed. Because the struct keeps its rings and filter states, each
    // timed call continues from where the previous one stopped.
    plain.run();
    for (auto _ : state)
        plain.run();
    perSample(state);
}

// False for both infinities and for NaN, because any comparison with NaN is false; true for every
// finite float, subnormals included.
bool finite(float v) { return std::fabs(v) <= 3.4028235e38f; }
// Clamps to [0, 1]. A NaN fails v > 0.0f and so becomes 0.
float unit(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// --- waveguide string --------------------------------------------------------------------

// The string's inputs for one second, looped.
struct StringInputs {
    std::vector<float> excitation, pitch, gate, feedback, damping;
};

// args of the ringing cases: 0 tables off, 1 correction and scaling on, 2 those with the
// pickup comb and a crossfade every 480 samples (smooth retune between two pitches).
StringInputs ringing(int mode)
{
    StringInputs in;
    // Streaming noise: the excitation never goes quiet, so the string keeps being driven for the
    // whole second.
    in.excitation = noise(kSamples, 7, 2.3e-13f);  // about +-0.0005, streaming
    in.pitch.assign(kSamples, 0.022f);
    // In mode 2 the pitch switches 100 times a second. At 0.022 the length is 48 / 0.22 ≈ 218.18
    // samples, and at 0.0247 it is 48 / 0.247 ≈ 194.33. That differs by far more than 0.1, so each
    // switch starts a crossfade when smooth is set.
    if (mode == 2)
        for (int i = 0; i < kSamples; ++i)
            in.pitch[static_cast<size_t>(i)] = (i / 480) % 2 == 0 ? 0.022f : 0.0247f;
    in.gate.assign(kSamples, 1.0f);
    in.feedback.assign(kSamples, 0.99f);
    in.damping.assign(kSamples, 0.3f);
    return in;
}

// A tail at the edge of the float range: the gate closed after the first 200 samples, a
// decay that keeps the level near 1, and a pulse of 1e-37 a second into a silent
// excitation. Without flush-to-zero the loop runs on subnormal numbers.
StringInputs tail()
{
    StringInputs in;
    in.excitation.assign(kSamples, 0.0f);
    // The only non-zero excitation sample. Everything after it is the string ringing on its own
    // feedback.
    in.excitation[0] = 1e-37f;
    in.pitch.assign(kSamples, 0.022f);
    in.gate.assign(kSamples, 0.0f);
    // Over these 200 samples h climbs 0.005 a sample to 1. After that it falls by the decay step:
    // 48000 × 2^-24 ≈ 0.0029 over the second, which is why the level stays near 1.
    std::fill(in.gate.begin(), in.gate.begin() + 200, 1.0f);
    in.feedback.assign(kSamples, 0.999f);
    in.damping.assign(kSamples, 0.2f);
    return in;
}

// The string's per-sample arithmetic over plain buffers, every control worked out at every
// sample (the module works them out again only when a control sample changes).
struct PlainString {
    StringInputs in;
    // A true tables argument sets both correction and scaling; comb adds the r2 pickup read;
    // smooth turns length changes into crossfades.
    bool correction, scaling, comb, smooth;
    // The amount h falls per sample while the gate is closed, matched to the Decay value given to
    // the host.
    float decayStep;
    bool flushToZero = true;
    std::vector<float> pcorr, fbscal, highPass, out;
    // r1 is the string loop: excitation plus filtered feedback. r2 holds the raw excitation only,
    // read back at the same delay for the pickup comb. Both hold 5000 samples, which is the upper
    // clamp on len.
    float r1[5000] = {}, r2[5000] = {};
    // w is the shared write index. fade counts the crossfade samples left (0 means none).
    // readIndex and targetIndex are the read positions for the current and the target length.
    int w = 0, fade = 0, readIndex = 0, targetIndex = 0;
    float length = 1.0f, targetLength = 1.0f, eta = 0.0f, targetEta = 0.0f;
    // s1/s2 are the allpass states of the r1/r2 reads at the current length, and s1t/s2t those at
    // the target length. ylp is the loop's one-pole state and h the gate envelope.
    float s1 = 0, s1t = 0, s2 = 0, s2t = 0, ylp = 0, x1 = 0, y1 = 0, h = 0;
    // Counts consecutive samples whose output magnitude is below 1e-5; it resets to 0 on any
    // louder sample.
    int quiet = 0;

    PlainString(StringInputs inputs, bool tables, bool pickup, bool retune, float step)
        : in(std::move(inputs)), correction(tables), scaling(tables), comb(pickup), smooth(retune), decayStep(step),
          pcorr(dsp::kDwgTableSize), fbscal(dsp::kDwgTableSize), highPass(dsp::kDwgTableDim, 1.0f), out(kSamples)
    {
        // Filled at every construction, so the plain loop never depends on tables that the
        // module's open may have filled.
        dsp::fillDwgPCorrTable(pcorr.data());
        dsp::fillDwgFbScalTable(fbscal.data(), 48000.0f);
    }

    void run()
    {
#if defined(__SSE__)
        // Saves MXCSR, then sets or clears its flush-to-zero and denormals-are-zero bits according
        // to flushToZero. The saved value is restored after the loop, so the setting lasts only
        // for this run.
        const unsigned saved = _mm_getcsr();
        _mm_setcsr(flushToZero ? (saved | 0x8040u) : (saved & ~0x8040u));
#endif
        // Samples per millisecond: 48.
        const float v = 48000.0f * 0.001f;
        for (int i = 0; i < kSamples; ++i) {
            const size_t n = static_cast<size_t>(i);
            float x = in.excitation[n];
            float len = v / (10.0f * in.pitch[n]);
            // Clamps the length to [1, 5000], the ring size. A NaN pitch gives a NaN len, which
            // fails the first comparison and so becomes 1.
            len = len > 1.0f ? (len < 5000.0f ? len : 5000.0f) : 1.0f;
            const float e = unit(in.damping[n]);
            // At 48 kHz v - 48 is 0, so the denominator is 48 and f = e × 48 / 48 = e. Damping 0.3
            // therefore gives a loop coefficient of 0.3.
            const float f = e * v / ((v - 48.0f) * e + 48.0f);
            if (correction)
                len = std::clamp(dsp::dwgTableLookup(pcorr.data(), f * 1023.0f, (len - 1.0f) * 1023.0f / 4999.0f), 1.0f, 5000.0f);
            // The length axis index, used by the feedback scaling. For len 218.18 it is 217.18 ×
            // 1023 / 4999 ≈ 44.44.
            const float q = (len - 1.0f) * 1023.0f / 4999.0f;
            const float fb = in.feedback[n];
            // fb == fb is false only for NaN, which gives no feedback; any other value is clamped
            // to [-1, 1].
            float c = fb == fb ? std::min(1.0f, std::max(-1.0f, fb)) : 0.0f;
            if (scaling) {
                // The table is indexed by the magnitude of c, and the next line puts the sign of c
                // back on the looked-up value.
                const float s = dsp::dwgTableLookup(fbscal.data(), std::fabs(c) * 1023.0f, q);
                c = c < 0.0f ? -s : s;
            }
            // While the gate is open, h rises 0.005 a sample and snaps to 1 once within 0.005, so
            // it reaches 1 in about 200 samples from 0. While the gate is closed it falls by
            // decayStep and stops at 0.
            if (in.gate[n] != 0.0f)
                h = 1.0f - h < 0.005f ? 1.0f : h + 0.005f;
            else
                h = std::max(0.0f, h - decayStep);
            float y, z = 0.0f;
            if (fade == 0) {
                // A move of more than 0.1 sample starts a 49-sample crossfade toward the new
                // length. This sample still reads at the old length, because length is left
                // unchanged.
                if (smooth && std::fabs(len - length) > 0.1f) {
                    fade = 49;
                    targetLength = len;
                    const int j = static_cast<int>(len);
                    targetEta = dsp::allpassEta(len - static_cast<float>(j));
                    // The target's read position is j samples behind the write index, wrapped into
                    // the 5000-sample ring.
                    targetIndex = dsp::ringBack(w, j, 5000);
                    s1t = 0.0f;
                } else {
                    // Without smoothing, or for a small move, the read length follows len at once.
                    length = len;
                }
                const int j = static_cast<int>(length);
                // The integer part of the length sets the ring offset; the fractional part becomes
                // the allpass coefficient.
                eta = dsp::allpassEta(length - static_cast<float>(j));
                readIndex = dsp::ringBack(w, j, 5000);
                y = dsp::allpassRingRead(r1, 5000, readIndex, eta, s1, 0.9f);
                if (comb)
                    z = dsp::allpassRingRead(r2, 5000, readIndex, eta, s2, 0.9f);
            } else {
                // During a crossfade both read positions step forward one sample along with w, so
                // their delays stay fixed instead of being worked out again from w.
                readIndex = readIndex + 1 == 5000 ? 0 : readIndex + 1;
                targetIndex = targetIndex + 1 == 5000 ? 0 : targetIndex + 1;
                float s = static_cast<float>(fade) * 0.02f;
                // A smoothstep on the old read's weight. At fade 49, s = 0.98 becomes 0.9604 ×
                // 1.04 ≈ 0.9988. At fade 1, s = 0.02 becomes 0.0004 × 2.96 ≈ 0.0012. The weight
                // moves from the old length to the new without a jump in slope.
                s = s * s * (3.0f - 2.0f * s);
                const float yo = dsp::allpassRingRead(r1, 5000, readIndex, eta, s1, 0.9f);
                const float yn = dsp::allpassRingRead(r1, 5000, targetIndex, targetEta, s1t, 0.9f);
                y = s * yo + (1.0f - s) * yn;
                if (comb) {
                    const float zo = dsp::allpassRingRead(r2, 5000, readIndex, eta, s2, 0.9f);
                    const float zn = dsp::allpassRingRead(r2, 5000, targetIndex, targetEta, s2t, 0.9f);
                    z = s * zo + (1.0f - s) * zn;
                }
                // On the last crossfade sample the target states become the current ones. The next
                // sample, back in the fade == 0 branch, then reads at the target length from state
                // that is already running.
                if (fade == 1) {
                    s1 = s1t;
                    s2 = s2t;
                    length = targetLength;
                }
                --fade;
            }
            const float o = comb ? y - 0.5f * z : y;
            out[n] = o;
            // r2 stores the excitation before the feedback is added, so the comb subtracts a
            // delayed copy of the input only.
            r2[w] = finite(x) ? x : 0.0f;
            const float ch = c * h;
            // With the gate envelope at 0 or no feedback, the loop filter is skipped and ylp keeps
            // its last value.
            if (ch != 0.0f) {
                if (f != 0.0f) {
                    // A one-pole lowpass, y' = (1 - f)·y + f·ylp. With f = 0.3 it keeps 70% of the
                    // new sample and 30% of the previous filtered one.
                    y = y + f * (ylp - y);
                    ylp = y;
                }
                x = x + ch * y;
            }
            r1[w] = finite(x) ? x : 0.0f;
            // The write index wraps at 5000, the same modulus the reads use.
            w = w + 1 == 5000 ? 0 : w + 1;
            // If any state is infinite or NaN, every state is cleared together, so one overflow
            // cannot keep feeding the loop.
            if (!(finite(s1) && finite(s1t) && finite(s2) && finite(s2t) && finite(ylp) && finite(x1) && finite(y1)))
                s1 = s1t = s2 = s2t = ylp = x1 = y1 = 0.0f;
            quiet = std::fabs(o) < 1e-5f ? quiet + 1 : 0;
        }
        // Keeps the output stores and the quiet count from being optimised away, since nothing
        // else reads them.
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(quiet);
#if defined(__SSE__)
        _mm_setcsr(saved);
#endif
    }
};

// The DWG module's pin indices in order, as setUpString uses them.
enum DwgPin { On = 0, Excitation, Pitch, PitchMode, Smooth, Gate, Feedback, Decay, FbScaling, Damping, Correction, Comb };
// The output pin compared against plain.out.
constexpr int kDwgOut = 14;

void setUpString(ModuleRun& run, const StringInputs& in, bool tables, bool comb, bool smooth, float decay)
{
    // One tables flag drives both FbScaling and Correction, as the PlainString constructor does.
    run.set(On, true).set(PitchMode, 1).set(Smooth, smooth).set(Decay, decay).set(FbScaling, tables);
    run.set(Correction, tables).set(Comb, comb);
    run.drive(Excitation, in.excitation).drive(Pitch, in.pitch).drive(Gate, in.gate).drive(Feedback, in.feedback);
    run.drive(Damping, in.damping);
}

// The decay value 2 gives this step (0.0005875); 10 gives 2^-24.
constexpr float kStep2 = 0.00058750f;

// arg: 0 tables off, 1 correction and scaling on, 2 those with the pickup comb and a
// crossfade every 480 samples
void BM_DWGRinging(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0));
    const auto in = ringing(mode);
    // Mode 0 runs the bare string. Mode 1 adds both tables. Mode 2 adds the comb and smooth retune
    // as well. The host's decay of 2.0 is paired with kStep2.
    PlainString plain(in, mode >= 1, mode == 2, mode == 2, kStep2);
    bench::compare(
        state, {"NorvaDspMac", "DWG"}, [&](ModuleRun& r) { setUpString(r, in, mode >= 1, mode == 2, mode == 2, 2.0f); },
        [&] { plain.run(); }, [&](const ModuleRun& r) { return bench::sameSamples(r, kDwgOut, plain.out); });
}
NORVA_COMPARE(BM_DWGRinging)->Arg(0)->Arg(1)->Arg(2);

// The host always runs with flush-to-zero, and so does the plain loop beside it.
void BM_DWGTail(benchmark::State& state)
{
    const auto in = tail();
    // A decay step of 2^-24, paired with the host's decay value 10 below.
    PlainString plain(in, false, false, false, 0x1p-24f);
    bench::compare(
        state, {"NorvaDspMac", "DWG"}, [&](ModuleRun& r) { setUpString(r, in, false, false, false, 10.0f); },
        [&] { plain.run(); }, [&](const ModuleRun& r) { return bench::sameSamples(r, kDwgOut, plain.out); });
}
NORVA_COMPARE(BM_DWGTail);

// arg: flush-to-zero (1) or not (0)
void BM_DWGTailPlainLoop(benchmark::State& state)
{
    PlainString plain(tail(), false, false, false, 0x1p-24f);
    // The input and the arithmetic are the same for both args; only the MXCSR setting changes, so
    // the time difference is the cost of subnormal arithmetic.
    plain.flushToZero = state.range(0) != 0;
    runPlain(state, plain);
}
BENCHMARK(BM_DWGTailPlainLoop)->Arg(1)->Arg(0)->Iterations(kIterations);

// The first open fills both shared tables; a later one at the same host finds them.
// arg: 0 first open, 1 later open
void BM_DWGOpen(benchmark::State& state)
{
    const bool later = state.range(0) != 0;
    auto shared = std::make_unique<norva::test::FakeDspHost>();
    // For the later case, one part is opened and released on the shared host before timing, so the
    // shared tables already exist when the timed opens run.
    if (later) {
        gmpi::IMpPlugin2* first = norva::test::createDspPart("NorvaDspMac", "DWG");
        first->setHost(shared.get());
        first->open();
        first->release();
    }
    for (auto _ : state) {
        std::unique_ptr<norva::test::FakeDspHost> fresh;
        norva::test::FakeDspHost* host = shared.get();
        // For the first-open case each iteration gets a new host, made outside the timing, so
        // every timed open has to fill the tables again.
        if (!later) {
            state.PauseTiming();
            fresh = std::make_unique<norva::test::FakeDspHost>();
            host = fresh.get();
            state.ResumeTiming();
        }
        gmpi::IMpPlugin2* part = norva::test::createDspPart("NorvaDspMac", "DWG");
        part->setHost(host);
        part->open();
        // Releasing the part and destroying the fresh host are excluded, so the time covers only
        // creation, setHost and open.
        state.PauseTiming();
        part->release();
        fresh.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DWGOpen)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// --- impulse-train oscillator --------------------------------------------------------------

// args: band-limited (0 plain, 1 band-limited), period in samples
struct PlainDirac {
    bool bandLimited;
    float period;
    bool removeDc = true;
    std::vector<float> sine, amplitude, pitch, out;
    // The band-limited phase runs from 0 to 1 over 2T samples and is kept in double. The plain
    // train works on float copies of phase, T and increment.
    double phase = 0.0, T = 0.0, increment = 0.0;
    // lastA starts at -1, which a clamped pitch (never below 0) cannot equal, so the first sample
    // always works out the period.
    float lastA = -1.0f, normaliser = 0.0f, harmonicsF = 0.0f;
    uint32_t harmonics = 0;

    // pitch is p / 10, so 10 × pitch gives back the period p. The plain train's phase starts at
    // 1.0 so that its first sample is an impulse.
    PlainDirac(bool bl, float p)
        : bandLimited(bl), period(p), sine(dsp::kDiracSineSize), amplitude(kSamples, 0.5f), pitch(kSamples, p / 10.0f),
          out(kSamples), phase(bl ? 0.0 : 1.0)  // the plain train starts with an impulse
    {
        dsp::fillDiracSineTable(sine.data());
    }

    void run()
    {
        if (bandLimited) {
            for (int i = 0; i < kSamples; ++i) {
                const size_t n = static_cast<size_t>(i);
                const float raw = 10.0f * pitch[n];
                const float a = raw > 0.0f ? raw : 0.0f;
                if (!(a == lastA)) {
                    lastA = a;
                    T = std::max(2.0f, a);
                    // d is the largest even integer not above T, with T capped so the int32
                    // conversion cannot overflow. T = 100 gives d = 100 and 101 harmonics. T = 101
                    // gives 50 × 2 = 100 as well.
                    const int32_t d = 2 * static_cast<int32_t>(std::min(T, 2147483646.0) * 0.5);
                    harmonics = static_cast<uint32_t>(d + 1);
                    harmonicsF = static_cast<float>(harmonics);
                    normaliser = 1.0f / static_cast<float>(d);
                    // The phase advances 0.5 / T a sample; at T = 100 that is 0.005.
                    increment = 0.5 / T;
                }
                // Quantises the phase to an index into the 262144-entry table.
                const uint32_t o = static_cast<uint32_t>(phase * 262144.0) & 262143u;
                // o × harmonics wraps modulo 2^32, a multiple of 262144, so the mask still gives
                // the product modulo the table size. At o = 0 and o = 131072 the division is
                // skipped and harmonicsF is used instead.
                const float k = (o != 0 && o != 131072) ? sine[(o * harmonics) & 262143u] / sine[o] : harmonicsF;
                // Subtracting 1 removes the DC offset, and 1 / d scales the train by its period.
                out[n] = (removeDc ? k - 1.0f : k) * normaliser * amplitude[n];
                phase += increment;
                if (phase >= 1.0)
                    phase -= 1.0;
            }
        } else {
            // The plain train works in float locals and writes them back after the loop, so the
            // next run continues the same pulse train.
            float ph = static_cast<float>(phase), t = static_cast<float>(T), inc = static_cast<float>(increment);
            for (int i = 0; i < kSamples; ++i) {
                const size_t n = static_cast<size_t>(i);
                const float raw = 10.0f * pitch[n];
                const float a = raw > 0.0f ? raw : 0.0f;
                if (!(a == lastA)) {
                    lastA = a;
                    t = std::max(2.0f, a);
                    // The phase step is one period's reciprocal: period 100 gives 0.01.
                    inc = 1.0f / t;
                }
                float p = 0.0f;
                // Each time the phase reaches 1, one impulse of 1 is emitted and the phase drops
                // by 1.
                if (ph >= 1.0f) {
                    p = 1.0f;
                    ph -= 1.0f;
                }
                // With removeDc, each sample subtracts inc. Over one period that is t × (1 / t) =
                // 1, which cancels the single impulse and leaves a mean of 0.
                out[n] = t == std::numeric_limits<float>::infinity() ? 0.0f : (removeDc ? p - inc : p) * amplitude[n];
                ph += inc;
            }
            phase = ph;
            T = t;
            increment = inc;
        }
        benchmark::DoNotOptimize(out.data());
    }
};

// args: band-limited, period in samples
void BM_Dirac(benchmark::State& state)
{
    const bool bandLimited = state.range(0) != 0;
    PlainDirac plain(bandLimited, static_cast<float>(state.range(1)));
    auto configure = [&](ModuleRun& r) {
        // Both variants use the same settings except pin 5, which carries bandLimited. Amplitude
        // and pitch are driven from the plain loop's own buffers.
        r.set(0, true).set(2, 0).set(4, 2).set(5, bandLimited).set(6, true);
        r.drive(1, plain.amplitude).drive(3, plain.pitch);
    };
    bench::compare(state, {"NorvaDspMac", "Dirac"}, configure, [&] { plain.run(); },
                   [&](const ModuleRun& r) { return bench::sameSamples(r, 7, plain.out); });
}
// The plain train at period 100, and the band-limited one at periods 100 and 5000.
NORVA_COMPARE(BM_Dirac)->Args({0, 100})->Args({1, 100})->Args({1, 5000});

// --- morph mixers --------------------------------------------------------------------------

// A plain weighted sum of the inputs with the weights of fixed controls (through the gain
// curve once), in the module's order: each input's product added to the sum in turn.
struct PlainMix {
    std::vector<std::vector<float>> inputs;
    std::vector<const float*> pointers;
    std::vector<float> weights, out;

    // position >= 0: Morph1D's weights; else Morph2D's at this angle and radius.
    PlainMix(int n, bool curve, float position, float angle = 0.0f, float radius = 0.0f) : out(kSamples)
    {
        std::vector<float> table(dsp::kLin2VcaSize);
        dsp::fillLin2VcaTable(table.data());
        // s places the angle on a ring of n inputs. equal is the share each input gets when the
        // weights are spread evenly.
        const float nf = static_cast<float>(n), s = angle * nf, equal = 1.0f / nf;
        for (int k = 0; k < n; ++k) {
            inputs.push_back(noise(kSamples, static_cast<uint32_t>(k + 1)));
            float w;
            if (position >= 0.0f) {
                // A triangle one input wide. With n = 8 and position 0.4, 0.4 × 7 = 2.8, so input
                // 2 gets 0.2, input 3 gets 0.8 and the rest get 0. With n = 2, input 0 gets 0.6
                // and input 1 gets 0.4.
                w = std::max(0.0f, 1.0f - std::fabs(position * static_cast<float>(n - 1) - static_cast<float>(k)));
            } else {
                // Input 0's distance wraps, measured from s - n once s passes n - 1. With n = 2
                // and angle 0.3, s = 0.6, so the distances are 0.6 and 0.4.
                const float distance = k == 0 ? std::fabs(s > nf - 1.0f ? s - nf : s) : std::fabs(s - static_cast<float>(k));
                const float t = std::max(0.0f, 1.0f - distance);
                const float o = t * radius + 1.0f - radius;
                // Continuing the n = 2 example with radius 0.7: o = 0.7·t + 0.3 gives 0.58 and
                // 0.72. Then w = o × (0.7 + 0.5 × 0.3) = 0.85·o gives ≈ 0.493 and 0.612.
                w = o * radius + equal * o * (1.0f - radius);
            }
            // The gain curve is applied once per weight here, not per sample, because the controls
            // are fixed.
            weights.push_back(curve ? dsp::lin2VcaLookup(table.data(), w) : w);
        }
        // The pointers are taken only after inputs has stopped growing.
        for (auto& in : inputs)
            pointers.push_back(in.data());
    }

    void run()
    {
        for (int i = 0; i < kSamples; ++i) {
            float sum = 0.0f;
            // Float addition is not associative, so the products are added in input order; another
            // order could change the low bits of the sum.
            for (size_t k = 0; k < pointers.size(); ++k)
                sum += pointers[k][i] * weights[k];
            out[static_cast<size_t>(i)] = sum;
        }
        benchmark::DoNotOptimize(out.data());
    }
};

// args: inputs, gain curve
void BM_Morph1D(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const bool curve = state.range(1) != 0;
    // Position 0.4 on the plain side, matched by pin 0 on the host side. Inputs start at pin 3 and
    // the output is pin 2.
    PlainMix plain(n, curve, 0.4f);
    auto configure = [&](ModuleRun& r) {
        r.set(0, 0.4f).set(1, curve ? 1 : 0);
        for (int k = 0; k < n; ++k)
            r.drive(3 + k, plain.inputs[static_cast<size_t>(k)]);
    };
    bench::compare(state, {"NorvaDspMac", "Morph1D", n}, configure, [&] { plain.run(); },
                   [&](const ModuleRun& r) { return bench::sameSamples(r, 2, plain.out); });
}
// Six cases: 2, 8 and 32 inputs, each with the gain curve off and on.
NORVA_COMPARE(BM_Morph1D)->ArgsProduct({{2, 8, 32}, {0, 1}});

void BM_Morph2D(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const bool curve = state.range(1) != 0;
    // A negative position selects Morph2D's weights, with angle 0.3 and radius 0.7 sent to pins 0
    // and 1. Inputs start at pin 4 and the output is pin 3.
    PlainMix plain(n, curve, -1.0f, 0.3f, 0.7f);
    auto configure = [&](ModuleRun& r) {
        r.set(0, 0.3f).set(1, 0.7f).set(2, curve ? 1 : 0);
        for (int k = 0; k < n; ++k)
            r.drive(4 + k, plain.inputs[static_cast<size_t>(k)]);
    };
    bench::compare(state, {"NorvaDspMac", "Morph2D", n}, configure, [&] { plain.run(); },
                   [&](const ModuleRun& r) { return bench::sameSamples(r, 3, plain.out); });
}
NORVA_COMPARE(BM_Morph2D)->ArgsProduct({{2, 8, 32}, {0, 1}});

}  // namespace
