// The stereo biquad cascade through the host at block size 96, beside a plain loop of the
// same float32 arithmetic (see compare.h).
#include <cmath>

#include "aims.h"
#include "compare.h"
#include "dsp/biquad.h"
#include "signals.h"

using bench::kSamples;
using bench::Run;
using norva::test::noise;

namespace {

// args: sections, audio-rate cutoff (0 fixed, 1 moving)
void BM_ZJ_StBiquad(benchmark::State& state)
{
    const int sections = static_cast<int>(state.range(0));
    const auto inL = noise(kSamples), inR = noise(kSamples);
    const auto cutoff = state.range(1) != 0 ? bench::slowSine(50.0f, 40.0f, 0.001f) : bench::constant(100.0f);
    auto configure = [&](Run& r) { r.set(0, 0).set(5, sections).set(4, 0.0707).drive(1, inL).drive(2, inR).drive(3, cutoff); };

    // The module's per-sample work: cutoff and resonance read per sample, the change
    // tests, the cascade, the restart of a non-finite history and the quiet count.
    static dsp::SineCosineTable table;
    table.fill();
    dsp::BiquadCoefficients k;
    dsp::BiquadCascade left, right;
    const auto resonance = bench::constant(0.0707f);
    std::vector<float> outL(kSamples), outR(kSamples);
    float lastF = NAN, lastQ = 0.0f;
    int quiet = 0;
    auto plain = [&] {
        dsp::BiquadCoefficients kk = k;
        dsp::BiquadCascade l1 = left, r1 = right;
        float lf = lastF, lq = lastQ;
        int qt = quiet;
        for (size_t n = 0; n < static_cast<size_t>(kSamples); ++n) {
            const float f = 10.0f * cutoff[n];
            const float q = std::max(0.1f, 10.0f * resonance[n]);
            if (!(f == lf)) {
                float s, c;
                table.lookup((1.0f / bench::kRate) * f * 16384.0f, s, c);
                kk.setAngle(s, c);
                kk.designPoles(q);
                kk.designZeros(0);
            } else if (!(q == lq)) {
                kk.designPoles(q);
                kk.designZeros(0);
            }
            lf = f;
            lq = q;
            const float l = l1.process(inL[n], sections, kk);
            const float r = r1.process(inR[n], sections, kk);
            if (!(dsp::BiquadCascade::finite(l) && dsp::BiquadCascade::finite(r))) {
                if (!dsp::BiquadCascade::finite(l))
                    l1.restart();
                if (!dsp::BiquadCascade::finite(r))
                    r1.restart();
            }
            outL[n] = l;
            outR[n] = r;
            qt = (std::fabs(l) < 1e-5f && std::fabs(r) < 1e-5f) ? qt + 1 : 0;
        }
        k = kk, left = l1, right = r1, lastF = lf, lastQ = lq, quiet = qt;
    };
    bench::compare(state, {"NorvaCore", "ZJ_StBiquad"}, configure, plain, [&](const Run& r) {
        auto fault = bench::sameSamples(r, 6, outL);
        return fault.empty() ? bench::sameSamples(r, 7, outR) : fault;
    });
    if (sections == 1 && state.range(1) == 0 && state.counters.count("ratio") != 0) {
        // The recurrence against its plain loop (the stand-in for a generated peer). The
        // host's own cost is measured against the module's loop in bench_host_cost.cpp.
        bench::aim("4. recurrence, host over its plain loop: 1-section biquad, fixed cutoff", state.counters["ratio"], 1.0);
    }
}
NORVA_COMPARE(BM_ZJ_StBiquad)->Args({1, 0})->Args({1, 1})->Args({32, 0})->Args({32, 1});

}  // namespace
