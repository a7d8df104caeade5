// The stereo Haas widener: delays from the width law, the glide between
// delays with interpolated reads, the tail and hold after the inputs stop, and the mended
// delay limits and ring index.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "harness.h"
#include "signals.h"

using norva::OutputEvent;
using norva::test::ModuleRun;

using norva::test::noise;

namespace {

// What the widener should put out while its inputs stream, from the inputs alone: each
// output is its input `delay` samples ago (silence before the first sample). A delay that
// changes glides toward its target by 0.05 samples per sample and reads between the two
// input samples around it, weighted by the fraction of the read position, which is kept
// in float32 on the 8192 places of the delay line (the fraction of (n mod 8192) - delay).
// Once both delays reach their targets, whole delays read the input exactly.
struct Reference {
    const std::vector<float>& left;
    const std::vector<float>& right;
    float delayL = 0.0f, delayR = 0.0f;
    int target = 0;  // > 0: the left channel's delay, < 0: the right channel's
    bool gliding = false;

    void setTarget(int t, bool glide)
    {
        target = t;
        if (glide)
            gliding = true;
        else
            delayL = float(std::max(t, 0)), delayR = float(std::max(-t, 0));
    }
    static float toward(float d, float t) { return t > d ? std::min(t, d + 0.05f) : t < d ? std::max(t, d - 0.05f) : d; }
    static float input(const std::vector<float>& x, int n) { return n >= 0 && size_t(n) < x.size() ? x[size_t(n)] : 0.0f; }
    // Input sample n - delay, between its two neighbours when the delay is fractional.
    static float delayed(const std::vector<float>& x, int n, float delay)
    {
        float position = float(n % 8192) - delay;
        if (position < 0.0f)
            position += 8192.0f;
        const int whole = int(position);
        const float f = position - float(whole);
        const int earlier = n - ((n % 8192 - whole) & 8191);
        return f * input(x, earlier + 1) + (1.0f - f) * input(x, earlier);
    }
    void output(int n, float& outL, float& outR)
    {
        if (gliding) {
            const float tl = float(std::max(target, 0)), tr = float(std::max(-target, 0));
            delayL = toward(delayL, tl);
            delayR = toward(delayR, tr);
            if (delayL != tl || delayR != tr) {
                outL = delayed(left, n, delayL);
                outR = delayed(right, n, delayR);
                return;
            }
            gliding = false;
        }
        outL = input(left, n - std::max(target, 0));
        outR = input(right, n - std::max(-target, 0));
    }
};

int64_t lastOf(const ModuleRun& run, norva::test::PinKey pin, OutputEvent::Kind kind)
{
    int64_t at = -1;
    for (const auto& e : run.events(pin))
        if (e.kind == kind)
            at = e.sample;
    return at;
}

// The delay in samples that the module computes for full width and `ms`.
int delayFor(float ms, float rate = 48000.0f) { return static_cast<int>(1.0f * ms * 0.001f * rate); }

}  // namespace

TEST(StereoHaas, ZeroWidthPassesBothChannels)
{
    auto l = noise(4800, 1, 4.6e-10f), r = noise(4800, 2, 4.6e-10f);
    ModuleRun run("NorvaCore", "ZJ_StereoHaas");
    run.set("Width", 0.0).set("Max Delay ms", 10.0).feed("Left In", l).feed("Right In", r).run(4800);
    EXPECT_EQ(run.output("Left Out"), l);
    EXPECT_EQ(run.output("Right Out"), r);
}

TEST(StereoHaas, WidthLawPicksChannelAndDelay)
{
    const int n = 4800;
    auto l = noise(n, 3, 4.6e-10f), r = noise(n, 4, 4.6e-10f);
    auto check = [&](float width, float ms, int left, int right) {
        SCOPED_TRACE(testing::Message() << "width " << width << " ms " << ms);
        ModuleRun run("NorvaCore", "ZJ_StereoHaas");
        run.set("Width", width).set("Max Delay ms", ms).feed("Left In", l).feed("Right In", r).run(n);
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(run.output("Left Out")[i], i >= left ? l[i - left] : 0.0f) << i;
            ASSERT_EQ(run.output("Right Out")[i], i >= right ? r[i - right] : 0.0f) << i;
        }
    };
    check(5.0f, 10.0f, 480, 0);     // full width: 10 ms on the left
    check(-2.5f, 10.0f, 0, 30);     // c = -0.5, p = 0.0625: 30 samples on the right
    check(7.0f, 10.0f, 480, 0);     // beyond +5: full width
    check(-100.0f, 10.0f, 0, 480);  // beyond -5: full width on the right
    check(2.5f, 1.0f, 3, 0);        // p = 0.0625 of 48 samples, truncated
}

