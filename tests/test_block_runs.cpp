// Modules whose loops split the block where their state changes (a selection, a held
// sample, a sleep, a new gain or pitch) and take the runs between at once: the same inputs
// at block sizes 1 (every sample a block of its own), 37 and 96 give the same outputs bit
// for bit and announce the same streaming changes, so no run starts or ends a sample off.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "harness.h"
#include "signals.h"

using norva::test::ModuleRun;
using norva::test::noise;

namespace {

constexpr int kLength = 2400;

// `base` everywhere, `value` on each [from, to).
std::vector<float> steps(float base, float value, std::initializer_list<std::pair<int, int>> spans)
{
    std::vector<float> v(kLength, base);
    for (const auto& [from, to] : spans)
        for (int i = from; i < to && i < kLength; ++i)
            v[static_cast<size_t>(i)] = value;
    return v;
}

// Gate edges off the block grid: single samples, runs across boundaries, one at sample 0.
const std::initializer_list<std::pair<int, int>> kGate = {{0, 5}, {37, 250}, {251, 252}, {600, 1001}, {1500, 1900}};
const std::initializer_list<std::pair<int, int>> kOther = {{100, 120}, {240, 260}, {700, 900}, {1800, 1810}};

struct Case {
    std::string name;
    const char* plugin;
    const char* id;
    int copies;
    std::function<void(ModuleRun&)> configure;
    std::vector<int> outputs;
    bool streamingChanges;  // announced sample by sample (not at a block's end)
};

std::vector<Case> cases()
{
    const auto a = noise(kLength, 1), b = noise(kLength, 2);
    const auto gate = steps(0.0f, 1.0f, kGate), other = steps(0.0f, 1.0f, kOther);
    const auto pitch = steps(10.0f, 37.5f, {{700, 1300}, {1301, 1302}});  // x 10 = period in samples
    const auto control = steps(0.7f, 0.0f, {{300, 700}, {1200, 1201}});
    const auto negative = steps(0.7f, -0.3f, {{500, 900}});
    std::vector<Case> list = {
        {"derivator", "NorvaDspMac", "Derivator", 1, [=](ModuleRun& r) { r.feed(0, std::vector<float>(a.begin(), a.begin() + 700)); }, {1}, true},
        {"freezer", "NorvaDspMac", "Freezer", 1, [=](ModuleRun& r) { r.set(2, 1).set(3, 0).feed(0, a).feed(1, gate); }, {4}, true},
        {"freezer, previous sample, inverted", "NorvaDspMac", "Freezer", 1,
         [=](ModuleRun& r) { r.set(2, 0).set(3, 1).feed(0, a).feed(1, gate); }, {4}, true},
        {"memory/reset", "NorvaDspMac", "Memory/Reset", 1,
         [=](ModuleRun& r) { r.feed(0, a).feed(1, b).feed(2, gate).feed(3, other); }, {4}, true},
        {"memory/reset by edges", "NorvaDspMac", "Memory/Reset2", 1,
         [=](ModuleRun& r) { r.feed(0, a).feed(1, b).feed(2, gate).feed(3, other); }, {4}, true},
        {"off delay", "NorvaDspMac", "OFF Delay", 1,
         [=](ModuleRun& r) { r.set(2, 1.0).feed(0, a).feed(1, b).feed(3, gate); }, {4}, true},
        {"impulse train", "NorvaDspMac", "Dirac", 1,
         [=](ModuleRun& r) { r.set(0, true).set(2, 0).set(4, 2).set(5, false).set(6, true).feed(1, b).feed(3, pitch); }, {7}, true},
        {"impulse train, period gain", "NorvaDspMac", "Dirac", 1,
         [=](ModuleRun& r) { r.set(0, true).set(2, 1).set(4, 2).set(5, false).set(6, false).feed(1, b).feed(3, pitch); }, {7}, true},
        {"band-limited impulse train", "NorvaDspMac", "Dirac", 1,
         [=](ModuleRun& r) { r.set(0, true).set(2, 0).set(4, 2).set(5, true).set(6, true).feed(1, b).feed(3, pitch); }, {7}, true},
        {"band-limited impulse train, period gain", "NorvaDspMac", "Dirac", 1,
         [=](ModuleRun& r) { r.set(0, true).set(2, 1).set(4, 2).set(5, true).set(6, false).feed(1, b).feed(3, pitch); }, {7}, true},
        {"morph 2d", "NorvaDspMac", "Morph2D", 3,
         [=](ModuleRun& r) { r.set(2, 1).feed(0, steps(0.3f, 0.6f, kOther)).feed(1, steps(0.7f, 0.2f, kGate)).feed(4, a).feed(5, b).feed(6, a); },
         {3}, true},
        // A control resting at 0 stops the outputs at a block's end: outputs only.
        {"stereo vca", "NorvaCore", "ZJ_StereoVCA", 1, [=](ModuleRun& r) { r.feed(0, a).feed(1, b).feed(2, control); }, {3, 4}, false},
        {"stereo vca, negative control", "NorvaCore", "ZJ_StereoVCA", 1,
         [=](ModuleRun& r) { r.feed(0, a).feed(1, b).feedLooped(2, negative); }, {3, 4}, false},
        {"haas widener", "NorvaCore", "ZJ_StereoHaas", 1,
         [=](ModuleRun& r) { r.set(2, 5.0).set(3, 10.0).feed(0, a).feed(1, b); }, {4, 5}, true},
        {"haas widener, the longest delay", "NorvaCore", "ZJ_StereoHaas", 1,
         [=](ModuleRun& r) { r.set(2, -5.0).set(3, 170.6).feed(0, a).feed(1, b); }, {4, 5}, true},
    };
    return list;
}

struct Recorded {
    std::vector<std::vector<float>> outputs;
    std::vector<std::vector<std::pair<int64_t, int>>> changes;
};

Recorded runAt(const Case& c, int blockSize)
{
    ModuleRun run(c.plugin, c.id, c.copies, 48000.0f, blockSize);
    c.configure(run);
    run.run(kLength + 9000);  // past the inputs' end: tails, holds and sleeps
    Recorded r;
    for (int pin : c.outputs) {
        r.outputs.push_back(run.output(pin));
        r.outputs.back().resize(kLength + 9000);
        std::vector<std::pair<int64_t, int>> changes;
        for (const auto& e : run.streamingChanges(pin))
            changes.emplace_back(e.sample, static_cast<int>(e.kind));
        r.changes.push_back(changes);
    }
    return r;
}

}  // namespace

TEST(BlockRuns, OutputsDoNotDependOnTheBlockSize)
{
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        const Recorded single = runAt(c, 1);
        for (int blockSize : {37, 96}) {
            SCOPED_TRACE("block size " + std::to_string(blockSize));
            const Recorded r = runAt(c, blockSize);
            for (size_t k = 0; k < c.outputs.size(); ++k) {
                const auto& want = single.outputs[k];
                const auto& got = r.outputs[k];
                size_t i = 0;
                while (i < want.size() && std::memcmp(&want[i], &got[i], sizeof(float)) == 0)
                    ++i;
                EXPECT_EQ(i, want.size()) << "output " << c.outputs[k] << " differs at sample " << i;
                if (c.streamingChanges)
                    EXPECT_EQ(r.changes[k], single.changes[k]) << "output " << c.outputs[k];
            }
        }
    }
}
