// The stereo VCA and the highest-pitch module through the host at block size 96, with
// plain loops of the same arithmetic beside them.
#include <benchmark/benchmark.h>

#include <cmath>

#include "dsp/fast_pow2.h"
#include "harness.h"
#include "signals.h"

using norva::test::noise;

namespace {

constexpr int kBlock = 96;
constexpr int kSamples = kBlock * 100;
constexpr int kIterations = 50;
constexpr int kFeed = kSamples * (kIterations + 10);

// A control that changes every sample (the curve runs per sample) or holds still.
std::vector<float> control(int n, bool moving)
{
    std::vector<float> v(static_cast<size_t>(n));
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = moving ? 0.5f + 0.4f * std::sin(static_cast<float>(i) * 0.001f) : 0.7f;
    return v;
}

void runHost(benchmark::State& state, norva::test::ModuleRun& run)
{
    run.run(kBlock);
    for (auto _ : state)
        run.run(kSamples);
    state.SetItemsProcessed(state.iterations() * kSamples);
}

// arg: audio-rate control moving (1) or fixed (0)
void BM_StereoVCAHost(benchmark::State& state)
{
    norva::test::ModuleRun run("NorvaCore", "ZJ_StereoVCA", 1, 48000.0f, kBlock);
    run.recordAudio(false).feed(0, noise(kFeed, 1)).feed(1, noise(kFeed, 2)).feed(2, control(kFeed, state.range(0) != 0));
    runHost(state, run);
}
BENCHMARK(BM_StereoVCAHost)->Arg(0)->Arg(1)->Iterations(kIterations);

void BM_StereoVCAPlainLoop(benchmark::State& state)
{
    auto inL = noise(kSamples, 1), inR = noise(kSamples, 2);
    const auto c = control(kSamples, state.range(0) != 0);
    std::vector<float> outL(kSamples), outR(kSamples);
    float last = 0.0f, gain = 0.0f;
    for (auto _ : state) {
        for (size_t i = 0; i < static_cast<size_t>(kSamples); ++i) {
            if (!(c[i] == last)) {
                const float d = (c[i] - 1.0f) * 4.328085f;
                gain = d < -126.0f ? -0.05239463f : 1.0f - (1.0f - dsp::fastPow2(d)) * 1.0523946f;
                last = c[i];
            }
            outL[i] = inL[i] * gain;
            outR[i] = inR[i] * gain;
        }
        benchmark::DoNotOptimize(outL.data());
        benchmark::DoNotOptimize(outR.data());
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_StereoVCAPlainLoop)->Arg(0)->Arg(1)->Iterations(kIterations);

// Sixteen streaming pitches, all gates held on.
void BM_PGM16Host(benchmark::State& state)
{
    norva::test::ModuleRun run("NorvaCore", "ZJ_PGM16", 1, 48000.0f, kBlock);
    run.recordAudio(false);
    for (int v = 0; v < 16; ++v)
        run.feed(v, noise(kFeed, static_cast<uint32_t>(v + 1))).set(16 + v, 1.0f);
    runHost(state, run);
}
BENCHMARK(BM_PGM16Host)->Iterations(kIterations);

void BM_PGM16PlainLoop(benchmark::State& state)
{
    std::vector<std::vector<float>> pitch;
    for (int v = 0; v < 16; ++v)
        pitch.push_back(noise(kSamples, static_cast<uint32_t>(v + 1)));
    const std::vector<float> gate(kSamples, 1.0f);
    std::vector<float> out(kSamples);
    for (auto _ : state) {
        for (size_t i = 0; i < static_cast<size_t>(kSamples); ++i) {
            float m = 0.0f;
            for (int v = 0; v < 16; ++v)
                if (gate[i] != 0.0f && pitch[static_cast<size_t>(v)][i] > m)
                    m = pitch[static_cast<size_t>(v)][i];
            out[i] = m;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_PGM16PlainLoop)->Iterations(kIterations);

}  // namespace
