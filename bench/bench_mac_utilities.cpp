// NorvaDspMac's delays, slew limiter, first-order filters and mono noise through the host at
// block size 96, each beside a plain loop of the same float32 arithmetic over the same
// buffers; "s/sample" is the time per sample. The difference is the cost of the SDK and the
// host. The comb's decaying tail also runs as a plain loop with and without flush-to-zero:
// the host flushes denormals, a loop that does not computes in subnormals.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "dsp/noise.h"
#include "dsp/ring_read.h"
#include "dsp/slew.h"
#include "harness.h"
#include "signals.h"

using norva::test::noise;

namespace {

constexpr int kBlock = 96;
constexpr int kSamples = kBlock * 500;  // one iteration: one second at 48 kHz
constexpr int kIterations = 50;

void perSample(benchmark::State& state)
{
    const double samples = static_cast<double>(state.iterations() * kSamples);
    state.SetItemsProcessed(state.iterations() * kSamples);
    state.counters["s/sample"] = benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void runHost(benchmark::State& state, norva::test::ModuleRun& run)
{
    run.recordAudio(false).run(kBlock);
    for (auto _ : state)
        run.run(kSamples);
    perSample(state);
}

// An impulse, then silence, streaming for good: the filters decay.
std::vector<float> tail(float impulse)
{
    std::vector<float> v(kSamples * (kIterations + 10), 0.0f);
    v[0] = impulse;
    return v;
}

// Targets that change every 2000 samples, so a 1 s glide never arrives.
std::vector<float> steps(int n)
{
    std::vector<float> v(static_cast<size_t>(n));
    const auto values = noise(n / 2000 + 1, 7);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = values[i / 2000];
    return v;
}

class FlushToZero {
public:
    explicit FlushToZero(bool on)
    {
#if defined(__SSE__)
        saved_ = _mm_getcsr();
        _mm_setcsr(on ? saved_ | 0x8040u : saved_ & ~0x8040u);
#else
        (void)on;
#endif
    }
    ~FlushToZero()
    {
#if defined(__SSE__)
        _mm_setcsr(saved_);
#endif
    }

private:
    unsigned int saved_ = 0;
};

// --- comb filter -------------------------------------------------------------------------

constexpr int kCombRing = 5000;

struct CombLoop {
    float ring[kCombRing] = {};
    int w = 0, quiet = 0;
    float e = 0.0f;

    // The module's per-sample work at a fixed delay of L samples.
    void run(const float* in, const float* feedback, float* out, int n, float L)
    {
        const int back = static_cast<int>(L);
        const float eta = static_cast<float>(back) - L + 1.0f, directFrom = 1.0f - (4.0f / 8388608.0f) * L;
        for (int i = 0; i < n; ++i) {
            const float f = feedback[i];
            const float h = f > 1.0f ? 1.0f : f < -1.0f ? -1.0f : f == f ? f : 0.0f;
            dsp::allpassRingRead(ring, kCombRing, dsp::ringBack(w, back, kCombRing), eta, e, directFrom);
            if (__builtin_expect(!(std::fabs(e) <= std::numeric_limits<float>::max()), 0))
                e = 0.0f;
            const float y = (e - in[i]) * h + in[i];
            out[i] = y;
            ring[w] = y;
            w = w + 1 == kCombRing ? 0 : w + 1;
            quiet = std::fabs(y) < 1e-5f ? quiet + 1 : 0;
        }
    }
};

// 100.5 samples (delay 10.05 in sample mode), feedback 0.9, noise in.
void BM_CombFltHost(benchmark::State& state)
{
    norva::test::ModuleRun run("NorvaDspMac", "CombFlt", 1, 48000.0f, kBlock);
    run.set(2, 0).drive(0, noise(kSamples)).drive(1, std::vector<float>(kSamples, 10.05f)).drive(3, std::vector<float>(kSamples, 0.9f));
    runHost(state, run);
}
BENCHMARK(BM_CombFltHost)->Iterations(kIterations);

void BM_CombFltPlainLoop(benchmark::State& state)
{
    const auto in = noise(kSamples);
    const std::vector<float> feedback(kSamples, 0.9f);
    std::vector<float> out(kSamples);
    static CombLoop comb;
    for (auto _ : state) {
        comb.run(in.data(), feedback.data(), out.data(), kSamples, 10.0f * 10.05f);
        benchmark::DoNotOptimize(out.data());
    }
    perSample(state);
}
BENCHMARK(BM_CombFltPlainLoop)->Iterations(kIterations);

// A decaying tail at h = 0.99 with the input silent: it sinks through the subnormals.
void BM_CombFltTailHost(benchmark::State& state)
{
    norva::test::ModuleRun run("NorvaDspMac", "CombFlt", 1, 48000.0f, kBlock);
    run.set(2, 0).drive(0, tail(1e-30f)).drive(1, std::vector<float>(kSamples, 10.05f)).drive(3, std::vector<float>(kSamples, 0.99f));
    runHost(state, run);
}
BENCHMARK(BM_CombFltTailHost)->Iterations(kIterations);

// arg: flush-to-zero off (0) or on (1). Every iteration starts from a ring of subnormals.
void BM_CombFltTailPlainLoop(benchmark::State& state)
{
    const std::vector<float> in(kSamples, 0.0f), feedback(kSamples, 0.99f);
    std::vector<float> out(kSamples);
    static CombLoop comb;
    FlushToZero ftz(state.range(0) != 0);
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kCombRing; ++i)
            comb.ring[i] = 2e-39f * std::sin(0.1f * static_cast<float>(i));
        comb.e = 0.0f;
        state.ResumeTiming();
        comb.run(in.data(), feedback.data(), out.data(), kSamples, 10.0f * 10.05f);
        benchmark::DoNotOptimize(out.data());
    }
    perSample(state);
}
BENCHMARK(BM_CombFltTailPlainLoop)->Arg(0)->Arg(1)->Iterations(kIterations);

