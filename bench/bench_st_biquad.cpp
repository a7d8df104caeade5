// The stereo biquad cascade through the host at block size 96, beside a plain loop of
// the same float32 arithmetic; the difference is the cost of the SDK and the host.
#include <benchmark/benchmark.h>

#include <cmath>

#include "dsp/biquad.h"
#include "harness.h"
#include "signals.h"

using norva::test::noise;

namespace {

constexpr int kBlock = 96;
constexpr int kSamples = kBlock * 500;

// args: sections, audio-rate cutoff (0 fixed, 1 moving)
void BM_StBiquadHost(benchmark::State& state)
{
    const int sections = static_cast<int>(state.range(0));
    const bool moving = state.range(1) != 0;
    norva::test::ModuleRun run("NorvaCore", "ZJ_StBiquad", 1, 48000.0f, kBlock);
    std::vector<float> cutoff(kSamples);
    for (size_t i = 0; i < cutoff.size(); ++i)
        cutoff[i] = moving ? 50.0f + 40.0f * std::sin(static_cast<float>(i) * 0.001f) : 100.0f;
    run.set(5, sections).set(4, 0.0707).recordAudio(false);
    run.drive(1, noise(kSamples)).drive(2, noise(kSamples)).drive(3, cutoff);
    run.run(kBlock);
    for (auto _ : state)
        run.run(kSamples);
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_StBiquadHost)->Args({1, 0})->Args({1, 1})->Args({32, 0})->Args({32, 1})->MinTime(0.5);

// The module's per-sample work as a plain loop over buffers of the same kind: cutoff and
// resonance read per sample, the change tests, the cascade and the quiet count.
void BM_StBiquadPlainLoop(benchmark::State& state)
{
    const int sections = static_cast<int>(state.range(0));
    const bool moving = state.range(1) != 0;
    static dsp::SineCosineTable table;
    table.fill();
    dsp::BiquadCoefficients k;
    dsp::BiquadCascade left, right;
    auto inL = noise(kSamples), inR = noise(kSamples);
    std::vector<float> cutoff(kSamples), resonance(kSamples, 0.0707f), outL(kSamples), outR(kSamples);
    for (size_t i = 0; i < cutoff.size(); ++i)
        cutoff[i] = moving ? 50.0f + 40.0f * std::sin(static_cast<float>(i) * 0.001f) : 100.0f;
    float lastF = NAN, lastQ = 0.0f;
    int quiet = 0;
    for (auto _ : state) {
        for (int i = 0; i < kSamples; ++i) {
            const size_t n = static_cast<size_t>(i);
            const float f = 10.0f * cutoff[n];
            const float q = std::max(0.1f, 10.0f * resonance[n]);
            if (!(f == lastF)) {
                float s, c;
                table.lookup((1.0f / 48000.0f) * f * 16384.0f, s, c);
                k.setAngle(s, c);
                k.designPoles(q);
                k.designZeros(0);
            } else if (!(q == lastQ)) {
                k.designPoles(q);
                k.designZeros(0);
            }
            lastF = f;
            lastQ = q;
            const float l = left.process(inL[n], sections, k);
            const float r = right.process(inR[n], sections, k);
            outL[n] = l;
            outR[n] = r;
            quiet = (std::fabs(l) < 1e-5f && std::fabs(r) < 1e-5f) ? quiet + 1 : 0;
        }
        benchmark::DoNotOptimize(outL.data());
        benchmark::DoNotOptimize(outR.data());
        benchmark::DoNotOptimize(quiet);
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_StBiquadPlainLoop)->Args({1, 0})->Args({1, 1})->Args({32, 0})->Args({32, 1})->MinTime(0.5);

}  // namespace
