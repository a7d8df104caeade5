// The random pitch offset: when offsets are drawn, their values and order,
// the amount's scaling and the mirrored streaming states.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "dsp/xorshift.h"
#include "fake_host.h"
#include "harness.h"

using norva::test::ModuleRun;

namespace {

std::string in(int voice) { return "Pitch In " + std::to_string(voice); }
std::string out(int voice) { return "Pitch Out " + std::to_string(voice); }
int index(const std::string& pin) { return norva::test::describedPin("NorvaCore", "XWME_RndPch", pin); }

// The n-th offset drawn after creation (n from 1).
float offset(int n)
{
    dsp::Xorshift32 g;  // state 1
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = g.next();
    return static_cast<float>(static_cast<double>(v) * 0x1p-31 - 1.0) * 0.008333334f;
}

std::vector<float> ramp(int n, float from, float step)
{
    std::vector<float> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<size_t>(i)] = from + step * static_cast<float>(i);
    return v;
}

}  // namespace

TEST(XWME_RndPch, AmountZeroPassesTheInputsExactly)
{
    ModuleRun run("NorvaCore", "XWME_RndPch");
    run.set("Amount", 0.0);
    for (int v = 1; v <= 8; ++v)
        run.feed(in(v), ramp(960, 0.1f * static_cast<float>(v), 1e-4f));
    run.run(960);
    for (int v = 1; v <= 8; ++v)
        EXPECT_EQ(run.output(out(v)), ramp(960, 0.1f * static_cast<float>(v), 1e-4f)) << v;
}

TEST(XWME_RndPch, FirstDrawAfterCreation)
{
    EXPECT_NEAR(offset(1), -0.00833229f, 1e-8f);
    ModuleRun run("NorvaCore", "XWME_RndPch");
    run.set("Amount", 1.0).feed(in(1), std::vector<float>(480, 0.0f)).run(480);
    EXPECT_EQ(run.output(out(1))[0], offset(1));
    EXPECT_EQ(run.output(out(1))[479], offset(1));
    // Unfed voices draw nothing at the start: their outputs were streaming.
    EXPECT_EQ(run.output(out(2))[0], 0.0f);
}

TEST(XWME_RndPch, VoicesDrawInTheOrderOfTheirEvents)
{
    ModuleRun run("NorvaCore", "XWME_RndPch");
    run.set("Amount", 1.0).feed(in(5), std::vector<float>(2000, 0.25f)).feed(in(3), std::vector<float>(2000, 0.5f));
    run.at(500, in(2), 0.3).at(600, in(8), 0.1).at(600, in(1), 0.2).run(960);
    // Same time: voice order, whatever the feed order.
    EXPECT_EQ(run.output(out(3))[100], 0.5f + offset(1));
    EXPECT_EQ(run.output(out(5))[100], 0.25f + offset(2));
    EXPECT_EQ(run.output(out(2))[499], 0.0f);
    EXPECT_EQ(run.output(out(2))[500], 0.3f + offset(3));
    EXPECT_EQ(run.output(out(1))[600], 0.2f + offset(4));
    EXPECT_EQ(run.output(out(8))[600], 0.1f + offset(5));
}

TEST(XWME_RndPch, TheAmountRescalesTheOffsetsAtOnce)
{
    ModuleRun run("NorvaCore", "XWME_RndPch");
    run.set("Amount", 1.0).at(100, in(1), 0.4).at(300, "Amount", 0.5).at(400, "Amount", -2.0).run(480);
    const auto& o = run.output(out(1));
    EXPECT_EQ(o[299], 0.4f + offset(1));
    EXPECT_EQ(o[300], offset(1) * 0.5f + 0.4f);
    EXPECT_EQ(o[400], offset(1) * -2.0f + 0.4f);
    // Mended: the silent output's new constant is announced, so a host that let the
    // module sleep (and holds its last sample) sees it.
    std::vector<int64_t> stops;
    for (const auto& e : run.events(out(1)))
        if (e.kind == norva::OutputEvent::StreamingStop)
            stops.push_back(e.sample);
    EXPECT_EQ(stops, (std::vector<int64_t>{0, 100, 300, 400}));
    // A repeated amount announces nothing.
    ModuleRun same("NorvaCore", "XWME_RndPch");
    same.set("Amount", 1.0).at(100, in(1), 0.4).at(300, "Amount", 1.0).run(480);
    EXPECT_EQ(same.events(out(1)).back().sample, 100);
}

