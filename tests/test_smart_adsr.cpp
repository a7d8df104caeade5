// The smart ADSR envelope: stage changes at exact samples, the time law,
// waking and resting, the finish and retrigger inputs, the enable switch, and the mended
// not-a-number latch. A plain reference implementation checks whole runs.
#include <gtest/gtest.h>

#include <cmath>

#include "../core/dsp/smart_adsr.h"
#include "harness.h"

using norva::OutputEvent;
using norva::test::ModuleRun;

namespace {

constexpr float kRate = 48000.0f;

float increment(float v) { return 1.0f / (static_cast<float>(std::pow(10.0, 4.0 * v - 3.0)) * kRate); }

// The envelope as it is meant to sound, one sample at a time, for a module that is awake:
// a rising gate starts the attack; a held gate runs attack (up to full), decay (down to the
// sustain level) and sustain; a released gate starts the release, unless "finish" lets an
// attack or decay run on; switched off, the envelope is 0. Each stage moves the level by
// the time law's increment of its control.
struct Reference {
    enum Stage { Attack, Decay, Sustain, Release };
    float level = 0.0f;
    Stage stage = Release;
    bool previous = false;
    bool rested = false;  // nothing left to do this sample

    float step(bool enable, bool finish, float gateSample, float a, float d, float s, float r, float lvl)
    {
        rested = false;
        const bool gate = enable && gateSample > 0.0f;
        if (!enable) {
            level = 0.0f, stage = Release, rested = true;
        } else {
            const bool runsOn = finish && (stage == Attack || stage == Decay);
            const Stage now = gate && !previous ? Attack : gate || runsOn ? stage : Release;
            switch (now) {
            case Attack:
                level += increment(a), stage = Attack;
                if (level >= 1.0f)
                    level = 1.0f, stage = Decay;
                break;
            case Decay:
                level -= increment(d), stage = Decay;
                if (s >= level)
                    level = s, stage = Sustain;
                break;
            case Sustain: level = s; break;
            case Release:
                stage = Release;
                if (level > 0.0f)
                    level = std::max(level - increment(r), 0.0f);
                else
                    rested = true;
                break;
            }
        }
        previous = gate;
        return lvl * level;
    }
};

std::vector<OutputEvent> streamingEvents(const ModuleRun& run)
{
    std::vector<OutputEvent> out;
    for (const auto& e : run.events("Envelope Out"))
        if (e.kind != OutputEvent::Value)
            out.push_back(e);
    return out;
}

// The sample of the last streaming announcement of that kind, or -1.
int64_t last(const ModuleRun& run, OutputEvent::Kind kind)
{
    int64_t at = -1;
    for (const auto& e : run.events("Envelope Out"))
        if (e.kind == kind)
            at = e.sample;
    return at;
}

ModuleRun envelope(float attack, float decay, float sustain, float release)
{
    ModuleRun run("NorvaCore", "ZJ_SmartADSR");
    run.set("Enable", true).set("Attack", attack).set("Decay", decay).set("Sustain", sustain).set("Release", release);
    run.set("Level", 1.0);
    return run;
}

}  // namespace

TEST(SmartADSR, TimeLawCoversFourDecades)
{
    // 0 V 1 ms, 2.5 V 10 ms, 5 V 100 ms, 7.5 V 1 s, 10 V 10 s.
    const float volts[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    const double seconds[] = {0.001, 0.01, 0.1, 1.0, 10.0};
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(1.0 / (dsp::adsrIncrement(volts[i], kRate, dsp::PowerPrecision::Double) * kRate), seconds[i],
                    seconds[i] * 1e-6);
    // The float32 increment for 1 ms at 48 kHz is just under 1/48.
    const float inc = dsp::adsrIncrement(0.0f, kRate, dsp::PowerPrecision::Double);
    EXPECT_LT(inc, 1.0f / 48.0f);
    EXPECT_EQ(inc, increment(0.0f));
}

TEST(SmartADSR, OneMillisecondAttackReachesFullOnThe49thSample)
{
    auto run = envelope(0.0f, 0.5f, 0.5f, 0.5f);
    run.at(100, "Gate", 1.0).run(960);
    const auto& out = run.output("Envelope Out");
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(out[i], 0.0f) << i;
    const float inc = increment(0.0f);
    float level = 0.0f;
    for (int k = 0; k < 48; ++k) {
        level += inc;
        ASSERT_EQ(out[100 + k], level) << k;
        ASSERT_LT(out[100 + k], 1.0f) << k;
    }
    EXPECT_EQ(out[100 + 48], 1.0f);                    // the 49th sample
    EXPECT_EQ(out[100 + 49], 1.0f - increment(0.5f));  // the decay starts on the next one
    // Woken at the gate event.
    auto events = streamingEvents(run);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, OutputEvent::StreamingStart);
    EXPECT_EQ(events.back().sample, 100);
}

