// The comb filter, the fractional delay and the whole-sample delay of NorvaDspMac: what
// they output, and when their delayed tails stop streaming.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "harness.h"
#include "mp_sdk_audio.h"
#include "signals.h"

using norva::OutputEvent;
using norva::test::ModuleRun;
using norva::test::noise;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

std::vector<std::pair<int64_t, OutputEvent::Kind>> changes(const ModuleRun& run, norva::test::PinKey pin)
{
    std::vector<std::pair<int64_t, OutputEvent::Kind>> out;
    for (const auto& e : run.streamingChanges(pin))
        out.emplace_back(e.sample, e.kind);
    return out;
}

// The stops alone: every streaming event of the input also announces the output streaming.
std::vector<std::pair<int64_t, OutputEvent::Kind>> stops(const ModuleRun& run, norva::test::PinKey pin)
{
    auto out = changes(run, pin);
    out.erase(std::remove_if(out.begin(), out.end(), [](const auto& c) { return c.second != OutputEvent::StreamingStop; }), out.end());
    return out;
}

std::pair<int64_t, OutputEvent::Kind> stopAt(int64_t sample) { return {sample, OutputEvent::StreamingStop}; }
std::pair<int64_t, OutputEvent::Kind> startAt(int64_t sample) { return {sample, OutputEvent::StreamingStart}; }

uint32_t bitsOf(float v)
{
    uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
}

// Noise held for `hold` samples at a time, so that a whole-sample delay of it has equal
// neighbours.
std::vector<float> steppedNoise(int n, int hold)
{
    auto v = noise(n, 5);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = v[i - i % static_cast<size_t>(hold)];
    return v;
}

// A source that streams its samples, announces a stop at `stop` and a start again at
// `restart` (its samples play on throughout).
class StopRestartSource : public MpBase2 {
public:
    StopRestartSource(std::vector<float> samples, int64_t stop, int64_t restart)
        : samples_(std::move(samples)), stop_(stop), restart_(restart)
    {
        initializePin(out_);
        setSubProcess(&StopRestartSource::subProcess);
        setSleep(false);  // it must still be running to announce the restart
    }

    void subProcess(int frames)
    {
        float* out = out_.getBuffer();
        for (int i = 0; i < frames; ++i, ++position_) {
            out[i] = position_ < static_cast<int64_t>(samples_.size()) ? samples_[static_cast<size_t>(position_)] : 0.0f;
            if (position_ == stop_ || position_ == restart_ || position_ == static_cast<int64_t>(samples_.size()))
                out_.setStreaming(position_ == restart_, getBlockPosition() + i);
        }
    }

private:
    AudioOutPin out_;
    std::vector<float> samples_;
    int64_t stop_, restart_, position_ = 0;
};

// Wires a StopRestartSource into the module's input before the first run.
void feedStopRestart(ModuleRun& run, norva::test::PinKey pin, std::vector<float> samples, int64_t stop, int64_t restart)
{
    norva::PinDescription out;
    out.name = "1";
    out.direction = gmpi::MP_OUT;
    out.datatype = gmpi::MP_AUDIO;
    auto* source = new StopRestartSource(std::move(samples), stop, restart);
    const int node = run.graph().addNode("stop-restart", source, {out});
    run.graph().connect({node, 0}, {run.node(), pin.in(run.pins())});
}

}  // namespace

// --- Latency -------------------------------------------------------------------------

TEST(Latency, DelaysEverySampleBitForBit)
{
    const auto in = noise(12000, 3);
    for (int block : {96, 13}) {
        for (int delay : {0, 1, 95, 96, 97, 4999, 5000}) {
            SCOPED_TRACE(testing::Message() << "block " << block << " delay " << delay);
            ModuleRun run("NorvaDspMac", "Latency", 1, 48000.0f, block);
            run.set("Delay", delay).feed("In", in).run(12000);
            const auto& out = run.output("Out");
            for (size_t i = 0; i < 12000; ++i)
                ASSERT_EQ(bitsOf(out[i]), bitsOf(i >= size_t(delay) ? in[i - size_t(delay)] : 0.0f)) << i;
        }
    }
}

