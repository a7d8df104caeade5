// The synth-voice example patch as `norva render` runs it, minus writing the file: its
// real-time factor (seconds of audio per second of processing).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <limits>

#include "harness.h"
#include "norva/patch.h"

namespace {

// Times only the synth-voice example's processing: each pass loads the patch with the timer
// paused, runs block by block until the sample position reaches the patch's duration, and keeps
// the fastest steady-clock run.
void BM_SynthVoicePatch(benchmark::State& state)
{
    norva::PatchOptions options;
    options.pluginFolders = {norva::test::pluginDir()};
    options.outputDir = std::filesystem::temp_directory_path().string();
    double best = std::numeric_limits<double>::infinity();
    double seconds = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        auto patch = norva::Patch::load(std::string(NORVA_SOURCE_DIR) + "/examples/synth-voice.json", options);
        norva::DspGraph& graph = patch->graph();
        // Audio length in seconds, e.g. 96,000 samples at 48,000 Hz gives 2 s.
        seconds = static_cast<double>(patch->durationSamples()) / graph.sampleRate();
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        while (graph.samplePosition() < patch->durationSamples())
            graph.runBlock();
        // Only the best pass counts, so one disturbed pass changes nothing.
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        state.PauseTiming();
        // Teardown runs with the timer paused, so freeing the patch is never timed.
        patch.reset();
        state.ResumeTiming();
    }
    state.counters["realtime"] = seconds / best;
}
BENCHMARK(BM_SynthVoicePatch)->Iterations(40);

}  // namespace
