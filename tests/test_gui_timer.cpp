// The GUI timer in the host's GUI runtime, its ticks on the file's timer clock: every mode
// against scripted inputs and settings, output changes at exact times.
#include <gtest/gtest.h>

#include "gui_rig.h"

using norva::test::GuiRig;

namespace {

struct Step {
    int64_t ms;
    const char* pin;
    int value;  // bools as 0 and 1
};

struct Change {
    int64_t ms;
    bool value;
    bool operator==(const Change& o) const { return ms == o.ms && value == o.value; }
};

std::ostream& operator<<(std::ostream& os, const Change& c) { return os << c.ms << (c.value ? ":on" : ":off"); }

struct Script {
    const char* name;
    std::vector<Step> start;  // values the part starts with
    std::vector<Step> steps;  // values set at their times
    int64_t until;
    std::vector<Change> expected;  // changes of the output
};

void setPin(GuiRig& rig, const Step& s, bool initial)
{
    if (rig.pin(s.pin) <= rig.pin("Held Input")) {
        if (initial)
            rig.init(s.pin, static_cast<bool>(s.value));
        else
            rig.set(s.pin, static_cast<bool>(s.value));
    } else if (initial) {
        rig.init(s.pin, static_cast<int32_t>(s.value));
    } else {
        rig.set(s.pin, static_cast<int32_t>(s.value));
    }
}

// The output's changes; every change of the output is followed at once by the same value
// on its copy.
std::vector<Change> run(const Script& s)
{
    GuiRig rig("QX_GUITimer");
    rig.useTimerClock();
    for (const auto& v : s.start)
        setPin(rig, v, true);
    rig.startKeepingLog();
    for (const auto& step : s.steps) {
        rig.advanceTo(step.ms);
        setPin(rig, step, false);
    }
    rig.advanceTo(s.until);
    std::vector<Change> changes;
    for (size_t i = 0; i < rig.sent.size(); ++i) {
        const auto& e = rig.sent[i];
        EXPECT_EQ(e.pin, rig.pin("Output")) << "the copy only follows the output";
        if (e.pin != rig.pin("Output"))
            continue;
        const bool v = norva::test::valueOf<bool>(e.bytes);
        changes.push_back({e.ms, v});
        EXPECT_TRUE(i + 1 < rig.sent.size() && rig.sent[i + 1].pin == rig.pin("Output Copy") &&
                    norva::test::valueOf<bool>(rig.sent[i + 1].bytes) == v);
        ++i;
    }
    return changes;
}

std::vector<Step> settings(int mode, int a, int b) { return {{0, "Mode", mode}, {0, "Time A", a}, {0, "Time B", b}}; }

}  // namespace