TEST(Latency, PassesAnyBitPattern)
{
    std::vector<float> in(200, 0.25f);
    const uint32_t patterns[] = {0x7fc12345u, 0xffc00001u, 0x7f800000u, 0xff800000u, 0x00000001u, 0x80000000u};
    for (size_t k = 0; k < std::size(patterns); ++k)
        std::memcpy(&in[10 + k], &patterns[k], 4);
    ModuleRun run("NorvaDspMac", "Latency");
    run.set("Delay", 5).feed("In", in).run(192);
    for (size_t k = 0; k < std::size(patterns); ++k)
        EXPECT_EQ(bitsOf(run.output("Out")[15 + k]), patterns[k]) << k;
}

TEST(Latency, StreamsForExactlyTheDelayAfterTheInputStops)
{
    struct Case {
        int delay;
        int64_t stop;
    };
    for (const Case c : {Case{100, 1100}, Case{0, 1000}, Case{5000, 6000}}) {
        SCOPED_TRACE(c.delay);
        ModuleRun run("NorvaDspMac", "Latency");
        run.set("Delay", c.delay).feed("In", noise(1000, 9)).run(8000);
        // The input's stop announces the output streaming on while a delay plays out.
        if (c.delay > 0)
            EXPECT_EQ(changes(run, "Out"), (std::vector{startAt(1000), stopAt(c.stop)}));
        else
            EXPECT_EQ(changes(run, "Out"), (std::vector{stopAt(c.stop)}));
        EXPECT_NE(run.output("Out")[size_t(c.stop) - 1], 0.0f);
        EXPECT_EQ(run.output("Out")[size_t(c.stop)], 0.0f);
    }
}

// Mended: the countdown took the delay only at the input's stop, so a delay raised after
// it cut the tail short.
TEST(Latency, ANewDelayRestartsTheCountdown)
{
    ModuleRun run("NorvaDspMac", "Latency");
    run.set("Delay", 100).feed("In", noise(1000, 9)).at(1050, "Delay", 300).run(2000);
    // The tail now ends at 1300; the countdown runs from the change.
    EXPECT_EQ(changes(run, "Out"), (std::vector{startAt(1000), stopAt(1350)}));
    EXPECT_NE(run.output("Out")[1299], 0.0f);
}

// --- FracDelay -----------------------------------------------------------------------

TEST(FracDelay, WholeDelaysReadTheRingDirectly)
{
    const auto in = noise(6000, 4);
    struct Case {
        float d;
        size_t used;
    };
    for (const Case c : {Case{3.0f, 3}, Case{0.0f, 0}, Case{5000.7f, 5000}, Case{1e9f, 5000}, Case{-4.0f, 0}, Case{kNaN, 0}}) {
        SCOPED_TRACE(c.d);
        ModuleRun run("NorvaDspMac", "FracDelay");
        run.set("Delay", c.d).feedLooped("In", in).run(6000);
        const auto& out = run.output("Out");
        for (size_t i = c.used; i < 6000; ++i)
            ASSERT_EQ(out[i], in[i - c.used]) << i;
    }
}

TEST(FracDelay, FractionsGoThroughTheAllpass)
{
    const auto in = noise(2000, 4);
    ModuleRun run("NorvaDspMac", "FracDelay");
    run.set("Delay", 2.5f).feedLooped("In", in).run(2000);
    const float eta = 0.5f / 1.5f;
    float a = 0.0f;
    for (size_t i = 0; i < 2000; ++i) {
        const float newer = i >= 2 ? in[i - 2] : 0.0f, older = i >= 3 ? in[i - 3] : 0.0f;
        a = (newer - a) * eta + older;
        ASSERT_EQ(run.output("Out")[i], a) << i;
    }
}

// While not streaming the output holds its last value, not zero.
TEST(FracDelay, SettlesThenHoldsTheLastValue)
{
    ModuleRun run("NorvaDspMac", "FracDelay");
    run.set("In", 0.5f).set("Delay", 10.0f).run(960);
    const auto& out = run.output("Out");
    EXPECT_EQ(out[9], 0.0f);
    for (size_t i = 10; i < 960; ++i)
        ASSERT_EQ(out[i], 0.5f) << i;
    // The countdown ends at sample 10 and the output settles at 11, announced at the end of
    // that call.
    EXPECT_EQ(changes(run, "Out"), (std::vector{stopAt(96)}));
}

