// The stereo VCA and the highest-pitch module through the host at block size 96, each
// beside a plain loop of the same arithmetic (see compare.h).
#include <cmath>

#include "compare.h"
#include "dsp/fast_pow2.h"
#include "signals.h"

using bench::kSamples;
using bench::Run;
using norva::test::noise;

namespace {

// arg: audio-rate control moving (1) or fixed (0). With a fixed control the plain loop is
// two multiplications per sample (about 1 ns), where the module finds once per block that
// no sample changes the gain and multiplies several samples at a time: net of the host's
// fixed cost per block (floor_ns, about 0.3 to 0.5 ns per sample for five audio pins) it
// takes about a third of its plain loop.
void BM_ZJ_StereoVCA(benchmark::State& state)
{
    const auto inL = noise(kSamples, 1), inR = noise(kSamples, 2);
    const auto control = state.range(0) != 0 ? bench::slowSine(0.5f, 0.4f, 0.001f) : bench::constant(0.7f);
    auto configure = [&](Run& r) { r.drive(0, inL).drive(1, inR).drive(2, control); };

    std::vector<float> outL(kSamples), outR(kSamples);
    float lastState = 0.0f, gainState = 0.0f;
    auto plain = [&] {
        float last = lastState, gain = gainState;
        for (size_t i = 0; i < static_cast<size_t>(kSamples); ++i) {
            const float c = control[i];
            if (c < 0.0f) {
                if (last != 0.0f)
                    gain = 0.0f, last = 0.0f;
            } else if (!(c == last)) {
                const float d = (c - 1.0f) * 4.328085f;
                gain = d < -126.0f ? -0.05239463f : 1.0f - (1.0f - dsp::fastPow2(d)) * 1.0523946f;
                last = c;
            }
            outL[i] = inL[i] * gain;
            outR[i] = inR[i] * gain;
        }
        lastState = last, gainState = gain;
    };
    bench::compare(state, {"NorvaCore", "ZJ_StereoVCA"}, configure, plain, [&](const Run& r) {
        auto fault = bench::sameSamples(r, 3, outL);
        return fault.empty() ? bench::sameSamples(r, 4, outR) : fault;
    });
}
NORVA_COMPARE(BM_ZJ_StereoVCA)->Arg(0)->Arg(1);

// Sixteen streaming pitches, all gates held on.
void BM_ZJ_PGM16(benchmark::State& state)
{
    constexpr int kVoices = 16;
    std::vector<std::vector<float>> pitch, gate(kVoices, bench::constant(1.0f));
    for (int v = 0; v < kVoices; ++v)
        pitch.push_back(noise(kSamples, static_cast<uint32_t>(v + 1)));
    auto configure = [&](Run& r) {
        for (int v = 0; v < kVoices; ++v)
            r.drive(v, pitch[static_cast<size_t>(v)]).set(16 + v, 1.0f);
    };
    std::vector<float> out(kSamples);
    auto plain = [&] {
        const float* p[kVoices];
        const float* g[kVoices];
        for (size_t v = 0; v < kVoices; ++v)
            p[v] = pitch[v].data(), g[v] = gate[v].data();
        for (size_t i = 0; i < static_cast<size_t>(kSamples); ++i) {
            float m = 0.0f;
            for (size_t v = 0; v < kVoices; ++v)
                if (g[v][i] != 0.0f && p[v][i] > m)
                    m = p[v][i];
            out[i] = m;
        }
    };
    bench::compare(state, {"NorvaCore", "ZJ_PGM16"}, configure, plain,
                   [&](const Run& r) { return bench::sameSamples(r, 32, out); });
}
NORVA_COMPARE(BM_ZJ_PGM16);

}  // namespace
