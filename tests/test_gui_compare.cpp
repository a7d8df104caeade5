// Comparisons and the double-press detector in the host's GUI runtime; presses are timed
// on the plug-in file's clock, which a render advances with its samples.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "fake_host.h"
#include "gui_rig.h"

using namespace norva;
using norva::test::bytesOf;
using norva::test::GuiRig;
using Bytes = std::vector<char>;

namespace {

// The result after A, B and then the operator arrive, or nothing when the operator gives
// no result (the result from before it stays and nothing is sent).
template <typename T>
void checkOperators(const char* id, const std::vector<std::tuple<T, T, int32_t, std::optional<bool>>>& cases)
{
    int row = 0;
    for (const auto& [a, b, op, expected] : cases) {
        SCOPED_TRACE(testing::Message() << id << " row " << row++ << " operator " << op);
        GuiRig rig(id);
        rig.start();
        // This returns the latest bool sent on result pin 3, or false while nothing has been sent,
        // so a first true result counts as a change.
        auto state = [&] {
            auto v = rig.sentOn<bool>(3);
            return v.empty() ? false : v.back();
        };
        rig.set(0, a);
        rig.set(1, b);
        // Operator 2 gives a result in every table, so the state just before the tested operator
        // is known.
        rig.set(2, int32_t{2});  // a known operator first
        const bool before = state();
        const size_t sends = rig.sent.size();
        rig.set(2, op);
        // With no result, the send count must not move and the earlier state stays.
        if (!expected) {
            EXPECT_EQ(rig.sent.size(), sends);
            continue;
        }
        EXPECT_EQ(state(), *expected);
        EXPECT_EQ(rig.sent.size(), sends + (*expected != before ? 1 : 0));  // only changes are sent
    }
}

}  // namespace

TEST(Compare, IntOperators)
{
    // Read from the rows: 0 is A > B, 1 is A >= B, 2 is A == B, 3 is A < B, 4 is A <= B and 5 is A
    // != B. Operators 6 and -1 give no result. INT32_MIN against INT32_MAX checks operator 5 at
    // the extremes of the range.
    checkOperators<int32_t>("QX_CmpInt", {
        {3, 2, 0, true}, {2, 2, 0, false}, {2, 2, 1, true}, {1, 2, 1, false}, {2, 2, 2, true}, {1, 2, 2, false},
        {1, 2, 3, true}, {2, 2, 3, false}, {2, 2, 4, true}, {3, 2, 4, false}, {1, 2, 5, true}, {2, 2, 5, false},
        {INT32_MIN, INT32_MAX, 5, true}, {1, 2, 6, std::nullopt}, {1, 2, -1, std::nullopt}, {2, 2, 6, std::nullopt},
    });
}

TEST(Compare, FloatOperatorsFollowIeeeRules)
{
    // Among these rows, 0.0 and -0.0 compare equal under operator 2, and operators 7 and INT32_MIN
    // give no result.
    checkOperators<float>("QX_CmpFloat", {
        {0.5f, 0.25f, 0, true}, {NAN, 1.0f, 0, false}, {NAN, 1.0f, 1, false}, {NAN, NAN, 2, false},
        {NAN, 1.0f, 3, true}, {1.0f, NAN, 4, false}, {1.0f, NAN, 5, false}, {0.0f, -0.0f, 2, true},
        {-INFINITY, 0.0f, 5, true}, {1.0f, 2.0f, 7, std::nullopt}, {1.0f, 2.0f, INT32_MIN, std::nullopt},
    });
}

TEST(Compare, TextTestsEqualityAndEveryOtherOperatorMeansUnequal)
{
    // Text has no operator without a result. Operator 0 is an exact, case-sensitive match, so two
    // empty strings are equal, while 1, 6, -1 and INT32_MAX all test inequality.
    checkOperators<std::wstring>("QX_CmpString", {
        {L"abc", L"abc", 0, true}, {L"abc", L"ABC", 0, false}, {L"abc", L"abcd", 0, false}, {L"", L"", 0, true},
        {L"abc", L"abd", 1, true}, {L"abc", L"abc", 1, false}, {L"abc", L"abd", 6, true}, {L"abc", L"abd", -1, true},
        {L"abc", L"abc", INT32_MAX, false},
    });
}

