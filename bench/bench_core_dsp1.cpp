// The envelope, the eight-voice glider, the voice distributor, the random pitch offset and
// the Haas widener through the host at block size 96, each beside a plain loop of the
// same float32 arithmetic over the same buffers; "s/sample" is the time per sample (n =
// nanoseconds). The difference is the cost of the SDK and the host.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "dsp/glider8.h"
#include "dsp/smart_adsr.h"
#include "dsp/xorshift.h"
#include "harness.h"
#include "signals.h"

using norva::test::noise;

namespace {

constexpr int kBlock = 96;
constexpr int kSamples = kBlock * 500;  // one iteration: one second at 48 kHz
constexpr int kIterations = 50;

void perSample(benchmark::State& state, int64_t samplesPerIteration)
{
    const double samples = static_cast<double>(state.iterations() * samplesPerIteration);
    state.SetItemsProcessed(state.iterations() * samplesPerIteration);
    state.counters["s/sample"] = benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Timed events are scheduled this far ahead (the runs go a little past 50 seconds).
constexpr int64_t kEventHorizon = static_cast<int64_t>(kSamples) * 60;

// Runs the host for the timed iterations; the feeds loop, one second each.
void runHost(benchmark::State& state, norva::test::ModuleRun& run)
{
    run.run(kBlock);
    for (auto _ : state)
        run.run(kSamples);
    perSample(state, kSamples);
}

std::vector<float> slowSine(int n, float centre, float depth, float step)
{
    std::vector<float> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<size_t>(i)] = centre + depth * std::sin(static_cast<float>(i) * step);
    return v;
}

// --- envelope ----------------------------------------------------------------------------

// Gate on for 9600 samples, off for 2400: attack, decay, sustain and release, never at rest.
constexpr int kGateOn = 9600, kGateOff = 2400;
float gateAt(int64_t i) { return (i % (kGateOn + kGateOff)) < kGateOn ? 1.0f : 0.0f; }

// arg: 0 fixed time controls, 1 audio-rate time controls
void BM_SmartADSRHost(benchmark::State& state)
{
    const bool moving = state.range(0) != 0;
    norva::test::ModuleRun run("NorvaCore", "ZJ_SmartADSR", 1, 48000.0f, kBlock);
    run.set(0, true).set(5, 0.5).set(7, 1.0).recordAudio(false);
    if (moving)
        run.feedLooped(3, slowSine(kSamples, 0.5f, 0.1f, 0.001f))
            .feedLooped(4, slowSine(kSamples, 0.5f, 0.1f, 0.0013f))
            .feedLooped(6, slowSine(kSamples, 0.6f, 0.05f, 0.0017f));
    else
        run.set(3, 0.5).set(4, 0.5).set(6, 0.6);
    for (int64_t t = 0; t < kEventHorizon; t += kGateOn + kGateOff)
        run.at(t, 1, 1.0).at(t + kGateOn, 1, 0.0);
    runHost(state, run);
}
BENCHMARK(BM_SmartADSRHost)->Arg(0)->Arg(1)->Iterations(kIterations);

void BM_SmartADSRPlainLoop(benchmark::State& state)
{
    const bool moving = state.range(0) != 0;
    std::vector<float> gate(kSamples), a, d, r, s(kSamples, 0.5f), lvl(kSamples, 1.0f), out(kSamples);
    for (int i = 0; i < kSamples; ++i)
        gate[static_cast<size_t>(i)] = gateAt(i);
    if (moving)
        a = slowSine(kSamples, 0.5f, 0.1f, 0.001f), d = slowSine(kSamples, 0.5f, 0.1f, 0.0013f),
        r = slowSine(kSamples, 0.6f, 0.05f, 0.0017f);
    else
        a.assign(kSamples, 0.5f), d.assign(kSamples, 0.5f), r.assign(kSamples, 0.6f);
    dsp::SmartAdsr env;
    env.wake();
    for (auto _ : state) {
        for (int b = 0; b < kSamples; b += kBlock) {
            dsp::SmartAdsr::Inputs in;
            in.enable = true;
            in.gate = gate.data() + b, in.attack = a.data() + b, in.decay = d.data() + b;
            in.sustain = s.data() + b, in.release = r.data() + b, in.level = lvl.data() + b;
            env.process(kBlock, 48000.0f, in, out.data() + b, [](int) {});
        }
        benchmark::DoNotOptimize(out.data());
    }
    perSample(state, kSamples);
}
BENCHMARK(BM_SmartADSRPlainLoop)->Arg(0)->Arg(1)->Iterations(kIterations);

// --- eight-voice glider ------------------------------------------------------------------

// Voice k plays notes of (1200 + 150 k) samples with a rest of 300, a new pitch each note.
float voiceGate(int k, int64_t i) { return (i % (1500 + 150 * k)) < 1200 + 150 * k ? 1.0f : 0.0f; }
float voicePitch(int k, int64_t i) { return 0.3f + 0.01f * static_cast<float>((i / (1500 + 150 * k) * 7 + k) % 24); }

void BM_Glider8Host(benchmark::State& state)
{
    norva::test::ModuleRun run("NorvaCore", "XW_Glider8", 1, 48000.0f, kBlock);
    run.set(0, 0.05).recordAudio(false);
    for (int k = 0; k < 8; ++k) {
        std::vector<float> g(kSamples), p(kSamples);
        for (int i = 0; i < kSamples; ++i)
            g[static_cast<size_t>(i)] = voiceGate(k, i), p[static_cast<size_t>(i)] = voicePitch(k, i);
        run.feedLooped(3 + k, std::move(g)).feedLooped(11 + k, std::move(p));
    }
    runHost(state, run);
}
BENCHMARK(BM_Glider8Host)->Iterations(kIterations);

void BM_Glider8PlainLoop(benchmark::State& state)
{
    std::vector<std::vector<float>> g(8, std::vector<float>(kSamples)), p(8, std::vector<float>(kSamples)),
        o(8, std::vector<float>(kSamples));
    for (int k = 0; k < 8; ++k)
        for (int i = 0; i < kSamples; ++i)
            g[k][static_cast<size_t>(i)] = voiceGate(k, i), p[k][static_cast<size_t>(i)] = voicePitch(k, i);
    struct Outputs {
        bool on[8] = {};
        bool isStreaming(int k) const { return on[k]; }
        void setStreaming(int k, bool s, int) { on[k] = s; }
    } outputs;
    dsp::Glider8 glider;
    glider.setGlideTime(0.05f, 48000.0f);
    for (auto _ : state) {
        for (int b = 0; b < kSamples; b += kBlock) {
            const float* gp[8];
            const float* pp[8];
            float* op[8];
            for (int k = 0; k < 8; ++k)
                gp[k] = g[k].data() + b, pp[k] = p[k].data() + b, op[k] = o[k].data() + b;
            glider.process(kBlock, gp, pp, op, outputs);
        }
        benchmark::DoNotOptimize(o[0].data());
    }
    perSample(state, kSamples);
}
BENCHMARK(BM_Glider8PlainLoop)->Iterations(kIterations);

// --- voice distributor -------------------------------------------------------------------

void BM_XWDistribHost(benchmark::State& state)
{
    norva::test::ModuleRun run("NorvaCore", "XWDistrib", 1, 48000.0f, kBlock);
    run.set(0, 10).set(1, 5).set(2, 0.3).feedLooped(11, noise(kSamples)).recordAudio(false);
    // Two gates on at a time, moving on every 1200 samples.
    for (int64_t t = 0, n = 0; t < kEventHorizon; t += 1200, ++n) {
        run.at(t, 3 + static_cast<int>(n % 8), true).at(t, 3 + static_cast<int>((n + 3) % 8), true);
        run.at(t + 1100, 3 + static_cast<int>(n % 8), false);
    }
    runHost(state, run);
}
BENCHMARK(BM_XWDistribHost)->Iterations(kIterations);

void BM_XWDistribPlainLoop(benchmark::State& state)
{
    auto x = noise(kSamples);
    std::vector<std::vector<float>> o(8, std::vector<float>(kSamples));
    float gain[8] = {};
    int32_t sinceSwitchOn = 0;
    dsp::Xorshift32 gen[8] = {{13}, {119}, {63849}, {67581}, {883}, {911}, {1}, {1991}};
    const float step = 1.0f / 240.0f, b = 0.3f;
    for (auto _ : state) {
        for (int i = 0; i < kSamples; ++i) {
            const float s = x[static_cast<size_t>(i)];
            for (int k = 0; k < 8; ++k) {
                const bool active = ((i / 1200 + k) % 4) < 2;
                if (active) {
                    if (gain[k] < 1.0f)
                        gain[k] = gain[k] + step;
                } else if (gain[k] > 0.0f) {
                    gain[k] = gain[k] - step;
                    if (gain[k] <= 0.0f)
                        gain[k] = 0.0f;
                }
                const float r = static_cast<float>(gen[k].next()) * 0x1p-32f;
                o[k][static_cast<size_t>(i)] = ((1.0f - b) * s + (r - 0.5f) * b * std::fabs(s)) * gain[k];
            }
            if (sinceSwitchOn < INT32_MAX)
                ++sinceSwitchOn;
        }
        benchmark::DoNotOptimize(o[0].data());
        benchmark::DoNotOptimize(sinceSwitchOn);
    }
    perSample(state, kSamples);
}
BENCHMARK(BM_XWDistribPlainLoop)->Iterations(kIterations);

// --- random pitch offset -----------------------------------------------------------------

std::vector<float> pitchOf(int k)
{
    return slowSine(kSamples, 0.1f * static_cast<float>(k), 0.01f, 0.0001f * static_cast<float>(k + 1));
}

void BM_XWME_RndPchHost(benchmark::State& state)
{
    norva::test::ModuleRun run("NorvaCore", "XWME_RndPch", 1, 48000.0f, kBlock);
    run.set(0, 1.0).recordAudio(false);
    for (int k = 0; k < 8; ++k)
        run.feedLooped(1 + k, pitchOf(k));
    runHost(state, run);
}
BENCHMARK(BM_XWME_RndPchHost)->Iterations(kIterations);

void BM_XWME_RndPchPlainLoop(benchmark::State& state)
{
    std::vector<std::vector<float>> in(8), o(8, std::vector<float>(kSamples));
    float offset[8];
    dsp::Xorshift32 gen;
    for (int k = 0; k < 8; ++k) {
        in[k] = pitchOf(k);
        offset[k] = static_cast<float>(static_cast<double>(gen.next()) * 0x1p-31 - 1.0) * 0.008333334f;
    }
    const float amount = 1.0f;
    for (auto _ : state) {
        for (int b = 0; b < kSamples; b += kBlock)
            for (int k = 0; k < 8; ++k) {
                const float shift = offset[k] * amount;
                for (int i = b; i < b + kBlock; ++i)
                    o[k][static_cast<size_t>(i)] = shift + in[k][static_cast<size_t>(i)];
            }
        benchmark::DoNotOptimize(o[0].data());
    }
    perSample(state, kSamples);
}
BENCHMARK(BM_XWME_RndPchPlainLoop)->Iterations(kIterations);

// --- Haas widener ------------------------------------------------------------------------

// arg: 0 fixed delay, 1 always gliding (the width flips between +5 and -5 every 4800
// samples; a 10 ms glide takes 9600)
void BM_StereoHaasHost(benchmark::State& state)
{
    const bool gliding = state.range(0) != 0;
    norva::test::ModuleRun run("NorvaCore", "ZJ_StereoHaas", 1, 48000.0f, kBlock);
    run.set(2, 5.0).set(3, 10.0).feedLooped(0, noise(kSamples, 1)).feedLooped(1, noise(kSamples, 2)).recordAudio(false);
    if (gliding)
        for (int64_t t = 4800, n = 0; t < kEventHorizon; t += 4800, ++n)
            run.at(t, 2, n % 2 == 0 ? -5.0 : 5.0);
    runHost(state, run);
}
BENCHMARK(BM_StereoHaasHost)->Arg(0)->Arg(1)->Iterations(kIterations);

void BM_StereoHaasPlainLoop(benchmark::State& state)
{
    const bool gliding = state.range(0) != 0;
    auto inL = noise(kSamples, 1), inR = noise(kSamples, 2);
    std::vector<float> outL(kSamples), outR(kSamples);
    struct Frame {
        float l, r;
    };
    std::vector<Frame> ring(8192, Frame{0.0f, 0.0f});
    int w = 0;
    float curL = 480.0f, curR = 0.0f;
    auto read = [&](float d, bool left) {
        float g = static_cast<float>(w) - d;
        if (g < 0.0f)
            g += 8192.0f;
        int i = static_cast<int>(g);
        const float f = g - static_cast<float>(i);
        i &= 8191;
        const Frame& a = ring[static_cast<size_t>(i)];
        const Frame& b = ring[static_cast<size_t>((i + 1) & 8191)];
        return left ? f * b.l + (1.0f - f) * a.l : f * b.r + (1.0f - f) * a.r;
    };
    auto approach = [](float c, float t) {
        return t > c ? std::min(t, c + 0.05f) : t < c ? std::max(t, c - 0.05f) : c;
    };
    int target = 480;
    for (auto _ : state) {
        for (int i = 0; i < kSamples; ++i) {
            ring[static_cast<size_t>(w)] = {inL[static_cast<size_t>(i)], inR[static_cast<size_t>(i)]};
            if (gliding) {
                if (i % 4800 == 0)
                    target = -target;
                const float tl = static_cast<float>(std::max(target, 0)), tr = static_cast<float>(std::max(-target, 0));
                curL = approach(curL, tl);
                curR = approach(curR, tr);
                if (curL == tl && curR == tr) {
                    const int dl = static_cast<int>(tl), dr = static_cast<int>(tr);
                    const size_t n = static_cast<size_t>(i);
                    outL[n] = dl == 0 ? inL[n] : ring[static_cast<size_t>((w - dl) & 8191)].l;
                    outR[n] = dr == 0 ? inR[n] : ring[static_cast<size_t>((w - dr) & 8191)].r;
                } else {
                    outL[static_cast<size_t>(i)] = read(curL, true);
                    outR[static_cast<size_t>(i)] = read(curR, false);
                }
            } else {
                outL[static_cast<size_t>(i)] = ring[static_cast<size_t>((w - target) & 8191)].l;
                outR[static_cast<size_t>(i)] = inR[static_cast<size_t>(i)];
            }
            w = (w + 1) & 8191;
        }
        benchmark::DoNotOptimize(outL.data());
        benchmark::DoNotOptimize(outR.data());
    }
    perSample(state, kSamples);
}
BENCHMARK(BM_StereoHaasPlainLoop)->Arg(0)->Arg(1)->Iterations(kIterations);

}  // namespace