TEST(SmartADSR, WholeNoteMatchesTheReferenceAndRestsAtTheExactSample)
{
    // Attack 1 ms, decay 1 ms to 0.5, release 1 ms; gate 100..1000.
    auto run = envelope(0.0f, 0.0f, 0.5f, 0.0f);
    run.at(100, "Gate", 1.0).at(1000, "Gate", 0.0).run(1920);
    Reference ref;
    int64_t rest = -1;
    const auto& out = run.output("Envelope Out");
    for (int i = 100; i < 1200 && rest < 0; ++i) {
        float expected = ref.step(true, false, i < 1000 ? 1.0f : 0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 1.0f);
        ASSERT_EQ(out[i], expected) << i;
        if (ref.rested)
            rest = i;
    }
    ASSERT_GT(rest, 1000);
    EXPECT_LT(rest, 1030);  // 0.5 at just over 1/48 per sample: 24 or 25 samples, then rest
    EXPECT_EQ(last(run, OutputEvent::StreamingStop), rest);
    // The remaining samples of that call are computed (0), and zeros follow.
    for (size_t i = static_cast<size_t>(rest); i < out.size(); ++i)
        ASSERT_EQ(out[i], 0.0f);
    EXPECT_TRUE(run.sleeping());
}

TEST(SmartADSR, AudioRateControlsMatchTheReference)
{
    // Every control moves every sample; the level input scales the output.
    const int n = 9600;
    std::vector<float> a(n), d(n), s(n), r(n), lvl(n);
    for (int i = 0; i < n; ++i) {
        a[i] = 0.3f + 0.1f * std::sin(i * 0.01f);
        d[i] = 0.35f + 0.1f * std::sin(i * 0.013f);
        s[i] = 0.6f + 0.2f * std::sin(i * 0.002f);
        r[i] = 0.3f + 0.05f * std::sin(i * 0.017f);
        lvl[i] = 0.8f + 0.2f * std::sin(i * 0.05f);
    }
    ModuleRun run("NorvaCore", "ZJ_SmartADSR");
    run.set("Enable", true).feed("Attack", a).feed("Decay", d).feed("Sustain", s).feed("Release", r).feed("Level", lvl);
    run.at(50, "Gate", 1.0).at(3000, "Gate", 0.0).at(4000, "Gate", 1.0).at(4100, "Gate", 0.0).run(n);
    Reference ref;
    const auto& out = run.output("Envelope Out");
    for (int i = 50; i < n; ++i) {
        const float g = (i < 3000 || (i >= 4000 && i < 4100)) ? 1.0f : 0.0f;
        // While resting the module holds its state and writes zeros; the reference steps on
        // with its level at 0, which gives the same samples and the same state at the wake.
        float expected = ref.step(true, false, g, a[i], d[i], s[i], r[i], lvl[i]);
        ASSERT_EQ(out[i], expected) << i;
    }
    // Two notes, two rests.
    int stops = 0;
    for (const auto& e : run.events("Envelope Out"))
        stops += e.kind == OutputEvent::StreamingStop && e.sample > 0;
    EXPECT_EQ(stops, 2);
}

