// What opening a patch costs per module as the patch grows: N filters created from their
// plug-in file, added to one graph and opened, for N = 10, 100 and 1000 side by side in
// one run. The aim is a flat cost: per-module figures within 15 % of each other, so a
// large patch costs its modules and nothing on top.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "harness.h"

namespace {

constexpr int kCounts[] = {10, 100, 1000};
// Each size opens this often in a row per pass: the first after a larger graph's teardown
// also pays for the allocator's tidying up.
constexpr int kRepeats = 3;

// This thread's processor time in seconds: on a shared machine, time spent waiting for a
// processor would otherwise land on the larger graphs, whose passes last longer.
double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Seconds from the first create to the end of the graph's open; the graph is torn down
// outside the timing.
double openOnce(const std::string& file, const std::string& id, const std::vector<norva::PinDescription>& pins,
                int count)
{
    auto graph = std::make_unique<norva::DspGraph>();
    const double t0 = threadSeconds();
    for (int i = 0; i < count; ++i) {
        gmpi::IMpPlugin2* part = norva::test::createDspPart(file, id);
        if (part == nullptr)
            throw std::runtime_error(file + " cannot create " + id);
        graph->addNode(id + " " + std::to_string(i), part, pins);
    }
    graph->open();
    const double seconds = threadSeconds() - t0;
    graph.reset();
    return seconds;
}

// Counters: us_N, the best pass's processor microseconds per module with N modules, and spread, the
// largest of them over the smallest (aim: 1.15 or less).
void openModules(benchmark::State& state, const std::string& file, const std::string& id)
{
    const norva::ModuleDescription* d = norva::test::plugin(file).descriptions().find(id);
    if (d == nullptr) {
        state.SkipWithError((file + " has no description of " + id).c_str());
        return;
    }
    const auto pins = norva::expandPins(d->dsp, 1);
    // Every size on the same footing: memory freed by one graph stays with the process
    // for the next, rather than the largest graph alone asking the kernel for fresh pages
    // (whose first touch costs as much as a module's whole opening).
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    double best[std::size(kCounts)];
    std::fill(std::begin(best), std::end(best), std::numeric_limits<double>::infinity());
    for (auto _ : state)
        for (size_t k = 0; k < std::size(kCounts); ++k)
            for (int again = 0; again < kRepeats; ++again)
                best[k] = std::min(best[k], openOnce(file, id, pins, kCounts[k]) / kCounts[k]);
    for (size_t k = 0; k < std::size(kCounts); ++k)
        state.counters["us_" + std::to_string(kCounts[k])] = best[k] * 1e6;
    state.counters["spread"] = *std::max_element(std::begin(best), std::end(best)) /
                               *std::min_element(std::begin(best), std::end(best));
}

void BM_OpenStBiquads(benchmark::State& state) { openModules(state, "NorvaCore", "ZJ_StBiquad"); }
BENCHMARK(BM_OpenStBiquads)->Iterations(50)->Unit(benchmark::kMillisecond);

void BM_OpenVoiceFilters(benchmark::State& state) { openModules(state, "NorvaVoice", "MorvelFilter"); }
BENCHMARK(BM_OpenVoiceFilters)->Iterations(50)->Unit(benchmark::kMillisecond);

}  // namespace
