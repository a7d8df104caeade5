// What writing its WAV costs a render: the synth-voice example rendered as `norva render`
// renders it (the file written block by block, read back and moved into place) beside the
// same render of the same patch without its output module, so that all the renderer does
// besides writing is on both sides. Each side's best pass in processor time of the
// benchmark's thread (the file's bytes are the system's to write out later); the ratio is
// with over without, aim 1.1 or less.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>

#include <nlohmann/json.hpp>

#include "aims.h"
#include "harness.h"
#include "thread_time.h"
#include "norva/patch.h"

namespace {

// The patch without its wav-out modules and the wires into them.
nlohmann::json withoutOutputs(const nlohmann::json& patch)
{
    nlohmann::json quiet = patch;
    quiet["modules"] = nlohmann::json::array();
    quiet["wires"] = nlohmann::json::array();
    std::vector<std::string> outputs;
    for (const auto& m : patch["modules"]) {
        if (m.value("type", "") == "wav-out")
            outputs.push_back(m["name"].get<std::string>() + ".");
        else
            quiet["modules"].push_back(m);
    }
    for (const auto& w : patch["wires"]) {
        const std::string to = w[1].get<std::string>();
        if (std::none_of(outputs.begin(), outputs.end(), [&](const std::string& o) { return to.rfind(o, 0) == 0; }))
            quiet["wires"].push_back(w);
    }
    return quiet;
}

void BM_SynthVoiceWavOutput(benchmark::State& state)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("norva-bench-output-" + std::to_string(::getpid()));
    norva::PatchOptions options;
    options.pluginFolders = {norva::test::pluginDir()};
    options.outputDir = folder.string();
    const std::string examples = std::string(NORVA_SOURCE_DIR) + "/examples";
    const std::string path = examples + "/synth-voice.json";
    std::ifstream in(path);
    const nlohmann::json patch = nlohmann::json::parse(in);
    const nlohmann::json quiet = withoutOutputs(patch);
    auto renderSeconds = [&](const nlohmann::json& doc) {
        auto p = norva::Patch::parse(doc, path, examples, options);
        const double t0 = bench::threadSeconds();
        benchmark::DoNotOptimize(p->render());
        return bench::threadSeconds() - t0;
    };
    double with = std::numeric_limits<double>::infinity(), without = with;
    for (auto _ : state) {
        with = std::min(with, renderSeconds(patch));
        without = std::min(without, renderSeconds(quiet));
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
    state.counters["with_ms"] = with * 1e3;
    state.counters["without_ms"] = without * 1e3;
    state.counters["ratio"] = with / without;
    bench::aim("WAV output: synth-voice render writing its file over the same without", with / without, 1.1);
}
BENCHMARK(BM_SynthVoiceWavOutput)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
