// What opening a large patch costs per module: `norva render` of 1, 84 and 1000 copies of
// the synth voice for 0.01 s, each started as a new process, side by side in one run. The
// one-voice render stands for what every render pays whatever its size (the program's
// start, the plug-in files, the output file); taken away from the others it leaves what
// their modules cost: per module = (render of N voices - render of 1) / (12 (N - 1)). The
// aim is a flat cost: 1000 voices (12,000 modules) within 1.15 times 84 voices (1,008) a
// module.
//
// Counters: us_84 and us_1000, the best pass's processor microseconds per module (user and
// system time of the child), one_ms, the best one-voice render, and ratio, us_1000 over
// us_84.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "aims.h"
#include "child_process.h"
#include "voice_patch.h"

namespace {

constexpr double kSeconds = 0.01;
constexpr int kModulesPerVoice = 12;  // the output module comes once per patch
constexpr int kVoices[] = {1, 84, 1000};
// Renders of each size per pass: the smaller ones, short and so more easily disturbed by
// the machine's other work, run more often.
constexpr int kRepeats[] = {4, 4, 1};

void BM_OpenSynthVoices(benchmark::State& state)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("norva-bench-open-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::vector<std::string> paths;
    for (int voices : kVoices)
        paths.push_back(bench::voicePatch(voices, kSeconds));
    auto render = [&](size_t k) {
        return bench::runProcess({NORVA_PROGRAM, "render", paths[k], "-o", folder.string()}).cpu;
    };
    double best[std::size(kVoices)];
    std::fill(std::begin(best), std::end(best), std::numeric_limits<double>::infinity());
    for (auto _ : state)
        for (size_t k = 0; k < std::size(kVoices); ++k)
            for (int again = 0; again < kRepeats[k]; ++again)
                best[k] = std::min(best[k], render(k));
    for (const auto& p : paths)
        fs::remove(p);
    std::error_code ec;
    fs::remove_all(folder, ec);
    auto perModule = [&](size_t k) { return (best[k] - best[0]) / (kModulesPerVoice * (kVoices[k] - 1)); };
    const double ratio = perModule(2) / perModule(1);
    state.counters["one_ms"] = best[0] * 1e3;
    state.counters["us_84"] = perModule(1) * 1e6;
    state.counters["us_1000"] = perModule(2) * 1e6;
    state.counters["ratio"] = ratio;
    bench::aim("1. per-module cost of opening, 1000 synth voices over 84 (short renders)", ratio, 1.15);
}
BENCHMARK(BM_OpenSynthVoices)->Iterations(8)->Unit(benchmark::kMillisecond);

}  // namespace
