// NorvaCoreMac's own DSP modules through the host at block size 96, each beside a plain
// loop of the same arithmetic (see compare.h): the patch-change trigger's pulse here; the
// eight-voice glider on the older base MpBase ("Glider8") runs beside the same plain loop
// as NorvaCore's "XW_Glider8" in bench_core_dsp1.cpp. The file's modules built from the
// core and synth-voice sources are the same code as there.
#include <cstdint>

#include "compare.h"

using bench::Run;

namespace {

// A pulse longer than the run, started by a message at the second block: the idle level,
// then the active level on every sample.
void BM_ZJ_PC2Trig(benchmark::State& state)
{
    auto configure = [](Run& r) { r.set(0, 1e9).set(1, false); };
    auto events = [](Run& r, int64_t from, int64_t /*to*/) {
        if (from == bench::kBlock)
            r.graph().postMessageToDsp(r.node(), 1, {});
    };
    std::vector<float> out(bench::kSamples);
    int32_t remainingState = 0;
    bool started = false;
    auto plain = [&] {
        int32_t remaining = remainingState;
        for (int i = 0; i < bench::kSamples; ++i) {
            if (!started && i == bench::kBlock) {
                started = true;
                remaining = INT32_MAX;
            }
            if (remaining == 0)
                out[static_cast<size_t>(i)] = 0.0f;
            else if (--remaining > 0)
                out[static_cast<size_t>(i)] = 1.0f;
            else
                out[static_cast<size_t>(i)] = 0.0f;
        }
        remainingState = remaining;
        benchmark::DoNotOptimize(out.data());
    };
    bench::compare(state, {"NorvaCoreMac", "ZJ_PC2Trig"}, configure, plain,
                   [&](const Run& r) { return bench::sameSamples(r, 2, out); }, events);
}
NORVA_COMPARE(BM_ZJ_PC2Trig);

}  // namespace
