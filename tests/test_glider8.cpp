// The eight-voice glider: glides between notes at exact samples, arrivals
// and streaming, legato with its release grace, the infinite rate, and the mended
// negative and not-a-number glide times. The shared class is also driven in sub-blocks
// the way the macOS shell on MpBase calls it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include "../core/dsp/glider8.h"
#include "harness.h"

using norva::OutputEvent;
using norva::test::ModuleRun;

namespace {

std::string gate(int voice) { return "Gate " + std::to_string(voice); }
std::string pitch(int voice) { return "Pitch " + std::to_string(voice); }
std::string out(int voice) { return "Pitch Out " + std::to_string(voice); }

}  // namespace

TEST(Glider8, FirstNoteJumpsToItsPitch)
{
    ModuleRun run("NorvaCore", "XW_Glider8");
    run.set("Glide Time", 0.1).set(pitch(1), 0.5).at(100, gate(1), 1.0).run(480);
    const auto& o = run.output(out(1));
    EXPECT_EQ(o[99], 0.0f);
    EXPECT_EQ(o[100], 0.5f);
    auto ev = run.streamingChanges(out(1));
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].kind, OutputEvent::StreamingStop);
    EXPECT_EQ(ev[0].sample, 100);
}

TEST(Glider8, ASecondNoteGlidesFromTheFirstAtOneOverTfs)
{
    ModuleRun run("NorvaCore", "XW_Glider8");
    run.set("Glide Time", 0.1).set(pitch(1), 0.5).set(pitch(2), 0.6);
    run.at(100, gate(1), 1.0).at(200, gate(2), 1.0).run(960);
    const float rate = 1.0f / (48000.0f * 0.1f);
    const auto& o = run.output(out(2));
    EXPECT_EQ(o[199], 0.0f);
    EXPECT_EQ(o[200], 0.5f);  // jumps to the previous note's pitch
    float cur = 0.5f;
    int64_t arrival = -1;
    for (int i = 201; i < 960 && arrival < 0; ++i) {
        cur += rate;
        if (cur > 0.6f) {
            cur = 0.6f;
            arrival = i;
        }
        ASSERT_EQ(o[i], cur) << i;
    }
    ASSERT_GT(arrival, 670);
    ASSERT_LT(arrival, 690);
    EXPECT_EQ(o[959], 0.6f);
    auto ev = run.streamingChanges(out(2));
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].kind, OutputEvent::StreamingStart);
    EXPECT_EQ(ev[0].sample, 200);
    EXPECT_EQ(ev[1].kind, OutputEvent::StreamingStop);
    EXPECT_EQ(ev[1].sample, arrival);
    // The first voice is not disturbed.
    EXPECT_EQ(run.output(out(1))[959], 0.5f);
}

TEST(Glider8, APreviousNoteAtExactlyZeroSuppressesTheGlide)
{
    ModuleRun run("NorvaCore", "XW_Glider8");
    run.set("Glide Time", 0.1).set(pitch(1), 0.0).set(pitch(2), 0.6);
    run.at(100, gate(1), 1.0).at(200, gate(2), 1.0).run(480);
    EXPECT_EQ(run.output(out(2))[200], 0.6f);
}

TEST(Glider8, LegatoJumpsAfterTheReleaseGrace)
{
    auto second = [](int startAfterRelease, int grace) {
        ModuleRun run("NorvaCore", "XW_Glider8");
        run.set("Glide Time", 0.1).set("Legato", true).set("Release Grace", grace).set(pitch(1), 0.5).set(pitch(2), 0.6);
        run.at(100, gate(1), 1.0).at(200, gate(1), 0.0).at(200 + startAfterRelease, gate(2), 1.0).run(960);
        return run.output(out(2))[static_cast<size_t>(200 + startAfterRelease)];
    };
    EXPECT_EQ(second(95, 96), 0.5f);   // glides from the previous note
    EXPECT_EQ(second(96, 96), 0.6f);   // jumps
    EXPECT_EQ(second(300, 96), 0.6f);  // the count stops at the limit
    EXPECT_EQ(second(0, 0), 0.6f);     // grace 0: no note ever glides
    EXPECT_EQ(second(5, 0), 0.6f);

    // Without legato the same late note glides.
    ModuleRun run("NorvaCore", "XW_Glider8");
    run.set("Glide Time", 0.1).set("Release Grace", 96).set(pitch(1), 0.5).set(pitch(2), 0.6);
    run.at(100, gate(1), 1.0).at(200, gate(1), 0.0).at(600, gate(2), 1.0).run(960);
    EXPECT_EQ(run.output(out(2))[600], 0.5f);
}

