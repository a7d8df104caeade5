// The mouse box on the panel: what a press and a drag publish (pixels, normalised,
// angle, and the changes, each reset before it is set), flips, the top-centre crossing,
// moves without a capture, the release, and boxes of no size or a wild one.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "gui_rig.h"

using namespace norva;
using norva::test::GuiRig;

namespace {

const float kInf = std::numeric_limits<float>::infinity();

struct BoxRig : GuiRig {
    int box = -1;
    explicit BoxRig(GmpiDrawing_API::MP1_RECT place = {0, 0, 200, 100}, bool start = true)
    {
        usePanel();
        box = add("QX_MouseBox", place);
        if (start)
            GuiRig::start();
    }
    template <typename T>
    std::vector<T> on(test::PinKey pin) const { return values<T>(box, pin); }
    int32_t lastInt(test::PinKey pin) const { return on<int32_t>(pin).empty() ? 0 : on<int32_t>(pin).back(); }
    float lastFloat(test::PinKey pin) const { return on<float>(pin).empty() ? 0.0f : on<float>(pin).back(); }
};

}  // namespace

TEST(MouseBox, PressPublishesPositionWithFlips)
{
    struct Case {
        int32_t flip;
        float px, py;
        int32_t x, y;
        float normX, normY, angle;
    };
    // 200 x 100: flips mirror into 199 - x and 99 - y.
    const Case cases[] = {
        {0, 150, 50, 150, 50, 0.75f, 0.5f, 0.25f},
        {3, 150, 50, 49, 49, 0.245f, 0.49f, 0.753121f},
        {1, 150, 20, 150, 79, 0.75f, 0.79f, 0.333649f},
        {2, 150, 50, 49, 50, 0.245f, 0.5f, 0.75f},
        {0, 100, 10, 100, 10, 0.5f, 0.1f, 0.0f},  // straight above the centre
        {0, 100, 90, 100, 90, 0.5f, 0.9f, 0.5f},
        {0, 20.7f, 50, 20, 50, 0.1035f, 0.5f, 0.75f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "flip " << c.flip << " at " << c.px << "," << c.py);
        BoxRig rig;
        rig.set(rig.box, "Flip", c.flip);
        rig.panel->pointerDown(c.px, c.py, 0);
        EXPECT_EQ(rig.on<bool>("Mouse Down"), std::vector<bool>{true});
        EXPECT_EQ(rig.lastInt("X"), c.x);
        EXPECT_EQ(rig.lastInt("Y"), c.y);
        EXPECT_NEAR(rig.lastFloat("X Normalised"), c.normX, 1e-6);
        EXPECT_NEAR(rig.lastFloat("Y Normalised"), c.normY, 1e-6);
        EXPECT_NEAR(std::fmod(rig.lastFloat("Angle"), 1.0f), c.angle, 1e-5);
        // A press changes nothing: the changes stay at 0, so none is sent.
        for (const char* pin : {"Change X", "Change Y", "Change X Normalised", "Change Y Normalised", "Change Angle"})
            EXPECT_EQ(rig.on<float>(pin).size() + rig.on<int32_t>(pin).size(), 0u) << pin;
        EXPECT_EQ(rig.panel->captured(), rig.box);
    }
}

// Every move: position, then each change reset to 0 (y before x) and set.
TEST(MouseBox, MovePublishesInOrderAndResetsEachChange)
{
    BoxRig rig;
    rig.panel->pointerDown(100, 50, 0);
    rig.panel->pointerMove(110, 60, 0);
    rig.sent.clear();
    rig.panel->pointerMove(120, 80, 0);
    EXPECT_EQ(rig.sentPinNames(rig.box), (std::vector<std::string>{"X", "Y", "X Normalised", "Y Normalised", "Angle", "Change Y", "Change X", "Change X", "Change Y",
                                                       "Change Y Normalised", "Change X Normalised", "Change X Normalised", "Change Y Normalised", "Change Angle",
                                                       "Change Angle"}));
    EXPECT_EQ(rig.on<int32_t>("Change X"), (std::vector<int32_t>{0, 10}));
    EXPECT_EQ(rig.on<int32_t>("Change Y"), (std::vector<int32_t>{0, 20}));
    EXPECT_NEAR(rig.on<float>("Change X Normalised").back(), 0.05f, 1e-6);
    EXPECT_NEAR(rig.on<float>("Change Y Normalised").back(), 0.2f, 1e-6);
    // A change in pixels is the truncated difference of the positions, not of their pixels.
    rig.sent.clear();
    rig.panel->pointerMove(120.6f, 80.6f, 0);
    rig.panel->pointerMove(121.2f, 81.2f, 0);
    EXPECT_EQ(rig.on<int32_t>("X"), std::vector<int32_t>{121});
    EXPECT_EQ(rig.on<int32_t>("Change X"), (std::vector<int32_t>{0}));
}

