// The vector knob on the panel: its own arctangent against a reference, drags around the
// centre (whole circles, the top crossing, clamped and endless, turns and offsets), the
// displayed value following the host's echo, its hit test, and what its drawing passes
// draw into the two cached layers and when they are built again.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>

#include "norva/draw/image_file.h"
#include "gui_rig.h"

using namespace norva;
using norva::test::callsNamed;
using norva::test::GuiRig;
using norva::test::withoutIds;

namespace {

constexpr double kPi = 3.14159265358979323846;

struct KnobRig : GuiRig {
    int knob = -1;
    explicit KnobRig(GmpiDrawing_API::MP1_RECT place = {0, 0, 200, 200}, bool start = true)
    {
        usePanel();
        knob = add("QX_VecJS", place);
        if (start)
            GuiRig::start();
    }
    template <typename T>
    std::vector<T> on(test::PinKey pin) const { return values<T>(knob, pin); }

    // A point at `turns` clockwise from the top, `radius` from the centre of a 200 x 200 knob.
    static GmpiDrawing_API::MP1_POINT at(double turns, double radius = 60)
    {
        return {static_cast<float>(100 + radius * std::sin(2 * kPi * turns)),
                static_cast<float>(100 - radius * std::cos(2 * kPi * turns))};
    }
    void down(GmpiDrawing_API::MP1_POINT p) { panel->pointerDown(p.x, p.y, 0); }
    void move(GmpiDrawing_API::MP1_POINT p) { panel->pointerMove(p.x, p.y, 0); }
    void up() { panel->pointerUp(0, 0, 0); }
    // Around the knob from `from`, `steps` moves of `step` turns each.
    void circle(double from, double step, int steps)
    {
        down(at(from));
        for (int i = 1; i <= steps; ++i)
            move(at(from + i * step));
        up();
    }
    float lastValue() const { return on<float>("Value").back(); }
};

std::string colour(float r, float g, float b, float a)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, "(%g,%g,%g,%g)", double(r), double(g), double(b), double(a));
    return buf;
}

// sRGB bytes in linear light, as colour text and the default colour give them.
float linear(int byte)
{
    const double x = byte / 255.0;
    return static_cast<float>(x <= 0.0404482362771082 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4));
}

// The arctangent series to the ninth power in double, turned by pi/8 past tan(pi/8): the
// angle of (ax, ay) from the vertical axis as the knob computes it, without float rounding.
double seriesAngleFromVertical(double ax, double ay)
{
    auto series = [](double g) {
        const double t = g * g;
        return g * (1 - t * (1.0 / 3 - t * (1.0 / 5 - t * (1.0 / 7 - t / 9))));
    };
    const double c8 = std::cos(kPi / 8), s8 = std::sin(kPi / 8), tan8 = std::tan(kPi / 8);
    if (ax > ay)
        return ay / ax < tan8 ? kPi / 2 - series(ay / ax) : 3 * kPi / 8 - series((ay * c8 - ax * s8) / (ax * c8 + ay * s8));
    return ax / ay < tan8 ? series(ax / ay) : series((ax * c8 - ay * s8) / (ay * c8 + ax * s8)) + kPi / 8;
}

}  // namespace

// Press at one point and move to another: the change is the second angle minus the first.
TEST(VectorKnob, PointerAngleAtTheCentreAndTheFourSides)
{
    struct Case {
        GmpiDrawing_API::MP1_POINT from, to;
        float change;
    };
    const Case cases[] = {
        {{100, 40}, {160, 100}, 0.25f},   // top to right
        {{160, 100}, {100, 160}, 0.25f},  // right to bottom
        {{100, 160}, {40, 100}, 0.25f},   // bottom to left
        {{40, 100}, {100, 40}, 0.25f},    // left to top
        {{100, 100}, {160, 100}, 0.25f},  // the centre is angle 0
        {{100, 100}, {100, 160}, 0.5f},
        {{100, 100}, {40, 100}, -0.25f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from.x << "," << c.from.y << " to " << c.to.x << "," << c.to.y);
        KnobRig rig;
        rig.set(rig.knob, "Endless", true);
        rig.set(rig.knob, "Turns Per Range", 1.0f);
        rig.set(rig.knob, "Maximum", 1.0f);
        rig.sent.clear();
        rig.down(c.from);
        rig.move(c.to);
        const auto changes = rig.on<float>("Change");
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_NEAR(changes[0], c.change, 1e-6);
    }
}