TEST(Glider8, GraceCountsOnlyWhileNoGateIsHeld)
{
    // Voice 1 released at 200 while voice 3 is still held: no count until 400.
    ModuleRun run("NorvaCore", "XW_Glider8");
    run.set("Glide Time", 0.1).set("Legato", true).set("Release Grace", 96).set(pitch(1), 0.5).set(pitch(3), 0.4).set(pitch(2), 0.6);
    run.at(100, gate(1), 1.0).at(110, gate(3), 1.0).at(200, gate(1), 0.0).at(400, gate(3), 0.0);
    run.at(480, gate(2), 1.0).run(960);
    EXPECT_EQ(run.output(out(2))[480], 0.4f);  // 80 samples since all released: glides from voice 3's note
}

TEST(Glider8, InfiniteRateFollowsAHeldPitchAtOnceAndStreams)
{
    ModuleRun run("NorvaCore", "XW_Glider8");
    run.set("Glide Time", 0.0).set(pitch(1), 0.5).at(100, gate(1), 1.0).at(300, pitch(1), 0.7).run(960);
    const auto& o = run.output(out(1));
    EXPECT_EQ(o[299], 0.5f);
    EXPECT_EQ(o[300], 0.7f);
    auto ev = run.streamingChanges(out(1));
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].kind, OutputEvent::StreamingStop);
    EXPECT_EQ(ev[0].sample, 100);
    EXPECT_EQ(ev[1].kind, OutputEvent::StreamingStart);
    EXPECT_EQ(ev[1].sample, 300);
    // It stays streaming until the voice's next note start.
    run.at(1000, gate(1), 0.0).at(1200, gate(1), 1.0).run(480);
    ev = run.streamingChanges(out(1));
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ(ev[2].kind, OutputEvent::StreamingStop);
    EXPECT_EQ(ev[2].sample, 1200);
}

TEST(Glider8, AHeldNoteFollowsItsPitchAtTheGlideRate)
{
    ModuleRun run("NorvaCore", "XW_Glider8");
    run.set("Glide Time", 0.1).set(pitch(1), 0.5).at(100, gate(1), 1.0).at(300, pitch(1), 0.49).run(960);
    const float rate = 1.0f / (48000.0f * 0.1f);
    const auto& o = run.output(out(1));
    EXPECT_EQ(o[300], 0.5f - rate);
    EXPECT_EQ(o[959], 0.49f);
    auto ev = run.streamingChanges(out(1));
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ(ev[1].kind, OutputEvent::StreamingStart);
    EXPECT_EQ(ev[1].sample, 300);
    EXPECT_EQ(ev[2].kind, OutputEvent::StreamingStop);
    EXPECT_GT(ev[2].sample, 340);
}

TEST(Glider8, AfterTheGateFallsTheGlideFinishesAndHolds)
{
    ModuleRun run("NorvaCore", "XW_Glider8");
    run.set("Glide Time", 0.1).set(pitch(1), 0.5).set(pitch(2), 0.6);
    run.at(100, gate(1), 1.0).at(200, gate(2), 1.0).at(300, gate(2), 0.0).at(400, pitch(2), 0.9).run(1920);
    const auto& o = run.output(out(2));
    EXPECT_GT(o[350], o[299]);  // still gliding after the gate fell
    EXPECT_EQ(o[1919], 0.6f);   // to the last target seen while the gate was on
    auto ev = run.streamingChanges(out(2));
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[1].kind, OutputEvent::StreamingStop);
}

TEST(Glider8, LandingExactlyOnTheTargetIsNoArrival)
{
    // At 1000 Hz and T = 0.004 s the rate is exactly 0.25: 0.5 -> 0.75 -> 1.0 lands.
    ModuleRun run("NorvaCore", "XW_Glider8", 1, 1000.0f, 10);
    run.set("Glide Time", 0.004).set(pitch(1), 0.5).set(pitch(2), 1.0);
    run.at(20, gate(1), 1.0).at(40, gate(2), 1.0).run(200);
    ASSERT_EQ(1.0f / (1000.0f * 0.004f), 0.25f);
    const auto& o = run.output(out(2));
    EXPECT_EQ(o[40], 0.5f);
    EXPECT_EQ(o[41], 0.75f);
    EXPECT_EQ(o[42], 1.0f);
    EXPECT_EQ(o[199], 1.0f);
    auto ev = run.streamingChanges(out(2));
    ASSERT_EQ(ev.size(), 1u);  // started, never arrived
    EXPECT_EQ(ev[0].kind, OutputEvent::StreamingStart);
}

TEST(Glider8, AnOutputThatArrivedStartsStreamingWhenItsPitchMoves)
{
    ModuleRun run("NorvaCore", "XW_Glider8");
    run.set("Glide Time", 0.01).set(pitch(1), 0.5).set(pitch(2), 0.6);
    run.at(100, gate(1), 1.0).at(200, gate(2), 1.0).at(2000, pitch(2), 0.61).run(2400);
    auto ev = run.streamingChanges(out(2));
    ASSERT_EQ(ev.size(), 4u);
    EXPECT_EQ(ev[2].kind, OutputEvent::StreamingStart);
    EXPECT_EQ(ev[2].sample, 2000);
    EXPECT_EQ(ev[3].kind, OutputEvent::StreamingStop);
}