TEST(MouseBox, CrossingTheTopCentreIsASmallChange)
{
    struct Case {
        float fromX, toX;
        float change;
    };
    // Centre (100, 50); at y 10 one pixel either side is atan(1/40) / 2 pi = 0.00398 turns.
    for (const auto& c : {Case{99, 101, 0.0079561f}, Case{101, 99, -0.0079561f}}) {
        SCOPED_TRACE(c.fromX);
        BoxRig rig;
        rig.panel->pointerDown(c.fromX, 10, 0);
        rig.panel->pointerMove(c.toX, 10, 0);
        EXPECT_NEAR(rig.on<float>("Change Angle").back(), c.change, 1e-5);
    }
}

TEST(MouseBox, MovesWithoutACaptureDoNothing)
{
    BoxRig rig;
    rig.panel->pointerMove(50, 50, 0);
    rig.panel->pointerUp(60, 50, 0);
    rig.panel->pointerMove(70, 50, 0);
    EXPECT_EQ(rig.sentPinNames(rig.box), (std::vector<std::string>{}));  // the release resets what is 0 already
    EXPECT_EQ(rig.graphics(rig.box)->onPointerMove(0, {50, 50}), -1);
}

TEST(MouseBox, ReleaseResetsTheChangesAndTheCapture)
{
    BoxRig rig;
    rig.panel->pointerDown(100, 50, 0);
    rig.panel->pointerMove(130, 20, 0);
    rig.sent.clear();
    rig.panel->pointerUp(130, 20, 0);
    EXPECT_EQ(rig.sentPinNames(rig.box), (std::vector<std::string>{"Mouse Down", "Change Y", "Change X", "Change Angle", "Change Y Normalised", "Change X Normalised"}));
    EXPECT_EQ(rig.on<bool>("Mouse Down"), std::vector<bool>{false});
    EXPECT_EQ(rig.panel->captured(), -1);
    // The next drag counts from its own press.
    rig.panel->pointerDown(10, 10, 0);
    rig.panel->pointerMove(15, 10, 0);
    EXPECT_EQ(rig.on<int32_t>("Change X").back(), 5);
}

TEST(MouseBox, PublishesItsSizeFromEachDrawingPass)
{
    BoxRig rig({0, 0, 200, 100}, false);
    rig.graph.start();
    EXPECT_TRUE(rig.sent.empty());
    rig.panel->drawPassesInto(rig.onPanel().rec);
    rig.panel->drawAll();
    EXPECT_EQ(rig.on<int32_t>("Width"), std::vector<int32_t>{200});
    EXPECT_EQ(rig.on<int32_t>("Height"), std::vector<int32_t>{100});
    rig.sent.clear();
    struct Case {
        GmpiDrawing_API::MP1_RECT rect;
        int32_t width, height;
    };
    for (const auto& c : {Case{{0, 0, 30.9f, 12.2f}, 30, 12}, Case{{0, 0, 1e20f, 1e20f}, INT_MAX, INT_MAX},
                          Case{{0, 0, -1e20f, 5}, INT_MIN, 5}, Case{{0, 0, 0, 0}, 0, 0}}) {
        rig.graphics(rig.box)->arrange(c.rect);
        rig.render(rig.box);
        EXPECT_EQ(rig.lastInt("Width"), c.width);
        EXPECT_EQ(rig.lastInt("Height"), c.height);
    }
    EXPECT_TRUE(rig.render(rig.box).empty());  // draws nothing
}