TEST(VectorKnob, PointerAngleFollowsTheArctangentAllAround)
{
    KnobRig rig;
    rig.set(rig.knob, "Endless", true);
    rig.set(rig.knob, "Turns Per Range", 1.0f);
    rig.set(rig.knob, "Maximum", 1.0f);
    for (int degree = 0; degree < 360; ++degree) {
        const auto p = KnobRig::at(degree / 360.0, degree % 2 ? 60 : 23.5);
        rig.set(rig.knob, "Value", 0.0f);
        rig.sent.clear();
        rig.down({100, 40});  // angle 0
        rig.move(p);
        rig.up();
        const double dx = p.x - 100.0f, dy = 100.0f - p.y;
        const double reference = std::atan2(dx, dy) / (2 * kPi);
        const auto changes = rig.on<float>("Change");
        const double change = changes.empty() ? 0.0 : changes[0];  // then the release's 0
        double diff = change - reference;
        diff -= std::round(diff);
        EXPECT_LT(std::fabs(diff), 1e-5) << degree << " degrees: " << change << " for " << reference;
        // Closer still: the series' own small error, which a wrong coefficient changes.
        const double sign = (dx >= 0) == (dy >= 0) ? 1 : -1;
        const double seriesError = seriesAngleFromVertical(std::fabs(dx), std::fabs(dy)) - std::atan2(std::fabs(dx), std::fabs(dy));
        diff -= sign * seriesError / (2 * kPi);
        diff -= std::round(diff);
        EXPECT_LT(std::fabs(diff), 3e-7) << degree << " degrees";
    }
}

// Range 0..10 and 10 turns: one circle is a value of 1, whichever way.
TEST(VectorKnob, OneCircleEachWay)
{
    struct Case {
        double step;
        float value;
    };
    for (const auto& c : {Case{1.0 / 36, 6.0f}, Case{-1.0 / 36, 4.0f}}) {
        SCOPED_TRACE(c.step);
        KnobRig rig;
        rig.set(rig.knob, "Value", 5.0f);
        rig.circle(0.1, c.step, 36);
        EXPECT_NEAR(rig.lastValue(), c.value, 1e-4);
        // Every move sets the change to 0 and then to the change (the first finds it at 0
        // already); the release leaves it at 0.
        const auto changes = rig.on<float>("Change");
        ASSERT_EQ(changes.size(), 36u * 2);
        for (size_t i = 0; i < changes.size(); i += 2) {
            EXPECT_NEAR(changes[i], c.step, 1e-5) << i;
            EXPECT_EQ(changes[i + 1], 0.0f) << i + 1;
        }
        EXPECT_EQ(rig.on<bool>("Mouse Down"), (std::vector<bool>{true, false}));
        EXPECT_EQ(rig.panel->captured(), -1);
    }
}

TEST(VectorKnob, CrossingTheTopIsASmallStep)
{
    KnobRig rig;
    rig.set(rig.knob, "Maximum", 1.0f);
    rig.set(rig.knob, "Turns Per Range", 1.0f);
    rig.set(rig.knob, "Value", 0.5f);
    rig.sent.clear();
    rig.down(KnobRig::at(0.98));
    rig.move(KnobRig::at(0.02));
    EXPECT_NEAR(rig.on<float>("Change").back(), 0.04f, 1e-5);
    EXPECT_NEAR(rig.lastValue(), 0.54f, 1e-5);
    rig.move(KnobRig::at(0.98));
    EXPECT_NEAR(rig.lastValue(), 0.5f, 1e-5);
}

