// How fast a short render starts: `norva render` of the synth voice for 0.01 s (audio
// only, no panel) beside /bin/true, a program that does nothing, each started as a new
// process, alternating, in one run. `norva_ms` and `true_ms` are the best wall-clock time
// of each from start to exit, `ratio` the first over the second (aim: 5 or less);
// `cpu_ratio` is the same for the processor time the two children used. `help_ms` is
// `norva --help`, the program's start alone.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "aims.h"
#include "child_process.h"

namespace {

namespace fs = std::filesystem;

using Timing = bench::ProcessTiming;
using bench::runProcess;

void BM_ShortRenderStart(benchmark::State& state)
{
    const fs::path dir = fs::temp_directory_path() / ("norva-bench-start-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    nlohmann::json patch;
    std::ifstream(fs::path(NORVA_SOURCE_DIR) / "examples" / "synth-voice.json") >> patch;
    patch["duration"] = 0.01;
    // A patch's timed values lie within its duration: keep those of the first 10 ms.
    for (const char* list : {"events", "pointer", "menu", "dialogs", "textEdits"}) {
        if (!patch.contains(list))
            continue;
        nlohmann::json kept = nlohmann::json::array();
        for (const auto& entry : patch[list])
            if (entry.value("time", 0.0) < 0.01)
                kept.push_back(entry);
        patch[list] = kept;
    }
    std::ofstream(dir / "short.json") << patch.dump();

    const std::vector<std::string> nothing = {"/bin/true"};
    const std::vector<std::string> render = {NORVA_PROGRAM, "render", (dir / "short.json").string()};
    const std::vector<std::string> help = {NORVA_PROGRAM, "--help"};
    constexpr double inf = std::numeric_limits<double>::infinity();
    Timing bestTrue{inf, inf}, bestRender{inf, inf}, bestHelp{inf, inf};
    auto keep = [](Timing& best, Timing t) {
        best.wall = std::min(best.wall, t.wall);
        best.cpu = std::min(best.cpu, t.cpu);
    };
    for (auto _ : state) {
        keep(bestTrue, runProcess(nothing));
        keep(bestRender, runProcess(render));
        keep(bestHelp, runProcess(help));
    }
    fs::remove_all(dir);
    state.counters["true_ms"] = bestTrue.wall * 1e3;
    state.counters["norva_ms"] = bestRender.wall * 1e3;
    state.counters["help_ms"] = bestHelp.wall * 1e3;
    state.counters["ratio"] = bestRender.wall / bestTrue.wall;
    state.counters["cpu_ratio"] = bestRender.cpu / std::max(bestTrue.cpu, 1e-6);
    bench::aim("Short render start (synth voice 0.01 s over /bin/true)", bestRender.wall / bestTrue.wall, 5.0);
}
BENCHMARK(BM_ShortRenderStart)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace
