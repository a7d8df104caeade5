// The filters after a not-a-number or infinite input sample: the channel that took it in
// gives one non-finite output sample, then restarts from silence, exactly as a filter that
// had heard nothing until then; the other channel runs on untouched.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "harness.h"
#include "signals.h"

using norva::test::ModuleRun;

namespace {

// Input and output pin numbers for each channel, plus fixed pin values set before the input is
// fed.
struct Filter {
    const char* plugin;
    const char* id;
    int inL, inR, outL, outR;
    std::vector<std::pair<int, double>> values;
};

constexpr int kLength = 4800;

// Takes the vector by value and returns the altered copy, so the shared signal stays intact.
std::vector<float> withSample(std::vector<float> v, int at, float x)
{
    v[static_cast<size_t>(at)] = x;
    return v;
}

// The input silent up to and including `at`.
std::vector<float> silentUntil(std::vector<float> v, int at)
{
    // Zeroes at + 1 samples, e.g. at = 1000 clears indices 0 through 1000.
    std::fill(v.begin(), v.begin() + at + 1, 0.0f);
    return v;
}

ModuleRun render(const Filter& f, const std::vector<float>& left, const std::vector<float>& right)
{
    ModuleRun run(f.plugin, f.id);
    for (const auto& [pin, value] : f.values)
        run.set(pin, value);
    // Both channels are fed and all kLength samples are rendered in one run.
    run.feed(f.inL, left).feed(f.inR, right).run(kLength);
    return run;
}

}  // namespace

TEST(FilterRecovery, ANonFiniteSampleRestartsOnlyItsChannelFromSilence)
{
    const Filter filters[] = {
        {"NorvaCore", "ZJ_StBiquad", 1, 2, 6, 7, {{0, 0}, {3, 100.0}, {4, 0.5}, {5, 3}}},
        {"NorvaVoice", "MorvelFilter", 0, 1, 15, 16, {{8, 0}, {5, 0.2}, {10, 0.0}, {7, 0.1}, {12, 4}}},
        {"NorvaVoice", "MorvelMasterFilter", 0, 1, 4, 5, {{2, 1.0}, {3, 0}}},
        {"NorvaVoice", "MorvelMasterFilter", 0, 1, 4, 5, {{2, 3.0}, {3, 2}}},
    };
    const auto signal = norva::test::sine(700.0, kLength);
    // Different positions per channel let each check show that the other channel is untouched.
    const int atL = 1000, atR = 2500;
    for (const auto& f : filters) {
        for (float bad : {NAN, INFINITY, -INFINITY}) {
            // The last pin value is part of the label so the two MorvelMasterFilter rows can be
            // told apart.
            SCOPED_TRACE(std::string(f.id) + " " + std::to_string(f.values.back().second) + " " + std::to_string(bad));
            const ModuleRun hit = render(f, withSample(signal, atL, bad), withSample(signal, atR, bad));
            const ModuleRun clean = render(f, signal, signal);
            // With the left input silent through atL, this run's later left samples are those of a
            // filter that restarted from silence after the bad sample.
            const ModuleRun freshL = render(f, silentUntil(signal, atL), signal);
            const ModuleRun freshR = render(f, signal, silentUntil(signal, atR));
            const auto& l = hit.output(f.outL);
            const auto& r = hit.output(f.outR);
            for (int i = 0; i < kLength; ++i) {
                const size_t n = static_cast<size_t>(i);
                if (i == atL)
                    EXPECT_FALSE(std::isfinite(l[n]));
                else
                    ASSERT_EQ(l[n], (i < atL ? clean : freshL).output(f.outL)[n]) << "left at " << i;
                if (i == atR)
                    EXPECT_FALSE(std::isfinite(r[n]));
                else
                    ASSERT_EQ(r[n], (i < atR ? clean : freshR).output(f.outR)[n]) << "right at " << i;
            }
        }
    }
}