// Our host notifies every pin at start; a host that has not yet notified all three
// inputs gets no result, whatever their values.
TEST(Compare, SilentUntilEachInputWasNotified)
{
    test::BareGuiHost host;
    gmpi::IMpUserInterface2* part = test::createGuiPart("NorvaGui", "QX_CmpInt");
    part->setHost(host.unknown());
    const int32_t five = 5, three = 3, greater = 0;
    part->setPin(0, 0, 4, &five);
    part->setPin(1, 0, 4, &three);
    part->setPin(2, 0, 4, &greater);
    // Pin 0 notified twice and pin 1 once still leaves pin 2 unnotified, so nothing may be sent
    // yet.
    part->notifyPin(0, 0);
    part->notifyPin(0, 0);
    part->notifyPin(1, 0);
    EXPECT_TRUE(host.sent.empty());
    part->notifyPin(2, 0);
    // Once all three pins are notified, 5 > 3 under operator 0 sends one result, a single byte of
    // value 1, on pin 3.
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0], (std::pair<int, Bytes>{3, Bytes{1}}));
    part->release();
}

namespace {

// A double-press detector with its presses at scripted times (ms on the file's clock).
struct Presses {
    // Pin 1 holds the value to write, pin 2 the window in ms and pin 3 the press input; the
    // written value appears on pin 0.
    GuiRig rig{"QX_DblClckRes"};
    int64_t base = 0;
    explicit Presses(float window, float value = 7.5f)
    {
        rig.init(1, value);
        rig.init(2, window);
        rig.start();
        // Scripted times are offsets from the clock reading taken right after the start.
        base = test::plugin("NorvaGui").timerTime();
    }
    void at(int64_t ms, bool press)
    {
        // The timers are advanced before the press is set, so the part sees the new time when the
        // press arrives.
        test::plugin("NorvaGui").advanceTimers(base + ms);
        rig.set(3, press);
    }
};

}  // namespace

TEST(DoublePress, ScriptedPresses)
{
    struct Case {
        const char* what;
        float window;
        std::vector<std::pair<int64_t, bool>> events;  // (ms, press)
        bool writes;
    };
    // With a window of 150, presses at 0 and 150 write, but presses at 0 and 151 do not. A window
    // of 150.9 behaves as 150. A window of 0 writes only within the same millisecond. A release
    // must fall between the two presses, and the gap is measured press to press, so presses at 0
    // and 310 miss a 300 window even though the release came at 290.
    const std::vector<Case> cases = {
        {"first press after creation", 1e10f, {{0, true}}, false},
        {"press, release, press", 300.0f, {{0, true}, {50, false}, {150, true}}, true},
        {"no release between", 300.0f, {{0, true}, {150, true}}, false},
        {"release only before the first", 300.0f, {{0, false}, {10, true}, {150, true}}, false},
        {"exactly the window apart", 150.0f, {{0, true}, {60, false}, {150, true}}, true},
        {"a millisecond past the window", 150.0f, {{0, true}, {60, false}, {151, true}}, false},
        {"fraction of the window dropped", 150.9f, {{0, true}, {60, false}, {151, true}}, false},
        {"window 0, same millisecond", 0.0f, {{0, true}, {0, false}, {0, true}}, true},
        {"window 0, next millisecond", 0.0f, {{0, true}, {0, false}, {1, true}}, false},
        {"negative window", -1.0f, {{0, true}, {0, false}, {0, true}}, false},
        {"NaN window", NAN, {{0, true}, {0, false}, {0, true}}, false},
        {"window beyond int32", 1e10f, {{0, true}, {10, false}, {5000000, true}}, true},
        {"window measured press to press", 300.0f, {{0, true}, {290, false}, {310, true}}, false},
        {"third press starts again", 300.0f, {{0, true}, {10, false}, {100, true}, {110, false}, {150, true}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Presses p(c.window);
        for (const auto& [ms, press] : c.events)
            p.at(ms, press);
        // In every writing case the value 7.5 appears on pin 0 exactly once.
        EXPECT_EQ(p.rig.sentOn<float>(0), c.writes ? std::vector<float>{7.5f} : std::vector<float>{});
    }
}

TEST(DoublePress, AnOutputThatHoldsTheValueIsNotSentAgain)
{
    Presses p(300.0f);
    // Two clean double presses a second apart: the second would write the same 7.5 again, so only
    // one value is expected.
    for (int round = 0; round < 2; ++round) {
        p.at(1000 * round, true);
        p.at(1000 * round + 10, false);
        p.at(1000 * round + 20, true);
        p.at(1000 * round + 30, false);
    }
    EXPECT_EQ(p.rig.sentOn<float>(0), std::vector<float>{7.5f});
}