TEST(VectorKnob, ClampedOrEndless)
{
    struct Case {
        bool endless;
        float start;
        double step;
        float value;
    };
    const Case cases[] = {{false, 9.5f, 1.0 / 36, 10.0f}, {true, 9.5f, 1.0 / 36, 11.5f},
                          {false, 0.5f, -1.0 / 36, 0.0f}, {true, 0.5f, -1.0 / 36, -1.5f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "endless " << c.endless << " step " << c.step);
        KnobRig rig;
        rig.set(rig.knob, "Endless", c.endless);
        rig.set(rig.knob, "Value", c.start);
        rig.sent.clear();
        rig.circle(0.3, c.step, 72);  // two circles
        EXPECT_NEAR(rig.lastValue(), c.value, 1e-4);
        if (!c.endless) {
            for (float v : rig.on<float>("Value"))
                EXPECT_TRUE(v >= 0.0f && v <= 10.0f) << v;
        }
    }
}

// Turns of 0 or less become 0.001: a hundredth of a circle sweeps the range ten times.
TEST(VectorKnob, TurnsPerRange)
{
    struct Case {
        float turns;
        float perTurn;  // value per circle
    };
    for (const auto& c : {Case{-3.0f, 10000.0f}, Case{0.0f, 10000.0f}, Case{2.0f, 5.0f}, Case{0.5f, 20.0f}}) {
        SCOPED_TRACE(c.turns);
        KnobRig rig;
        rig.set(rig.knob, "Endless", true);
        rig.set(rig.knob, "Turns Per Range", c.turns);
        rig.sent.clear();
        rig.down(KnobRig::at(0.0));
        rig.move(KnobRig::at(0.01));
        EXPECT_NEAR(rig.lastValue(), c.perTurn * 0.01f, c.perTurn * 1e-6);
    }
}

// The pin keeps what it was set to; the knob shows it clamped, and only the host's
// notification of the value pin moves what is shown.
TEST(VectorKnob, DisplayFollowsTheEchoedValue)
{
    KnobRig rig;
    rig.set(rig.knob, "Maximum", 8.0f);
    rig.set(rig.knob, "Turns Per Range", 1.0f);  // the range is one turn
    // The indicator's destination corner: (70, 16) top, (124, 70) right, (70, 124) bottom.
    auto corner = [&] {
        const auto v = callsNamed(rig.render(rig.knob), "DrawBitmap").at(1).values;
        return std::vector<float>{std::round(v[0] * 1000) / 1000, std::round(v[1] * 1000) / 1000};
    };
    const std::vector<float> top{70, 16}, right{124, 70}, bottom{70, 124};
    EXPECT_EQ(corner(), top);
    rig.sent.clear();
    rig.set(rig.knob, "Value", 12.0f);  // above the maximum: shown at the maximum, a whole turn
    EXPECT_TRUE(rig.sent.empty());
    EXPECT_EQ(corner(), top);
    rig.set(rig.knob, "Value", 2.0f);
    EXPECT_EQ(corner(), right);
    rig.set(rig.knob, "Value", 12.0f);
    // Setting endless neither clamps again nor redraws.
    const int redraws = rig.panel->redrawRequests(rig.knob);
    rig.set(rig.knob, "Endless", true);
    EXPECT_EQ(rig.panel->redrawRequests(rig.knob), redraws);
    EXPECT_EQ(corner(), top);
    // The next range change shows the pin unclamped: 12 is a turn and a half.
    rig.set(rig.knob, "Minimum", 0.0f);
    EXPECT_EQ(corner(), bottom);
    // A drag counts from what is shown.
    rig.down(KnobRig::at(0.0));
    rig.move(KnobRig::at(0.1));
    EXPECT_NEAR(rig.lastValue(), 12.8f, 1e-4);
}