TEST(FracDelay, TheTailPlaysOutBeforeTheStop)
{
    const auto in = noise(1000, 6);
    ModuleRun run("NorvaDspMac", "FracDelay");
    run.set("Delay", 700.5f).feed("In", in).run(4800);
    const auto stopped = stops(run, "Out");
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_GE(stopped[0].first, 1701);
    EXPECT_LE(stopped[0].first, 1701 + 96);
    EXPECT_EQ(changes(run, "Out").front(), startAt(1000));
    EXPECT_GT(std::fabs(run.output("Out")[1690]), 0.0f);
}

// Mended: a stop and a restart within the delay let the countdown of the stop run on
// while audio flowed, and the output was cut at the first close pair of samples.
TEST(FracDelay, ARestartCancelsTheStopCountdown)
{
    const auto in = steppedNoise(20000, 4);
    ModuleRun run("NorvaDspMac", "FracDelay");
    run.set("Delay", 1000.0f);
    feedStopRestart(run, "In", in, 2000, 2200);
    run.run(24000);
    const auto stopped = stops(run, "Out");
    ASSERT_FALSE(stopped.empty());
    EXPECT_GE(stopped.front().first, 21000);
    const auto& out = run.output("Out");
    for (size_t i = 1000; i < 21000; ++i)
        ASSERT_EQ(out[i], in[i - 1000]) << i;
}

// Mended: a delay raised after the input stopped ended the streaming before the tail.
TEST(FracDelay, ANewDelayRestartsTheCountdown)
{
    const auto in = steppedNoise(2000, 4);
    ModuleRun run("NorvaDspMac", "FracDelay");
    run.set("Delay", 100.0f).feed("In", in).at(2050, "Delay", 500.0f).run(4800);
    const auto stopped = stops(run, "Out");
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_GE(stopped[0].first, 2550);
    const auto& out = run.output("Out");
    // The samples before the change of delay are read again.
    for (size_t i = 2050; i < 2500; ++i)
        ASSERT_EQ(out[i], in[i - 500]) << i;
}

// Mended: a not-a-number sample stayed in the allpass state for good.
TEST(FracDelay, ANotANumberSampleDoesNotStay)
{
    auto in = noise(3000, 8);
    in[1000] = kNaN;
    ModuleRun run("NorvaDspMac", "FracDelay");
    run.set("Delay", 2.5f).feedLooped("In", in).run(3000);
    const auto& out = run.output("Out");
    for (size_t i = 0; i < 3000; ++i)
        ASSERT_TRUE(std::isfinite(out[i])) << i;
    double after = 0.0;
    for (size_t i = 1100; i < 3000; ++i)
        after += std::fabs(out[i]);
    EXPECT_GT(after / 1900.0, 0.05);
}

// --- CombFlt -------------------------------------------------------------------------

TEST(CombFlt, FeedbackExtremes)
{
    const auto in = noise(2000, 2);
    // Ten samples: whole, read directly.
    for (float h : {0.0f, 1.0f, -1.0f, 2.0f, kNaN}) {
        SCOPED_TRACE(h);
        ModuleRun run("NorvaDspMac", "CombFlt");
        run.set("Delay Mode", 0).set("Delay", 1.0f).set("Feedback", 0.0f).feed("In", in);
        run.at(500, "Feedback", h).run(2000);
        const auto& out = run.output("Out");
        for (size_t i = 0; i < 500; ++i)
            ASSERT_EQ(out[i], in[i]);
        const float used = h > 1.0f ? 1.0f : std::isnan(h) ? 0.0f : h;
        for (size_t i = 500; i < 2000; ++i) {
            const float e = out[i - 10];
            ASSERT_EQ(out[i], (e - in[i]) * used + in[i]) << i;
            // h = 1: the delayed output alone, the input is not added; h = -1: 2x - e.
            if (used == 1.0f) {
                ASSERT_NEAR(out[i], e, 1e-6f) << i;
            } else if (used == -1.0f) {
                ASSERT_NEAR(out[i], 2.0f * in[i] - e, 1e-6f) << i;
            }
        }
    }
}

// 1 kHz at 48 kHz is 48 samples; in float32 L comes out at 48.0000038, which reads as
// whole: an impulse comes back exactly every 48 samples.
TEST(CombFlt, OneKilohertzIsFortyEightSamples)
{
    ModuleRun run("NorvaDspMac", "CombFlt");
    run.set("Delay Mode", 1).set("Delay", 0.1f).set("Feedback", 0.5f).feed("In", {1.0f}).run(960);
    const auto& out = run.output("Out");
    for (size_t i = 0; i < 960; ++i)
        ASSERT_EQ(out[i], i % 48 == 0 ? std::ldexp(0.5f, -int(i / 48)) : 0.0f) << i;
}

