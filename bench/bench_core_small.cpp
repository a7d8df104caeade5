// NorvaCore's small modules through the host at block size 96, each beside a plain loop of
// the same arithmetic (see compare.h): the velocity scaler, the gate-with-gaps, the
// equal-volts selector and the clip detector per sample; the product, maximum, decibel
// converter and logic gate per value, one value per block.
//
// The per-sample ones take 1 to 1.5 ns per sample in their plain loops, so the host's fixed
// cost per block (floor_ns, 0.3 to 0.5 ns per sample) keeps them near their best_ratio, 1.2
// to 1.6, above 1.15. The per-value ones do a multiplication, a comparison or one power per
// block; their time is the host delivering the value, waking the sleeping part and taking
// its answer (floor_ns), so their ratio is in the hundreds and says nothing of the modules.
#include <cmath>
#include <cstddef>
#include <utility>

#include "compare.h"
#include "signals.h"

using bench::kSamples;
using bench::Run;
using norva::test::noise;

namespace {

void BM_ZJ_VelScal(benchmark::State& state)
{
    const auto in = bench::slowSine(0.5f, 0.55f, 0.001f);  // a little beyond 0..1 at the peaks
    const float curve = 2.5f;
    auto configure = [&](Run& r) { r.drive(0, in).set(1, curve); };

    std::vector<float> table(1024), out(kSamples);
    float x = 0.0f;
    for (auto& entry : table) {
        entry = static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(curve)));
        x += 0.0009775171f;
    }
    auto plain = [&] {
        for (size_t n = 0; n < static_cast<size_t>(kSamples); ++n) {
            const float v = in[n] > 1.0f ? 1.0f : (in[n] >= 0.0f ? in[n] : 0.0f);
            const float a = v * 1023.0f;
            const int i = static_cast<int>(a);
            const float f = a - static_cast<float>(i);
            const auto at = static_cast<size_t>(i);
            out[n] = i >= 1023 ? (1.0f - f) * table[1023] : (1.0f - f) * table[at] + f * table[at + 1];
        }
    };
    bench::compare(state, {"NorvaCore", "ZJ_VelScal"}, configure, plain,
                   [&](const Run& r) { return bench::sameSamples(r, 2, out); });
}
NORVA_COMPARE(BM_ZJ_VelScal);

void BM_ZJ_GT2G(benchmark::State& state)
{
    std::vector<float> trigger(kSamples), gate(kSamples), out(kSamples);
    for (int i = 0; i < kSamples; ++i) {
        trigger[static_cast<size_t>(i)] = i % 1000 < 10 ? 1.0f : 0.0f;
        gate[static_cast<size_t>(i)] = i % 3000 < 2000 ? 1.0f : 0.0f;
    }
    auto configure = [&](Run& r) { r.drive(0, trigger).drive(1, gate); };
    auto plain = [&] {
        for (size_t i = 0; i < static_cast<size_t>(kSamples); ++i)
            out[i] = gate[i] != 0.0f && trigger[i] == 0.0f ? 1.0f : 0.0f;
    };
    bench::compare(state, {"NorvaCore", "ZJ_GT2G"}, configure, plain,
                   [&](const Run& r) { return bench::sameSamples(r, 2, out); });
}
NORVA_COMPARE(BM_ZJ_GT2G);

void BM_ZJ_CompareVolts(benchmark::State& state)
{
    std::vector<float> a(kSamples), b(kSamples), out(kSamples);
    for (int i = 0; i < kSamples; ++i) {
        a[static_cast<size_t>(i)] = static_cast<float>(i / 100 % 7);
        b[static_cast<size_t>(i)] = static_cast<float>(i / 130 % 7);
    }
    const auto x = noise(kSamples, 1), y = noise(kSamples, 2);
    auto configure = [&](Run& r) { r.drive(0, a).drive(1, b).drive(2, x).drive(3, y); };
    auto plain = [&] {
        for (size_t i = 0; i < static_cast<size_t>(kSamples); ++i)
            out[i] = a[i] == b[i] ? x[i] : y[i];
    };
    bench::compare(state, {"NorvaCore", "ZJ_CompareVolts"}, configure, plain,
                   [&](const Run& r) { return bench::sameSamples(r, 4, out); });
}
NORVA_COMPARE(BM_ZJ_CompareVolts);

// The values a control output sent after graph start equal `sent` (a bool output's as 0 and 1).
std::string sameValues(const Run& run, int pin, const std::vector<std::pair<int64_t, float>>& sent, bool isBool = false)
{
    std::vector<std::pair<int64_t, float>> got;
    for (const auto& e : run.events(pin))
        if (e.kind == norva::OutputEvent::Value && e.sample > 0)
            got.emplace_back(e.sample, isBool ? (e.asBool() ? 1.0f : 0.0f) : e.asFloat());
    if (got != sent)
        return "output " + std::to_string(pin) + " sent " + std::to_string(got.size()) + " values, the plain loop " +
               std::to_string(sent.size());
    return {};
}