// No size yet (no pass) or a size of 0 leaves nothing to normalise by: 0, not infinity or
// NaN. Wild coordinates give pixels at the int bounds, NaN gives 0.
TEST(MouseBox, EdgeSizesAndWildCoordinates)
{
    struct Case {
        const char* name;
        GmpiDrawing_API::MP1_RECT rect;  // arranged and drawn; empty: no pass at all
        float px, py, moveX, moveY;
        int32_t x, y, changeX, changeY;
        float normX, normY, changeNormX;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"before the first pass", {0, 0, -1, -1}, 30, 40, 50, 60, 50, 60, 20, 20, 0, 0, 0},
        {"zero size", {0, 0, 0, 0}, 30, 40, 50, 60, 50, 60, 20, 20, 0, 0, 0},
        {"zero width", {0, 0, 0, 100}, 30, 40, 50, 60, 50, 60, 20, 20, 0, 0.6f, 0},
        {"huge", {0, 0, 1e20f, 1e20f}, 0, 0, 3e9f, -3e9f, INT_MAX, INT_MIN, INT_MAX, INT_MIN, 3e-11f, -3e-11f, 3e-11f},
        {"infinite", {0, 0, 200, 100}, 0, 0, kInf, -kInf, INT_MAX, INT_MIN, INT_MAX, INT_MIN, kInf, -kInf, kInf},
        {"not a number", {0, 0, 200, 100}, 0, 0, nan, nan, 0, 0, 0, 0, nan, nan, nan},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BoxRig rig({0, 0, 200, 100}, false);
        rig.graph.start();
        auto* g = rig.graphics(rig.box);
        rig.panel->layout();  // arranged at its place; a size of its own comes after
        if (c.rect.right >= 0) {
            g->arrange(c.rect);
            rig.render(rig.box);
        }
        // Straight to the box: the panel would draw it first.
        rig.panel->drawPassesInto(rig.onPanel().rec);
        EXPECT_EQ(g->onPointerDown(0, {c.px, c.py}), 0);
        rig.sent.clear();
        EXPECT_EQ(g->onPointerMove(0, {c.moveX, c.moveY}), 0);
        EXPECT_EQ(rig.lastInt("X"), c.x);
        EXPECT_EQ(rig.lastInt("Y"), c.y);
        EXPECT_EQ(rig.lastInt("Change X"), c.changeX);
        EXPECT_EQ(rig.lastInt("Change Y"), c.changeY);
        auto same = [](float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b || std::fabs(a - b) < 1e-6f * std::fabs(b); };
        EXPECT_PRED2(same, rig.lastFloat("X Normalised"), c.normX);
        EXPECT_PRED2(same, rig.lastFloat("Y Normalised"), c.normY);
        EXPECT_PRED2(same, rig.lastFloat("Change X Normalised"), c.changeNormX);
        // A zero dimension never sends a value that is not finite.
        if (c.rect.right <= 0) {
            for (const char* pin : {"X Normalised", "Change X Normalised"})
                for (float v : rig.on<float>(pin))
                    EXPECT_TRUE(std::isfinite(v)) << pin;
        }
        g->onPointerUp(0, {c.moveX, c.moveY});
    }
}

TEST(MouseBox, MenuAndTooltipPins)
{
    BoxRig rig;
    rig.setText(rig.box, "Tooltip", L"Drag me");
    rig.setText(rig.box, "Menu Items", L"Reset,Centre,Flip");
    EXPECT_EQ(rig.panel->toolTip(10, 10), "Drag me");
    const auto items = rig.panel->contextMenu(10, 10, 1);
    EXPECT_EQ(items, (std::vector<std::pair<std::string, int32_t>>{{"Reset", 0}, {"Centre", 1}, {"Flip", 2}}));
    EXPECT_EQ(rig.on<int32_t>("Menu Selection"), (std::vector<int32_t>{1, -1}));
}
