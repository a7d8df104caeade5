// The line control on the panel: where it is drawn for any position and thickness, its
// hit band (centred on size x position while drawn at (size - 1) x position), presses
// off the line reaching the control below, and its mouse-down flag and capture.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "norva/draw/image_file.h"
#include "gui_rig.h"

using namespace norva;
using norva::test::callsNamed;
using norva::test::GuiRig;

namespace {

// A not-a-number position is used to show that such a line takes no press at any point along its
// axis.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// This rig builds a panel holding one QX_Line, by default in a 50 by 101 box. Passing start =
// false leaves the start steps to the test, so it can probe the control before any draw pass.
struct LineRig : GuiRig {
    int line = -1;
    explicit LineRig(GmpiDrawing_API::MP1_RECT place = {0, 0, 50, 101}, bool start = true)
    {
        usePanel();
        line = add("QX_Line", place);
        if (start)
            GuiRig::start();
    }
    // These are the values sent on the Mouse Down pin, oldest first.
    std::vector<bool> mouseDowns() const { return values<bool>(line, "Mouse Down"); }
    void shape(bool vertical, float position, int32_t thickness)
    {
        set(line, "Vertical", vertical);
        set(line, "Position", position);
        set(line, "Thickness", thickness);
    }
};

}  // namespace

// The drawn coordinate is (size - 1) x position, with position clamped to 0..1. For example,
// vertical at 0.5 gives x = 49 x 0.5 = 24.5, and 7.0 clamps to row 100. A thickness below 1 is
// drawn as 1.
TEST(Line, DrawsAtSizeMinusOneTimesThePosition)
{
    struct Case {
        bool vertical;
        float position;
        int32_t thickness;
        std::string line;
    };
    // 50 wide, 101 high: the last column is 49, the last row 100.
    const Case cases[] = {
        {false, 0.5f, 1, "(0,50) (49,50) width 1"},
        {false, 0.0f, 1, "(0,0) (49,0) width 1"},
        {false, 1.0f, 1, "(0,100) (49,100) width 1"},
        {false, -0.5f, 1, "(0,0) (49,0) width 1"},
        {false, 7.0f, 1, "(0,100) (49,100) width 1"},
        {true, 0.5f, 1, "(24.5,0) (24.5,100) width 1"},
        {true, 1.5f, 4, "(49,0) (49,100) width 4"},
        {false, 0.25f, 0, "(0,25) (49,25) width 1"},
        {false, 0.25f, -3, "(0,25) (49,25) width 1"},
        {false, 0.25f, 6, "(0,25) (49,25) width 6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "vertical " << c.vertical << " at " << c.position << " thickness " << c.thickness);
        LineRig rig;
        rig.shape(c.vertical, c.position, c.thickness);
        const auto calls = rig.render(rig.line);
        // The calls are the background brush, its fill, the line's brush (checked in the colour
        // test) and the line itself.
        ASSERT_EQ(calls.size(), 4u);
        // Background first, over the arranged rectangle, transparent by default.
        const auto lines = norva::test::withoutIds(calls);
        EXPECT_EQ(lines[0], "CreateSolidColorBrush (0,0,0,0)");
        EXPECT_EQ(lines[1], "FillRectangle (0,0,50,101)");
        EXPECT_EQ(lines[3], "DrawLine " + c.line);
    }
}

TEST(Line, ColoursFromTextWithDefaults)
{
    LineRig rig;
    // Each brush call is cut at " ->" so that only the colour tuple, printed as (r,g,b,a), is
    // compared.
    auto brushes = [&] {
        std::vector<std::string> out;
        for (const auto& c : callsNamed(rig.render(rig.line), "CreateSolidColorBrush"))
            out.push_back(c.line.substr(0, c.line.find(" ->")));
        return out;
    };
    // sRGB (255, 128, 0) in linear light.
    EXPECT_EQ(brushes(), (std::vector<std::string>{"CreateSolidColorBrush (0,0,0,0)", "CreateSolidColorBrush (1,0.215861,0,1)"}));
    // Colour text reads as alpha first, so "800000FF" is blue at alpha 0x80 / 255 = 0.501961.
    rig.setText(rig.line, "Line Colour", L"800000FF");
    rig.setText(rig.line, "Background Colour", L"FFFFFFFF");
    EXPECT_EQ(brushes(), (std::vector<std::string>{"CreateSolidColorBrush (1,1,1,1)", "CreateSolidColorBrush (0,0,1,0.501961)"}));
    // Empty text falls back to the default line colour.
    rig.setText(rig.line, "Line Colour", L"");
    EXPECT_EQ(brushes()[1], "CreateSolidColorBrush (1,0.215861,0,1)");
}

// A redraw is requested only when the value the control draws with changes, not when the raw pin
// value changes.
TEST(Line, RedrawsOnlyWhenSomethingChanges)
{
    LineRig rig;
    rig.set(rig.line, "Position", 0.5f);
    rig.set(rig.line, "Thickness", 3);
    struct Step {
        const char* pin;
        float position;
        int32_t thickness;
        bool redraw;
    };
    // Position 2.0 redraws because it clamps to 1, which differs from 0.6. Position 3.0 then also
    // clamps to 1, so nothing redraws. Thickness 0 differs from 4, but -5 and 0 are both drawn as
    // 1.
    const Step steps[] = {
        {"Position", 0.5f, 0, false}, {"Position", 0.6f, 0, true}, {"Position", 2.0f, 0, true}, {"Position", 3.0f, 0, false},
        {"Thickness", 0, 3, false},   {"Thickness", 0, 4, true},   {"Thickness", 0, 0, true},  {"Thickness", 0, -5, false},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::Message() << "pin " << s.pin << " " << s.position << " " << s.thickness);
        const int before = rig.panel->redrawRequests(rig.line);
        if (std::string(s.pin) == "Position")
            rig.set(rig.line, "Position", s.position);
        else
            rig.set(rig.line, "Thickness", s.thickness);
        EXPECT_EQ(rig.panel->redrawRequests(rig.line) > before, s.redraw);
    }
}