// Driven directly, so one input can stream and then take a static value.
TEST(XWME_RndPch, AStreamingPitchKeepsItsOffsetWhenItsStreamEnds)
{
    norva::test::FakeDspHost host;
    host.blockSize = 64;
    gmpi::IMpPlugin2* plugin = norva::test::createDspPart("NorvaCore", "XWME_RndPch");
    ASSERT_NE(plugin, nullptr);
    ASSERT_EQ(plugin->setHost(&host), gmpi::MP_OK);
    plugin->open();
    std::vector<std::vector<float>> ins(8, std::vector<float>(64, 0.0f)), outs(8, std::vector<float>(64, 0.0f));
    for (int v = 1; v <= 8; ++v) {
        plugin->setBuffer(index(in(v)), ins[v - 1].data());
        plugin->setBuffer(index(out(v)), outs[v - 1].data());
    }
    auto streamingSent = [&](int pin) {
        std::vector<std::pair<int32_t, bool>> s;
        for (const auto& e : host.sent)
            if (e.pin == pin && e.kind == norva::test::FakeDspHost::Sent::Streaming)
                s.emplace_back(e.time, e.streaming);
        host.sent.clear();
        return s;
    };

    // A gliding pitch: the stream start draws.
    const auto glide = ramp(64, 0.3f, 1e-4f);
    std::copy(glide.begin(), glide.end(), ins[0].begin());  // the buffers stay in place
    norva::test::EventList a;
    a.value(0, index("Amount"), 1.0f).streaming(0, index(in(1)), true);
    for (int v = 2; v <= 8; ++v)
        a.streaming(0, index(in(v)), false);  // as the host does at the start
    a.graphStart(0);
    plugin->process(64, a.head());
    EXPECT_EQ(outs[0][0], 0.3f + offset(1));
    EXPECT_EQ(outs[0][63], ins[0][63] + offset(1));
    EXPECT_EQ(streamingSent(index(out(1))).back(), std::make_pair(0, true));

    // The stream ends on 0.5: the offset stays, the output stops streaming.
    std::fill(ins[0].begin(), ins[0].end(), 0.5f);
    norva::test::EventList b;
    b.streaming(0, index(in(1)), false);
    plugin->process(64, b.head());
    EXPECT_EQ(outs[0][0], 0.5f + offset(1));
    EXPECT_EQ(streamingSent(index(out(1))), (std::vector<std::pair<int32_t, bool>>{{0, false}}));

    // A new static value (a streaming stop while the output is silent) draws.
    std::fill(ins[0].begin() + 10, ins[0].end(), 0.2f);
    norva::test::EventList c;
    c.streaming(10, index(in(1)), false);
    plugin->process(64, c.head());
    EXPECT_EQ(outs[0][9], 0.5f + offset(1));
    EXPECT_EQ(outs[0][10], 0.2f + offset(2));
    EXPECT_EQ(streamingSent(index(out(1))), (std::vector<std::pair<int32_t, bool>>{{10, false}}));
    plugin->release();
}

TEST(XWME_RndPch, OffsetsStayWithinOneSemitone)
{
    dsp::Xorshift32 g;
    for (int i = 0; i < 100000; ++i) {
        const float o = static_cast<float>(static_cast<double>(g.next()) * 0x1p-31 - 1.0) * 0.008333334f;
        ASSERT_GE(o, -0.008333334f);
        ASSERT_LE(o, 0.008333334f);
    }
}
