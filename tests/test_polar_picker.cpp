// The polar picker, loaded from NorvaGui and run on the host's panel with its echo: where a
// press or drag puts the point, where the handle is drawn for an angle and radius, the
// disc with its inset, offsets and colours, a host that refuses radial brushes, controls
// no larger than the handle and the release.
#include <gtest/gtest.h>

#include <cmath>

#include "mp_drawing.h"
#include "gui_rig.h"

using norva::test::colourValues;
using norva::test::GuiRig;

namespace {

constexpr int32_t kPrimary = gmpi_gui::POINTER_FLAG_PRIMARY;

// A picker of w x h with a 20 x 20 handle.
struct Picker : GuiRig {
    explicit Picker(float w = 120, float h = 120, const norva::draw::RecordingOptions& options = {})
        : GuiRig(Setup{/*skinFolder*/ true})
    {
        // The control on a panel at its top left corner, started and drawn once.
        usePanel(400, 400, norva::test::PanelFixture::Recording, options);
        add("QX_PolarPickerImg", {0, 0, w, h}, "control");
        startKeepingLog();
        image("handle.png", 20, 20, "frame_size 20 20");
        load("Image File", "handle.png");
    }
    float last(norva::test::PinKey pin) const
    {
        auto v = values<float>(pin);
        return v.empty() ? NAN : v.back();
    }
    // Left and top of the handle a pass draws; empty when none.
    std::vector<float> handleAt()
    {
        auto d = bitmapDrawn();
        return d.empty() ? d : std::vector<float>{d[0], d[1]};
    }
};

}  // namespace

// 120 x 120 with a 20 x 20 handle: the handle's centre travels over 10..110 both ways.
TEST(PolarPicker, APressPicksThePointUnderThePointer)
{
    struct Case {
        float x, y;
        float angle, radius;
        float left, top;  // where the handle is drawn afterwards
    };
    const Case cases[] = {
        {110, 60, 0.0f, 1.0f, 100, 50},     // right
        {60, 10, 0.25f, 1.0f, 50, 0},       // top
        {60, 60, 0.0f, 0.0f, 50, 50},       // centre
        {10, 60, 0.5f, 1.0f, 0, 50},        // left
        {60, 110, 0.75f, 1.0f, 50, 100},    // below the centre
        {85, 60, 0.0f, 0.5f, 75, 50},
        {35, 85, 0.625f, 0.70710677f, 25, 75},
        // Beyond the disc: radius 1 at the pointer's angle, the handle on the edge.
        {119, 1, 0.125f, 1.0f, 85.355339f, 14.644661f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        Picker p;
        p.setAndDraw("Angle", 0.9f);  // so that every pick is sent
        p.setAndDraw("Radius", 0.3f);
        p.sent.clear();
        p.down(c.x, c.y);
        EXPECT_TRUE(p.captured());
        EXPECT_EQ(p.values<bool>("Mouse Down"), std::vector<bool>{true});
        ASSERT_EQ(p.sent.size(), 3u);
        EXPECT_EQ(p.sent[1].pin, p.pin("Angle"));  // the angle first
        EXPECT_NEAR(p.last("Angle"), c.angle, 1e-6f);
        EXPECT_NEAR(p.last("Radius"), c.radius, 1e-6f);
        auto at = p.handleAt();
        ASSERT_EQ(at.size(), 2u);
        EXPECT_NEAR(at[0], c.left, 1e-3f);
        EXPECT_NEAR(at[1], c.top, 1e-3f);
        p.up(c.x, c.y);
        EXPECT_FALSE(p.captured());
    }
}

TEST(PolarPicker, ADragFollowsThePointerUntilTheRelease)
{
    Picker p;
    p.down(60, 60);
    p.move(60, 35);
    EXPECT_NEAR(p.last("Angle"), 0.25f, 1e-6f);
    EXPECT_NEAR(p.last("Radius"), 0.5f, 1e-6f);
    p.move(-500, 60);  // far beyond the left
    EXPECT_NEAR(p.last("Angle"), 0.5f, 1e-6f);
    EXPECT_EQ(p.last("Radius"), 1.0f);
    p.up(-500, 60);
    EXPECT_EQ(p.values<bool>("Mouse Down"), (std::vector<bool>{true, false}));
    p.sent.clear();
    p.move(60, 60);
    EXPECT_TRUE(p.sent.empty());
}

// The handle follows the angle and radius pins, each clamped to 0..1 for drawing only.
TEST(PolarPicker, TheHandleIsDrawnAtTheWrittenPoint)
{
    struct Case {
        float angle, radius;
        float left, top;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 50, 50},
        {0.25f, 1.0f, 50, 0},
        {0.5f, 0.5f, 25, 50},
        {0.75f, 1.0f, 50, 100},
        {0.0f, 1.5f, 100, 50},   // drawn at radius 1
        {-0.25f, 1.0f, 100, 50},  // angle 0
        {1.25f, 1.0f, 100, 50},   // angle 1, a whole turn
        {NAN, NAN, 50, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.angle) + ", " + std::to_string(c.radius));
        Picker p;
        p.sent.clear();
        p.setAndDraw("Angle", c.angle);
        p.setAndDraw("Radius", c.radius);
        auto at = p.handleAt();
        ASSERT_EQ(at.size(), 2u);
        EXPECT_NEAR(at[0], c.left, 1e-4f);
        EXPECT_NEAR(at[1], c.top, 1e-4f);
        EXPECT_TRUE(p.sent.empty());  // a pin keeps what was written
    }
}

