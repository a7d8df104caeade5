// NorvaDspMac's minimum and maximum trackers and its mono noise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "dsp/xorshift.h"
#include "harness.h"
#include "signals.h"

using norva::OutputEvent;
using norva::test::ModuleRun;

namespace {

std::vector<std::pair<int64_t, OutputEvent::Kind>> changes(const ModuleRun& run, norva::test::PinKey pin, int64_t from = 1)
{
    std::vector<std::pair<int64_t, OutputEvent::Kind>> out;
    for (const auto& e : run.streamingChanges(pin, from))
        out.emplace_back(e.sample, e.kind);
    return out;
}

float whiteOf(uint32_t state) { return static_cast<float>(state * 2.3283064370807974e-10 - 0.5); }

// The pink value as first written down: eight values summed, row j refreshed when the
// counter's lowest j + 1 bits are 0.
struct PinkReference {
    uint32_t state;
    uint32_t rows[7] = {};
    uint8_t counter = 0;

    float next()
    {
        state = dsp::xorshift32(state) & 0x1FFFFFFFu;
        uint32_t sum = state;
        for (int j = 0; j < 7; ++j) {
            if ((counter & ((2u << j) - 1u)) == 0)
                rows[j] = state;
            sum += rows[j];
        }
        ++counter;
        return static_cast<float>(sum * 4.65661288175101e-10 - 1.0);
    }
};

}  // namespace

TEST(MinMaxIndex, ExtremesAndTheirInputs)
{
    struct Case {
        std::vector<float> inputs;
        float min, minIndex, max, maxIndex;
    };
    const Case cases[] = {
        {{0.2f, 0.5f, 0.5f, -0.1f}, -0.1f, 0.1f * 3.0f, 0.5f, 0.1f},  // ties: the first
        {{0.3f}, 0.3f, 0.0f, 0.3f, 0.0f},
        {{}, 0.0f, 0.0f, 0.0f, 0.0f},  // no inputs: all 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inputs.size());
        ModuleRun run("NorvaDspMac", "MinMaxIndex", static_cast<int>(c.inputs.size()));
        for (size_t k = 0; k < c.inputs.size(); ++k)
            run.set(k == 0 ? "Input" : "Input " + std::to_string(k + 1), c.inputs[k]);
        run.run(480);
        EXPECT_EQ(run.output("Minimum")[200], c.min);
        EXPECT_EQ(run.output("Minimum Index")[200], c.minIndex);
        EXPECT_EQ(run.output("Maximum")[200], c.max);
        EXPECT_EQ(run.output("Maximum Index")[200], c.maxIndex);
        // Nothing streams: constant outputs, and the module sleeps.
        EXPECT_TRUE(run.sleeping());
    }
}

TEST(MinMaxIndex, FollowsStreamingInputsPerSample)
{
    ModuleRun run("NorvaDspMac", "MinMaxIndex", 3);
    const auto a = norva::test::noise(960, 1), b = norva::test::noise(960, 2);
    run.feed("Input", a).feed("Input 2", b).set("Input 3", 0.0f).run(1920);
    for (size_t i = 0; i < 960; ++i) {
        const float lo = std::min({a[i], b[i], 0.0f}), hi = std::max({a[i], b[i], 0.0f});
        ASSERT_EQ(run.output("Minimum")[i], lo);
        ASSERT_EQ(run.output("Maximum")[i], hi);
        ASSERT_EQ(run.output("Minimum Index")[i], lo == a[i] ? 0.0f : lo == b[i] ? 0.1f : 0.2f);
    }
    // The outputs stop streaming with the last streaming input.
    for (const char* pin : {"Minimum", "Minimum Index", "Maximum", "Maximum Index"})
        EXPECT_EQ(changes(run, pin), (std::vector<std::pair<int64_t, OutputEvent::Kind>>{{960, OutputEvent::StreamingStop}}));
}

// Both start at 0 and never forget an extreme.
TEST(MinMax, RunningExtremesSinceCreation)
{
    ModuleRun run("NorvaDspMac", "MinMax");
    run.feed("In", {0.3f, 0.9f, 0.2f, -0.4f, 0.1f}).run(960);
    const float mins[] = {0.0f, 0.0f, 0.0f, -0.4f, -0.4f}, maxs[] = {0.3f, 0.9f, 0.9f, 0.9f, 0.9f};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(run.output("Minimum")[i], mins[i]) << i;
        EXPECT_EQ(run.output("Maximum")[i], maxs[i]) << i;
    }
    EXPECT_EQ(run.output("Minimum")[959], -0.4f);
    EXPECT_EQ(run.output("Maximum")[959], 0.9f);
    EXPECT_EQ(changes(run, "Minimum"), (std::vector<std::pair<int64_t, OutputEvent::Kind>>{{5, OutputEvent::StreamingStop}}));
    EXPECT_TRUE(run.sleeping());
}

// Mended: the pin default, seed 0, held the generator at 0 (a constant -0.5 or -1). Seed 0
// gives the sequence of seed 1, as at the start.
TEST(NoiseGen, WhiteFollowsTheGeneratorFromSeedOne)
{
    for (int seed : {1, 0}) {
        SCOPED_TRACE(seed);
        ModuleRun run("NorvaDspMac", "NoiseGen");
        run.set("Colour", 0).set("On", true).set("Seed", seed).run(960);
        EXPECT_EQ(run.output("Out")[0], static_cast<float>(270369 * 2.3283064370807974e-10 - 0.5));
        uint32_t s = 1;
        for (size_t i = 0; i < 960; ++i) {
            s = dsp::xorshift32(s);
            ASSERT_EQ(run.output("Out")[i], whiteOf(s)) << i;
        }
    }
}

TEST(NoiseGen, PinkMatchesItsDefinition)
{
    ModuleRun run("NorvaDspMac", "NoiseGen");
    run.set("Colour", 1).set("On", true).set("Seed", 77).run(4800);
    const uint32_t first = dsp::xorshift32(77) & 0x1FFFFFFFu;
    EXPECT_EQ(run.output("Out")[0], static_cast<float>(8.0 * first * 4.65661288175101e-10 - 1.0));
    PinkReference ref{77};
    for (size_t i = 0; i < 4800; ++i)
        ASSERT_EQ(run.output("Out")[i], ref.next()) << i;
}

// A colour change switches at its sample and keeps the state: the pink rows start from
// where the white sequence is.
TEST(NoiseGen, ColourChangeKeepsTheState)
{
    ModuleRun run("NorvaDspMac", "NoiseGen");
    run.set("Colour", 0).set("On", true).set("Seed", 5).at(100, "Colour", 1).run(960);
    uint32_t s = 5;
    for (int i = 0; i < 100; ++i)
        s = dsp::xorshift32(s);
    PinkReference ref{s};
    for (size_t i = 100; i < 960; ++i)
        ASSERT_EQ(run.output("Out")[i], ref.next()) << i;
}

// Off writes zeros and stops streaming; a colour change while off installs the noise
// although the output stays announced as not streaming.
TEST(NoiseGen, OffAndColourWhileOff)
{
    ModuleRun run("NorvaDspMac", "NoiseGen");
    run.set("On", true).at(480, "On", false).at(960, "Colour", 1).run(1920);
    const auto& out = run.output("Out");
    EXPECT_NE(out[479], 0.0f);
    for (size_t i = 480; i < 960; ++i)
        ASSERT_EQ(out[i], 0.0f);
    EXPECT_NE(out[960], 0.0f);
    EXPECT_EQ(changes(run, "Out"), (std::vector<std::pair<int64_t, OutputEvent::Kind>>{{480, OutputEvent::StreamingStop}}));
}