TEST(QX_GUITimer, ModesFollowTheirScripts)
{
    const Script scripts[] = {
        // Delay on: the output follows a true after A and drops at once with it.
        {"delay on", settings(0, 100, 0), {{10, "Input", 1}, {200, "Input", 0}}, 300, {{110, true}, {200, false}}},
        {"delay on, false before A", settings(0, 100, 0), {{10, "Input", 1}, {50, "Input", 0}}, 300, {}},
        {"delay on, a second true does not restart", settings(0, 100, 0), {{10, "Input", 1}, {60, "Input", 1}}, 300,
         {{110, true}}},
        // Delay off: up at once, down A after the fall; a true inside the delay keeps it up.
        {"delay off", settings(1, 100, 0), {{10, "Input", 1}, {50, "Input", 0}}, 300, {{10, true}, {150, false}}},
        {"delay off, true inside the delay", settings(1, 100, 0),
         {{10, "Input", 1}, {50, "Input", 0}, {100, "Input", 1}, {300, "Input", 0}}, 500, {{10, true}, {400, false}}},
        // Pulses: A after the value, B long; the other value in between changes nothing.
        {"pulse after a rise", settings(2, 100, 50), {{10, "Input", 1}, {50, "Input", 0}}, 400, {{110, true}, {160, false}}},
        {"pulse after every true, not every change", settings(2, 100, 50), {{10, "Input", 1}, {200, "Input", 1}}, 400,
         {{110, true}, {160, false}, {300, true}, {350, false}}},
        {"pulse after a fall, also a false that was already there",
         {{0, "Held Input", 1}, {0, "Mode", 3}, {0, "Time A", 100}, {0, "Time B", 50}},
         {{10, "Input", 0}, {20, "Input", 1}}, 400, {{110, true}, {160, false}}},
        // Toggle: each true flips, falses do nothing.
        {"toggle", settings(4, 100, 50), {{10, "Input", 1}, {20, "Input", 0}, {30, "Input", 1}, {40, "Input", 1}}, 400,
         {{10, true}, {30, false}, {40, true}}},
        // Oscillate: A on, B off, starting on; a false stops it off.
        {"oscillate", settings(5, 200, 100), {{10, "Input", 1}, {650, "Input", 0}}, 1000,
         {{10, true}, {210, false}, {310, true}, {510, false}, {610, true}, {650, false}}},
        // A new time waits for the next start: the running period goes on.
        {"oscillate, A changed while running", settings(5, 100, 50), {{10, "Input", 1}, {30, "Time A", 300}}, 500,
         {{10, true}, {110, false}, {160, true}, {460, false}}},
        // Negative and zero times act as 0, which ticks after the shortest period, 1 ms.
        {"delay on, negative time", settings(0, -5, 0), {{10, "Input", 1}}, 100, {{11, true}}},
        {"pulse, zero and negative times", settings(2, 0, -3), {{10, "Input", 1}}, 100, {{11, true}, {12, false}}},
        // A mode change stops the timer and sets the output false.
        {"mode change mid-delay", settings(0, 100, 0), {{10, "Input", 1}, {50, "Mode", 0}}, 300, {}},
        {"mode change while oscillating", settings(5, 100, 100), {{10, "Input", 1}, {50, "Mode", 4}, {60, "Input", 0}}, 400,
         {{10, true}, {50, false}}},
        // Outside 0 to 5 nothing acts.
        {"mode 7", settings(7, 100, 50), {{10, "Input", 1}, {20, "Held Input", 1}, {30, "Input", 0}}, 300, {}},
        // Mode -1 is "not known": the first input is dropped, the second is held until a
        // mode arrives.
        {"mode -1 holds the second input", settings(-1, 100, 50),
         {{10, "Input", 1}, {20, "Held Input", 1}, {50, "Mode", 0}}, 300, {{150, true}}},
        {"mode -1 drops the first input", settings(-1, 100, 50), {{10, "Input", 1}, {50, "Mode", 0}}, 300, {}},
    };
    for (const auto& s : scripts) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(run(s), s.expected);
    }
}

TEST(QX_GUITimer, AtStartTheSecondInputIsActedOnAndTheFirstIsNot)
{
    // The host notifies the pins in index order: both inputs arrive before the settings.
    const Script scripts[] = {
        {"first input true at start", {{0, "Input", 1}, {0, "Mode", 0}, {0, "Time A", 100}}, {}, 300, {}},
        {"second input true at start", {{0, "Held Input", 1}, {0, "Mode", 0}, {0, "Time A", 100}}, {}, 300, {{100, true}}},
        {"second input false at start, pulse after a fall", {{0, "Mode", 3}, {0, "Time A", 100}, {0, "Time B", 20}}, {}, 300,
         {{100, true}, {120, false}}},
    };
    for (const auto& s : scripts) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(run(s), s.expected);
    }
}

TEST(QX_GUITimer, JoiningARunningTimerTicksAtItsPhase)
{
    // Another timer of the file runs with period 100 from 0; a delay of 100 started at 30
    // ends at that timer's next tick, 100, not at 130.
    GuiRig pacer("QX_GUITimer");
    pacer.useTimerClock();
    pacer.init("Mode", int32_t{5});
    pacer.init("Time A", int32_t{100});
    pacer.init("Time B", int32_t{100});
    pacer.startKeepingLog();
    pacer.set("Input", true);

    GuiRig rig("QX_GUITimer");
    rig.useTimerClock();
    rig.timer().base = pacer.timer().base;
    rig.init("Time A", int32_t{100});
    rig.startKeepingLog();
    rig.advanceTo(30);
    rig.set("Input", true);
    rig.advanceTo(250);
    ASSERT_EQ(rig.sentOn<bool>("Output"), std::vector<bool>{true});
    EXPECT_EQ(rig.sent[0].ms, 100);
}

TEST(QX_GUITimer, DestroyedWhileRunningLeavesTheTimer)
{
    const auto& file = norva::test::plugin("NorvaGui");
    {
        GuiRig rig("QX_GUITimer");
        rig.useTimerClock();
        rig.init("Mode", int32_t{5});
        rig.init("Time A", int32_t{10});
        rig.init("Time B", int32_t{10});
        rig.startKeepingLog();
        rig.set("Input", true);
        rig.advanceTo(35);
        EXPECT_EQ(rig.sentOn<bool>("Output").size(), 4u);
    }
    EXPECT_EQ(file.nextTimerDue(), -1);
    file.advanceTimers(file.timerTime() + 100);  // nothing left to call
}