TEST(PolarPicker, TheDiscFollowsInsetAndOffsets)
{
    struct Case {
        float inset;
        int32_t dx, dy;
        std::vector<float> ellipse;  // centre and radii; empty: no disc
    };
    const Case cases[] = {
        {0.0f, 0, 0, {60, 50, 60, 50}},
        {-5.0f, 0, 0, {60, 50, 60, 50}},  // taken as 0
        {20.0f, 5, -3, {65, 47, 40, 30}},
        {49.5f, 0, 0, {60, 50, 10.5f, 0.5f}},
        {50.0f, 0, 0, {}},  // half the height: no disc
        {70.0f, 0, 0, {}},  // more than half: still none, not a growing one
        {NAN, 0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inset);
        Picker p(120, 100);
        p.setAndDraw("Disc Inset", c.inset);
        p.setAndDraw("Disc Offset X", c.dx);
        p.setAndDraw("Disc Offset Y", c.dy);
        auto calls = p.draw();
        std::vector<float> ellipse, radial;
        for (const auto& call : calls) {
            if (call.name == "FillEllipse")
                ellipse = call.values;
            if (call.name == "CreateRadialGradientBrush")
                radial = call.values;
        }
        EXPECT_EQ(ellipse, c.ellipse);
        if (!c.ellipse.empty()) {
            EXPECT_EQ(radial, (std::vector<float>{c.ellipse[0], c.ellipse[1], 0, 0, c.ellipse[2], c.ellipse[3], 1}));
        }
        EXPECT_EQ(p.bitmapDrawn().size(), 8u);  // the handle either way
    }
}

TEST(PolarPicker, DiscColours)
{
    using GmpiDrawing::Color;
    struct Case {
        const wchar_t* centre;
        const wchar_t* edge;
        bool disc;
        std::vector<float> stops;
    };
    const auto stops = norva::test::twoStops;
    const Case cases[] = {
        {L"", L"", true, stops(Color::FromBytes(0, 32, 64), Color::FromBytes(64, 128, 192))},
        {L"FF102030", L"80FFFFFF", true, stops(Color::FromArgb(0xFF102030), Color::FromArgb(0x80FFFFFF))},
        {L"00102030", L"01000000", true, stops(Color::FromArgb(0x00102030), Color::FromArgb(0x01000000))},
        {L"00102030", L"00FFFFFF", false, {}},
    };
    for (const auto& c : cases) {
        Picker p;
        p.setAndDraw("Centre Colour", std::wstring(c.centre));
        p.setAndDraw("Edge Colour", std::wstring(c.edge));
        auto calls = p.draw();
        std::vector<float> got;
        int fills = 0;
        for (const auto& call : calls) {
            if (call.name == "CreateGradientStopCollection")
                got = call.values;
            fills += call.name == "FillEllipse";
        }
        EXPECT_EQ(fills, c.disc ? 1 : 0);
        EXPECT_EQ(got, c.stops);
        EXPECT_EQ(p.bitmapDrawn().size(), 8u);
    }
}

