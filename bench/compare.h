// How the DSP modules are benchmarked. Every DSP module of every plug-in file, including
// the ones added later, has a benchmark here: the module through the host (the audio
// engine, the SDK's pins, its own processing members) at block size 96, beside a plain
// loop of the same arithmetic over the same input buffers, with no host and no SDK. The
// plain loop is the formula written as directly as it goes: state in locals, what changes
// per block or per event computed then, not per sample. Before timing, compare() checks
// that the plain loop gives the module's output bit for bit, so the two stay the same
// arithmetic as either changes.
//
// The two sides alternate, one second of audio (kSamples) per pass each; the counters are
// each side's best pass in nanoseconds per sample (host_ns, plain_ns) and their ratio,
// host over plain. Beside them, floor_ns is what the host and the SDK cost a part with the
// module's pins and events that does no work (NullPart), best_ratio the ratio the module
// would have if its own code cost nothing beyond its plain loop, and net_ratio the ratio
// with that fixed cost taken away, (host - floor) / plain: what the module's own code costs
// beside its plain loop. The aim is a net ratio of 1.15 or less; the aims table gives the
// host's cost per block and the ratio with it beside it.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <xmmintrin.h>

#include "aims.h"
#include "harness.h"
#include "mp_sdk_audio.h"

namespace bench {

constexpr float kRate = 48000.0f;
constexpr int kBlock = 96;
constexpr int kSamples = kBlock * 500;  // one pass: one second; every fed input loops over it
constexpr int kPasses = 40;

using Run = norva::test::ModuleRun;

// Empty when the recorded output `pin` holds `expected` bit for bit over its length.
inline std::string sameSamples(const Run& run, int pin, const std::vector<float>& expected)
{
    const std::vector<float>& got = run.output(pin);
    if (got.size() < expected.size())
        return "output " + std::to_string(pin) + " recorded " + std::to_string(got.size()) + " samples";
    for (size_t i = 0; i < expected.size(); ++i)
        if (std::memcmp(&got[i], &expected[i], sizeof(float)) != 0)
            return "output " + std::to_string(pin) + " differs at sample " + std::to_string(i) + ": module " +
                   std::to_string(got[i]) + ", plain loop " + std::to_string(expected[i]);
    return {};
}

// A part with a module's pins that does nothing but fetch its audio buffers once per
// sub-block, as every module must: what the host and the SDK cost that module per block,
// whatever its arithmetic. A module whose plain loop is cheap cannot come nearer to it
// than (plain + floor) / plain.
class NullPart : public MpBase2 {
public:
    explicit NullPart(const std::vector<norva::PinDescription>& pins)
    {
        for (const auto& p : pins) {
            const bool in = p.direction == gmpi::MP_IN;
            switch (p.datatype) {
            case gmpi::MP_AUDIO:
                if (in)
                    audioIn_.push_back(add<AudioInPin>());
                else
                    audioOut_.push_back(add<AudioOutPin>());
                break;
            case gmpi::MP_FLOAT32: in ? void(add<FloatInPin>()) : void(add<FloatOutPin>()); break;
            case gmpi::MP_INT32: in ? void(add<IntInPin>()) : void(add<IntOutPin>()); break;
            case gmpi::MP_ENUM: in ? void(add<EnumInPin>()) : void(add<EnumOutPin>()); break;
            case gmpi::MP_BOOL: in ? void(add<BoolInPin>()) : void(add<BoolOutPin>()); break;
            case gmpi::MP_STRING: in ? void(add<StringInPin>()) : void(add<StringOutPin>()); break;
            default: in ? void(add<BlobInPin>()) : void(add<BlobOutPin>()); break;
            }
        }
        setSubProcess(&NullPart::subProcess);
    }

    void subProcess(int /*sampleFrames*/)
    {
        for (auto* p : audioIn_)
            benchmark::DoNotOptimize(p->getBuffer());
        for (auto* p : audioOut_)
            benchmark::DoNotOptimize(p->getBuffer());
    }

private:
    template <class Pin>
    Pin* add()
    {
        pins_.push_back(std::make_unique<Pin>());
        initializePin(*pins_.back());
        return static_cast<Pin*>(pins_.back().get());
    }

    std::vector<std::unique_ptr<MpPinBase>> pins_;
    std::vector<AudioInPin*> audioIn_;
    std::vector<AudioOutPin*> audioOut_;
};

struct Module {
    const char* plugin;
    const char* id;
    int copies = 1;
};

// Schedules a run's timed values that fall in [from, to).
using Events = std::function<void(Run&, int64_t from, int64_t to)>;

// Calls at(t) for every t = offset + k period (k >= 0) in [from, to).
template <class At>
void every(int64_t period, int64_t offset, int64_t from, int64_t to, At&& at)
{
    int64_t t = from <= offset ? offset : offset + (from - offset + period - 1) / period * period;
    for (; t < to; t += period)
        at(t);
}

// How the aims table names a compared case: the module, then its case among the module's
// benchmarks in the order they run (one case: none).
inline std::string caseName(const Module& module)
{
    static std::map<std::string, int> cases;
    const std::string name = std::string(module.plugin) + " " + module.id;
    const int n = ++cases[name];
    return n == 1 ? name : name + " #" + std::to_string(n);
}

// Each side's best pass, in seconds: the module through the host, the plain loop, and the
// host with the module's pins and no work (NullPart). All infinite when the check failed.
struct Measured {
    double host = std::numeric_limits<double>::infinity();
    double plain = std::numeric_limits<double>::infinity();
    double floor = std::numeric_limits<double>::infinity();

