// The NorvaDspMac modules announce "streaming" on every event that calls for it, whether
// or not their output streams already: a streaming event of an input, a new selection,
// every onSetPins of the modules that announce there. Only the integrator and the DC
// blocker wake their output "if it is not" streaming.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "harness.h"

using norva::OutputEvent;
using norva::test::ModuleRun;

namespace {

std::vector<float> ramp(size_t n)
{
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = 0.001f * static_cast<float>(i + 1);
    return v;
}

// Samples (past the graph start) where `pin` was announced streaming.
std::vector<int64_t> starts(const ModuleRun& run, const char* pin)
{
    std::vector<int64_t> out;
    for (const auto& e : run.streamingChanges(pin))
        if (e.kind == OutputEvent::StreamingStart)
            out.push_back(e.sample);
    return out;
}

}  // namespace

TEST(MacStreaming, EveryNamedEventAnnouncesTheOutput)
{
    struct Case {
        const char* name;
        const char* id;
        int copies;
        const char* out;
        std::function<void(ModuleRun&)> script;
        std::vector<int64_t> starts;
    };
    const Case cases[] = {
        // A second target while the first glide still runs wakes the output again.
        {"glider", "Glider", 1, "Out",
         [](ModuleRun& r) { r.set("Glide Time", 0.1f).at(100, "Target", 0.5f).at(200, "Target", 0.2f); }, {100, 200}},
        {"glider 2", "Glider2", 1, "Out",
         [](ModuleRun& r) { r.set("Rise Time", 0.1f).set("Fall Time", 0.1f).at(100, "Target", 0.5f).at(200, "Target", 0.2f); },
         {100, 200}},
        // The integrator and the DC blocker set the output streaming only if it is not.
        {"integrator", "Integrator", 1, "Out", [](ModuleRun& r) { r.set("Leak", 0.999f).at(100, "In", 0.5f).at(200, "In", 0.2f); },
         {100}},
        {"DC blocker", "DC_Blocker", 1, "Out", [](ModuleRun& r) { r.at(100, "In", 0.5f).at(200, "In", 0.2f); }, {100}},
        // The input's stop is an onSetPins: the derivator announces at every one.
        {"derivator", "Derivator", 1, "Out", [](ModuleRun& r) { r.feed("In", ramp(100)); }, {100}},
        // The delays set the output streaming at every streaming event of the input.
        {"comb filter", "CombFlt", 1, "Out", [](ModuleRun& r) { r.feed("In", ramp(100)); }, {100}},
        {"fractional delay", "FracDelay", 1, "Out", [](ModuleRun& r) { r.set("Delay", 50.0f).feed("In", ramp(100)); }, {100}},
        {"latency", "Latency", 1, "Out", [](ModuleRun& r) { r.set("Delay", 50).feed("In", ramp(100)); }, {100}},
        // The freezer sets the output as the input streams at every onSetPins.
        {"freezer", "Freezer", 1, "Out",
         [](ModuleRun& r) { r.set("Gate", 1.0f).set("Pass While", 1).feedLooped("In", ramp(50)).at(100, "Hold", 1); }, {100}},
        // The selectors announce the newly selected input.
        {"memory/reset", "Memory/Reset", 1, "Out",
         [](ModuleRun& r) { r.feedLooped("A", ramp(50)).feedLooped("B", ramp(30)).at(100, "Set", 1.0f); }, {100}},
        {"memory/reset 2", "Memory/Reset2", 1, "Out",
         [](ModuleRun& r) { r.feedLooped("A", ramp(50)).feedLooped("B", ramp(30)).at(100, "Set", 1.0f); }, {100}},
        {"OFF delay", "OFF Delay", 1, "Out",
         [](ModuleRun& r) { r.feedLooped("A", ramp(50)).feedLooped("B", ramp(30)).at(100, "Gate", 1.0f); }, {100}},
        // Any input's event runs onSetPins, which sets all four outputs as the inputs stream.
        {"min/max index", "MinMaxIndex", 2, "Maximum", [](ModuleRun& r) { r.feedLooped(4, ramp(50)).feed(5, ramp(100)); }, {100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModuleRun run("NorvaDspMac", c.id, c.copies);
        c.script(run);
        run.run(480);
        EXPECT_EQ(starts(run, c.out), c.starts);
    }
}
