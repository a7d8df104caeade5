// How the DSP modules are benchmarked. Every DSP module of every plug-in file, including
// the ones added later, has a benchmark here: the module through the host (the audio
// engine, the SDK's pins, its own processing members) at block size 96, beside a plain
// loop of the same arithmetic over the same input buffers, with no host and no SDK. The
// plain loop is the formula written as directly as it goes: state in locals, what changes
// per block or per event computed then, not per sample. Before timing, compare() checks
// that the plain loop gives the module's output bit for bit, so the two stay the same
// arithmetic as either changes.
//
// The two sides alternate, one second of audio (kSamples) per pass each; the counters are
// each side's best pass in nanoseconds per sample and their ratio, host over plain. The
// aim is a ratio of 1.15 or less; where a module cannot reach it, the benchmark's comment
// says why.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <xmmintrin.h>

#include "harness.h"

namespace bench {

constexpr float kRate = 48000.0f;
constexpr int kBlock = 96;
constexpr int kSamples = kBlock * 500;  // one pass: one second; every fed input loops over it
constexpr int kPasses = 40;
// Timed events are scheduled this far ahead, beyond every pass of both runs.
constexpr int64_t kEventHorizon = static_cast<int64_t>(kSamples) * (kPasses + 10);

using Run = norva::test::ModuleRun;

// Empty when the recorded output `pin` holds `expected` bit for bit over its length.
inline std::string sameSamples(const Run& run, int pin, const std::vector<float>& expected)
{
    const std::vector<float>& got = run.output(pin);
    if (got.size() < expected.size())
        return "output " + std::to_string(pin) + " recorded " + std::to_string(got.size()) + " samples";
    for (size_t i = 0; i < expected.size(); ++i)
        if (std::memcmp(&got[i], &expected[i], sizeof(float)) != 0)
            return "output " + std::to_string(pin) + " differs at sample " + std::to_string(i) + ": module " +
                   std::to_string(got[i]) + ", plain loop " + std::to_string(expected[i]);
    return {};
}

struct Module {
    const char* plugin;
    const char* id;
    int copies = 1;
};

// configure(run) sets the module's values, feeds and events; plain() runs the plain loop
// for the next kSamples; verify(run) checks the plain loop's first pass against a
// recorded run of the module (empty text: the same).
inline void compare(benchmark::State& state, const Module& module, const std::function<void(Run&)>& configure,
                    const std::function<void()>& plain, const std::function<std::string(const Run&)>& verify)
{
    // The plain loop runs as the host runs its parts: denormals flushed to zero.
    struct FlushDenormals {
        unsigned int saved = _mm_getcsr();
        FlushDenormals() { _mm_setcsr(saved | 0x8040u); }
        ~FlushDenormals() { _mm_setcsr(saved); }
    } flush;
    {
        Run check(module.plugin, module.id, module.copies, kRate, kBlock);
        configure(check);
        check.run(kSamples);
        plain();
        const std::string fault = verify(check);
        if (!fault.empty()) {
            state.SkipWithError(("the plain loop is not the module's arithmetic: " + fault).c_str());
            return;
        }
    }
    Run run(module.plugin, module.id, module.copies, kRate, kBlock);
    configure(run);
    run.recordAudio(false);
    run.graph().recordOutputs(run.node(), false);  // the test rig's log is no host cost
    run.run(kBlock);

    using Clock = std::chrono::steady_clock;
    double bestHost = std::numeric_limits<double>::infinity();
    double bestPlain = bestHost;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        run.run(kSamples);
        const auto t1 = Clock::now();
        plain();
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        bestHost = std::min(bestHost, std::chrono::duration<double>(t1 - t0).count());
        bestPlain = std::min(bestPlain, std::chrono::duration<double>(t2 - t1).count());
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
    state.counters["host_ns"] = bestHost * 1e9 / kSamples;
    state.counters["plain_ns"] = bestPlain * 1e9 / kSamples;
    state.counters["ratio"] = bestHost / bestPlain;
}

// Helpers for inputs: every one is kSamples long, so both sides see the same samples on
// every pass.
inline std::vector<float> constant(float v) { return std::vector<float>(kSamples, v); }

inline std::vector<float> slowSine(float centre, float depth, float step)
{
    std::vector<float> v(kSamples);
    for (int i = 0; i < kSamples; ++i)
        v[static_cast<size_t>(i)] = centre + depth * std::sin(static_cast<float>(i) * step);
    return v;
}

}  // namespace bench

// The usual registration: a fixed number of passes.
#define NORVA_COMPARE(fn) BENCHMARK(fn)->Iterations(bench::kPasses)