// A box 101 high at position 1: drawn at y 100, hit on 101 +- thickness / 2, so with a
// thickness of 1 only its last half row on the panel takes a press.
TEST(Line, HitBandIsCentredOnSizeTimesPosition)
{
    // Each band is size x position +- thickness / 2. For example, 0.5 with thickness 1 gives 50.5
    // +- 0.5, so 50..51 hits. Thickness 0 or -3 acts as 1, and a not-a-number position hits
    // nowhere.
    struct Case {
        bool vertical;
        float position;
        int32_t thickness;
        std::vector<float> hits, misses;  // along the line's axis
    };
    const Case cases[] = {
        {false, 1.0f, 1, {100.5f, 101.0f, 101.5f}, {100.0f, 100.4f, 101.6f, 50.0f}},
        {false, 1.0f, 4, {99.0f, 100.0f, 103.0f}, {98.9f, 103.1f}},
        {false, 0.5f, 1, {50.0f, 50.5f, 51.0f}, {49.9f, 51.1f}},
        {false, 0.0f, 0, {-0.5f, 0.0f, 0.5f}, {0.6f}},
        {false, 0.0f, -3, {0.5f}, {0.6f}},
        {true, 0.5f, 2, {24.0f, 25.0f, 26.0f}, {23.9f, 26.1f}},  // vertical: x on a 50 wide box
        {false, kNaN, 1, {}, {0.0f, 50.0f, 100.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "vertical " << c.vertical << " at " << c.position << " thickness " << c.thickness);
        LineRig rig;
        rig.shape(c.vertical, c.position, c.thickness);
        // The band is placed during the draw pass, so the control is rendered before any hit test.
        rig.render(rig.line);
        auto* g = rig.graphics(rig.line);
        // The probe moves across the line's axis and holds the other coordinate at 10.
        auto at = [&](float v) { return c.vertical ? GmpiDrawing_API::MP1_POINT{v, 10.0f} : GmpiDrawing_API::MP1_POINT{10.0f, v}; };
        for (float v : c.hits)
            EXPECT_EQ(g->hitTest(at(v)), 0) << v;
        for (float v : c.misses)
            EXPECT_EQ(g->hitTest(at(v)), -1) << v;
    }
}

// Until a draw pass has run, the band stays centred on 0 even after the position is set.
TEST(Line, BeforeTheFirstPassTheBandLiesAtZero)
{
    LineRig rig({0, 0, 50, 101}, false);
    rig.graph.start();
    rig.set(rig.line, "Position", 0.5f);
    auto* g = rig.graphics(rig.line);
    EXPECT_EQ(g->hitTest({10, 0}), 0);
    EXPECT_EQ(g->hitTest({10, 50}), -1);
    // Only after the panel's draw pass does the band move to 101 x 0.5 = 50.5.
    rig.panel->drawPassesInto(rig.onPanel().rec);
    rig.panel->drawAll();
    EXPECT_EQ(g->hitTest({10, 50}), 0);
}

// A line over a mouse box: a press on the line is the line's, anywhere else the box's.
TEST(Line, PressOffTheLineReachesTheControlBelow)
{
    struct Case {
        float y;
        bool lineTakesIt;
    };
    // With thickness 2 at 0.5 the band is 49.5..51.5. Both 50 and 49.5 fall inside it, while 20
    // and 51.6 fall outside and go to the box.
    for (const auto& c : {Case{50, true}, Case{49.5f, true}, Case{20, false}, Case{51.6f, false}}) {
        SCOPED_TRACE(c.y);
        GuiRig rig;
        rig.usePanel();
        const int box = rig.add("QX_MouseBox", {0, 0, 50, 101});
        const int line = rig.add("QX_Line", {0, 0, 50, 101});
        rig.start();
        rig.set(line, "Position", 0.5f);  // band 50.5 +- 1
        rig.set(line, "Thickness", 2);
        // Clearing the sent values leaves only what the press itself sends.
        rig.sent.clear();
        rig.panel->pointerDown(10, c.y, 0);
        EXPECT_EQ(rig.values<bool>(line, "Mouse Down"), c.lineTakesIt ? std::vector<bool>{true} : std::vector<bool>{});
        // The box reports its press as true on its pin 4.
        EXPECT_EQ(rig.values<bool>(box, 4), c.lineTakesIt ? std::vector<bool>{} : std::vector<bool>{true});
        EXPECT_EQ(rig.panel->captured(), c.lineTakesIt ? line : box);
    }
}

TEST(Line, PressRepeatPressAndRelease)
{
    // The control behaves the same with and without the primary-pointer flag.
    for (int32_t flags : {0, int32_t(gmpi_gui::POINTER_FLAG_PRIMARY)}) {
        SCOPED_TRACE(flags);
        LineRig rig;
        rig.set(rig.line, "Position", 0.5f);
        rig.panel->pointerDown(10, 50.5f, flags);
        EXPECT_EQ(rig.panel->captured(), rig.line);
        EXPECT_EQ(rig.mouseDowns(), std::vector<bool>{true});
        // A second press while held sends nothing more.
        rig.panel->pointerDown(10, 50.5f, flags);
        EXPECT_EQ(rig.mouseDowns(), std::vector<bool>{true});
        rig.panel->pointerUp(10, 50.5f, flags);
        EXPECT_EQ(rig.mouseDowns(), (std::vector<bool>{true, false}));
        // Pressed while the flag is up (set from outside): captured again, nothing sent.
        rig.set(rig.line, "Mouse Down", true);
        rig.sent.clear();
        rig.panel->pointerDown(10, 50.5f, flags);
        EXPECT_EQ(rig.panel->captured(), rig.line);
        EXPECT_TRUE(rig.sent.empty());
        // The release comes wherever the pointer is.
        rig.panel->pointerUp(300, 300, flags);
        EXPECT_EQ(rig.panel->captured(), -1);
        EXPECT_EQ(rig.mouseDowns(), std::vector<bool>{false});
    }
}

// On the panel's image: the line's pixels in its colour, the background around it.
TEST(Line, RasterShowsTheLineOverItsBackground)
{
    GuiRig rig;
    // The panel renders into its own image, so the saved PNG holds the line's pixels.
    rig.usePanel(400, 400, norva::test::PanelFixture::OwnImage);
    const int line = rig.add("QX_Line", {10, 10, 60, 111});
    rig.start();
    rig.setText(line, "Line Colour", L"FFFF0000");
    rig.setText(line, "Background Colour", L"FF0000FF");
    rig.set(line, "Position", 0.5f);
    rig.set(line, "Thickness", 3);
    const std::string path = ::testing::TempDir() + "norva-line.png";
    rig.panel->renderPng(path);
    draw::DecodedImage image;
    ASSERT_TRUE(draw::decodeImageFile(path, image));
    // Masking with 0xFFFFFF drops the alpha so that only the colour is compared.
    auto pixel = [&](int x, int y) { return image.pixels[size_t(y) * image.width + size_t(x)] & 0xFFFFFFu; };
    EXPECT_EQ(pixel(30, 60), 0xFF0000u);  // y = 10 + 100 x 0.5
    // Rows 50 and 70 lie outside the width-3 line at row 60 but inside the box, so they show the
    // blue background.
    EXPECT_EQ(pixel(30, 50), 0x0000FFu);
    EXPECT_EQ(pixel(30, 70), 0x0000FFu);
}
