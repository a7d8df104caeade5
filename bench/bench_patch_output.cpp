// What writing its WAV costs a render: the synth-voice example as `norva render` runs it
// (the file written block by block, read back and moved into place) beside the same patch
// run for its duration with nothing written. Each side's best pass; the ratio is with
// over without, aim 1.1 or less.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <limits>

#include "harness.h"
#include "norva/patch.h"

namespace {

void BM_SynthVoiceWavOutput(benchmark::State& state)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("norva-bench-output-" + std::to_string(::getpid()));
    norva::PatchOptions options;
    options.pluginFolders = {norva::test::pluginDir()};
    options.outputDir = folder.string();
    const std::string path = std::string(NORVA_SOURCE_DIR) + "/examples/synth-voice.json";
    using Clock = std::chrono::steady_clock;
    double with = std::numeric_limits<double>::infinity(), without = with;
    for (auto _ : state) {
        {
            auto patch = norva::Patch::load(path, options);
            const auto t0 = Clock::now();
            benchmark::DoNotOptimize(patch->render());
            with = std::min(with, std::chrono::duration<double>(Clock::now() - t0).count());
        }
        {
            auto patch = norva::Patch::load(path, options);
            norva::DspGraph& graph = patch->graph();
            const auto t0 = Clock::now();
            while (graph.samplePosition() < patch->durationSamples())
                graph.runBlock();
            without = std::min(without, std::chrono::duration<double>(Clock::now() - t0).count());
        }
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
    state.counters["with_ms"] = with * 1e3;
    state.counters["without_ms"] = without * 1e3;
    state.counters["ratio"] = with / without;
}
BENCHMARK(BM_SynthVoiceWavOutput)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
