// NorvaCoreMac through the host at block size 96: the eight-voice glider on the older
// base MpBase ("Glider8") beside the same algorithm on MpBase2 ("XW_Glider8") with the
// same inputs, so the adapter's cost shows as the difference; and the patch-change
// trigger's pulse beside a plain loop of the same arithmetic. "s/sample" is the time per
// sample (n = nanoseconds).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "harness.h"

namespace {

constexpr int kBlock = 96;
constexpr int kSamples = kBlock * 500;  // one iteration: one second at 48 kHz
constexpr int kIterations = 50;

void perSample(benchmark::State& state, int64_t samplesPerIteration)
{
    const double samples = static_cast<double>(state.iterations() * samplesPerIteration);
    state.SetItemsProcessed(state.iterations() * samplesPerIteration);
    state.counters["s/sample"] = benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void runHost(benchmark::State& state, norva::test::ModuleRun& run)
{
    run.run(kBlock);
    for (auto _ : state)
        run.run(kSamples);
    perSample(state, kSamples);
}

// Voice k plays notes of (1200 + 150 k) samples with a rest of 300, a new pitch each note.
float voiceGate(int k, int64_t i) { return (i % (1500 + 150 * k)) < 1200 + 150 * k ? 1.0f : 0.0f; }
float voicePitch(int k, int64_t i) { return 0.3f + 0.01f * static_cast<float>((i / (1500 + 150 * k) * 7 + k) % 24); }

// arg: 0 "XW_Glider8" of NorvaCore (MpBase2), 1 "Glider8" of NorvaCoreMac (MpBase)
void BM_Glider8BaseHost(benchmark::State& state)
{
    const bool older = state.range(0) != 0;
    norva::test::ModuleRun run(older ? "NorvaCoreMac" : "NorvaCore", older ? "Glider8" : "XW_Glider8", 1, 48000.0f,
                               kBlock);
    run.set(0, 0.05).recordAudio(false);
    for (int k = 0; k < 8; ++k) {
        std::vector<float> g(kSamples), p(kSamples);
        for (int i = 0; i < kSamples; ++i)
            g[static_cast<size_t>(i)] = voiceGate(k, i), p[static_cast<size_t>(i)] = voicePitch(k, i);
        run.feedLooped(3 + k, std::move(g)).feedLooped(11 + k, std::move(p));
    }
    runHost(state, run);
}
BENCHMARK(BM_Glider8BaseHost)->Arg(0)->Arg(1)->Iterations(kIterations);

// A pulse longer than the run: the active level on every sample.
void BM_PC2TrigHost(benchmark::State& state)
{
    norva::test::ModuleRun run("NorvaCoreMac", "ZJ_PC2Trig", 1, 48000.0f, kBlock);
    run.set(0, 1e9).recordAudio(false).run(kBlock);
    run.graph().postMessageToDsp(run.node(), 1, {});
    runHost(state, run);
}
BENCHMARK(BM_PC2TrigHost)->Iterations(kIterations);

void BM_PC2TrigPlainLoop(benchmark::State& state)
{
    std::vector<float> out(kSamples);
    int32_t remaining = INT32_MAX;
    for (auto _ : state) {
        for (int b = 0; b < kSamples; b += kBlock) {
            float* o = out.data() + b;
            for (int i = 0; i < kBlock; ++i) {
                if (remaining == 0)
                    o[i] = 0.0f;
                else if (--remaining > 0)
                    o[i] = 1.0f;
                else
                    o[i] = 0.0f;
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    perSample(state, kSamples);
}
BENCHMARK(BM_PC2TrigPlainLoop)->Iterations(kIterations);

}  // namespace
