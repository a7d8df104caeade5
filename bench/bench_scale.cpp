// What running a patch costs per module as the patch grows: the same patch of N modules for
// N = 10 and 1000, block by block, side by side in one run. The aim is a flat cost: the
// per-module time of 1000 within 1.15 times that of 10, so a large patch costs its modules
// and nothing on top (once its memory passes the caches, every part's first touch of its
// state and its blocks would otherwise wait on memory).
//
// - BM_ScaleBiquadsParallel: single-section stereo biquads, each filtering the host's noise.
// - BM_ScaleBiquadsChain: the same, each filtering the one before it.
// - BM_ScaleSynthVoices: copies of examples/synth-voice.json's voice (its twelve modules
//   and its events) in one patch, loaded as `norva render` loads it; the first copy writes
//   the file's output, which is not written here.
//
// Counters: ns_10 and ns_1000, the best pass's processor nanoseconds per module and block
// (per voice and block for the voices), and ratio, the second over the first.
#include <benchmark/benchmark.h>


#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "aims.h"
#include "harness.h"
#include "thread_time.h"
#include "norva/patch.h"
#include "norva/value_codec.h"
#include "signals.h"
#include "voice_patch.h"

namespace {

constexpr float kRate = 48000.0f;
constexpr int kBlock = 96;

// A patch under test: run(blocks) runs that many blocks.
struct Sized {
    int units = 0;  // modules, or voices
    std::function<void(int blocks)> run;
};

// Alternates the two sizes pass by pass, `blocks` blocks each, and reports the best pass
// of each per unit and block.
void perUnit(benchmark::State& state, Sized& small, Sized& large, int blocks, const std::string& aimName)
{
    norva::DenormalsOff denormalsOff;  // as a render runs its blocks
    small.run(blocks);                 // warm: every part has run
    large.run(blocks);
    double best[2] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    for (auto _ : state) {
        Sized* sizes[2] = {&small, &large};
        for (int k = 0; k < 2; ++k) {
            const double t0 = bench::threadSeconds();
            sizes[k]->run(blocks);
            best[k] = std::min(best[k], (bench::threadSeconds() - t0) / (static_cast<double>(blocks) * sizes[k]->units));
        }
    }
    state.counters["ns_" + std::to_string(small.units)] = best[0] * 1e9;
    state.counters["ns_" + std::to_string(large.units)] = best[1] * 1e9;
    state.counters["ratio"] = best[1] / best[0];
    bench::aim(aimName, best[1] / best[0], 1.15);
}

// --- biquads ------------------------------------------------------------------------------

enum BiquadPin { Type = 0, InL, InR, Cutoff, Resonance, Sections, OutL, OutR };

std::unique_ptr<norva::DspGraph> biquads(int count, bool chain, const std::vector<float>& noiseL,
                                         const std::vector<float>& noiseR)
{
    const norva::ModuleDescription* d = norva::test::plugin("NorvaCore").descriptions().find("ZJ_StBiquad");
    if (d == nullptr)
        throw std::runtime_error("NorvaCore has no ZJ_StBiquad");
    const auto pins = norva::expandPins(d->dsp, 1);
    auto graph = std::make_unique<norva::DspGraph>(kRate, kBlock);
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "biquad %04d", i);
        const int n = graph->addNode(name, norva::test::createDspPart("NorvaCore", "ZJ_StBiquad"), pins);
        graph->setInitialValue({n, Sections}, norva::encodePatchValue(gmpi::MP_INT32, 1));
        graph->setInitialValue({n, Cutoff}, norva::encodePatchValue(gmpi::MP_AUDIO, 100.0));
        graph->setInitialValue({n, Resonance}, norva::encodePatchValue(gmpi::MP_AUDIO, 0.0707));
        if (chain && i > 0) {
            graph->connect({n - 1, OutL}, {n, InL});
            graph->connect({n - 1, OutR}, {n, InR});
        } else {
            graph->driveInput({n, InL}, noiseL.data(), noiseL.size());
            graph->driveInput({n, InR}, noiseR.data(), noiseR.size());
        }
    }
    graph->open();
    return graph;
}

void scaleBiquads(benchmark::State& state, bool chain, const std::string& aimName)
{
    const auto noiseL = norva::test::noise(kBlock * 500, 1), noiseR = norva::test::noise(kBlock * 500, 2);
    auto smallGraph = biquads(10, chain, noiseL, noiseR);
    auto largeGraph = biquads(1000, chain, noiseL, noiseR);
    auto runner = [](norva::DspGraph& g) {
        return [&g](int blocks) {
            for (int b = 0; b < blocks; ++b)
                g.runBlock();
        };
    };
    Sized small{10, runner(*smallGraph)}, large{1000, runner(*largeGraph)};
    perUnit(state, small, large, 100, aimName);
}

void BM_ScaleBiquadsParallel(benchmark::State& state)
{
    scaleBiquads(state, false, "1. per-module cost, 1000 over 10: biquads in parallel");
}
BENCHMARK(BM_ScaleBiquadsParallel)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_ScaleBiquadsChain(benchmark::State& state)
{
    scaleBiquads(state, true, "1. per-module cost, 1000 over 10: biquads in a chain");
}
BENCHMARK(BM_ScaleBiquadsChain)->Iterations(20)->Unit(benchmark::kMillisecond);

// --- synth voices ---------------------------------------------------------------------------

// The voices play from 0.2 s on: both sizes start there and then run the same stretch.
void BM_ScaleSynthVoices(benchmark::State& state)
{
    norva::PatchOptions options;
    options.pluginFolders = {norva::test::pluginDir()};
    options.outputDir = std::filesystem::temp_directory_path().string();
    const std::string smallPath = bench::voicePatch(10), largePath = bench::voicePatch(1000);
    auto smallPatch = norva::Patch::load(smallPath, options);
    auto largePatch = norva::Patch::load(largePath, options);
    std::filesystem::remove(smallPath);
    std::filesystem::remove(largePath);
    auto runner = [](norva::Patch& p) {
        return [&p](int blocks) {
            for (int b = 0; b < blocks; ++b)
                p.graph().runBlock();
        };
    };
    Sized small{10, runner(*smallPatch)}, large{1000, runner(*largePatch)};
    const int start = static_cast<int>(0.2 * kRate) / kBlock;
    small.run(start);
    large.run(start);
    perUnit(state, small, large, 25, "1. per-voice cost, 1000 over 10: synth voices through the render path");
}
BENCHMARK(BM_ScaleSynthVoices)->Iterations(8)->Unit(benchmark::kMillisecond);

}  // namespace
