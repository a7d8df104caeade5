// The jog wheel, loaded from NorvaGui and run on the host's panel with its echo: circles of
// the pointer turn the value and the picture, the limits and the endless mode, the change
// pulse, values written from outside, the strips it accepts, its two pixel tests and the
// degenerate ranges.
#include <gtest/gtest.h>

#include <cmath>

#include "gui_rig.h"

using norva::test::GuiRig;

namespace {

constexpr int32_t kPrimary = gmpi_gui::POINTER_FLAG_PRIMARY;
constexpr float kPi = 3.14159265f;

// A 40 x 40 wheel of ten frames (frame k starts at row 40 k), on a 40 x 40 control whose
// centre is (20, 20).
struct Wheel : GuiRig {
    explicit Wheel(const char* meta = "type knob\nframe_size 40 40\norientation rotary", int frames = 10)
        : GuiRig(Setup{/*skinFolder*/ true})
    {
        // The control on a panel at its top left corner, started and drawn once.
        usePanel(400, 400, norva::test::PanelFixture::Recording);
        add("QX_JogShuttleImg", {0, 0, 40, 40}, "control");
        startKeepingLog();
        image("wheel.png", 40, 40 * frames, meta);
        load("Image File", "wheel.png");
    }
    // The pointer at `turns` of a circle of radius 15 around the centre, clockwise on
    // screen from the right.
    static std::pair<float, float> at(double turns, float cx = 20, float cy = 20)
    {
        return {cx + 15.0f * static_cast<float>(std::cos(turns * 2 * kPi)), cy + 15.0f * static_cast<float>(std::sin(turns * 2 * kPi))};
    }
    // Presses at `from` turns and moves in sixteenths of a circle to `to`, then releases.
    void turn(double from, double to, float cx = 20, float cy = 20)
    {
        auto [x, y] = at(from, cx, cy);
        down(x, y);
        const int steps = static_cast<int>(std::lround(std::fabs(to - from) * 16));
        for (int i = 1; i <= steps; ++i) {
            std::tie(x, y) = at(from + (to - from) * i / steps, cx, cy);
            move(x, y);
        }
        up(x, y);
    }
    float value() const
    {
        auto v = values<float>("Value");
        return v.empty() ? NAN : v.back();
    }
    // The top row of the frame a pass draws; -1 when none is drawn.
    float frameRow()
    {
        auto d = bitmapDrawn();
        return d.empty() ? -1.0f : d[5];
    }
};

}  // namespace

TEST(JogWheel, EachCircleTurnsTheValueByTheRangeOverTheTurns)
{
    // Range 0..10 and 10 turns until the pins say otherwise: one circle is 1.
    Wheel w;
    w.setAndDraw("Value", 0.45f);  // 0.45 of a picture turn: frame trunc(0.45 x 9 + 0.5) = 4
    EXPECT_EQ(w.frameRow(), 160.0f);
    for (int circle = 1; circle <= 9; ++circle) {
        w.turn(0.0, 1.0);
        EXPECT_NEAR(w.value(), 0.45f + circle, 1e-4f);
        EXPECT_EQ(w.frameRow(), 160.0f) << "after circle " << circle;
    }
    // The tenth reaches the maximum and stays there.
    w.turn(0.0, 1.0);
    EXPECT_EQ(w.value(), 10.0f);
    // Anticlockwise turns it back.
    w.turn(0.0, -1.0);
    EXPECT_NEAR(w.value(), 9.0f, 1e-4f);

    // Ten circles sweep the whole range.
    Wheel sweep;
    for (int circle = 0; circle < 10; ++circle)
        sweep.turn(0.0, 1.0);
    EXPECT_NEAR(sweep.value(), 10.0f, 1e-4f);

    // Other ranges and turns.
    Wheel other;
    other.setAndDraw("Minimum", -4.0f);
    other.setAndDraw("Maximum", 4.0f);
    other.setAndDraw("Turns Per Range", 2.0f);
    other.setAndDraw("Value", 0.0f);
    other.turn(0.0, 0.5);  // half a circle is a quarter of 8
    EXPECT_NEAR(other.value(), 2.0f, 1e-4f);
}