// Fractional delays use eta = 1 - frac (6.25 samples: 0.75).
TEST(CombFlt, FractionsUseOneMinusFrac)
{
    const auto in = noise(3000, 12);
    ModuleRun run("NorvaDspMac", "CombFlt");
    run.set("Delay Mode", 0).set("Delay", 0.625f).set("Feedback", 0.6f).feedLooped("In", in).run(3000);
    std::vector<float> ring(5000, 0.0f);
    float e = 0.0f;
    for (size_t n = 0; n < 3000; ++n) {
        const size_t i = (n + 5000 - 6) % 5000, older = (i + 4999) % 5000;
        e = (ring[i] - e) * 0.75f + ring[older];
        const float y = (e - in[n]) * 0.6f + in[n];
        ring[n % 5000] = y;
        ASSERT_EQ(run.output("Out")[n], y) << n;
    }
}

// The output stops at the end of the call in which 5000 quiet samples are complete.
TEST(CombFlt, StopsAfterFiveThousandQuietSamples)
{
    ModuleRun run("NorvaDspMac", "CombFlt");
    run.set("Delay Mode", 1).set("Delay", 0.1f).set("Feedback", 0.5f).feed("In", {1.0f}).run(9600);
    // The last echo at or above 1e-5 is at 720 (0.5^16); the count reaches 5000 at 5720, in
    // the block 5664..5759.
    EXPECT_EQ(changes(run, "Out"), (std::vector{startAt(1), stopAt(5759)}));
    for (size_t i = 5760; i < 9600; ++i)
        ASSERT_EQ(run.output("Out")[i], 0.0f);
}

// Mended: after a change of delay ending on a whole number of samples the allpass state's
// error rang at half the sample rate for good and the comb never stopped streaming.
TEST(CombFlt, AJumpToAWholeDelayStillFallsQuiet)
{
    ModuleRun run("NorvaDspMac", "CombFlt");
    // 44.5 samples, then 1 kHz (48 samples), while noise plays; then silence.
    run.set("Delay Mode", 1).set("Delay", 48.0f / 44.5f / 10.0f).set("Feedback", 0.5f).feed("In", noise(2400, 3));
    run.at(1200, "Delay", 0.1f).run(48000);
    const auto stopped = stops(run, "Out");
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_LT(stopped[0].first, 2400 + 2000 + 5000 + 96);
    EXPECT_LT(norva::test::rms(run.output("Out"), 3400, 4400), 1e-5);
}

// Mended: a not-a-number stayed in the allpass state, and then every output was one, even
// at h = 0.
TEST(CombFlt, ANotANumberPassesThrough)
{
    for (float delay : {0.625f, 1.0f}) {
        SCOPED_TRACE(delay);
        auto in = noise(3000, 13);
        in[700] = kNaN;
        ModuleRun run("NorvaDspMac", "CombFlt");
        run.set("Delay Mode", 0).set("Delay", delay).set("Feedback", 0.5f).feedLooped("In", in);
        run.at(1500, "Feedback", 0.0f).run(3000);
        const auto& out = run.output("Out");
        EXPECT_TRUE(std::isnan(out[700]));
        for (size_t i = 701; i < 3000; ++i)
            ASSERT_TRUE(std::isfinite(out[i])) << i;
        for (size_t i = 1500; i < 3000; ++i)
            ASSERT_EQ(out[i], in[i]) << i;
    }
}

// A not-a-number delay counts as the shortest, 1 sample.
TEST(CombFlt, ANotANumberDelayIsOneSample)
{
    const auto in = noise(2000, 14);
    std::vector<float> outputs[2];
    int k = 0;
    for (float delay : {kNaN, 0.1f}) {
        ModuleRun run("NorvaDspMac", "CombFlt");
        run.set("Delay Mode", 0).set("Delay", delay).set("Feedback", 0.5f).feedLooped("In", in).run(2000);
        outputs[k++] = run.output("Out");
    }
    EXPECT_EQ(outputs[0], outputs[1]);
}
