// Increment modules and the last-selection keeper in the host's GUI runtime.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "gui_rig.h"

using namespace norva;
using norva::test::GuiRig;

TEST(PMInc, StepsWithinZeroToOne)
{
    struct Case {
        float value, step, increment;
        std::vector<float> sent;
    };
    const std::vector<Case> cases = {
        {0.95f, 0.1f, 1.0f, {1.0f}},
        {1.0f, 0.1f, 1.0f, {}},  // clamped already: nothing
        {0.05f, 0.1f, -1.0f, {0.0f}},
        {0.5f, 0.0f, 1.0f, {}},
        {0.5f, 0.25f, 0.0f, {}},  // no step on 0
        {0.5f, NAN, 1.0f, {}},    // a NaN would stick in the value for good
        {0.5f, 0.25f, NAN, {}},
        {0.5f, 0.25f, INFINITY, {1.0f}},
    };
    for (const Case& c : cases) {
        // Each case runs in a fresh rig, and the trace prints value, step and increment so a
        // failing case can be told apart.
        SCOPED_TRACE(testing::Message() << c.value << " " << c.step << " " << c.increment);
        GuiRig rig("QX_PMInc");
        rig.init(0, c.value);
        rig.init(1, c.step);
        rig.start();
        // Pin 2 takes the increment; the module adds step times increment to pin 0's value and
        // clamps to 0..1. For example, 0.95 + 0.1 × 1 = 1.05, which is sent as 1.0, and 0.5 + 0.25
        // × INFINITY is sent as 1.0.
        rig.set(2, c.increment);
        EXPECT_EQ(rig.sentOn<float>(0), c.sent);
    }
}

// The increment is not reset: the same number again steps again.
TEST(PMInc, EveryNotificationStepsAgainAfterANaN)
{
    GuiRig rig("QX_PMInc");
    rig.init(0, 0.5f);
    rig.init(1, 0.125f);
    rig.start();
    // Traced: 0.5 + 0.125 = 0.625 is sent. The NaN then sends nothing, and the repeated 1 steps
    // from 0.625 to 0.75.
    rig.set(2, 1.0f);
    rig.set(2, NAN);
    rig.set(2, 1.0f);
    EXPECT_EQ(rig.sentOn<float>(0), (std::vector<float>{0.625f, 0.75f}));
}

TEST(FloatInc, StepsWithinItsRange)
{
    struct Case {
        float value, minimum, maximum, step, increment;
        std::vector<float> sent;
    };
    const std::vector<Case> cases = {
        {0.2f, 0.0f, 10.0f, 0.5f, -1.0f, {0.0f}},
        {9.8f, 0.0f, 10.0f, 0.5f, 1.0f, {10.0f}},
        {2.0f, 0.0f, 10.0f, 0.5f, 3.0f, {3.5f}},
        {3.0f, 5.0f, 2.0f, 1.0f, 1.0f, {5.0f}},  // maximum below minimum: below the minimum gives it
        {6.0f, 5.0f, 2.0f, 1.0f, 1.0f, {2.0f}},  // otherwise the maximum
        {2.0f, 0.0f, 10.0f, NAN, 1.0f, {}},
        {2.0f, 0.0f, 10.0f, 1.0f, NAN, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " in " << c.minimum << ".." << c.maximum << " step " << c.step
                                        << " x " << c.increment);
        GuiRig rig("QX_FloatInc");
        rig.init(0, c.value);
        rig.init(1, c.minimum);
        rig.init(2, c.maximum);
        rig.init(3, c.step);
        rig.start();
        // Pin 4 takes the increment, and the result is clamped to pins 1..2. For example, 2.0 +
        // 0.5 × 3 = 3.5, and 0.2 − 0.5 clamps to 0.0.
        rig.set(4, c.increment);
        EXPECT_EQ(rig.sentOn<float>(0), c.sent);
    }
}

namespace {

// Holds one started IntInc rig, with value, minimum, maximum and step on pins 0–3 and increments
// sent to pin 4.
struct IntInc {
    GuiRig rig{"QX_IntInc"};
    IntInc(int32_t value, int32_t minimum, int32_t maximum, float step)
    {
        rig.init(0, value);
        rig.init(1, minimum);
        rig.init(2, maximum);
        rig.init(3, step);
        rig.start();
    }
    std::vector<int32_t> steps(std::vector<float> increments)
    {
        // Clears what the rig sent earlier, so each call returns only the sends caused by its own
        // increments.
        rig.forget();
        for (float i : increments)
            rig.set(4, i);
        return rig.sentOn<int32_t>(0);
    }
};

}  // namespace

TEST(IntInc, FractionalStepsAddUpAndAValueFromOutsideRestarts)
{
    IntInc inc(10, 0, 100, 0.25f);
    // Three quarter steps take 10 to 10.75, which still truncates to 10, so nothing is sent. The
    // fourth step reaches 11.0 and sends 11.
    EXPECT_EQ(inc.steps({1, 1, 1}), std::vector<int32_t>{});
    EXPECT_EQ(inc.steps({1}), std::vector<int32_t>{11});
    // A value written to pin 0 from outside replaces the kept fraction, so counting restarts from
    // 50.
    inc.rig.set(0, int32_t{50});
    EXPECT_EQ(inc.steps({1}), std::vector<int32_t>{});  // 50.25
    EXPECT_EQ(inc.steps({1, 1, 1}), std::vector<int32_t>{51});
}

// The module's own write comes back as the host's echo; it must not drop the fraction.
TEST(IntInc, ItsOwnWriteKeepsTheFraction)
{
    IntInc inc(10, 0, 100, 0.75f);
    EXPECT_EQ(inc.steps({1, 1, 1}), (std::vector<int32_t>{11, 12}));  // 10.75, 11.5, 12.25
}

TEST(IntInc, EdgesOfTheRangeAndOfInt32)
{
    struct Case {
        const char* what;
        int32_t value, minimum, maximum;
        float step;
        std::vector<float> increments;
        std::vector<int32_t> sent;
    };
    const std::vector<Case> cases = {
        {"negative accumulator truncates towards zero", 0, -10, 10, 0.5f, {-1, -1}, {-1}},
        {"maximum", 99, 0, 100, 1.0f, {5}, {100}},
        {"maximum below minimum", 0, 5, 2, 1.0f, {1, 10}, {5, 2}},
        {"INT32_MAX maximum saturates", 0, 0, INT32_MAX, 1e10f, {1}, {INT32_MAX}},
        {"INT32_MIN minimum", 0, INT32_MIN, 0, 1e10f, {-1}, {INT32_MIN}},
        {"NaN step changes nothing", 3, 0, 10, NAN, {1}, {}},
        {"NaN increment changes nothing", 3, 0, 10, 1.0f, {NAN, 1}, {4}},
        {"step 0", 3, 0, 10, 0.0f, {1}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IntInc inc(c.value, c.minimum, c.maximum, c.step);
        EXPECT_EQ(inc.steps(c.increments), c.sent);
    }
}

TEST(ImgM2C, KeepsTheLastValueOtherThanMinusOne)
{
    GuiRig rig("QX_ImgM2C");
    rig.start();
    // In the sequence 3, −1, 3, 5, −1, each −1 is ignored, and the second 3 matches the kept
    // value, so only 3 and 5 are sent.
    for (int32_t v : {3, -1, 3, 5, -1})
        rig.set(1, v);
    EXPECT_EQ(rig.sentOn<int32_t>(0), (std::vector<int32_t>{3, 5}));
}