// A NaN value from outside counts as the minimum, clamped or endless: the indicator is
// drawn where the minimum puts it and a drag from there sends finite values.
TEST(VectorKnob, ANaNValueCountsAsTheMinimum)
{
    for (bool endless : {false, true}) {
        SCOPED_TRACE(endless ? "endless" : "clamped");
        KnobRig rig;
        rig.set(rig.knob, "Minimum", 2.0f);
        rig.set(rig.knob, "Maximum", 10.0f);
        rig.set(rig.knob, "Turns Per Range", 1.0f);  // the range is one turn
        rig.set(rig.knob, "Endless", endless);
        rig.set(rig.knob, "Value", 6.0f);
        rig.set(rig.knob, "Value", NAN);
        const auto drawn = callsNamed(rig.render(rig.knob), "DrawBitmap");
        ASSERT_EQ(drawn.size(), 2u);  // the body and the indicator
        EXPECT_NEAR(drawn[1].values[0], 70.0f, 1e-3);  // at the top: the minimum
        EXPECT_NEAR(drawn[1].values[1], 16.0f, 1e-3);
        rig.sent.clear();
        rig.down(KnobRig::at(0.0));
        rig.move(KnobRig::at(0.25));
        rig.move(KnobRig::at(0.5));
        rig.up();
        const auto values = rig.on<float>("Value");
        ASSERT_EQ(values.size(), 2u);
        EXPECT_NEAR(values[0], 4.0f, 1e-4);
        EXPECT_NEAR(values[1], 6.0f, 1e-4);
        for (float change : rig.on<float>("Change"))
            EXPECT_TRUE(std::isfinite(change));
    }
}

TEST(VectorKnob, AngleOffsetWrapsIntoOneTurn)
{
    struct Case {
        float offset, value, minimum, maximum;
        float left, top;  // the indicator's destination corner
    };
    // 200 x 200: centre (100, 100), the indicator 54 from it, its layer 60 wide.
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f, 10.0f, 70, 16},     {0.25f, 0.0f, 0.0f, 10.0f, 124, 70}, {1.25f, 0.0f, 0.0f, 10.0f, 124, 70},
        {-0.25f, 0.0f, 0.0f, 10.0f, 16, 70},   {3.0f, 0.0f, 0.0f, 10.0f, 70, 16},   {0.5f, 0.0f, 0.0f, 10.0f, 70, 124},
        {0.25f, 7.0f, 4.0f, 4.0f, 124, 70},    {0.0f, 7.0f, 4.0f, 4.0f, 70, 16},    {0.0f, -2.25f, 0.0f, 10.0f, 16, 70},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " value " << c.value << " range " << c.minimum << ".."
                                        << c.maximum);
        KnobRig rig;
        rig.set(rig.knob, "Endless", true);
        rig.set(rig.knob, "Minimum", c.minimum);
        rig.set(rig.knob, "Maximum", c.maximum);
        rig.set(rig.knob, "Angle Offset", c.offset);
        rig.set(rig.knob, "Value", c.value);
        const auto draws = callsNamed(rig.render(rig.knob), "DrawBitmap");
        ASSERT_EQ(draws.size(), 2u);
        const auto& v = draws[1].values;  // destination, opacity, mode, source
        EXPECT_NEAR(v[0], c.left, 1e-3);
        EXPECT_NEAR(v[1], c.top, 1e-3);
        EXPECT_NEAR(v[2], c.left + 59, 1e-3);
        EXPECT_NEAR(v[3], c.top + 59, 1e-3);
        const std::vector<float> rest{1, 1, 0, 0, 59, 59};  // 0.3 x 200 is a hair above 60 in float
        for (size_t i = 0; i < rest.size(); ++i)
            EXPECT_NEAR(v[4 + i], rest[i], 1e-4);
    }
}

