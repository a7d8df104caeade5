// The DSP module base: block splitting, onSetPins, isUpdated, output change tests,
// streaming announcements and the sleep countdown, driven directly with event lists.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "fake_host.h"
#include "mp_sdk_audio.h"

using norva::test::EventList;
using norva::test::FakeDspHost;

namespace {

// Logs the calls the engine makes: "P@t" for onSetPins at t, "S@t+n" for a sub-block.
class Probe : public MpBase2 {
public:
    // Pin numbers follow the order of the initializePin calls below. This is why events address
    // gain as 0 and the input as 1, and why setBuffer attaches the input to 1 and the output to 2.
    FloatInPin gain;     // 0
    AudioInPin in;       // 1
    AudioOutPin out;     // 2
    FloatOutPin level;   // 3
    std::string log;
    // Set only on the first onSetPins call. It records whether the audio input was reported as
    // updated before any event had named it.
    bool inUpdatedAtFirst = false;
    int onSetPinsCalls = 0;

    Probe()
    {
        initializePin(gain);
        initializePin(in);
        initializePin(out);
        initializePin(level);
        setSubProcess(&Probe::subProcess);
    }
    void onSetPins() override
    {
        if (onSetPinsCalls++ == 0)
            inUpdatedAtFirst = in.isUpdated();
        // Each entry holds the block position and one flag letter for each pin that isUpdated
        // reports. For example, "P@10gi" is a call at sample 10 with both gain and input updated.
        log += "P@" + std::to_string(getBlockPosition()) + (gain.isUpdated() ? "g" : "") + (in.isUpdated() ? "i" : "") + " ";
    }
    // Handles the n samples of the current sub-block, scaling each input sample by the gain value.
    void subProcess(int n)
    {
        log += "S@" + std::to_string(getBlockPosition()) + "+" + std::to_string(n) + " ";
        const float* x = in.getBuffer();
        float* y = out.getBuffer();
        for (int i = 0; i < n; ++i)
            y[i] = x[i] * gain.getValue();
    }
};

// Gives each test a fresh, opened Probe with 96-sample buffers on pins 1 and 2, matching the
// 96-sample blocks the tests process. The input is all 1.0. The probe is created with new and
// ended with release(), never delete.
struct Rig {
    FakeDspHost host;
    Probe* probe = new Probe();
    std::vector<float> inBuf = std::vector<float>(96, 1.0f);
    std::vector<float> outBuf = std::vector<float>(96, 0.0f);
    Rig()
    {
        probe->setHost(&host);
        probe->open();
        probe->setBuffer(1, inBuf.data());
        probe->setBuffer(2, outBuf.data());
    }
    ~Rig() { probe->release(); }
};

}  // namespace

