// The synth-voice filters, noise and LFO through the host at block size 96.
#include <benchmark/benchmark.h>

#include <cmath>

#include "harness.h"
#include "signals.h"

using norva::test::noise;

namespace {

constexpr int kBlock = 96;
constexpr int kSamples = kBlock * 500;
constexpr int kFeed = kSamples * 64;

template <class Run>
void timeRuns(benchmark::State& state, Run& run)
{
    run.run(kBlock);
    for (auto _ : state) {
        run.run(kSamples);
        if (run.graph().samplePosition() > kFeed - 2 * kSamples) {
            state.SkipWithError("feed exhausted");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}

// args: sections, cutoff moving per sample (0 fixed, 1 enveloped)
void BM_MorvelFilter(benchmark::State& state)
{
    norva::test::ModuleRun run("NorvaVoice", "MorvelFilter", 1, 48000.0f, kBlock);
    std::vector<float> mod(kFeed);
    for (size_t i = 0; i < mod.size(); ++i)
        mod[i] = state.range(1) != 0 ? 0.5f + 0.5f * std::sin(static_cast<float>(i) * 0.001f) : 1.0f;
    run.set(12, static_cast<int>(state.range(0))).set(7, 0.02).set(8, 0).set(5, 0.3).set(10, 0.08).recordAudio(false);
    run.feed(0, noise(kFeed)).feed(1, noise(kFeed)).feed(2, mod);
    timeRuns(state, run);
}
BENCHMARK(BM_MorvelFilter)->Args({1, 0})->Args({1, 1})->Args({8, 0})->Args({8, 1})->Args({32, 0})->Args({32, 1})->Iterations(50);

void BM_MorvelMasterFilter(benchmark::State& state)
{
    norva::test::ModuleRun run("NorvaVoice", "MorvelMasterFilter", 1, 48000.0f, kBlock);
    run.set(2, 2.0).set(3, 0).recordAudio(false).feed(0, noise(kFeed)).feed(1, noise(kFeed));
    timeRuns(state, run);
}
BENCHMARK(BM_MorvelMasterFilter)->Iterations(50);

// arg: colour (0 white, 1 pink)
void BM_MorvelNoiseGen(benchmark::State& state)
{
    norva::test::ModuleRun run("NorvaVoice", "MorvelNoiseGen", 1, 48000.0f, kBlock);
    run.set(0, true).set(1, static_cast<int>(state.range(0))).recordAudio(false).feed(2, std::vector<float>(kFeed, 0.5f));
    timeRuns(state, run);
}
BENCHMARK(BM_MorvelNoiseGen)->Arg(0)->Arg(1)->Iterations(50);

// arg: waveform (1 alternating, 2 random)
void BM_MorvelLFO(benchmark::State& state)
{
    norva::test::ModuleRun run("NorvaVoice", "MorvelLFO", 1, 48000.0f, kBlock);
    run.set(0, static_cast<int>(state.range(0))).set(3, 1.0).recordAudio(false).feed(1, std::vector<float>(kFeed, 0.5f));
    timeRuns(state, run);
}
BENCHMARK(BM_MorvelLFO)->Arg(1)->Arg(2)->Iterations(50);

}  // namespace
