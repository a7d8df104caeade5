// The audio engine's cost of parts that have nothing to do: a thousand stereo biquads put
// to sleep by constant inputs, block by block, beside one single-section biquad at work on
// noise, in the same run. The aim: the thousand sleeping parts cost less than the one
// working block (ratio below 1).
#include <chrono>
#include <limits>
#include <string>

#include "compare.h"
#include "signals.h"

using bench::kBlock;
using bench::kRate;
using bench::kSamples;

namespace {

// arg: sleeping parts
void BM_SleepingBiquads(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const norva::ModuleDescription* d = norva::test::plugin("NorvaCore").descriptions().find("ZJ_StBiquad");
    if (d == nullptr) {
        state.SkipWithError("NorvaCore has no ZJ_StBiquad");
        return;
    }
    norva::DspGraph sleeping(kRate, kBlock);
    for (int i = 0; i < count; ++i)
        sleeping.addNode("biquad " + std::to_string(i), norva::test::createDspPart("NorvaCore", "ZJ_StBiquad"),
                         norva::expandPins(d->dsp, 1));
    for (int b = 0; b < 16; ++b)  // silent inputs: the outputs stop streaming, then the parts sleep
        sleeping.runBlock();
    for (int i = 0; i < count; ++i)
        if (!sleeping.isSleeping(i)) {
            state.SkipWithError(("biquad " + std::to_string(i) + " does not sleep").c_str());
            return;
        }

    const auto inL = norva::test::noise(kSamples, 1), inR = norva::test::noise(kSamples, 2);
    bench::Run active("NorvaCore", "ZJ_StBiquad", 1, kRate, kBlock);
    active.set(5, 1).drive(1, inL).drive(2, inR).recordAudio(false);
    active.run(kBlock);
    active.graph().recordOutputs(active.node(), false);

    using Clock = std::chrono::steady_clock;
    constexpr int blocks = kSamples / kBlock;
    double bestSleeping = std::numeric_limits<double>::infinity(), bestActive = bestSleeping;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int b = 0; b < blocks; ++b)
            sleeping.runBlock();
        const auto t1 = Clock::now();
        for (int b = 0; b < blocks; ++b)
            active.graph().runBlock();
        const auto t2 = Clock::now();
        bestSleeping = std::min(bestSleeping, std::chrono::duration<double>(t1 - t0).count());
        bestActive = std::min(bestActive, std::chrono::duration<double>(t2 - t1).count());
    }
    if (!sleeping.isSleeping(0))
        state.SkipWithError("a biquad woke up");
    state.counters["sleeping_ns"] = bestSleeping * 1e9 / blocks;  // per block, all of them
    state.counters["active_ns"] = bestActive * 1e9 / blocks;      // per block
    state.counters["ratio"] = bestSleeping / bestActive;
}
BENCHMARK(BM_SleepingBiquads)->Arg(1000)->Iterations(20);

}  // namespace