TEST(VectorKnob, HitTestUsesTheLastDrawnSize)
{
    KnobRig rig({0, 0, 100, 60}, false);
    rig.graph.start();
    auto* g = rig.graphics(rig.knob);
    EXPECT_EQ(g->hitTest({50, 30}), -1);  // no pass yet
    EXPECT_EQ(g->onPointerDown(0, {50, 30}), -1);
    rig.panel->drawPassesInto(rig.onPanel().rec);
    rig.panel->drawAll();
    struct Case {
        float x, y;
        int32_t hit;
    };
    // Centre (50, 30), radius 30, strictly inside.
    for (const auto& c : {Case{50, 30, 0}, Case{50, 0.5f, 0}, Case{50, 0, -1}, Case{79.9f, 30, 0}, Case{80, 30, -1},
                          Case{20, 30, -1}, Case{71, 51, 0}, Case{72, 52, -1}, Case{5, 5, -1}})
        EXPECT_EQ(g->hitTest({c.x, c.y}), c.hit) << c.x << "," << c.y;
    // A press outside the circle reaches nothing here: no capture, nothing sent.
    rig.sent.clear();
    rig.panel->pointerDown(5, 5, 0);
    EXPECT_EQ(rig.panel->captured(), -1);
    EXPECT_TRUE(rig.sent.empty());
    // The press ignores the flags.
    rig.panel->pointerDown(50, 30, gmpi_gui::POINTER_FLAG_FINE);
    EXPECT_EQ(rig.panel->captured(), rig.knob);
}

TEST(VectorKnob, MenuAndTooltipPins)
{
    KnobRig rig;
    rig.setText(rig.knob, "Tooltip", L"Cutoff");
    rig.setText(rig.knob, "Menu Items", L"Low=3,High");
    EXPECT_EQ(rig.panel->toolTip(100, 100), "Cutoff");
    rig.panel->contextMenu(100, 100, 1);
    EXPECT_EQ(rig.on<int32_t>("Menu Selection"), (std::vector<int32_t>{4, -1}));
}

// --- Drawing --------------------------------------------------------------------------

namespace {

// The knob layer's calls for size s with k, default colour, shade 0.4 and rim alpha 0.5.
std::vector<std::string> knobLayer(float s, float k, bool gloss)
{
    auto n = [](float v) {
        char b[32];
        std::snprintf(b, sizeof b, "%g", double(v));
        return std::string(b);
    };
    auto pt = [&](float x, float y) { return "(" + n(x) + "," + n(y) + ")"; };
    const float r = 0.48f * s - 1.0f;
    const float cr = linear(160), cg = linear(200), cb = linear(255);
    std::vector<std::string> out = {
        "CreateCompatibleRenderTarget " + pt(s, s), "BeginDraw", "Clear (0,0,0,0)",
        "CreateSolidColorBrush (0,0,0,0.5)", "FillEllipse " + pt(0.48f * s, 0.48f * s) + " radii " + n(r) + " (" + n(r) + ")",
        "CreateSolidColorBrush (1,1,1,0.5)", "FillEllipse " + pt(0.52f * s, 0.52f * s) + " radii " + n(r) + " (" + n(r) + ")",
        "CreateSolidColorBrush (0,0,0,1)", "FillEllipse " + pt(0.5f * s, 0.5f * s) + " radii " + n(r) + " (" + n(r) + ")",
        "CreateGradientStopCollection at 0 " + colour(cr, cg, cb, 1) + " at 1 " + colour(cr * 0.4f, cg * 0.4f, cb * 0.4f, 1),
        "CreateLinearGradientBrush (0,0) " + pt(s, s) + " opacity 1",
        "FillEllipse " + pt(0.5f * s, 0.5f * s) + " radii " + n(0.48f * k * s) + " (" + n(0.48f * k * s) + ")"};
    if (gloss) {
        out.push_back("CreateGradientStopCollection at 0 (1,1,1,0) at 1 (1,1,1,1)");
        out.push_back("CreateLinearGradientBrush (0,0) " + pt(0, k * s) + " opacity 1");
        out.push_back("FillEllipse " + pt(0.5f * s, 0.25f * s) + " radii " + n(0.3f * k * s) + " (" + n(0.18f * k * s) + ")");
    }
    out.push_back("EndDraw");
    out.push_back("GetBitmap");
    return out;
}

}  // namespace