// --- fractional delay and latency ------------------------------------------------------

void BM_FracDelayHost(benchmark::State& state)
{
    norva::test::ModuleRun run("NorvaDspMac", "FracDelay", 1, 48000.0f, kBlock);
    run.set(1, 100.5f).drive(0, noise(kSamples));
    runHost(state, run);
}
BENCHMARK(BM_FracDelayHost)->Iterations(kIterations);

void BM_FracDelayPlainLoop(benchmark::State& state)
{
    constexpr int kRing = 5001;
    const auto in = noise(kSamples);
    std::vector<float> out(kSamples);
    static float ring[kRing] = {};
    float a = 0.0f, c = 0.0f;
    int w = 0, countdown = -1;
    const float d = 100.5f;
    const int whole = static_cast<int>(d);
    const float eta = dsp::allpassEta(d - static_cast<float>(whole));
    for (auto _ : state) {
        for (int i = 0; i < kSamples; ++i) {
            ring[w] = in[static_cast<size_t>(i)];
            dsp::allpassRingRead(ring, kRing, dsp::ringBack(w, whole, kRing), eta, a, 1.0f);
            if (__builtin_expect(!(std::fabs(a) <= std::numeric_limits<float>::max()), 0))
                a = 0.0f;
            out[static_cast<size_t>(i)] = a;
            if (countdown > 0)
                --countdown;
            else if (countdown == 0 && std::fabs(a - c) < 1e-6f)
                countdown = -1;
            w = w + 1 == kRing ? 0 : w + 1;
            c = a;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(countdown);
    }
    perSample(state);
}
BENCHMARK(BM_FracDelayPlainLoop)->Iterations(kIterations);

void BM_LatencyHost(benchmark::State& state)
{
    norva::test::ModuleRun run("NorvaDspMac", "Latency", 1, 48000.0f, kBlock);
    run.set(1, 1000).drive(0, noise(kSamples));
    runHost(state, run);
}
BENCHMARK(BM_LatencyHost)->Iterations(kIterations);

// A ring copy with memcpy, one block at a time.
void BM_LatencyPlainLoop(benchmark::State& state)
{
    constexpr int kRing = 5001, kDelay = 1000;
    const auto in = noise(kSamples);
    std::vector<float> out(kSamples);
    static float ring[kRing] = {};
    int w = 0;
    for (auto _ : state) {
        for (int b = 0; b < kSamples; b += kBlock) {
            const float* x = in.data() + b;
            float* y = out.data() + b;
            int r = w - kDelay < 0 ? w - kDelay + kRing : w - kDelay;
            for (int done = 0; done < kBlock;) {
                const int run = std::min(kBlock - done, kRing - r);
                std::memcpy(y + done, ring + r, sizeof(float) * static_cast<size_t>(run));
                done += run;
                r = r + run == kRing ? 0 : r + run;
            }
            for (int done = 0; done < kBlock;) {
                const int run = std::min(kBlock - done, kRing - w);
                std::memcpy(ring + w, x + done, sizeof(float) * static_cast<size_t>(run));
                done += run;
                w = w + run == kRing ? 0 : w + run;
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    perSample(state);
}
BENCHMARK(BM_LatencyPlainLoop)->Iterations(kIterations);

// --- slew limiter ------------------------------------------------------------------------

// Constant time, 1 s, toward targets that change every 2000 samples.
void BM_GliderHost(benchmark::State& state)
{
    norva::test::ModuleRun run("NorvaDspMac", "Glider", 1, 48000.0f, kBlock);
    run.set(2, 0).drive(0, steps(kSamples)).drive(1, std::vector<float>(kSamples, 0.1f)).drive(3, std::vector<float>(kSamples, 0.0f));
    runHost(state, run);
}
BENCHMARK(BM_GliderHost)->Iterations(kIterations);

void BM_GliderPlainLoop(benchmark::State& state)
{
    const auto target = steps(kSamples);
    const std::vector<float> time(kSamples, 0.1f), jump(kSamples, 0.0f);
    std::vector<float> out(kSamples);
    dsp::Slew slew;
    for (auto _ : state) {
        for (size_t i = 0; i < static_cast<size_t>(kSamples); ++i) {
            const float t = dsp::glideSeconds(time[i]);
            if (t == 0.0f || jump[i] >= 0.5f)
                slew.jump(target[i]);
            else
                slew.glide(target[i], t, 48000.0f);
            out[i] = slew.output();
        }
        benchmark::DoNotOptimize(out.data());
    }
    perSample(state);
}
BENCHMARK(BM_GliderPlainLoop)->Iterations(kIterations);

// --- integrator and DC blocker on decaying tails -----------------------------------------

void BM_IntegratorTailHost(benchmark::State& state)
{
    norva::test::ModuleRun run("NorvaDspMac", "Integrator", 1, 48000.0f, kBlock);
    run.drive(0, tail(1.0f)).drive(1, std::vector<float>(kSamples, 0.9999f));
    runHost(state, run);
}
BENCHMARK(BM_IntegratorTailHost)->Iterations(kIterations);

void BM_IntegratorTailPlainLoop(benchmark::State& state)
{
    const auto in = tail(1.0f);
    const std::vector<float> leak(kSamples, 0.9999f);
    std::vector<float> out(kSamples);
    float y = 0.0f;
    FlushToZero ftz(true);  // as the host runs it: the tail sinks below the normal range
    for (auto _ : state) {
        for (size_t i = 0; i < static_cast<size_t>(kSamples); ++i) {
            const float k = leak[i];
            const float kept = k > 1.0f ? 1.0f : k < -1.0f ? -1.0f : k;
            float next = y * kept + in[i];
            if (__builtin_expect(next != next, 0)) {
                float held = y * kept;
                if (held != held)
                    held = 0.0f;
                next = held + in[i];
            }
            y = next;
            out[i] = y;
        }
        benchmark::DoNotOptimize(out.data());
    }
    perSample(state);
}
BENCHMARK(BM_IntegratorTailPlainLoop)->Iterations(kIterations);

void BM_DCBlockerTailHost(benchmark::State& state)
{
    norva::test::ModuleRun run("NorvaDspMac", "DC_Blocker", 1, 48000.0f, kBlock);
    run.set(1, 0.9999f).drive(0, tail(1.0f));
    runHost(state, run);
}
BENCHMARK(BM_DCBlockerTailHost)->Iterations(kIterations);

void BM_DCBlockerTailPlainLoop(benchmark::State& state)
{
    const auto in = tail(1.0f);
    std::vector<float> out(kSamples);
    const float R = 0.9999f;
    float x1 = 0.0f, y1 = 0.0f;
    for (auto _ : state) {
        for (size_t i = 0; i < static_cast<size_t>(kSamples); ++i) {
            const float x = in[i];
            float y = y1 * R + (x - x1);
            if (__builtin_expect(y != y, 0)) {
                float fed = y1 * R;
                if (fed != fed)
                    fed = 0.0f;
                y = fed + (x - x1);
            }
            if (std::fabs(y) < std::numeric_limits<float>::min())
                y = 0.0f;
            out[i] = y;
            x1 = x;
            y1 = y;
        }
        benchmark::DoNotOptimize(out.data());
    }
    perSample(state);
}
BENCHMARK(BM_DCBlockerTailPlainLoop)->Iterations(kIterations);

// --- mono noise --------------------------------------------------------------------------

void BM_NoiseGenPinkHost(benchmark::State& state)
{
    norva::test::ModuleRun run("NorvaDspMac", "NoiseGen", 1, 48000.0f, kBlock);
    run.set(0, 1).set(1, true).set(2, 99);
    runHost(state, run);
}
BENCHMARK(BM_NoiseGenPinkHost)->Iterations(kIterations);

void BM_NoiseGenPinkPlainLoop(benchmark::State& state)
{
    std::vector<float> out(kSamples);
    dsp::NoiseChannel channel(99);
    uint8_t counter = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < static_cast<size_t>(kSamples); ++i) {
            out[i] = channel.pink(counter);
            counter = static_cast<uint8_t>(counter + 1);
        }
        benchmark::DoNotOptimize(out.data());
    }
    perSample(state);
}
BENCHMARK(BM_NoiseGenPinkPlainLoop)->Iterations(kIterations);

}  // namespace