TEST(JogWheel, AQuarterCirclePulsesTheChangeFromZero)
{
    Wheel w;
    w.setAndDraw("Value", 5.0f);
    auto [x, y] = Wheel::at(0.0);
    w.down(x, y);
    EXPECT_TRUE(w.captured());
    EXPECT_EQ(w.values<bool>("Mouse Down"), std::vector<bool>{true});
    std::tie(x, y) = Wheel::at(0.25);
    w.move(x, y);
    auto change = w.values<float>("Change");
    ASSERT_EQ(change.size(), 1u);  // the pin held 0: no 0 first
    EXPECT_NEAR(change[0], 0.25f, 1e-5f);
    std::tie(x, y) = Wheel::at(0.5);
    w.move(x, y);
    change = w.values<float>("Change");
    ASSERT_EQ(change.size(), 3u);
    EXPECT_EQ(change[1], 0.0f);
    EXPECT_NEAR(change[2], 0.25f, 1e-5f);
    EXPECT_NEAR(w.value(), 5.5f, 1e-5f);
    w.sent.clear();
    w.up(x, y);
    EXPECT_FALSE(w.captured());
    EXPECT_EQ(w.values<float>("Change"), std::vector<float>{0.0f});
    EXPECT_EQ(w.values<bool>("Mouse Down"), std::vector<bool>{false});
    EXPECT_EQ(w.countOn("Mouse Down 2"), 0u);
    // Without capture a release and a move do nothing.
    w.sent.clear();
    EXPECT_EQ(w.graphics()->onPointerUp(kPrimary, {x, y}), -1);
    EXPECT_EQ(w.graphics()->onPointerMove(kPrimary, {x, y}), -1);
    EXPECT_TRUE(w.sent.empty());
}

// The pointer passing the left of the centre, where its angle wraps from 2 pi to 0.
TEST(JogWheel, CrossingTheLeftIsASmallChange)
{
    Wheel w;
    w.setAndDraw("Value", 5.0f);
    w.down(5, 21);  // just below the left
    w.move(5, 19);  // just above: clockwise by about 0.133 radians
    EXPECT_NEAR(w.value(), 5.0f + 2.0f * std::atan2(1.0f, 15.0f) / (2 * kPi), 1e-5f);
    w.move(5, 21);
    EXPECT_NEAR(w.value(), 5.0f, 1e-5f);
}

TEST(JogWheel, AtALimitOnlyAnEndlessWheelGoesOn)
{
    struct Case {
        bool endless;
        float value;
        double turns;
        float last;  // last value sent; NaN: none
        float row;   // frame drawn afterwards
    };
    const Case cases[] = {
        {false, 10.0f, 0.25, NAN, 0.0f},
        {true, 10.0f, 0.25, 10.25f, 80.0f},  // a quarter turn of the picture: frame 2
        {false, 0.0f, -0.25, NAN, 0.0f},
        {true, 0.0f, -0.25, -0.25f, 280.0f},  // wheel position 0.75: frame 7
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.endless) + " at " + std::to_string(c.value));
        Wheel w;
        w.setAndDraw("Endless", c.endless);
        w.setAndDraw("Value", c.value);
        w.sent.clear();
        w.turn(0.0, c.turns);
        if (std::isnan(c.last)) {
            EXPECT_EQ(w.countOn("Value"), 0u);
            EXPECT_EQ(w.countOn("Change"), 0u);
        } else {
            EXPECT_NEAR(w.value(), c.last, 1e-5f);
        }
        EXPECT_EQ(w.frameRow(), c.row);
    }
}

TEST(JogWheel, AValueWrittenPastTheRangeIsShownClampedButNotWrittenBack)
{
    Wheel w;
    w.setAndDraw("Turns Per Range", 2.5f);
    w.sent.clear();
    w.setAndDraw("Value", 12.0f);
    EXPECT_EQ(w.countOn("Value"), 0u);
    EXPECT_EQ(w.frameRow(), 200.0f);  // shown as 10: 2.5 turns, position 0.5
    w.turn(0.0, -0.25);               // a quarter circle back from 10, not from 12
    EXPECT_NEAR(w.value(), 10.0f - 0.25f * 10.0f / 2.5f, 1e-5f);
    // A range change clamps the pin's value again.
    w.setAndDraw("Value", 12.0f);
    w.setAndDraw("Maximum", 20.0f);
    w.turn(0.0, 0.25);  // a quarter of 20 over 2.5 turns
    EXPECT_NEAR(w.value(), 14.0f, 1e-5f);
}