TEST(VectorKnobDrawing, LayersAndPlacement)
{
    struct Case {
        GmpiDrawing_API::MP1_RECT place;
        bool gloss;
        float k;
        std::vector<std::string> placement;  // the two DrawBitmap calls
    };
    const float k60 = 1.0f - 4.000001f / 60.0f;
    const Case cases[] = {
        {{0, 0, 200, 200}, false, 0.95f,
         {"DrawBitmap (0,0,199,199) opacity 1 mode 1 from (0,0,199,199)",
          "DrawBitmap (70,16,129,75) opacity 1 mode 1 from (0,0,59,59)"}},
        {{0, 0, 200, 200}, true, 0.95f,
         {"DrawBitmap (0,0,199,199) opacity 1 mode 1 from (0,0,199,199)",
          "DrawBitmap (70,16,129,75) opacity 1 mode 1 from (0,0,59,59)"}},
        // S 60: the body in the middle, the indicator 16.2 above the centre (50, 30).
        {{0, 0, 100, 60}, false, k60,
         {"DrawBitmap (20,0,79,59) opacity 1 mode 1 from (0,0,59,59)", "DrawBitmap (41,4.8,58,21.8) opacity 1 mode 1 from (0,0,17,17)"}},
        {{0, 0, 60, 100}, false, k60,
         {"DrawBitmap (0,20,59,79) opacity 1 mode 1 from (0,0,59,59)", "DrawBitmap (21,24.8,38,41.8) opacity 1 mode 1 from (0,0,17,17)"}},
        {{0, 0, 80, 90}, false, 0.95f,
         {"DrawBitmap (0,5,79,84) opacity 1 mode 1 from (0,0,79,79)", "DrawBitmap (28,11.4,51,34.4) opacity 1 mode 1 from (0,0,23,23)"}},
    };
    for (const auto& c : cases) {
        const float s = std::min(c.place.right, c.place.bottom);
        SCOPED_TRACE(testing::Message() << c.place.right << "x" << c.place.bottom << " gloss " << c.gloss);
        KnobRig rig(c.place);
        rig.set(rig.knob, "Gloss", c.gloss);  // drops both layers
        const auto lines = withoutIds(rig.render(rig.knob));
        const auto expected = knobLayer(s, c.k, c.gloss);
        ASSERT_GT(lines.size(), expected.size() + 2);
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + expected.size()), expected);
        EXPECT_EQ(lines[expected.size()], "CreateCompatibleRenderTarget (" + std::to_string(int(0.3f * s)) + "," +
                                             std::to_string(int(0.3f * s)) + ")");
        EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()), c.placement);
    }
}