    bool valid() const { return std::isfinite(host) && std::isfinite(plain); }
    // The host's fixed cost of one block, in nanoseconds.
    double floorPerBlock() const { return floor * 1e9 / kSamples * kBlock; }
};

// configure(run) sets the module's values and feeds; plain() runs the plain loop for the
// next kSamples; verify(run) checks the plain loop's first pass against a recorded run of
// the module (empty text: the same); events, if any, schedules timed values pass by pass,
// untimed (the host's queue of values to come is kept short, as a live host's would be).
// Sets the benchmark's counters and returns the best passes; records no aim.
inline Measured measure(benchmark::State& state, const Module& module, const std::function<void(Run&)>& configure,
                        const std::function<void()>& plain, const std::function<std::string(const Run&)>& verify,
                        const Events& events = {})
{
    auto runFor = [&](Run& r, int64_t samples) {
        const int64_t from = r.graph().samplePosition();
        if (events)
            events(r, from, from + samples);
        r.run(samples);
    };
    // The plain loop runs as the host runs its parts, denormals flushed to zero, and the
    // host as a render runs it: the flags set once for the thread.
    norva::DenormalsOff flush;
    {
        Run check(module.plugin, module.id, module.copies, kRate, kBlock);
        configure(check);
        runFor(check, kBlock);  // the first block apart, as the timed run has it: events may start after it
        runFor(check, kSamples - kBlock);
        plain();
        const std::string fault = verify(check);
        if (!fault.empty()) {
            state.SkipWithError(("the plain loop is not the module's arithmetic: " + fault).c_str());
            return {};
        }
    }
    Run run(module.plugin, module.id, module.copies, kRate, kBlock);
    Run floor(new NullPart(run.pins()), run.pins(), kRate, kBlock);
    for (Run* r : {&run, &floor}) {
        configure(*r);
        r->recordAudio(false);
        r->graph().recordOutputs(r->node(), false);  // the test rig's log is no host cost
        runFor(*r, kBlock);
    }

    using Clock = std::chrono::steady_clock;
    Measured best;
    for (auto _ : state) {
        for (Run* r : {&run, &floor})
            if (events)
                events(*r, r->graph().samplePosition(), r->graph().samplePosition() + kSamples);
        const auto t0 = Clock::now();
        run.run(kSamples);
        const auto t1 = Clock::now();
        plain();
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        floor.run(kSamples);
        const auto t3 = Clock::now();
        best.host = std::min(best.host, std::chrono::duration<double>(t1 - t0).count());
        best.plain = std::min(best.plain, std::chrono::duration<double>(t2 - t1).count());
        best.floor = std::min(best.floor, std::chrono::duration<double>(t3 - t2).count());
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
    state.counters["host_ns"] = best.host * 1e9 / kSamples;
    state.counters["plain_ns"] = best.plain * 1e9 / kSamples;
    state.counters["ratio"] = best.host / best.plain;
    state.counters["floor_ns"] = best.floor * 1e9 / kSamples;
    state.counters["best_ratio"] = (best.plain + best.floor) / best.plain;
    state.counters["net_ratio"] = (best.host - best.floor) / best.plain;
    return best;
}

// measure(), and the module's aim: host over plain loop, net of the host's fixed cost per
// block (what NullPart costs with the module's pins), at most 1.15. The note gives that
// cost and the ratio with it.
inline Measured compare(benchmark::State& state, const Module& module, const std::function<void(Run&)>& configure,
                        const std::function<void()>& plain, const std::function<std::string(const Run&)>& verify,
                        const Events& events = {})
{
    const Measured m = measure(state, module, configure, plain, verify, events);
    if (m.valid()) {
        char note[96];
        std::snprintf(note, sizeof note, "host %.0f ns a block; with it %.3f", m.floorPerBlock(), m.host / m.plain);
        bench::aim("3. host over plain loop, net of the host's cost: " + caseName(module), (m.host - m.floor) / m.plain,
                   1.15, note);
    }
    return m;
}

// Helpers for inputs: every one is kSamples long, so both sides see the same samples on
// every pass.
inline std::vector<float> constant(float v) { return std::vector<float>(kSamples, v); }

inline std::vector<float> slowSine(float centre, float depth, float step)
{
    std::vector<float> v(kSamples);
    for (int i = 0; i < kSamples; ++i)
        v[static_cast<size_t>(i)] = centre + depth * std::sin(static_cast<float>(i) * step);
    return v;
}

}  // namespace bench

// The usual registration: a fixed number of passes.
#define NORVA_COMPARE(fn) BENCHMARK(fn)->Iterations(bench::kPasses)
