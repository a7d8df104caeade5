// How soon a waveguide string sounds: from a new host (no shared tables yet) to the first
// block of a string with length correction and feedback scaling on, beside the same with
// both tables computed whole before the string opens, as the string used to do in its
// open. The host hands out new blocks as the norva host does (zeros from calloc, whose
// pages cost nothing until written). `lazy_ms` and `whole_ms` are the best of each,
// `ratio` the first over the second (aim: 0.1 or less). Before timing, the first blocks of
// the two are checked bit for bit.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <limits>
#include <string>
#include <vector>

#include "aims.h"
#include "../mac/dsp/lookup_tables.h"
#include "fake_host.h"
#include "harness.h"

namespace {

constexpr int kBlock = 96;

// The test host with the norva host's blocks.
class Host : public norva::test::FakeDspHost {
public:
    ~Host()
    {
        for (auto& [key, block] : blocks_)
            std::free(block.first);
    }
    int32_t allocateSharedMemory(const wchar_t* name, void** r, float rate, int32_t size, int32_t& init) override
    {
        init = 0;
        const std::wstring key = std::wstring(name) + L"@" + std::to_wstring(rate < 0 ? -1.0f : rate);
        auto it = blocks_.find(key);
        if (it == blocks_.end()) {
            it = blocks_.emplace(key, std::make_pair(std::calloc(static_cast<size_t>(size), 1), size)).first;
            init = 1;
        }
        *r = it->second.second >= size ? it->second.first : nullptr;
        return gmpi::MP_OK;
    }
    float* block(const wchar_t* name, float rate)
    {
        void* p = nullptr;
        int32_t init = 0;
        allocateSharedMemory(name, &p, rate, dsp::kDwgTableSize * static_cast<int32_t>(sizeof(float)), init);
        return static_cast<float*>(p);
    }

private:
    std::map<std::wstring, std::pair<void*, int32_t>> blocks_;
};

// Opens a string on `host` and runs its first block: the excitation an impulse, pitch 100
// samples, gate open, feedback 0.5, damping 0.25, correction and scaling on.
std::vector<float> firstBlock(Host& host)
{
    gmpi::IMpPlugin2* part = norva::test::createDspPart("NorvaDspMac", "DWG");
    part->setHost(&host);
    part->open();
    std::vector<std::vector<float>> buffers(15, std::vector<float>(kBlock, 0.0f));
    buffers[1][0] = 1.0f;
    buffers[2].assign(kBlock, 10.0f);
    buffers[5].assign(kBlock, 1.0f);
    buffers[6].assign(kBlock, 0.5f);
    buffers[9].assign(kBlock, 0.25f);
    for (size_t i = 0; i < buffers.size(); ++i)
        part->setBuffer(static_cast<int32_t>(i), buffers[i].data());
    norva::test::EventList events;
    events.value(0, 0, true).value(0, 8, true).value(0, 10, true).graphStart(0);
    part->process(kBlock, events.head());
    part->release();
    return buffers[14];
}

// The tables as the string used to find them after its open: both computed whole.
void fillWhole(Host& host)
{
    dsp::fillDwgPCorrTable(host.block(dsp::kDwgPCorrTableName, -1.0f));
    dsp::fillDwgFbScalTable(host.block(dsp::kDwgFbScalTableName, host.sampleRate), host.sampleRate);
}

double seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_WaveguideFirstBlock(benchmark::State& state)
{
    {
        Host lazy, whole;
        fillWhole(whole);
        const auto a = firstBlock(lazy), b = firstBlock(whole);
        if (std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) != 0) {
            state.SkipWithError("the first blocks differ");
            return;
        }
    }
    double bestLazy = std::numeric_limits<double>::infinity(), bestWhole = bestLazy;
    for (auto _ : state) {
        {
            Host host;
            const auto t0 = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(firstBlock(host).data());
            bestLazy = std::min(bestLazy, seconds(t0));
        }
        {
            Host host;
            const auto t0 = std::chrono::steady_clock::now();
            fillWhole(host);
            benchmark::DoNotOptimize(firstBlock(host).data());
            bestWhole = std::min(bestWhole, seconds(t0));
        }
    }
    state.counters["lazy_ms"] = bestLazy * 1e3;
    state.counters["whole_ms"] = bestWhole * 1e3;
    state.counters["ratio"] = bestLazy / bestWhole;
    bench::aim("Waveguide first block after open (rows as read over whole tables)", bestLazy / bestWhole, 0.1);
}
BENCHMARK(BM_WaveguideFirstBlock)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
