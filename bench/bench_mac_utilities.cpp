// NorvaDspMac's delays, slew limiters, first-order filters, selectors, extremes and mono
// noise through the host at block size 96, each beside a plain loop of the same float32
// arithmetic over the same buffers (see compare.h). The plain loops of the comb filter, the
// fractional delay, the integrator and the glider stand in for a generated peer doing the
// same work: state in locals, every test written inline where the formula has it. Those
// four, and the single-section biquad, aim at 1.0 (bench_st_biquad.cpp): a recurrence
// through the host no slower than the peer.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "aims.h"
#include "compare.h"
#include "dsp/noise.h"
#include "../mac/dsp/ring_read.h"
#include "../mac/dsp/slew.h"
#include "signals.h"

using bench::kSamples;
using bench::Run;
using norva::test::noise;

namespace {

// The sample count as size_t, for indexing the vectors.
constexpr size_t kN = static_cast<size_t>(kSamples);

// The recurrences' aim: the module through the host no slower than the plain loop.
void recurrenceAim(benchmark::State& state, const std::string& name)
{
    // The ratio counter is read only if compare recorded it, because operator[] would otherwise
    // create it.
    if (state.counters.count("ratio") != 0)
        bench::aim("4. recurrence, host over its plain loop: " + name, state.counters["ratio"], 1.0);
}

// One sample of 1 a pass, then silence: the filters ring out.
std::vector<float> impulse(float height)
{
    std::vector<float> v(kN, 0.0f);
    v[0] = height;
    return v;
}

// Targets that change every 2000 samples, so a 1 s glide never arrives.
std::vector<float> steps()
{
    std::vector<float> v(kN);
    // kSamples / 2000 + 1 values, so the largest index, (kSamples - 1) / 2000, is always in range.
    const auto values = noise(kSamples / 2000 + 1, 7);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = values[i / 2000];
    return v;
}

// 1 for `high` samples of every `period`, from sample `offset` of it on, else 0.
std::vector<float> pulses(int period, int high, int offset = 0)
{
    std::vector<float> v(kN);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = (static_cast<int>(i) + period - offset) % period < high ? 1.0f : 0.0f;
    return v;
}

bool finite(float v) { return std::fabs(v) <= FLT_MAX; }

// --- comb filter -------------------------------------------------------------------------

// arg: 0 noise in at feedback 0.9, 1 an impulse ringing out at 0.99 (through the
// subnormals, which the host flushes). Delay 100.5 samples (10.05 in sample mode).
void BM_CombFlt(benchmark::State& state)
{
    // The ring holds 5000 samples; the comb reads 100 of them back.
    constexpr int kRing = 5000;
    const bool tail = state.range(0) != 0;
    const auto in = tail ? impulse(1e-30f) : noise(kSamples);
    const auto delay = bench::constant(10.05f), feedback = bench::constant(tail ? 0.99f : 0.9f);
    auto configure = [&](Run& r) { r.set(2, 0).drive(0, in).drive(1, delay).drive(3, feedback); };
    // A static ring persists across calls, so std::fill clears it at each start and neither arg
    // inherits the other's ring.
    static float ring[kRing];
    std::fill(ring, ring + kRing, 0.0f);
    int write = 0, quietCount = 0;
    float state0 = 0.0f;
    std::vector<float> out(kN);
    auto plain = [&] {
        // The delay is constant, so it is read once per pass: L = 100.5.
        const float L = 10.0f * delay[0];
        const int back = static_cast<int>(L);
        // back = 100 and eta = 100 - 100.5 + 1 = 0.5. directFrom = 1 - 100.5 × 4 / 2^23 ≈
        // 0.999952.
        const float eta = static_cast<float>(back) - L + 1.0f, directFrom = 1.0f - (4.0f / 8388608.0f) * L;
        float e = state0;
        int w = write, quiet = quietCount;
        for (size_t i = 0; i < kN; ++i) {
            const float f = feedback[i];
            // Clamps the feedback to [-1, 1]; NaN gives 0.
            const float h = f > 1.0f ? 1.0f : f < -1.0f ? -1.0f : f == f ? f : 0.0f;
            // The read's state e, passed by reference, is taken as the delayed sample; the return
            // value is not used.
            dsp::allpassRingRead(ring, kRing, dsp::ringBack(w, back, kRing), eta, e, directFrom);
            if (!finite(e))
                e = 0.0f;
            // y = h·e + (1 - h)·x: at 0.9 it is 90% delayed output plus 10% input.
            const float y = (e - in[i]) * h + in[i];
            out[i] = y;
            // Writing the output, not the input, into the ring is what makes this a feedback comb.
            ring[w] = y;
            w = w + 1 == kRing ? 0 : w + 1;
            quiet = std::fabs(y) < 1e-5f ? quiet + 1 : 0;
        }
        state0 = e, write = w, quietCount = quiet;
        benchmark::DoNotOptimize(quietCount);
    };
    bench::compare(state, {"NorvaDspMac", "CombFlt"}, configure, plain,
                   [&](const Run& r) { return bench::sameSamples(r, 4, out); });
    // Only the noise case counts toward the recurrence aim; the impulse tail mainly exercises
    // subnormal values.
    if (!tail)
        recurrenceAim(state, "comb filter");
}
NORVA_COMPARE(BM_CombFlt)->Arg(0)->Arg(1);

// --- fractional delay and latency ------------------------------------------------------

void BM_FracDelay(benchmark::State& state)
{
    // 5001 samples, one more than the comb's ring.
    constexpr int kRing = 5001;
    const auto in = noise(kSamples);
    const float d = 100.5f;
    auto configure = [&](Run& r) { r.set(1, d).drive(0, in); };
    static float ring[kRing];
    std::fill(ring, ring + kRing, 0.0f);
    float lastOut = 0.0f, before = 0.0f;
    int write = 0, countdownState = -1;
    std::vector<float> out(kN);
    auto plain = [&] {
        const int whole = static_cast<int>(d);
        // whole = 100; the fractional 0.5 becomes the allpass coefficient.
        const float eta = dsp::allpassEta(d - static_cast<float>(whole));
        float a = lastOut, c = before;
        int w = write, countdown = countdownState;
        for (size_t i = 0; i < kN; ++i) {
            // The input is written before the read, so the read at whole samples back already sees
            // this pass's newest sample in the ring.
            ring[w] = in[i];
            dsp::allpassRingRead(ring, kRing, dsp::ringBack(w, whole, kRing), eta, a, 1.0f);
            if (!finite(a))
                a = 0.0f;
            out[i] = a;
            if (countdown > 0)
                --countdown;
            else if (countdown == 0 && std::fabs(a - c) < 1e-6f)
                countdown = -1;
            w = w + 1 == kRing ? 0 : w + 1;
            c = a;
        }
        // The locals are stored back so the next pass continues the same delay line.
        lastOut = a, before = c, write = w, countdownState = countdown;
        benchmark::DoNotOptimize(countdownState);
    };
    bench::compare(state, {"NorvaDspMac", "FracDelay"}, configure, plain,
                   [&](const Run& r) { return bench::sameSamples(r, 2, out); });
    recurrenceAim(state, "fractional delay");
}
NORVA_COMPARE(BM_FracDelay);

// A ring copy with memcpy, one block at a time: the plain loop is the module's own copy, so
// the ratio is the host's cost per block over a copy of 96 samples.
void BM_Latency(benchmark::State& state)
{
    constexpr int kRing = 5001, kDelay = 1000, kBlock = bench::kBlock;
    const auto in = noise(kSamples);
    auto configure = [&](Run& r) { r.set(1, kDelay).drive(0, in); };
    static float ring[kRing];
    std::fill(ring, ring + kRing, 0.0f);
    int write = 0;
    std::vector<float> out(kN);
    auto plain = [&] {
        int w = write;
        for (int b = 0; b < kSamples; b += kBlock) {
            const float* x = in.data() + b;
            float* y = out.data() + b;
            // The read starts kDelay samples behind the write index, wrapped. For example, w = 0
            // gives 4001.
            int r = w - kDelay < 0 ? w - kDelay + kRing : w - kDelay;
            for (int done = 0; done < kBlock;) {
                // Each block is copied in at most two memcpy runs, split at the ring's end. From r
                // = 4950, 51 samples are copied, then the remaining 45 from index 0.
                const int run = std::min(kBlock - done, kRing - r);
                std::memcpy(y + done, ring + r, sizeof(float) * static_cast<size_t>(run));
                done += run;
                r = r + run == kRing ? 0 : r + run;
            }
            // The block is written only after it has been read, so the output is exactly the input
            // from kDelay samples earlier; kDelay exceeds the block size.
            for (int done = 0; done < kBlock;) {
                const int run = std::min(kBlock - done, kRing - w);
                std::memcpy(ring + w, x + done, sizeof(float) * static_cast<size_t>(run));
                done += run;
                w = w + run == kRing ? 0 : w + run;
            }
        }
        write = w;
        benchmark::DoNotOptimize(out.data());
    };
    bench::compare(state, {"NorvaDspMac", "Latency"}, configure, plain,
                   [&](const Run& r) { return bench::sameSamples(r, 2, out); });
}
NORVA_COMPARE(BM_Latency);

// --- slew limiters -----------------------------------------------------------------------

// Constant time, 1 s, toward targets that change every 2000 samples.
void BM_Glider(benchmark::State& state)
{
    const auto target = steps();
    const auto time = bench::constant(0.1f), jump = bench::constant(0.0f);
    auto configure = [&](Run& r) { r.set(2, 0).drive(0, target).drive(1, time).drive(3, jump); };
    dsp::Slew slewState;
    std::vector<float> out(kN);
    auto plain = [&] {
        // A copy of the state in a local, stored back at the end; the same pattern is used in the
        // other plain loops.
        dsp::Slew slew = slewState;
        for (size_t i = 0; i < kN; ++i) {
            const float t = dsp::glideSeconds(time[i]);
            // A glide time of 0, or a jump input at 0.5 or above, snaps the output straight to the
            // target.
            if (t == 0.0f || jump[i] >= 0.5f)
                slew.jump(target[i]);
            else
                slew.glide(target[i], t, bench::kRate);
            out[i] = slew.output();
        }
        slewState = slew;
    };
    bench::compare(state, {"NorvaDspMac", "Glider"}, configure, plain,
                   [&](const Run& r) { return bench::sameSamples(r, 4, out); });
    recurrenceAim(state, "glider");
}
NORVA_COMPARE(BM_Glider);

// Constant rate, rising in 1 s a volt, falling in 0.5 s, toward the same targets.
void BM_Glider2(benchmark::State& state)
{
    const auto target = steps();
    const auto rise = bench::constant(0.1f), fall = bench::constant(0.05f), jump = bench::constant(0.0f);
    auto configure = [&](Run& r) { r.set(3, 1).drive(0, target).drive(1, rise).drive(2, fall).drive(4, jump); };
    dsp::Slew slewState;
    // Matches the host's setting on pin 3, so the plain slew runs at a constant rate.
    slewState.setConstantTime(false);
    std::vector<float> out(kN);
    auto plain = [&] {
        dsp::Slew slew = slewState;
        for (size_t i = 0; i < kN; ++i) {
            const float x = target[i];
            const float tr = dsp::glideSeconds(rise[i]), tf = dsp::glideSeconds(fall[i]);
            if ((tr == 0.0f && tf == 0.0f) || jump[i] >= 0.5f)
                slew.jump(x);
            else
                slew.glide(x, slew.output() < x ? tr : tf, bench::kRate);
            out[i] = slew.output();
        }
        slewState = slew;
    };
    bench::compare(state, {"NorvaDspMac", "Glider2"}, configure, plain,
                   [&](const Run& r) { return bench::sameSamples(r, 5, out); });
}
NORVA_COMPARE(BM_Glider2);

// --- first-order filters -------------------------------------------------------------------

// arg: 0 noise in at leak 0.999, 1 an impulse decaying at 0.9999.
void BM_Integrator(benchmark::State& state)
{
    const bool tail = state.range(0) != 0;
    const auto in = tail ? impulse(1.0f) : noise(kSamples);
    const auto leak = bench::constant(tail ? 0.9999f : 0.999f);
    auto configure = [&](Run& r) { r.drive(0, in).drive(1, leak); };
    float yState = 0.0f;
    std::vector<float> out(kN);
    auto plain = [&] {
        float y = yState;
        for (size_t i = 0; i < kN; ++i) {
            const float k = leak[i];
            // The leak is clamped to [-1, 1] so the state cannot grow by multiplication.
            const float kept = k > 1.0f ? 1.0f : k < -1.0f ? -1.0f : k;
            float next = y * kept + in[i];
            // On overflow the sum is rebuilt from the kept product. If that product is itself not
            // finite, the old state is dropped and only the input remains.
            if (!finite(next)) {
                float held = y * kept;
                if (!finite(held))
                    held = 0.0f;
                next = held + in[i];
            }
            y = next;
            out[i] = y;
        }
        yState = y;
    };
    bench::compare(state, {"NorvaDspMac", "Integrator"}, configure, plain,
                   [&](const Run& r) { return bench::sameSamples(r, 2, out); });
    if (!tail)
        recurrenceAim(state, "integrator");
}
NORVA_COMPARE(BM_Integrator)->Arg(0)->Arg(1);

// arg: 0 noise in, 1 an impulse decaying; pole 0.9999.
void BM_DCBlocker(benchmark::State& state)
{
    const bool tail = state.range(0) != 0;
    const auto in = tail ? impulse(1.0f) : noise(kSamples);
    const float R = 0.9999f;
    auto configure = [&](Run& r) { r.set(1, R).drive(0, in); };
    float x1State = 0.0f, y1State = 0.0f;
    std::vector<float> out(kN);
    auto plain = [&] {
        float x1 = x1State, y1 = y1State;
        for (size_t i = 0; i < kN; ++i) {
            const float x = in[i];
            // y = R·y1 + x - x1: a zero at DC and a pole at 0.9999.
            float y = y1 * R + (x - x1);
            if (!finite(y)) {
                float fed = y1 * R;
                if (!finite(fed))
                    fed = 0.0f;
                y = fed + (x - x1);
            }
            // Anything below FLT_MIN becomes 0, so the impulse tail ends in zeros rather than
            // subnormals.
            if (std::fabs(y) < FLT_MIN)
                y = 0.0f;
            out[i] = y;
            x1 = x;
            y1 = y;
        }
        x1State = x1, y1State = y1;
    };
    bench::compare(state, {"NorvaDspMac", "DC_Blocker"}, configure, plain,
                   [&](const Run& r) { return bench::sameSamples(r, 2, out); });
}
NORVA_COMPARE(BM_DCBlocker)->Arg(0)->Arg(1);

void BM_Derivator(benchmark::State& state)
{
    const auto in = noise(kSamples);
    auto configure = [&](Run& r) { r.drive(0, in); };
    float x1State = 0.0f;
    std::vector<float> out(kN);
    auto plain = [&] {
        float x1 = x1State;
        for (size_t i = 0; i < kN; ++i) {
            // The first difference. x1 starts at 0, so the very first output equals the first
            // input.
            out[i] = in[i] - x1;
            x1 = in[i];
        }
        x1State = x1;
    };
    bench::compare(state, {"NorvaDspMac", "Derivator"}, configure, plain,
                   [&](const Run& r) { return bench::sameSamples(r, 1, out); });
}
NORVA_COMPARE(BM_Derivator);

void BM_Averaging(benchmark::State& state)
{
    const auto in = noise(kSamples);
    auto configure = [&](Run& r) { r.set(1, false).drive(0, in); };
    // The sum and count run in double and are never reset between passes, so the mean covers
    // everything seen so far.
    double sumState = 0.0, countState = 0.0;
    std::vector<float> out(kN);
    auto plain = [&] {
        double sum = sumState, count = countState;
        for (size_t i = 0; i < kN; ++i) {
            sum += in[i];
            count += 1.0;
            out[i] = static_cast<float>(sum / count);
        }
        sumState = sum, countState = count;
    };
    bench::compare(state, {"NorvaDspMac", "Averaging"}, configure, plain,
                   [&](const Run& r) { return bench::sameSamples(r, 2, out); });
}
NORVA_COMPARE(BM_Averaging);

// --- selectors ---------------------------------------------------------------------------

// Passes while the gate is high (300 samples of every 700), holds the sample where it fell.
void BM_Freezer(benchmark::State& state)
{
    const auto in = noise(kSamples), gate = pulses(700, 300);
    auto configure = [&](Run& r) { r.set(2, 1).set(3, 0).drive(0, in).drive(1, gate); };
    bool frozenState = false;
    float heldState = 0.0f;
    std::vector<float> out(kN);
    auto plain = [&] {
        bool frozen = frozenState;
        float held = heldState;
        for (size_t i = 0; i < kN; ++i) {
            // Any gate above 0 passes the input and releases the hold.
            if (gate[i] > 0.0f) {
                frozen = false;
                out[i] = in[i];
            } else {
                // Only the first low sample is captured. With 300 high samples of every 700,
                // sample 300 is held through sample 699.
                if (!frozen) {
                    frozen = true;
                    held = in[i];
                }
                out[i] = held;
            }
        }
        frozenState = frozen, heldState = held;
    };
    bench::compare(state, {"NorvaDspMac", "Freezer"}, configure, plain,
                   [&](const Run& r) { return bench::sameSamples(r, 4, out); });
}
NORVA_COMPARE(BM_Freezer);

// A set pulse every 1000 samples and a reset pulse 500 samples later, 10 samples long.
// arg: 0 "Memory/Reset" (levels), 1 "Memory/Reset2" (rising edges)
void BM_MemoryReset(benchmark::State& state)
{
    const bool edges = state.range(0) != 0;
    const auto a = noise(kSamples, 1), b = noise(kSamples, 2), set = pulses(1000, 10), reset = pulses(1000, 10, 500);
    auto configure = [&](Run& r) { r.drive(0, a).drive(1, b).drive(2, set).drive(3, reset); };
    bool selectedState = false;
    float previousSetState = 0.0f, previousResetState = 0.0f;
    std::vector<float> out(kN);
    auto plain = [&] {
        bool selectedB = selectedState;
        float previousSet = previousSetState, previousReset = previousResetState;
        for (size_t i = 0; i < kN; ++i) {
            bool toggle;
            if (edges) {
                // Edge mode toggles on a rising crossing of 0.5, looking at set while A is
                // selected and at reset while B is. The previous values are updated every sample.
                toggle = selectedB ? previousReset < 0.5f && reset[i] >= 0.5f : previousSet < 0.5f && set[i] >= 0.5f;
                previousSet = set[i];
                previousReset = reset[i];
            } else {
                // Level mode also checks only the input that would switch away from the current
                // side. Set high at sample 0 moves to B, and sample 1 then looks at reset, which
                // is low. So a 10-sample pulse toggles only once.
                toggle = selectedB ? reset[i] >= 0.5f : set[i] >= 0.5f;
            }
            if (toggle)
                selectedB = !selectedB;
            out[i] = selectedB ? b[i] : a[i];
        }
        selectedState = selectedB, previousSetState = previousSet, previousResetState = previousReset;
    };
    bench::compare(state, {"NorvaDspMac", edges ? "Memory/Reset2" : "Memory/Reset"}, configure, plain,
                   [&](const Run& r) { return bench::sameSamples(r, 4, out); });
}
NORVA_COMPARE(BM_MemoryReset)->Arg(0)->Arg(1);

// The gate high for 700 samples of every 2000; B held 1 ms (48 samples) after it falls.
void BM_OFFDelay(benchmark::State& state)
{
    const auto a = noise(kSamples, 1), b = noise(kSamples, 2), gate = pulses(2000, 700);
    const float delayMs = 1.0f;
    auto configure = [&](Run& r) { r.set(2, delayMs).drive(0, a).drive(1, b).drive(3, gate); };
    bool selectedState = false;
    int32_t counterState = 0;
    std::vector<float> out(kN);
    auto plain = [&] {
        // D is the hold length in samples: 1 ms times the rate.
        const auto D = static_cast<int32_t>(0.001f * delayMs * bench::kRate);
        bool selectedB = selectedState;
        int32_t counter = counterState;
        for (size_t i = 0; i < kN; ++i) {
            const bool low = gate[i] < 0.5f;
            if (selectedB) {
                if (!low)
                    counter = 0;
                // The post-increment compares the old count. After the last high sample the
                // counter is 1, and low sample k tests k > D. B therefore stays for D low samples
                // and A returns on low sample D + 1.
                if (counter++ > D) {
                    selectedB = false;
                    counter = 0;
                }
            } else if (!low) {
                // A rising gate selects B at once. The counter was left at 0 when B was last
                // released.
                selectedB = true;
            }
            out[i] = selectedB ? b[i] : a[i];
        }
        selectedState = selectedB, counterState = counter;
    };
    bench::compare(state, {"NorvaDspMac", "OFF Delay"}, configure, plain,
                   [&](const Run& r) { return bench::sameSamples(r, 4, out); });
}
NORVA_COMPARE(BM_OFFDelay);

// --- minimum and maximum ---------------------------------------------------------------

void BM_MinMax(benchmark::State& state)
{
    const auto in = noise(kSamples);
    auto configure = [&](Run& r) { r.drive(0, in); };
    // Both extremes start at 0 and are never reset, so the running minimum stays at or below 0 and
    // the maximum at or above 0.
    float loState = 0.0f, hiState = 0.0f;
    std::vector<float> outMin(kN), outMax(kN);
    auto plain = [&] {
        float lo = loState, hi = hiState;
        for (size_t i = 0; i < kN; ++i) {
            const float x = in[i];
            if (x < lo)
                lo = x;
            if (x > hi)
                hi = x;
            outMin[i] = lo;
            outMax[i] = hi;
        }
        loState = lo, hiState = hi;
    };
    bench::compare(state, {"NorvaDspMac", "MinMax"}, configure, plain, [&](const Run& r) {
        auto fault = bench::sameSamples(r, 1, outMin);
        return fault.empty() ? bench::sameSamples(r, 2, outMax) : fault;
    });
}
NORVA_COMPARE(BM_MinMax);

// arg: inputs
void BM_MinMaxIndex(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    std::vector<std::vector<float>> in;
    for (int k = 0; k < n; ++k)
        in.push_back(noise(kSamples, static_cast<uint32_t>(k + 1)));
    auto configure = [&](Run& r) {
        for (int k = 0; k < n; ++k)
            r.drive(4 + k, in[static_cast<size_t>(k)]);
    };
    std::vector<float> outs[4];
    for (auto& o : outs)
        o.resize(kN);
    auto plain = [&] {
        for (size_t i = 0; i < kN; ++i) {
            // Strict comparisons keep the lowest index on ties.
            float lo = in[0][i], hi = lo;
            int loIndex = 0, hiIndex = 0;
            for (int k = 1; k < n; ++k) {
                const float x = in[static_cast<size_t>(k)][i];
                if (x > hi)
                    hi = x, hiIndex = k;
                if (x < lo)
                    lo = x, loIndex = k;
            }
            outs[0][i] = lo;
            // The index output is 0.1 × k, so input 3 reads 0.3.
            outs[1][i] = 0.1f * static_cast<float>(loIndex);
            outs[2][i] = hi;
            outs[3][i] = 0.1f * static_cast<float>(hiIndex);
        }
    };
    bench::compare(state, {"NorvaDspMac", "MinMaxIndex", n}, configure, plain, [&](const Run& r) {
        for (int pin = 0; pin < 4; ++pin)
            if (auto fault = bench::sameSamples(r, pin, outs[pin]); !fault.empty())
                return fault;
        // An empty string means every output pin matched.
        return std::string();
    });
}
NORVA_COMPARE(BM_MinMaxIndex)->Arg(4);

// --- mono noise --------------------------------------------------------------------------

void BM_NoiseGenPink(benchmark::State& state)
{
    auto configure = [](Run& r) { r.set(0, 1).set(1, true).set(2, 99); };
    // Seed 99, the same value set on the host's pin 2.
    dsp::NoiseChannel channelState(99);
    uint8_t counterState = 0;
    std::vector<float> out(kN);
    auto plain = [&] {
        dsp::NoiseChannel channel = channelState;
        uint8_t counter = counterState;
        for (size_t i = 0; i < kN; ++i) {
            out[i] = channel.pink(counter);
            // An 8-bit counter that wraps from 255 to 0 and is handed to pink() each sample.
            counter = static_cast<uint8_t>(counter + 1);
        }
        channelState = channel, counterState = counter;
    };
    bench::compare(state, {"NorvaDspMac", "NoiseGen"}, configure, plain,
                   [&](const Run& r) { return bench::sameSamples(r, 3, out); });
}
NORVA_COMPARE(BM_NoiseGenPink);

}  // namespace