TEST(SmartADSR, SustainAtOrAboveFullJumpsOnTheFirstDecaySample)
{
    auto run = envelope(0.0f, 0.5f, 1.5f, 0.5f);
    run.at(0, "Gate", 1.0).run(480);
    const auto& out = run.output("Envelope Out");
    EXPECT_EQ(out[48], 1.0f);
    EXPECT_EQ(out[49], 1.5f);
    EXPECT_EQ(out[300], 1.5f);
}

TEST(SmartADSR, SustainAtOrBelowZeroEndsTheReleaseOnItsFirstSample)
{
    auto run = envelope(0.0f, 0.0f, 0.0f, 0.5f);
    run.at(0, "Gate", 1.0).at(500, "Gate", 0.0).run(960);
    EXPECT_EQ(run.output("Envelope Out")[499], 0.0f);
    EXPECT_EQ(last(run, OutputEvent::StreamingStop), 500);

    // Below 0 the level stays where the sustain put it for the rest of that call.
    auto neg = envelope(0.0f, 0.0f, -0.25f, 0.5f);
    neg.at(0, "Gate", 1.0).at(500, "Gate", 0.0).run(960);
    EXPECT_EQ(last(neg, OutputEvent::StreamingStop), 500);
    EXPECT_EQ(neg.output("Envelope Out")[500], -0.25f);
    EXPECT_EQ(neg.output("Envelope Out")[575], -0.25f);
    EXPECT_EQ(neg.output("Envelope Out")[576], 0.0f);  // next call: resting, zeros
}

TEST(SmartADSR, GateFallingInTheAttackReleasesUnlessFinishIsOn)
{
    const float attack = 0.5f;  // 100 ms: 4800 samples
    // Finish off: the release starts from the level reached.
    {
        auto run = envelope(attack, 0.5f, 0.5f, 0.5f);
        run.at(0, "Gate", 1.0).at(1000, "Gate", 0.0).run(1200);
        const auto& out = run.output("Envelope Out");
        EXPECT_LT(out[999], 0.25f);
        EXPECT_EQ(out[1000], out[999] - increment(0.5f));
    }
    // Finish on: the attack goes on to 1.0, the decay to the sustain level, and the release
    // starts on the sample after the sustain level is reached.
    {
        auto run = envelope(attack, 0.25f, 0.5f, 0.5f);
        run.set("Finish A/D", true).at(0, "Gate", 1.0).at(1000, "Gate", 0.0).run(9600);
        Reference ref;
        const auto& out = run.output("Envelope Out");
        int peak = -1, sustainAt = -1;
        for (int i = 0; i < 9600; ++i) {
            float expected = ref.step(true, true, i < 1000 ? 1.0f : 0.0f, attack, 0.25f, 0.5f, 0.5f, 1.0f);
            ASSERT_EQ(out[i], expected) << i;
            if (peak < 0 && out[i] == 1.0f)
                peak = i;
            if (sustainAt < 0 && ref.stage == Reference::Sustain)
                sustainAt = i;
            if (ref.rested)
                break;
        }
        ASSERT_GT(peak, 4700);
        ASSERT_GT(sustainAt, peak);
        EXPECT_EQ(out[static_cast<size_t>(sustainAt)], 0.5f);
        EXPECT_EQ(out[static_cast<size_t>(sustainAt) + 1], 0.5f - increment(0.5f));
    }
}