TEST(SdkEngine, BlockIsSplitAtEventTimesWithOneOnSetPinsPerTimeStamp)
{
    struct Case {
        const char* name;
        std::function<void(EventList&)> events;
        const char* expected;
    };
    const float one = 1.0f;
    // In the first case with an event, a gain value at 10 ends the first sub-block at 10, calls
    // onSetPins once, then runs the remaining 96 - 10 = 86 samples. Two events at one time give
    // one call. A graph start alone gives no onSetPins, and neither does an event on unknown pin
    // 77, though that event still splits the block. Times outside 0..96 are clamped, so 500 lands
    // after the whole block and -5 at 0. The "i" appears with gain-only events because the input
    // counts as updated until its first event.
    const Case cases[] = {
        {"no events", [](EventList&) {}, "S@0+96 "},
        {"value mid block", [&](EventList& e) { e.value(10, 0, one); }, "S@0+10 P@10gi S@10+86 "},
        {"two values, one time", [&](EventList& e) { e.value(10, 0, one).value(10, 0, one); }, "S@0+10 P@10gi S@10+86 "},
        {"graph start alone", [](EventList& e) { e.graphStart(0); }, "S@0+96 "},
        {"streaming change", [](EventList& e) { e.streaming(40, 1, true); }, "S@0+40 P@40i S@40+56 "},
        {"two times", [&](EventList& e) { e.value(0, 0, one).streaming(95, 1, false); }, "P@0gi S@0+95 P@95i S@95+1 "},
        {"time past the block end", [&](EventList& e) { e.value(500, 0, one); }, "S@0+96 P@96gi "},
        {"negative time", [&](EventList& e) { e.value(-5, 0, one); }, "P@0gi S@0+96 "},
        {"unknown pin", [&](EventList& e) { e.value(3, 77, one); }, "S@0+3 S@3+93 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new Rig per case keeps the log and updated flags of earlier cases out.
        Rig rig;
        EventList list;
        c.events(list);
        rig.probe->process(96, list.head());
        EXPECT_EQ(rig.probe->log, c.expected);
    }
}

TEST(SdkEngine, EqualValueStillCallsOnSetPins)
{
    Rig rig;
    const float v = 0.5f;
    EventList a, b;
    a.value(0, 0, v);
    b.value(0, 0, v);
    // Both blocks carry the same gain value and onSetPins runs for each, so input values are not
    // compared with their previous value the way outputs are.
    rig.probe->process(96, a.head());
    rig.probe->process(96, b.head());
    EXPECT_EQ(rig.probe->onSetPinsCalls, 2);
}

TEST(SdkEngine, AudioInputCountsAsUpdatedUntilItsFirstEvent)
{
    Rig rig;
    const float v = 0.5f;
    EventList first, second, third;
    first.value(0, 0, v);
    // The first event that names the input, a streaming change on pin 1; after this block it is no
    // longer reported as updated.
    second.streaming(0, 1, true);
    third.value(0, 0, v);
    rig.probe->process(96, first.head());
    EXPECT_TRUE(rig.probe->inUpdatedAtFirst);
    rig.probe->process(96, second.head());
    // Cleared so the check below sees only the third block.
    rig.probe->log.clear();
    rig.probe->process(96, third.head());
    EXPECT_EQ(rig.probe->log, "P@0g S@0+96 ");  // input no longer counts as updated
}

TEST(SdkEngine, OutputWriteChangeTest)
{
    struct Case {
        float before, after;
        bool sent;
    };
    // The cases agree with an ordinary float comparison. 0 and -0 compare equal, so nothing is
    // sent. NaN is unequal even to itself, so any write from or to NaN is sent.
    const Case cases[] = {
        {1.0f, 1.0f, false}, {1.0f, 2.0f, true}, {0.0f, -0.0f, false}, {NAN, NAN, true}, {1.0f, NAN, true}, {NAN, 1.0f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << " -> " << c.after);
        Rig rig;
        rig.probe->level = c.before;
        // Cleared after the first write so only the second write's send, if any, is counted.
        rig.host.sent.clear();
        rig.probe->level = c.after;
        EXPECT_EQ(rig.host.sent.size(), c.sent ? 1u : 0u);
    }
}

TEST(SdkEngine, TextBlobBoolAndIntChangeTests)
{
    struct Module : MpBase2 {
        StringOutPin text;
        BlobOutPin blob;
        BoolOutPin flag;
        IntOutPin number;
        Module()
        {
            initializePin(text);
            initializePin(blob);
            initializePin(flag);
            initializePin(number);
        }
    };
    FakeDspHost host;
    // Neither open() nor buffers are used: this module has no audio pins, and its sends come
    // straight from the output assignments.
    auto* m = new Module();
    m->setHost(&host);
    m->text = L"abc";
    m->text = L"abc";
    m->text = L"abd";
    m->blob = MpBlob(3, "xyz");
    m->blob = MpBlob(3, "xyz");
    m->blob = MpBlob(2, "xy");
    m->flag = true;
    m->flag = true;
    m->number = 7;
    m->number = 7;
    // The six sends are "abc", "abd", both blobs of different content, the first true and the
    // first 7; each repeat sends nothing. Index 3 is the blob "xy" and index 4 the bool.
    ASSERT_EQ(host.sent.size(), 6u);
    EXPECT_EQ(host.sent[0].data.size(), 3 * sizeof(wchar_t));  // code units, no terminator
    EXPECT_EQ(host.sent[3].data.size(), 2u);
    EXPECT_EQ(host.sent[4].data.size(), 1u);  // bool travels as one byte
    m->release();
}

TEST(SdkEngine, ValueSizesOnInputs)
{
    struct Module : MpBase2 {
        BoolInPin flag;
        IntInPin number;
        Module()
        {
            initializePin(flag);
            initializePin(number);
        }
    };
    FakeDspHost host;
    auto* m = new Module();
    m->setHost(&host);
    const int32_t wideTrue = 0x100;  // a 4-byte bool whose first byte is 0
    const int32_t start = 0x11223344;
    const uint8_t low = 0x99;
    EventList a, b;
    // Both values arrive at time 0 of one block, before the one-byte value of the next block.
    a.value(0, 0, wideTrue).value(0, 1, start);
    m->process(8, a.head());
    b.value(0, 1, low);  // a shorter value replaces only the low byte
    m->process(8, b.head());
    // The flag reads true from a four-byte value whose first byte is 0, so a bool input does not
    // judge by its first byte alone.
    EXPECT_TRUE(m->flag.getValue());
    // 0x11223344 with its low byte replaced by 0x99.
    EXPECT_EQ(m->number.getValue(), 0x11223399);
    m->release();
}

TEST(SdkEngine, GraphStartSendsControlOutputsAndAnnouncesAudioOutputs)
{
    Rig rig;
    EventList e;
    e.graphStart(0);
    rig.probe->process(96, e.head());
    // Only outputs are sent at graph start: first a streaming announcement for the audio output,
    // then the float output's value on pin 3. The two inputs send nothing.
    ASSERT_EQ(rig.host.sent.size(), 2u);
    EXPECT_EQ(rig.host.sent[0].kind, FakeDspHost::Sent::Streaming);
    EXPECT_TRUE(rig.host.sent[0].streaming);
    EXPECT_EQ(rig.host.sent[1].pin, 3);
    EXPECT_EQ(rig.host.sent[1].kind, FakeDspHost::Sent::Value);
}

namespace {

// Announces "not streaming" at a chosen block and position.
class Quieter : public MpBase2 {
public:
    AudioOutPin out;
    // Counts subProcess calls; in the call numbered stopBlock the output announces it stopped
    // streaming, stamped at sample stopAt.
    int block = 0;
    int stopBlock = 0;
    int stopAt = 0;
    Quieter()
    {
        initializePin(out);
        setSubProcess(&Quieter::subProcess);
    }
    void subProcess(int)
    {
        if (block == stopBlock)
            out.setStreaming(false, stopAt);
        ++block;
    }
};

}  // namespace

TEST(SdkEngine, SleepCountdownRunsOneBlockAfterTheLastAnnouncement)
{
    FakeDspHost host;
    auto* m = new Quieter();
    m->stopBlock = 1;
    m->stopAt = 50;
    m->setHost(&host);
    std::vector<float> buf(96);
    // The audio output is the only pin, so it is pin 0.
    m->setBuffer(0, buf.data());
    std::vector<int> sleepsAfter;
    // Block 0 does nothing and block 1 announces at sample 50. Block 2 is the first to end with a
    // sleep request and block 3 adds another, so the cumulative counts read 0, 0, 1, 2.
    for (int b = 0; b < 4; ++b) {
        m->process(96, nullptr);
        sleepsAfter.push_back(host.sleepRequests);
    }
    EXPECT_EQ(sleepsAfter, (std::vector<int>{0, 0, 1, 2}));
    // The announcement is the only send, and it keeps the position it was given.
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0].time, 50);
    m->release();
}