TEST(StereoHaas, DelaysAreLimitedTo8191Samples)
{
    const int n = 9000;
    auto l = noise(n, 5, 4.6e-10f);
    ModuleRun run("NorvaCore", "ZJ_StereoHaas");
    run.set("Width", 5.0).set("Max Delay ms", 1000.0).feed("Left In", l).feed("Right In", l).run(n);
    for (int i = 8191; i < n; ++i)
        ASSERT_EQ(run.output("Left Out")[i], l[i - 8191]) << i;
}

TEST(StereoHaas, SwitchingSidesGlidesWithInterpolatedReads)
{
    const int n = 12000;
    auto l = noise(n + 100, 6, 4.6e-10f), r = noise(n + 100, 7, 4.6e-10f);
    ModuleRun run("NorvaCore", "ZJ_StereoHaas");
    run.set("Width", 5.0).set("Max Delay ms", 10.0).feed("Left In", l).feed("Right In", r).at(1000, "Width", -5.0).run(n);
    Reference ref{l, r};
    ref.setTarget(480, false);
    int arrived = -1;
    for (int i = 0; i < n; ++i) {
        if (i == 1000)
            ref.setTarget(-480, true);
        float el = 0.0f, er = 0.0f;
        ref.output(i, el, er);
        ASSERT_EQ(run.output("Left Out")[size_t(i)], el) << i;
        ASSERT_EQ(run.output("Right Out")[size_t(i)], er) << i;
        if (i > 1000 && arrived < 0 && !ref.gliding)
            arrived = i;
    }
    // 480 samples at 0.05 per sample: 9600 samples of glide.
    EXPECT_NEAR(arrived, 1000 + 9600, 3);
    // First glide sample: left at 479.95, right at 0.05, each between two ring entries.
    // (The fraction carries the rounding of a position near 1000: within 1e-4.)
    EXPECT_NEAR(run.output("Left Out")[1000], 0.05f * l[1000 - 479] + 0.95f * l[1000 - 480], 2e-4f);
    EXPECT_NEAR(run.output("Right Out")[1000], 0.95f * r[1000] + 0.05f * r[999], 2e-4f);
    // After the glide: left direct, right 480 samples late.
    for (int i = arrived + 1; i < n; ++i) {
        ASSERT_EQ(run.output("Left Out")[size_t(i)], l[size_t(i)]);
        ASSERT_EQ(run.output("Right Out")[size_t(i)], r[size_t(i) - 480]);
    }
}

TEST(StereoHaas, InputsStoppingRunTheRingOutAndHold)
{
    // A stream of 1000 samples: the tail ends at the 8192nd sample after its end.
    auto l = noise(1000, 8, 4.6e-10f), r = noise(1000, 9, 4.6e-10f);
    ModuleRun run("NorvaCore", "ZJ_StereoHaas");
    run.set("Width", 0.0).set("Max Delay ms", 10.0).feed("Left In", l).feed("Right In", r).run(9600);
    EXPECT_EQ(lastOf(run, "Left Out", OutputEvent::StreamingStop), 1000 + 8191);
    EXPECT_EQ(lastOf(run, "Right Out", OutputEvent::StreamingStop), 1000 + 8191);
    EXPECT_TRUE(run.sleeping());

    // Static inputs from the start: the gliding member's first sample finds the delays at
    // the target and installs the fixed member for the next call (sample 96), which counts
    // the tail; the outputs hold the inputs.
    ModuleRun held("NorvaCore", "ZJ_StereoHaas");
    held.set("Width", 0.0).set("Max Delay ms", 10.0).set("Left In", 0.5).set("Right In", -0.25).run(9600);
    EXPECT_EQ(lastOf(held, "Left Out", OutputEvent::StreamingStop), 96 + 8191);
    EXPECT_EQ(held.output("Left Out")[9599], 0.5f);
    EXPECT_EQ(held.output("Right Out")[9599], -0.25f);
    EXPECT_TRUE(held.sleeping());

    // A width change while held only sets the target.
    const size_t before = held.events("Left Out").size();
    held.at(9700, "Width", 5.0).run(960);
    EXPECT_EQ(held.events("Left Out").size(), before);
    EXPECT_EQ(held.output("Left Out").back(), 0.5f);

    // A static input change wakes it: streaming, the glide toward the new delay, the tail,
    // and a hold on the new values.
    const int64_t wake = held.graph().samplePosition() + 96;
    held.at(wake, "Left In", 1.0).run(28800);
    EXPECT_EQ(lastOf(held, "Left Out", OutputEvent::StreamingStart), wake);
    EXPECT_EQ(lastOf(held, "Right Out", OutputEvent::StreamingStart), wake);
    float cur = 0.0f;
    int moves = 0;
    while (cur != 480.0f)
        cur = std::min(480.0f, cur + 0.05f), ++moves;
    const int64_t arrival = wake + moves - 1;
    const int64_t fixedFrom = (arrival / 96 + 1) * 96;
    EXPECT_EQ(lastOf(held, "Left Out", OutputEvent::StreamingStop), fixedFrom + 8191);
    EXPECT_EQ(held.output("Left Out").back(), 1.0f);
    EXPECT_EQ(held.output("Right Out").back(), -0.25f);
    EXPECT_TRUE(held.sleeping());
}