// Mended: a negative glide time gave a negative rate (the output ran away from its target)
// and a not-a-number time a not-a-number rate (every gliding output latched at
// not-a-number). Both now switch the glide off as T = 0 does.
TEST(Glider8, NegativeOrNotANumberGlideTimeSwitchesTheGlideOff)
{
    for (float t : {-0.1f, -1e30f, NAN, -INFINITY}) {
        SCOPED_TRACE(t);
        ModuleRun run("NorvaCore", "XW_Glider8");
        run.set("Glide Time", t).set(pitch(1), 0.5).set(pitch(2), 0.6);
        run.at(100, gate(1), 1.0).at(200, gate(2), 1.0).at(300, gate(2), 0.0).run(960);
        const auto& o = run.output(out(2));
        EXPECT_EQ(o[200], 0.6f);
        EXPECT_EQ(o[959], 0.6f);
        for (int v = 1; v <= 8; ++v)
            for (float s : run.output(out(v)))
                ASSERT_TRUE(std::isfinite(s));
    }
    // A glide time that becomes valid again glides.
    ModuleRun run("NorvaCore", "XW_Glider8");
    run.set("Glide Time", NAN).set(pitch(1), 0.5).set(pitch(2), 0.6);
    run.at(50, "Glide Time", 0.1).at(100, gate(1), 1.0).at(200, gate(2), 1.0).run(480);
    EXPECT_EQ(run.output(out(2))[200], 0.5f);
}

// Mended: a note started on a not-a-number pitch made the next note on another voice glide
// from not-a-number and hold it for good; that glide now arrives at once.
TEST(Glider8, AGlideFromNotANumberArrivesAtOnce)
{
    ModuleRun run("NorvaCore", "XW_Glider8");
    run.set("Glide Time", 0.1).set(pitch(1), NAN).set(pitch(2), 0.6);
    run.at(100, gate(1), 1.0).at(200, gate(2), 1.0).at(300, gate(2), 0.0).run(960);
    const auto& o = run.output(out(2));
    EXPECT_TRUE(std::isnan(o[200]));
    EXPECT_EQ(o[201], 0.6f);
    EXPECT_EQ(o[959], 0.6f);
    auto ev = run.streamingChanges(out(2));
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[1].kind, OutputEvent::StreamingStop);
    EXPECT_EQ(ev[1].sample, 201);
}

// The macOS shell on MpBase reads every buffer from an offset; the shared class gives the
// same samples and announcements whichever way a block is split.
TEST(Glider8, SharedClassGivesTheSameResultInSubBlocks)
{
    const int n = 4800;
    std::vector<std::vector<float>> g(8, std::vector<float>(n, 0.0f)), p(8, std::vector<float>(n, 0.0f));
    for (int v = 0; v < 8; ++v)
        for (int i = 0; i < n; ++i) {
            g[v][i] = ((i / (300 + 70 * v)) % 2 == 1) ? 1.0f : 0.0f;
            p[v][i] = 0.1f * static_cast<float>(v + 1) + 0.05f * std::sin(i * 0.003f * static_cast<float>(v + 1));
        }
    struct Recorder {
        bool on[8] = {true, true, true, true, true, true, true, true};
        int offset = 0;
        std::vector<std::tuple<int, bool, int>> log;
        bool isStreaming(int k) const { return on[k]; }
        void setStreaming(int k, bool s, int i)
        {
            on[k] = s;
            log.emplace_back(k, s, offset + i);
        }
    };
    auto render = [&](int split, Recorder& rec) {
        dsp::Glider8 glider;
        glider.setGlideTime(0.02f, 48000.0f);
        glider.setLegato(true);
        glider.setGraceLimit(200);
        std::vector<std::vector<float>> o(8, std::vector<float>(n));
        for (int start = 0; start < n; start += split) {
            const int count = std::min(split, n - start);
            const float* gp[8];
            const float* pp[8];
            float* op[8];
            for (int v = 0; v < 8; ++v)
                gp[v] = g[v].data() + start, pp[v] = p[v].data() + start, op[v] = o[v].data() + start;
            rec.offset = start;
            glider.process(count, gp, pp, op, rec);
        }
        return o;
    };
    Recorder whole, pieces;
    auto a = render(n, whole);
    auto b = render(37, pieces);
    EXPECT_EQ(a, b);
    EXPECT_EQ(whole.log, pieces.log);
    EXPECT_GT(whole.log.size(), 20u);
}