TEST(VectorKnobDrawing, IndicatorShadingAndHighlight)
{
    const float cr = linear(0x10), cg = linear(0x80), cb = linear(0xF0);
    const std::string lit = colour(cr, cg, cb, 1), dark = colour(cr * 0.5f, cg * 0.5f, cb * 0.5f, 1);
    struct Case {
        bool inverted, gloss;
        std::vector<std::string> indicator;  // after the layer's Clear, up to EndDraw
    };
    // 200 x 200: the indicator layer is 60 wide; its highlight 9.9 off the centre.
    const Case cases[] = {
        {true, false,
         {"CreateGradientStopCollection at 0 " + dark + " at 1 " + lit, "CreateLinearGradientBrush (0,0) (60,60) opacity 1",
          "FillEllipse (30,30) radii 29 (29)", "CreateGradientStopCollection at 0 (1,1,1,0.439216) at 1 (1,1,1,0)",
          "CreateRadialGradientBrush (39.9,39.9) (0,0) (13.5,13.5) opacity 1", "FillEllipse (39.9,39.9) radii 13.5 (13.5)"}},
        {false, false,
         {"CreateGradientStopCollection at 0 " + lit + " at 1 " + dark, "CreateLinearGradientBrush (0,0) (60,60) opacity 1",
          "FillEllipse (30,30) radii 29 (29)", "CreateGradientStopCollection at 0 (1,1,1,0.439216) at 1 (1,1,1,0)",
          "CreateRadialGradientBrush (20.1,20.1) (0,0) (13.5,13.5) opacity 1", "FillEllipse (20.1,20.1) radii 13.5 (13.5)"}},
        {false, true,
         {"CreateGradientStopCollection at 0 " + lit + " at 1 " + dark, "CreateLinearGradientBrush (0,0) (60,60) opacity 1",
          "FillEllipse (30,30) radii 29 (29)", "CreateSolidColorBrush (1,1,1,0.439216)", "FillEllipse (20.1,20.1) radii 6.75 (6.75)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "inverted " << c.inverted << " gloss " << c.gloss);
        KnobRig rig;
        rig.set(rig.knob, "Shade Factor", 0.5f);
        rig.set(rig.knob, "Inverted Shading", c.inverted);
        rig.set(rig.knob, "Gloss", c.gloss);
        // The indicator takes the knob colour when its own is empty; alpha digits are ignored.
        rig.setText(rig.knob, "Indicator Colour", L"");
        rig.setText(rig.knob, "Knob Colour", L"401080F0");
        const auto lines = withoutIds(rig.render(rig.knob));
        auto start = std::find(lines.begin(), lines.end(), "CreateCompatibleRenderTarget (60,60)");
        ASSERT_NE(start, lines.end());
        start += 3;  // BeginDraw, Clear
        auto end = std::find(start, lines.end(), "EndDraw");
        EXPECT_EQ(std::vector<std::string>(start, end), c.indicator);
    }
    // An indicator colour of its own.
    KnobRig rig;
    rig.setText(rig.knob, "Indicator Colour", L"00FF0000");
    const auto lines = withoutIds(rig.render(rig.knob));
    EXPECT_NE(std::find(lines.begin(), lines.end(), "CreateGradientStopCollection at 0 (0.4,0,0,1) at 1 (1,0,0,1)"), lines.end());
}

// A new value reuses both layers; a new size or style builds both again; a range, turns
// or offset change only moves the indicator.
TEST(VectorKnobDrawing, LayersAreRebuiltOnlyForSizeOrStyle)
{
    KnobRig rig;
    auto targets = [&] { return callsNamed(rig.render(rig.knob), "CreateCompatibleRenderTarget").size(); };
    EXPECT_EQ(targets(), 0u);  // built by the first pass
    struct Step {
        const char* name;
        std::function<void()> change;
        size_t targets;
    };
    const Step steps[] = {
        {"value", [&] { rig.set(rig.knob, "Value", 3.0f); }, 0},
        {"range", [&] { rig.set(rig.knob, "Maximum", 20.0f); }, 0},
        {"turns", [&] { rig.set(rig.knob, "Turns Per Range", 3.0f); }, 0},
        {"offset", [&] { rig.set(rig.knob, "Angle Offset", 0.1f); }, 0},
        {"gloss", [&] { rig.set(rig.knob, "Gloss", true); }, 2},
        {"knob colour", [&] { rig.setText(rig.knob, "Knob Colour", L"FF405060"); }, 2},
        {"shade", [&] { rig.set(rig.knob, "Shade Factor", 0.7f); }, 2},
        {"rim", [&] { rig.set(rig.knob, "Rim Alpha", 0.2f); }, 2},
        {"size", [&] { rig.graphics(rig.knob)->arrange({0, 0, 150, 150}); }, 2},
        {"same size again", [&] { rig.graphics(rig.knob)->arrange({0, 0, 160, 150}); }, 0},
        {"nothing", [] {}, 0},
    };
    for (const auto& s : steps) {
        s.change();
        EXPECT_EQ(targets(), s.targets) << s.name;
    }
}

// Too small for a knob (k x size not above 0): no layers and nothing drawn, but the size
// counts for the hit test. Just above it the layers are built.
TEST(VectorKnobDrawing, TinySizes)
{
    struct Case {
        float size;
        size_t calls;  // 0: nothing drawn
        int32_t centreHit;
    };
    for (const auto& c : {Case{0.0f, 0, -1}, Case{3.0f, 0, 0}, Case{4.0f, 0, 0}, Case{4.2f, 1, 0}, Case{5.0f, 1, 0}}) {
        SCOPED_TRACE(c.size);
        KnobRig rig;
        auto* g = rig.graphics(rig.knob);
        g->arrange({0, 0, c.size, c.size});
        const auto calls = rig.render(rig.knob);
        EXPECT_EQ(std::min<size_t>(calls.size(), 1), c.calls);
        for (const auto& call : calls)
            for (float v : call.values)
                EXPECT_TRUE(std::isfinite(v)) << call.line;
        EXPECT_EQ(g->hitTest({c.size / 2, c.size / 2}), c.centreHit);
        // Growing again builds the layers at once.
        g->arrange({0, 0, 50, 50});
        EXPECT_EQ(callsNamed(rig.render(rig.knob), "CreateCompatibleRenderTarget").size(), 2u);
    }
}

// On the panel's image the indicator's shading shows: with inverted shading its top-left
// is darker than its bottom-right, without it lighter.
TEST(VectorKnobDrawing, RasterShowsTheIndicatorShading)
{
    for (bool inverted : {true, false}) {
        SCOPED_TRACE(inverted);
        GuiRig rig;
        rig.usePanel(400, 400, norva::test::PanelFixture::OwnImage);
        const int knob = rig.add("QX_VecJS", {0, 0, 200, 200});
        rig.start();
        rig.set(knob, "Inverted Shading", inverted);
        rig.setText(knob, "Indicator Colour", L"FFFFFFFF");
        rig.set(knob, "Shade Factor", 0.1f);
        const std::string path = ::testing::TempDir() + "norva-knob.png";
        rig.panel->renderPng(path);
        draw::DecodedImage image;
        ASSERT_TRUE(draw::decodeImageFile(path, image));
        auto green = [&](int x, int y) { return int((image.pixels[size_t(y) * image.width + size_t(x)] >> 8) & 0xFF); };
        // The indicator is centred at (100, 46), 60 wide.
        const int topLeft = green(88, 34), bottomRight = green(112, 58);
        if (inverted)
            EXPECT_LT(topLeft + 40, bottomRight);
        else
            EXPECT_GT(topLeft, bottomRight + 40);
        // The body: opaque, the knob colour's gradient, not the panel's background.
        EXPECT_GT(green(100, 100), 60);
    }
}

// The panel draws what asked for a redraw before it points: a value change redraws the
// knob before the next press; the hover box, which never asks, is not drawn again.
TEST(VectorKnobDrawing, PanelRedrawsOnlyWhatAsked)
{
    GuiRig rig;
    rig.usePanel();
    const int knob = rig.add("QX_VecJS", {0, 0, 200, 200});
    const int hover = rig.add("QX_HoverBox", {200, 0, 300, 100});
    rig.start();
    const int knobDraws = rig.panel->drawCount(knob), hoverDraws = rig.panel->drawCount(hover);
    rig.set(knob, "Value", 2.5f);
    rig.panel->pointerMove(250, 50, 0);
    EXPECT_EQ(rig.panel->drawCount(knob), knobDraws + 1);
    EXPECT_EQ(rig.panel->drawCount(hover), hoverDraws);
    rig.panel->pointerMove(250, 60, 0);
    EXPECT_EQ(rig.panel->drawCount(knob), knobDraws + 1);
}