TEST(SdkEngine, SetSleepFalseKeepsTheModuleAwake)
{
    FakeDspHost host;
    auto* m = new Quieter();
    // Set before setHost. With stopBlock 0 the output stops streaming in the first block, yet five
    // blocks pass without a sleep request.
    m->setSleep(false);
    m->setHost(&host);
    std::vector<float> buf(96);
    m->setBuffer(0, buf.data());
    for (int b = 0; b < 5; ++b)
        m->process(96, nullptr);
    EXPECT_EQ(host.sleepRequests, 0);
    m->setSleep(true);
    // Once sleep is allowed again, a single further block brings the request, since the
    // announcement lies more than a block behind.
    m->process(96, nullptr);
    EXPECT_EQ(host.sleepRequests, 1);
    m->release();
}

TEST(SdkEngine, PartWithoutAudioPinsSleepsAfterItsFirstBlock)
{
    struct Module : MpBase2 {
        FloatInPin x;
        Module() { initializePin(x); }
    };
    FakeDspHost host;
    auto* m = new Module();
    m->setHost(&host);
    // With no audio pins and no sub-process set, one block is enough for the module to ask for
    // sleep.
    m->process(96, nullptr);
    EXPECT_EQ(host.sleepRequests, 1);
    m->release();
}

TEST(SdkEngine, SubProcessSwitchedFromInsideARunningMemberTakesEffectNextCall)
{
    struct Module : MpBase2 {
        AudioOutPin out;
        std::string log;
        Module()
        {
            initializePin(out);
            setSubProcess(&Module::first);
        }
        void first(int n)
        {
            log += "first" + std::to_string(n) + " ";
            // Switching here does not change the member already running; the rest of the block
            // after the split goes to second.
            setSubProcess(&Module::second);
        }
        void second(int n) { log += "second" + std::to_string(n) + " "; }
    };
    FakeDspHost host;
    auto* m = new Module();
    m->setHost(&host);
    std::vector<float> buf(96);
    m->setBuffer(0, buf.data());
    const float v = 1;
    EventList e;
    e.value(30, 5, v);  // an event on a pin that does not exist still splits the block
    m->process(96, e.head());
    // 30 samples before the split, and 96 - 30 = 66 after.
    EXPECT_EQ(m->log, "first30 second66 ");
    m->release();
}

TEST(SdkEngine, MissingAudioBufferMeansNoProcessing)
{
    FakeDspHost host;
    auto* probe = new Probe();
    probe->setHost(&host);
    probe->process(96, nullptr);  // no buffers attached: must not touch memory
    // Neither onSetPins nor the sub-process ran, so with no buffers the whole block is skipped.
    EXPECT_EQ(probe->log, "");
    probe->release();
}