// Both channels clip for a while every 628 samples or so; a 5 ms hold.
void BM_ZJ_ClipDet(benchmark::State& state)
{
    const auto inL = bench::slowSine(0.0f, 1.05f, 0.01f), inR = bench::slowSine(0.0f, 1.02f, 0.011f);
    const float holdMs = 5.0f;
    auto configure = [&](Run& r) { r.drive(0, inL).drive(1, inR).set(2, holdMs); };
    const int32_t hold = static_cast<int32_t>(holdMs * bench::kRate * 0.001f);
    bool flag = false;
    int32_t countdown = 0;
    int64_t now = 0;
    std::vector<std::pair<int64_t, float>> sent;  // the first pass
    auto plain = [&] {
        for (size_t i = 0; i < static_cast<size_t>(kSamples); ++i, ++now) {
            const bool clipping = inL[i] > 1.0f || inR[i] > 1.0f;
            if (countdown > 0 && --countdown == 0 && flag) {
                flag = false;
                if (now < kSamples)
                    sent.emplace_back(now, 0.0f);
            }
            if (clipping) {
                if (!flag && now < kSamples)
                    sent.emplace_back(now, 1.0f);
                flag = true;
                countdown = hold;
            }
        }
    };
    bench::compare(state, {"NorvaCore", "ZJ_ClipDet"}, configure, plain,
                   [&](const Run& r) { return sameValues(r, 3, sent, true); });
}
NORVA_COMPARE(BM_ZJ_ClipDet);

// --- modules that work per value ---------------------------------------------------------

// A new value on `pin` at sample 17 of every block, alternating between a and b.
bench::Events valuePerBlock(int pin, float a, float b)
{
    return [=](Run& r, int64_t from, int64_t to) {
        bench::every(bench::kBlock, 17, from, to, [&](int64_t t) { r.at(t, pin, t / bench::kBlock % 2 == 0 ? a : b); });
    };
}

// The plain side of a per-value module: `formula(value)` for each value, sent when it
// changed; the first pass's sends are kept to check the module's.
template <class Formula>
std::function<void()> perValue(float a, float b, Formula formula, std::vector<std::pair<int64_t, float>>& sent)
{
    return [=, &sent, last = formula(0.0f), now = int64_t{0}]() mutable {
        for (int64_t t = 17, n = 0; t < kSamples; t += bench::kBlock, ++n) {
            const float y = formula(n % 2 == 0 ? a : b);
            if (!(y == last)) {
                last = y;
                if (now < kSamples)
                    sent.emplace_back(now + t, y);
            }
        }
        benchmark::DoNotOptimize(last);
        now += kSamples;
    };
}

void BM_ZJ_FMul(benchmark::State& state)
{
    std::vector<std::pair<int64_t, float>> sent;
    const float b = 0.75f;
    bench::compare(
        state, {"NorvaCore", "ZJ_FMul"}, [&](Run& r) { r.set(1, b); }, perValue(0.25f, 0.5f, [b](float a) { return b * a; }, sent),
        [&](const Run& r) { return sameValues(r, 2, sent); }, valuePerBlock(0, 0.25f, 0.5f));
}
NORVA_COMPARE(BM_ZJ_FMul);

void BM_ZJ_FMax(benchmark::State& state)
{
    std::vector<std::pair<int64_t, float>> sent;
    const float b = 0.3f;
    bench::compare(
        state, {"NorvaCore", "ZJ_FMax"}, [&](Run& r) { r.set(1, b); },
        perValue(0.25f, 0.5f, [b](float a) { return a > b ? a : b; }, sent), [&](const Run& r) { return sameValues(r, 2, sent); },
        valuePerBlock(0, 0.25f, 0.5f));
}
NORVA_COMPARE(BM_ZJ_FMax);

void BM_ZJ_dB2VF(benchmark::State& state)
{
    std::vector<std::pair<int64_t, float>> sent;
    auto formula = [](float db) { return static_cast<float>(std::pow(10.0, static_cast<double>(0.05f * db + 1.0f))); };
    bench::compare(
        state, {"NorvaCore", "ZJ_dB2VF"}, [](Run&) {}, perValue(-6.0f, -12.0f, formula, sent),
        [&](const Run& r) { return sameValues(r, 1, sent); }, valuePerBlock(0, -6.0f, -12.0f));
}
NORVA_COMPARE(BM_ZJ_dB2VF);

// Two inputs, AND: the first input toggles every block, the second stays on.
void BM_ZJ_LogicGate(benchmark::State& state)
{
    std::vector<std::pair<int64_t, float>> sent;
    auto configure = [&](Run& r) { r.set(0, 0).set(1, false).set(4, true); };
    auto events = [](Run& r, int64_t from, int64_t to) {
        bench::every(bench::kBlock, 17, from, to, [&](int64_t t) { r.at(t, 3, t / bench::kBlock % 2 == 0); });
    };
    auto plain = [&, last = false, now = int64_t{0}]() mutable {
        const bool other = true, invert = false;
        for (int64_t t = 17, n = 0; t < kSamples; t += bench::kBlock, ++n) {
            const bool result = ((n % 2 == 0) && other) != invert;
            if (result != last) {
                last = result;
                if (now < kSamples)
                    sent.emplace_back(now + t, result ? 1.0f : 0.0f);
            }
        }
        benchmark::DoNotOptimize(last);
        now += kSamples;
    };
    bench::compare(
        state, {"NorvaCore", "ZJ_LogicGate", 2}, configure, plain, [&](const Run& r) { return sameValues(r, 2, sent, true); },
        events);
}
NORVA_COMPARE(BM_ZJ_LogicGate);

}  // namespace