// Mended: a negative or not-a-number maximum delay made a target that the fixed and
// gliding members read below index 0 of the ring. Such delays are now 0.
TEST(StereoHaas, NegativeOrNotANumberDelaysAreZero)
{
    const int n = 19200;
    auto l = noise(n, 10, 4.6e-10f), r = noise(n, 11, 4.6e-10f);
    const float cases[][2] = {{5.0f, -10.0f}, {-5.0f, -10.0f}, {5.0f, NAN}, {NAN, 10.0f}, {5.0f, -1e30f},
                              {-5.0f, -INFINITY}, {3.0f, -1e6f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "width " << c[0] << " ms " << c[1]);
        ModuleRun run("NorvaCore", "ZJ_StereoHaas");
        run.set("Width", 0.0).set("Max Delay ms", 10.0).feed("Left In", l).feed("Right In", r);
        run.at(100, "Width", c[0]).at(100, "Max Delay ms", c[1]).run(n);
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(run.output("Left Out")[size_t(i)], l[size_t(i)]) << i;
            ASSERT_EQ(run.output("Right Out")[size_t(i)], r[size_t(i)]) << i;
        }
    }
}

// Mended: with the write index at 0 and a gliding delay a hair above 0, the base position
// -d + 8192 rounds to 8192.0 in float32 and the read went one past the ring's end. That
// position is index 0 now: the sample just written.
TEST(StereoHaas, BasePositionRoundingStaysInsideTheRing)
{
    // A delay D whose glide down to 0 passes a value too small to move 8192.0.
    int delay = -1, moves = -1;
    for (int d = 1; d < 400 && delay < 0; ++d) {
        float cur = static_cast<float>(d);
        for (int k = 0; cur > 0.0f; ++k) {
            const float next = cur - 0.05f;
            cur = next > 0.0f ? next : 0.0f;
            if (cur > 0.0f && (0.0f - cur) + 8192.0f == 8192.0f) {
                delay = d, moves = k;
                break;
            }
        }
    }
    ASSERT_GT(delay, 0) << "no delay glides through a tiny residue";
    const float ms = (static_cast<float>(delay) + 0.5f) / 48.0f;
    ASSERT_EQ(delayFor(ms), delay);
    // The glide starts at s; its sample `moves` (0-based) must see write index 0.
    const int s = 8192 - moves;
    const int at = s + moves;  // 8192
    const int n = 12000;
    auto l = noise(n, 12, 4.6e-10f), r = noise(n, 13, 4.6e-10f);
    ModuleRun run("NorvaCore", "ZJ_StereoHaas");
    run.set("Width", 5.0).set("Max Delay ms", ms).feed("Left In", l).feed("Right In", r).at(s, "Width", 0.0).run(n);
    EXPECT_EQ(run.output("Left Out")[size_t(at)], l[size_t(at)]);
    EXPECT_EQ(run.output("Right Out")[size_t(at)], r[size_t(at)]);
    Reference ref{l, r};
    ref.setTarget(delay, false);
    for (int i = 0; i < n; ++i) {
        if (i == s)
            ref.setTarget(0, true);
        float el = 0.0f, er = 0.0f;
        ref.output(i, el, er);
        ASSERT_EQ(run.output("Left Out")[size_t(i)], el) << i;
        ASSERT_EQ(run.output("Right Out")[size_t(i)], er) << i;
    }
}
