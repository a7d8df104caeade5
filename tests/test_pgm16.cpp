// Highest gated pitch of sixteen voices: the search rules, per-sample reading and streaming.
#include <gtest/gtest.h>

#include <cmath>

#include "harness.h"

using norva::OutputEvent;
using norva::test::ModuleRun;

namespace {

// The output pin comes after the 16 pitch pins (0 to 15) and the 16 gate pins (16 to 31).
constexpr int kOut = 32;
int pitchPin(int voice) { return voice; }       // voices counted from 0
int gatePin(int voice) { return 16 + voice; }

struct Voice {
    int voice;
    float pitch;
    float gate;
};

}  // namespace

TEST(PGM16, PicksTheHighestPositivePitchAmongGatedVoices)
{
    struct Case {
        const char* name;
        std::vector<Voice> voices;
        float expected;
    };
    const Case cases[] = {
        {"nothing gated", {{0, 0.5f, 0.0f}, {15, 0.9f, 0.0f}}, 0.0f},
        {"only negative pitches", {{0, -0.5f, 1.0f}, {7, -0.1f, 1.0f}}, 0.0f},
        {"highest gated voice", {{0, 0.2f, 1.0f}, {5, 0.7f, 0.3f}, {15, 0.4f, -1.0f}}, 0.7f},
        {"ungated higher pitch ignored", {{2, 0.3f, 1.0f}, {3, 0.8f, 0.0f}}, 0.3f},
        {"two equal highest", {{1, 0.6f, 1.0f}, {9, 0.6f, 1.0f}, {4, 0.1f, 1.0f}}, 0.6f},
        {"last voice", {{15, 0.25f, 1.0f}}, 0.25f},
        {"gate not a number counts as on", {{3, 0.45f, NAN}}, 0.45f},
        {"pitch not a number never wins", {{0, NAN, 1.0f}, {1, 0.15f, 1.0f}, {2, NAN, 1.0f}}, 0.15f},
        {"infinite pitch wins", {{0, INFINITY, 1.0f}, {1, 0.15f, 1.0f}}, INFINITY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new run, so voices the case does not set keep the module's starting
        // values.
        ModuleRun run("NorvaCore", "ZJ_PGM16");
        for (const auto& v : c.voices)
            run.set(pitchPin(v.voice), v.pitch).set(gatePin(v.voice), v.gate);
        // The inputs are constant, so any sample after the first shows the settled result; sample
        // 5 is checked.
        run.run(96);
        EXPECT_EQ(run.output(kOut)[5], c.expected);
    }
}

TEST(PGM16, FollowsPitchAndGatePerSample)
{
    ModuleRun run("NorvaCore", "ZJ_PGM16");
    // Voice 1 holds a gated pitch of 0.25 as the floor that voice 0 has to beat.
    run.set(pitchPin(1), 0.25f).set(gatePin(1), 1.0f);
    run.feed(pitchPin(0), {0.1f, 0.3f, 0.3f, 0.5f, 0.5f}).feed(gatePin(0), {1.0f, 1.0f, 0.0f, 0.0f, 1.0f});
    run.run(96);
    // Sample 0: 0.1 loses to 0.25. Sample 1: 0.3 wins. Samples 2 and 3: gate 0, so 0.25. Sample 4:
    // 0.5. Sample 5: past the fed values, 0.25 again.
    const std::vector<float> expected = {0.25f, 0.3f, 0.25f, 0.25f, 0.5f, 0.25f};
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(run.output(kOut)[i], expected[i]) << i;
}

TEST(PGM16, OutputStreamsWhileAnyInputStreams)
{
    ModuleRun run("NorvaCore", "ZJ_PGM16");
    // The gate streams for 100 samples and the pitch for 250, both inside a 480-sample run.
    run.feed(gatePin(15), std::vector<float>(100, 1.0f)).feed(pitchPin(3), std::vector<float>(250, 0.1f)).run(480);
    std::vector<std::pair<int64_t, OutputEvent::Kind>> got;
    for (const auto& e : run.events(kOut))
        got.emplace_back(e.sample, e.kind);
    // The output announces streaming again when the gate ends at 100, and stops only at 250, when
    // the last streaming input ends.
    const std::vector<std::pair<int64_t, OutputEvent::Kind>> expected = {
        {0, OutputEvent::StreamingStart}, {0, OutputEvent::StreamingStart}, {100, OutputEvent::StreamingStart},
        {250, OutputEvent::StreamingStop}};
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(run.sleeping());
}