TEST(SmartADSR, RetriggerRestartsTheAttackFromTheCurrentLevel)
{
    auto run = envelope(0.0f, 0.0f, 0.5f, 0.5f);
    run.at(0, "Gate", 1.0).at(500, "Retrigger", 1.0).at(800, "Retrigger", 0.0).at(900, "Retrigger", -1.0).run(960);
    const auto& out = run.output("Envelope Out");
    EXPECT_EQ(out[499], 0.5f);
    EXPECT_EQ(out[500], 0.5f + increment(0.0f));  // no reset to 0
    EXPECT_EQ(out[600], 0.5f);                     // attack, decay, back on the sustain level
    EXPECT_EQ(out[800], 0.5f);                     // 0 and below do not retrigger
    EXPECT_EQ(out[900], 0.5f);

    // Gate off, finish off: the release simply continues.
    auto plain = envelope(0.0f, 0.0f, 0.5f, 0.5f);
    plain.at(0, "Gate", 1.0).at(300, "Gate", 0.0).run(960);
    auto retriggered = envelope(0.0f, 0.0f, 0.5f, 0.5f);
    retriggered.at(0, "Gate", 1.0).at(300, "Gate", 0.0).at(400, "Retrigger", 1.0).run(960);
    EXPECT_EQ(plain.output("Envelope Out"), retriggered.output("Envelope Out"));
}

TEST(SmartADSR, RisingGateDuringTheReleaseContinuesUpward)
{
    auto run = envelope(0.0f, 0.0f, 0.5f, 0.5f);
    run.at(0, "Gate", 1.0).at(200, "Gate", 0.0).at(400, "Gate", 1.0).run(960);
    const auto& out = run.output("Envelope Out");
    EXPECT_GT(out[399], 0.0f);
    EXPECT_LT(out[399], 0.5f);
    EXPECT_EQ(out[400], out[399] + increment(0.0f));
}

TEST(SmartADSR, EnableOffForcesZeroAndRestsUntilAGateEvent)
{
    auto run = envelope(0.0f, 0.0f, 0.5f, 0.5f);
    run.at(0, "Gate", 1.0).at(300, "Enable", false).at(2000, "Enable", true).run(3840);
    const auto& out = run.output("Envelope Out");
    EXPECT_EQ(out[299], 0.5f);
    EXPECT_EQ(out[300], 0.0f);
    EXPECT_EQ(last(run, OutputEvent::StreamingStop), 300);
    EXPECT_TRUE(run.sleeping());
    // Enable on again with the gate still on: only a gate streaming event wakes it.
    for (size_t i = 300; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0.0f) << i;
    run.at(3900, "Gate", 1.0).run(960);
    EXPECT_EQ(last(run, OutputEvent::StreamingStart), 3900);
    EXPECT_EQ(run.output("Envelope Out")[3900], increment(0.0f));  // attack from 0
}

TEST(SmartADSR, TheFirstCallAnnouncesSilenceBeforeTheGateTest)
{
    // Gate on from the start: graph start announces streaming, the first onSetPins "not
    // streaming", and its gate test "streaming" again, all at sample 0.
    auto on = envelope(0.0f, 0.0f, 0.5f, 0.5f);
    on.set("Gate", 1.0).run(192);
    auto events = streamingEvents(on);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, OutputEvent::StreamingStart);
    EXPECT_EQ(events[1].kind, OutputEvent::StreamingStop);
    EXPECT_EQ(events[2].kind, OutputEvent::StreamingStart);
    for (const auto& e : events)
        EXPECT_EQ(e.sample, 0);
    EXPECT_EQ(on.output("Envelope Out")[0], increment(0.0f));

    auto off = envelope(0.0f, 0.0f, 0.5f, 0.5f);
    off.run(960);
    events = streamingEvents(off);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].kind, OutputEvent::StreamingStop);
    EXPECT_TRUE(off.sleeping());
}

TEST(SmartADSR, AStreamingGateThatRisesWithoutAnEventDoesNotWake)
{
    std::vector<float> gate(4800, 0.0f);
    std::fill(gate.begin() + 200, gate.end(), 1.0f);
    auto run = envelope(0.0f, 0.0f, 0.5f, 0.5f);
    run.feed("Gate", gate).run(4800);
    for (float v : run.output("Envelope Out"))
        ASSERT_EQ(v, 0.0f);

    // A streaming gate that is on when its stream starts does wake it.
    auto on = envelope(0.0f, 0.0f, 0.5f, 0.5f);
    on.feed("Gate", std::vector<float>(960, 1.0f)).run(960);
    EXPECT_EQ(on.output("Envelope Out")[0], increment(0.0f));
    EXPECT_EQ(on.output("Envelope Out")[500], 0.5f);
}