// Turns per range of 0 and an empty range would divide by zero: the wheel then moves
// nothing and shows its first frame.
TEST(JogWheel, NoTurnsOrAnEmptyRangeMoveNothing)
{
    struct Case {
        const char* name;
        float minimum, maximum, turns;
    };
    const Case cases[] = {
        {"no turns", 0.0f, 10.0f, 0.0f},
        {"empty range", 5.0f, 5.0f, 10.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Wheel w;
        w.setAndDraw("Minimum", c.minimum);
        w.setAndDraw("Maximum", c.maximum);
        w.setAndDraw("Turns Per Range", c.turns);
        w.setAndDraw("Value", 7.5f);
        w.sent.clear();
        w.turn(0.0, 1.0);
        EXPECT_EQ(w.countOn("Value"), 0u);
        EXPECT_EQ(w.values<float>("Change"), std::vector<float>{});
        EXPECT_EQ(w.values<bool>("Mouse Down"), (std::vector<bool>{true, false}));
        EXPECT_EQ(w.frameRow(), 0.0f);
    }
}

TEST(JogWheel, KeepsOnlyRotaryKnobStripsOfSeveralFrames)
{
    struct Case {
        const char* meta;
        int frames;
        bool kept;
    };
    const Case cases[] = {
        {"type knob\nframe_size 40 40\norientation rotary", 10, true},
        {"type animated\nframe_size 40 40\norientation rotary", 2, true},
        {"frame_size 40 40\norientation rotary", 3, true},  // knob is the default type
        {"type knob\nframe_size 40 40\norientation vertical", 10, false},
        {"type knob\nframe_size 40 40", 10, false},
        {"type knob\nframe_size 40 40\norientation reverse", 10, false},
        {"type button\nframe_size 40 40\norientation rotary", 10, false},
        {"type slider\nframe_size 40 40\norientation rotary", 10, false},
        {"type knob\nframe_size 40 40\norientation rotary", 1, false},
        {"type knob\nframe_size 40 0\norientation rotary", 10, false},
        {"type knob\nframe_size 40 -40\norientation rotary", 10, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.meta) + ", frames " + std::to_string(c.frames));
        Wheel w(c.meta, c.frames);
        EXPECT_EQ(w.values<int32_t>("Frame Count"), c.kept ? std::vector<int32_t>{c.frames} : std::vector<int32_t>{});
        EXPECT_EQ(w.frameRow(), c.kept ? 0.0f : -1.0f);
        EXPECT_EQ(w.graphics()->hitTest({20, 20}), c.kept ? 0 : -1);
        EXPECT_EQ(w.graphics()->onPointerDown(kPrimary, {20, 20}), c.kept ? 0 : -1);
        GmpiDrawing_API::MP1_SIZE size{0, 0};
        w.graphics()->measure({300, 300}, &size);
        EXPECT_EQ(size.width, c.kept ? 40.0f : 10.0f);
    }
}

// The press lets only fully transparent pixels through; hitTest holds the alpha to pin 11,
// compared as unsigned numbers, so a negative threshold lets nothing through.
TEST(JogWheel, PixelTests)
{
    struct Case {
        int32_t threshold;
        float x, y;
        int32_t hit, press;
    };
    const Case cases[] = {
        {0, 2.5f, 2.5f, 0, -1},   // alpha 0
        {1, 2.5f, 2.5f, -1, -1},
        {128, 20.5f, 5.5f, 0, 0},  // alpha 128
        {200, 20.5f, 5.5f, -1, 0},
        {255, 20, 20, 0, 0},       // opaque
        {-1, 20, 20, -1, 0},
        {-128, 20, 20, -1, 0},
        {0, 40, 20, -1, -1},  // beside the frame
        {0, -0.5f, 20, 0, 0},  // truncates into column 0
        {0, NAN, 20, -1, -1},
        {0, 1e30f, -1e30f, -1, -1},
    };
    auto argb = [](int x, int y) {
        y %= 40;
        if (x < 5 && y < 5)
            return 0x00FFFFFFu;
        return x == 20 && y == 5 ? 0x80FFFFFFu : 0xFFFFFFFFu;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.threshold) + " at " + std::to_string(c.x) + "," + std::to_string(c.y));
        Wheel w;
        w.image("holes.png", 40, 400, "type knob\nframe_size 40 40\norientation rotary", argb);
        w.load("Image File", "holes.png");
        w.setAndDraw("Value", 0.5f);  // another frame than the first: the tests read its rows
        EXPECT_EQ(w.frameRow(), 200.0f);
        w.setAndDraw("Alpha Threshold", c.threshold);
        EXPECT_EQ(w.graphics()->hitTest({c.x, c.y}), c.hit);
        EXPECT_EQ(w.graphics()->onPointerDown(kPrimary, {c.x, c.y}), c.press);
    }
}

TEST(JogWheel, ThePressNeedsThePrimaryButton)
{
    Wheel w;
    EXPECT_EQ(w.graphics()->onPointerDown(0, {20, 20}), 0);
    EXPECT_FALSE(w.captured());
    EXPECT_EQ(w.countOn("Mouse Down"), 0u);
}

TEST(JogWheel, TheCrosshairMarksAndMovesTheCentre)
{
    Wheel w;
    w.setAndDraw("Crosshair X", int32_t(10));
    w.setAndDraw("Crosshair Y", int32_t(-5));
    EXPECT_TRUE(w.drawn("DrawLine").empty());
    w.setAndDraw("Show Crosshair", true);
    std::vector<std::vector<float>> lines;
    for (const auto& c : w.drawn("DrawLine"))
        lines.push_back(c.values);
    EXPECT_EQ(lines, (std::vector<std::vector<float>>{{0, 15, 60, 15, 1}, {30, -15, 30, 45, 1}}));
    // A quarter circle around (30, 15) is a quarter turn; the same points around (20, 20)
    // would be a different angle.
    w.setAndDraw("Value", 5.0f);
    w.sent.clear();
    w.down(30, 30);  // below the centre
    w.move(15, 15);  // left of it
    EXPECT_NEAR(w.value(), 5.25f, 1e-5f);
}
