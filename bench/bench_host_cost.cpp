// What the host and the SDK cost a module, against the module's own loop. The stereo
// biquad's single section at a fixed cutoff runs through the host at block size 96,
// beside its own loop (the cascade's run(), with the module's arguments and its per-sample
// cutoff and resonance reads) called once per 96-sample block with no host and no SDK.
// Whatever separates the two is the host's: delivering the block, calling the part, the
// part fetching its pins and values. The table gives that cost in nanoseconds per block.
#include <algorithm>
#include <cstdio>

#include "aims.h"
#include "compare.h"
#include "dsp/biquad.h"
#include "signals.h"

using bench::kBlock;
using bench::kSamples;
using bench::Run;
using norva::test::noise;

namespace {

void BM_HostCostStBiquad(benchmark::State& state)
{
    const auto inL = noise(kSamples), inR = noise(kSamples);
    const auto cutoff = bench::constant(100.0f), resonance = bench::constant(0.0707f);
    const int sections = 1;
    auto configure = [&](Run& r) { r.set(0, 0).set(5, sections).set(4, 0.0707).drive(1, inL).drive(2, inR).drive(3, cutoff); };

    static dsp::SineCosineTable table;
    table.fill();
    dsp::StereoBiquadCascade filter;
    std::vector<float> outL(kSamples), outR(kSamples);
    const float positionPerHz = 1.0f / bench::kRate;
    // The module's subProcess() without the host: one call of its loop per block, the
    // inputs streaming, so the quiet count never ends a block.
    auto ownLoop = [&] {
        for (int at = 0; at < kSamples; at += kBlock) {
            const float* c = cutoff.data() + at;
            const float* q = resonance.data() + at;
            filter.run(inL.data() + at, inR.data() + at, outL.data() + at, outR.data() + at, kBlock, dsp::LowPass,
                       sections, positionPerHz, table, true, [&](int i, float& f, float& res) {
                           f = 10.0f * c[i];
                           res = std::max(0.1f, 10.0f * q[i]);
                       });
        }
        benchmark::DoNotOptimize(outL.data());
        benchmark::DoNotOptimize(outR.data());
    };
    const bench::Measured m = bench::measure(state, {"NorvaCore", "ZJ_StBiquad"}, configure, ownLoop, [&](const Run& r) {
        auto fault = bench::sameSamples(r, 6, outL);
        return fault.empty() ? bench::sameSamples(r, 7, outR) : fault;
    });
    if (!m.valid())
        return;
    const double hostPerBlock = (m.host - m.plain) * 1e9 / kSamples * kBlock;
    state.counters["host_per_block_ns"] = hostPerBlock;
    char note[96];
    std::snprintf(note, sizeof note, "host %.0f ns a block (NullPart %.0f)", hostPerBlock, m.floorPerBlock());
    bench::aim("3. host and SDK, 1-section biquad at block 96, over its own loop per block", m.host / m.plain, 1.05,
               note);
}
NORVA_COMPARE(BM_HostCostStBiquad);

}  // namespace