TEST(SmartADSR, RestAndWakeAgain)
{
    auto run = envelope(0.0f, 0.0f, 0.5f, 0.0f);
    run.at(0, "Gate", 1.0).at(200, "Gate", 0.0).run(960);
    EXPECT_TRUE(run.sleeping());
    run.at(5000, "Gate", 1.0).run(4800);
    EXPECT_EQ(last(run, OutputEvent::StreamingStart), 5000);
    EXPECT_EQ(run.output("Envelope Out")[4999], 0.0f);
    EXPECT_EQ(run.output("Envelope Out")[5000], increment(0.0f));
}

// Mended: a not-a-number sustain sample or time control made the level a not-a-number
// for good: no comparison ended the stage, the release went to rest holding it and every
// later note started from it. Such a level now counts as 0.
TEST(SmartADSR, NotANumberInputsDoNotLatch)
{
    auto run = envelope(0.0f, 0.0f, 0.5f, 0.0f);
    run.at(0, "Gate", 1.0).at(300, "Sustain", NAN).at(400, "Sustain", 0.5).at(500, "Sustain", NAN).at(600, "Gate", 0.0);
    run.at(700, "Sustain", 0.5).at(1000, "Gate", 1.0).run(1920);
    const auto& out = run.output("Envelope Out");
    EXPECT_EQ(out[350], 0.0f);
    EXPECT_EQ(out[450], 0.5f);
    EXPECT_EQ(out[650], 0.0f);
    EXPECT_EQ(last(run, OutputEvent::StreamingStop), 600);  // the release found 0 and rested
    EXPECT_EQ(out[1000], increment(0.0f));                  // the next note starts from 0
    EXPECT_EQ(out[1048], 1.0f);
    for (float v : out)
        ASSERT_FALSE(std::isnan(v));

    // A not-a-number attack time holds the level at 0; a finite one moves it again.
    auto attack = envelope(NAN, 0.0f, 0.5f, 0.0f);
    attack.set("Finish A/D", true).at(0, "Gate", 1.0).at(500, "Attack", 0.0).run(960);
    EXPECT_EQ(attack.output("Envelope Out")[499], 0.0f);
    EXPECT_EQ(attack.output("Envelope Out")[500], increment(0.0f));
    EXPECT_EQ(attack.output("Envelope Out")[548], 1.0f);
}

// The macOS build computes the powers in float32; the same class serves it.
TEST(SmartADSR, FloatPowerBuildSharesTheAlgorithm)
{
    for (float v : {0.0f, 0.1f, 0.25f, 0.5f, 0.9f, 1.0f}) {
        float d = dsp::adsrIncrement(v, kRate, dsp::PowerPrecision::Double);
        float f = dsp::adsrIncrement(v, kRate, dsp::PowerPrecision::Float);
        EXPECT_NEAR(f, d, d * 1e-5f) << v;
    }
    dsp::SmartAdsr env(dsp::PowerPrecision::Float);
    std::vector<float> gate(200, 1.0f), a(200, 0.0f), d(200, 0.0f), s(200, 0.5f), r(200, 0.0f), lvl(200, 1.0f);
    std::vector<float> out(200);
    dsp::SmartAdsr::Inputs in;
    in.enable = true;
    in.gate = gate.data(), in.attack = a.data(), in.decay = d.data(), in.sustain = s.data(), in.release = r.data();
    in.level = lvl.data();
    int rests = 0;
    rests += env.process(200, kRate, in, out.data()) != dsp::kSounding;
    EXPECT_EQ(out[0], 0.0f);  // idle until woken
    env.wake();
    rests += env.process(200, kRate, in, out.data()) != dsp::kSounding;
    EXPECT_GT(out[0], 0.0f);
    EXPECT_EQ(out[150], 0.5f);
    EXPECT_EQ(env.stage(), dsp::SmartAdsr::Sustain);
    EXPECT_EQ(rests, 0);
}