TEST(PolarPicker, ARefusedRadialBrushFillsWithTheCentreColour)
{
    norva::draw::RecordingOptions refusing;
    refusing.refuseRadialBrushes = true;
    Picker p(120, 120, refusing);
    p.setAndDraw("Centre Colour", std::wstring(L"FF336699"));
    const auto calls = p.draw();
    int solid = 0;
    for (const auto& call : calls) {
        if (call.name == "CreateRadialGradientBrush") {
            EXPECT_EQ(call.objects.size(), 1u);  // the stops, no brush
        }
        if (call.name == "CreateSolidColorBrush") {
            EXPECT_EQ(call.values, colourValues(GmpiDrawing::Color::FromArgb(0xFF336699)));
            solid = call.objects.at(0);
        }
        if (call.name == "FillEllipse") {
            EXPECT_EQ(call.values, (std::vector<float>{60, 60, 60, 60}));
            EXPECT_EQ(call.objects, std::vector<int>{solid});
        }
    }
    EXPECT_NE(solid, 0);
}

// With no room for the handle to travel in a direction the point stays on the centre line
// there, whatever the pointer does.
TEST(PolarPicker, NoRoomToTravelKeepsThePointOnTheCentreLine)
{
    struct Case {
        float w, h;
        float x, y;
        float angle, radius;
    };
    const Case cases[] = {
        {20, 20, 2, 18, 0.0f, 0.0f},   // the handle's size
        {10, 10, 9, 1, 0.0f, 0.0f},    // smaller
        {20, 120, 0, 10, 0.25f, 1.0f},  // room only up and down
        {120, 10, 110, 5, 0.0f, 1.0f},  // room only across
        {12, 120, 11, 110, 0.75f, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        Picker p(c.w, c.h);
        p.setAndDraw("Angle", 0.9f);
        p.setAndDraw("Radius", 0.3f);
        p.down(c.x, c.y);
        EXPECT_NEAR(p.last("Angle"), c.angle, 1e-6f);
        EXPECT_NEAR(p.last("Radius"), c.radius, 1e-6f);
        p.move(NAN, 1e30f);
        p.up(0, 0);
        p.draw();
    }
}

TEST(PolarPicker, WithoutAnImageOnlyTheDiscIsDrawnAndPressesAreIgnored)
{
    Picker p;
    p.load("Image File", "");
    EXPECT_TRUE(p.bitmapDrawn().empty());
    EXPECT_EQ(p.drawn("FillEllipse").size(), 1u);
    p.sent.clear();
    EXPECT_EQ(p.graphics()->onPointerDown(kPrimary, {60, 60}), 0);
    EXPECT_FALSE(p.captured());
    EXPECT_EQ(p.graphics()->onPointerMove(kPrimary, {70, 60}), -1);
    EXPECT_TRUE(p.sent.empty());
    // Nor does a press without the main button.
    Picker q;
    EXPECT_EQ(q.graphics()->onPointerDown(0, {60, 60}), 0);
    EXPECT_FALSE(q.captured());
}

TEST(PolarPicker, ReleaseClearsTheMouseDownEvenWithoutCapture)
{
    Picker p;
    p.setAndDraw("Mouse Down", true);
    p.sent.clear();
    EXPECT_EQ(p.graphics()->onPointerUp(kPrimary, {5, 5}), -1);
    EXPECT_EQ(p.values<bool>("Mouse Down"), std::vector<bool>{false});
}

TEST(PolarPicker, TheHandleImagePublishesItsFramesAndShowsThePositionsFrame)
{
    struct Case {
        const char* meta;
        int h;
        float position;
        std::vector<int32_t> count;
        float row;  // top row of the frame drawn
    };
    const Case cases[] = {
        {"frame_size 20 20", 80, 0.0f, {4}, 0},
        {"frame_size 20 20", 80, 1.0f, {4}, 60},
        {"frame_size 20 20", 80, 0.5f, {4}, 40},  // frame trunc(0.5 x 3 + 0.5) = 2
        {"frame_size 20 0", 80, 1.0f, {0}, 0},  // no whole frame, nothing divides
        {"frame_size 20 -20", 80, 1.0f, {0}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.meta) + " at " + std::to_string(c.position));
        Picker p;
        p.image("strip.png", 20, c.h, c.meta);
        p.sent.clear();
        p.load("Image File", "strip.png");
        p.setAndDraw("Animation Position", c.position);
        EXPECT_EQ(p.values<int32_t>("Frame Count"), c.count);
        auto d = p.bitmapDrawn();
        ASSERT_EQ(d.size(), 8u);
        EXPECT_EQ(d[5], c.row);
        p.down(60, 60);
        p.up(60, 60);
    }
}
