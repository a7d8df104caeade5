// The hover box on the panel: every hit test publishes the position (scaled so the last
// pixel is 1 when normalising) and a pulse, and passes the pointer on; its size comes
// from arrange, which keeps no rectangle and asks for no redraw.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "gui_rig.h"

using namespace norva;
using norva::test::GuiRig;

namespace {

struct HoverRig : GuiRig {
    int hover = -1;
    explicit HoverRig(GmpiDrawing_API::MP1_RECT place = {0, 0, 101, 51}, bool normalise = true)
    {
        usePanel();
        hover = add("QX_HoverBox", place);
        start();
        set(hover, "Normalise", normalise);
    }
    template <typename T>
    std::vector<T> on(test::PinKey pin) const { return values<T>(hover, pin); }
};

}  // namespace

TEST(HoverBox, HoverPublishesPositionAndPulse)
{
    struct Case {
        bool normalise;
        float x, y;
        std::vector<float> xs, ys;
    };
    // 101 x 51: the last pixel of each side normalises to 1.
    const Case cases[] = {
        {true, 100, 50, {1.0f}, {1.0f}},
        {true, 0, 0, {}, {}},  // 0 is what the pins hold
        {true, 50, 25, {0.5f}, {0.5f}},
        {false, 100, 50, {100.0f}, {50.0f}},
        {false, 12.5f, 0, {12.5f}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "normalise " << c.normalise << " at " << c.x << "," << c.y);
        HoverRig rig({0, 0, 101, 51}, c.normalise);
        rig.panel->pointerMove(c.x, c.y, 0);
        EXPECT_EQ(rig.on<float>("X"), c.xs);
        EXPECT_EQ(rig.on<float>("Y"), c.ys);
        EXPECT_EQ(rig.on<bool>("Hover"), (std::vector<bool>{true, false}));
    }
}

TEST(HoverBox, SamePositionTwiceSendsOnlyThePulse)
{
    HoverRig rig;
    rig.panel->pointerMove(30, 20, 0);
    rig.sent.clear();
    rig.panel->pointerMove(30, 20, 0);
    EXPECT_EQ(rig.sentPinNames(rig.hover), (std::vector<std::string>{"Hover", "Hover"}));
    // A pulse left high from outside only falls.
    rig.set(rig.hover, "Hover", true);
    rig.sent.clear();
    rig.panel->pointerMove(30, 20, 0);
    EXPECT_EQ(rig.on<bool>("Hover"), std::vector<bool>{false});
}

TEST(HoverBox, BeforeArrangeNormalisedPositionsAreZero)
{
    GuiRig rig;
    rig.usePanel();
    const int hover = rig.add("QX_HoverBox", {0, 0, 101, 51});
    rig.graph.start();
    rig.set(hover, "Normalise", true);
    auto* g = rig.graphics(hover);
    EXPECT_EQ(g->hitTest({40, 30}), -1);
    EXPECT_TRUE(rig.values<float>(hover, "X").empty());
    EXPECT_EQ(rig.values<bool>(hover, "Hover"), (std::vector<bool>{true, false}));
    rig.set(hover, "Normalise", false);
    g->hitTest({40, 30});
    EXPECT_EQ(rig.values<float>(hover, "X"), std::vector<float>{40.0f});
}

// A side of 1 pixel or less has nothing to scale: 0, never 1/0 or a negative scale.
TEST(HoverBox, NarrowAndWildSizes)
{
    struct Case {
        float width;
        int32_t widthPin;
        float xAt1;  // normalised x published for a pointer at x 1
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {{0.0f, 0, 0.0f}, {0.5f, 0, 0.0f}, {1.0f, 1, 0.0f}, {2.0f, 2, 1.0f}, {3.0f, 3, 0.5f},
                          {1e20f, INT_MAX, 1e-20f}, {-7.0f, -7, 0.0f}, {nan, 0, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        HoverRig rig;
        auto* g = rig.graphics(rig.hover);
        rig.sent.clear();
        g->arrange({0, 0, c.width, 10});
        EXPECT_EQ(rig.on<int32_t>("Width").empty() ? 101 : rig.on<int32_t>("Width").back(), c.widthPin);
        EXPECT_EQ(rig.on<int32_t>("Height"), std::vector<int32_t>{10});
        EXPECT_EQ(g->hitTest({1, 0}), -1);
        const auto xs = rig.on<float>("X");
        const float x = xs.empty() ? 0.0f : xs.back();
        EXPECT_FLOAT_EQ(x, c.xAt1);
    }
}

TEST(HoverBox, ArrangeAsksForNoRedraw)
{
    HoverRig rig;
    const int draws = rig.panel->drawCount(rig.hover);
    rig.graphics(rig.hover)->arrange({0, 0, 60, 40});
    rig.panel->pointerMove(10, 10, 0);
    rig.panel->drawChanged();
    EXPECT_EQ(rig.panel->redrawRequests(rig.hover), 0);
    EXPECT_EQ(rig.panel->drawCount(rig.hover), draws);
    EXPECT_EQ(rig.on<int32_t>("Width"), std::vector<int32_t>{60});
}

// Over a mouse box: the hover box publishes, and the press, the drag and the release
// are the mouse box's.
TEST(HoverBox, PressReachesTheControlBelow)
{
    GuiRig rig;
    rig.usePanel();
    const int box = rig.add("QX_MouseBox", {0, 0, 101, 51});
    const int hover = rig.add("QX_HoverBox", {0, 0, 101, 51});
    rig.start();
    rig.panel->pointerDown(20, 10, 0);
    EXPECT_EQ(rig.values<bool>(hover, "Hover"), (std::vector<bool>{true, false}));
    EXPECT_EQ(rig.values<float>(hover, "X"), std::vector<float>{20.0f});
    EXPECT_EQ(rig.values<bool>(box, 4), std::vector<bool>{true});
    EXPECT_EQ(rig.panel->captured(), box);
    rig.panel->pointerMove(30, 10, 0);
    rig.panel->pointerUp(30, 10, 0);
    EXPECT_EQ(rig.values<int32_t>(box, 7), (std::vector<int32_t>{20, 30}));
    EXPECT_EQ(rig.values<bool>(box, 4), (std::vector<bool>{true, false}));
}
