// The bitmap joystick, loaded from NorvaGui and run on the host's panel with its echo: the
// handle shows X and Y within their limits and follows a drag only through the values the
// host hands back; relative drags with and without the shown position, the fine factor,
// jumping to the pointer, controls no larger than the handle, the handle's pixel test
// where the last drawing placed it, the mouse-down pins and what a drawing pass draws.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "mp_drawing.h"
#include "gui_rig.h"

using norva::test::GuiRig;

namespace {

constexpr int32_t kPrimary = gmpi_gui::POINTER_FLAG_PRIMARY;
constexpr int32_t kFine = gmpi_gui::POINTER_FLAG_FINE;

// A 20 x 20 handle whose 4 x 4 corners are transparent.
uint32_t roundish(int x, int y)
{
    const bool corner = (x < 4 || x >= 16) && (y % 20 < 4 || y % 20 >= 16);
    return corner ? 0x00FFFFFFu : 0xFFC0C0C0u;
}

// A joystick of w x h (200 x 100: the handle travels 180 across and 80 up and down).
struct Stick : GuiRig {
    explicit Stick(float w = 200, float h = 100, const char* meta = "frame_size 20 20", int imageHeight = 20)
        : GuiRig(Setup{/*skinFolder*/ true})
    {
        // The control on a panel at its top left corner, started and drawn once.
        usePanel(400, 400, norva::test::PanelFixture::Recording);
        add("QX_BetterJoystickImg", {0, 0, w, h}, "control");
        startKeepingLog();
        image("handle.png", 20, imageHeight, meta, roundish);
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
    void drag(float x0, float y0, float x1, float y1, int32_t flags = kPrimary)
    {
        down(x0, y0);
        move(x1, y1, flags);
        up(x1, y1);
    }
};

}  // namespace

TEST(Joystick, TheHandleShowsXAndYWithinTheirLimits)
{
    Stick s;
    s.setAndDraw("X Minimum", 0.2f);
    s.setAndDraw("X Maximum", 0.8f);
    s.setAndDraw("Y", 0.25f);
    s.setAndDraw("X", 0.9f);
    EXPECT_EQ(s.handleAt(), (std::vector<float>{144, 60}));  // 0.8 x 180, (1 - 0.25) x 80
    s.setAndDraw("X", 0.5f);
    EXPECT_EQ(s.handleAt(), (std::vector<float>{90, 60}));
    s.setAndDraw("X", 0.1f);
    EXPECT_EQ(s.handleAt(), (std::vector<float>{36, 60}));
    s.setAndDraw("X", NAN);  // nothing is below or above it: the maximum
    EXPECT_EQ(s.handleAt(), (std::vector<float>{144, 60}));

    // A limit change takes effect at the next value: no new place, no redraw.
    s.setAndDraw("X", 0.5f);
    const int redraws = s.panel->redrawRequests(s.module);
    s.setAndDraw("X Maximum", 0.3f);
    s.setAndDraw("X Minimum", 1.5f);  // taken as 1, but not until X comes again
    EXPECT_EQ(s.panel->redrawRequests(s.module), redraws);
    EXPECT_EQ(s.handleAt(), (std::vector<float>{90, 60}));
    s.setAndDraw("X Minimum", 0.0f);
    s.setAndDraw("X", 0.5f);
    EXPECT_EQ(s.handleAt(), (std::vector<float>{54, 60}));
    EXPECT_EQ(s.countOn("X"), 0u);  // values from outside are not sent back
}

// X starts at its maximum 0.8; the pointer goes 0.3 of the travel further, back 0.2, back
// 0.15 more.
TEST(Joystick, RelativeDragPastALimit)
{
    struct Case {
        bool fromShown;
        std::vector<float> sent;
    };
    const Case cases[] = {
        // The sum keeps the overshoot: back 0.2 is still beyond the maximum.
        {false, {0.75f}},
        // From the shown position, which follows the host's echo of each value sent.
        {true, {0.6f, 0.45f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fromShown);
        Stick s;
        s.setAndDraw("Drag From Shown", c.fromShown);
        s.setAndDraw("X Minimum", 0.2f);
        s.setAndDraw("X Maximum", 0.8f);
        s.setAndDraw("Y", 0.5f);
        s.setAndDraw("X", 0.8f);
        s.sent.clear();
        s.down(154, 50);  // the handle's centre
        EXPECT_TRUE(s.captured());
        s.move(154 + 54, 50);
        s.move(154 + 54 - 36, 50);
        s.move(154 + 54 - 36 - 27, 50);
        s.up(154 + 54 - 36 - 27, 50);
        auto sent = s.values<float>("X");
        ASSERT_EQ(sent.size(), c.sent.size());
        for (size_t i = 0; i < sent.size(); ++i)
            EXPECT_NEAR(sent[i], c.sent[i], 1e-5f);
        EXPECT_EQ(s.countOn("Y"), 0u);
        EXPECT_NEAR(s.handleAt()[0], 180 * c.sent.back(), 1.0f);
    }
}

TEST(Joystick, TheHandleFollowsADragOnlyThroughTheHostsEcho)
{
    Stick s;
    s.setAndDraw("X", 0.5f);
    s.setAndDraw("Y", 0.5f);
    s.down(100, 50);
    s.move(136, 34);  // 0.2 across, 0.2 up
    EXPECT_NEAR(s.last("X"), 0.7f, 1e-6f);
    EXPECT_NEAR(s.last("Y"), 0.7f, 1e-6f);
    auto at = s.handleAt();
    EXPECT_NEAR(at[0], 126, 1.0f);
    EXPECT_NEAR(at[1], 24, 1.0f);
    // A host that hands nothing back (every delivery cut as a runaway loop): the value is
    // sent, the handle stays.
    s.graph.maxRepeats = 0;
    s.move(154, 34);
    EXPECT_NEAR(s.last("X"), 0.8f, 1e-6f);
    EXPECT_EQ(s.handleAt(), at);
}

TEST(Joystick, FineDraggingUsesTheFineFactor)
{
    struct Case {
        float factor;
        int32_t flags;
        float x;
    };
    const Case cases[] = {
        {0.1f, kPrimary | kFine, 0.1f},
        {0.0f, kPrimary | kFine, 0.0f},  // the pin's initial 0: fine dragging stands still
        {0.1f, kPrimary, 1.0f},
        {-0.5f, kPrimary | kFine, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.factor) + " flags " + std::to_string(c.flags));
        Stick s;
        s.setAndDraw("Fine Factor", c.factor);
        s.drag(10, 90, 190, 90, c.flags);  // the whole travel
        if (c.x == 0.0f) {
            EXPECT_EQ(s.countOn("X"), 0u);
        } else {
            EXPECT_NEAR(s.last("X"), c.x, 1e-6f);
        }
    }
}

// 200 x 100 with a 20 x 20 handle: the handle's centre goes to the pointer.
TEST(Joystick, JumpToThePointer)
{
    struct Case {
        float x, y;
        float xMaximum;
        float jx, jy;
    };
    const Case cases[] = {
        {100, 50, 1.0f, 0.5f, 0.5f},  // (100 - 10) / 180, 1 - (50 - 10) / 80
        {10, 90, 1.0f, 0.0f, 0.0f},
        {190, 10, 1.0f, 1.0f, 1.0f},
        {190, 10, 0.8f, 0.8f, 1.0f},
        {0, 0, 1.0f, 0.0f, 1.0f},  // beyond the travel: held to the limits
        {55, 70, 1.0f, 0.25f, 0.25f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        Stick s;
        s.setAndDraw("Jump To Pointer", true);
        s.setAndDraw("X Maximum", c.xMaximum);
        s.setAndDraw("X", 0.3f);  // so that every jump is sent
        s.setAndDraw("Y", 0.6f);
        s.down(c.x, c.y);
        EXPECT_TRUE(s.captured());
        EXPECT_NEAR(s.last("X"), c.jx, 1e-6f);
        EXPECT_NEAR(s.last("Y"), c.jy, 1e-6f);
        // A drag goes on from where the jump put the handle.
        s.move(c.x + 18, c.y);
        EXPECT_NEAR(s.last("X"), std::min(c.jx + 0.1f, c.xMaximum), 1e-5f);
        EXPECT_EQ(s.handleAt(), (std::vector<float>{std::trunc(180 * s.last("X")), std::trunc(80 * (1 - s.last("Y")))}));
    }
}

// Along a direction without travel the pointer's share is 0: dragging along it does
// nothing and a jump gives 0 there, whichever way the sizes differ.
TEST(Joystick, ControlsNoLargerThanTheHandle)
{
    struct Case {
        float w, h;
        float dx, dy;  // after a drag of 30 pixels right and 40 up from 0.5, 0.5
        float jx, jy;  // a jump to (2, 2)
    };
    const Case cases[] = {
        {20, 20, 0.5f, 0.5f, 0.0f, 0.0f},
        {10, 10, 0.5f, 0.5f, 0.0f, 0.0f},
        {20, 100, 0.5f, 1.0f, 0.0f, 1.0f},
        {15, 100, 0.5f, 1.0f, 0.0f, 1.0f},
        {200, 20, 0.5f + 30.0f / 180, 0.5f, 0.0f, 0.0f},
        {200, 12, 0.5f + 30.0f / 180, 0.5f, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        Stick s(c.w, c.h);
        s.setAndDraw("Press Anywhere", true);
        s.setAndDraw("X", 0.5f);
        s.setAndDraw("Y", 0.5f);
        auto now = [&s](const char* pin) {  // 0.5 until something is sent
            auto v = s.values<float>(pin);
            return v.empty() ? 0.5f : v.back();
        };
        s.down(2, 2);
        s.move(32, -38);
        s.up(32, -38);
        s.draw();
        EXPECT_NEAR(now("X"), c.dx, 1e-5f);
        EXPECT_NEAR(now("Y"), c.dy, 1e-5f);
        s.setAndDraw("Jump To Pointer", true);
        s.down(2, 2);
        EXPECT_EQ(now("X"), c.jx);
        EXPECT_EQ(now("Y"), c.jy);
        s.up(2, 2);
    }
}

TEST(Joystick, PressesCountOnOpaquePixelsOfTheHandle)
{
    struct Case {
        bool anywhere, jump;
        float x, y;
        bool hit;
    };
    // X 0, Y 0: the handle covers (0, 80) to (20, 100).
    const Case cases[] = {
        {false, false, 10, 90, true},
        {false, false, 1, 81, false},  // a transparent corner
        {false, false, 100, 20, false},  // off the handle
        {true, false, 1, 81, true},
        {false, true, 1, 81, true},
        {true, false, 100, 20, true},
        {false, false, NAN, 90, false},
        {false, false, 1e30f, -1e30f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " anywhere " + std::to_string(c.anywhere) +
                     " jump " + std::to_string(c.jump));
        Stick s;
        s.setAndDraw("Press Anywhere", c.anywhere);
        s.setAndDraw("Jump To Pointer", c.jump);
        EXPECT_EQ(s.graphics()->hitTest({c.x, c.y}), c.hit ? 0 : -1);
        s.down(c.x, c.y);
        EXPECT_EQ(s.captured(), c.hit);
        EXPECT_EQ(s.countOn("Mouse Down"), c.hit ? 1u : 0u);
    }
}

TEST(Joystick, TheHitTestReadsWhereTheLastDrawingPlacedTheHandle)
{
    Stick s;
    EXPECT_EQ(s.graphics()->hitTest({10, 90}), 0);
    // X arrives but no pass has drawn it yet: the handle is still where it was shown.
    s.graph.setPinFromOutside({s.module, s.pin("X")}, norva::test::bytesOf(1.0f));
    EXPECT_EQ(s.graphics()->hitTest({10, 90}), 0);
    EXPECT_EQ(s.graphics()->hitTest({190, 90}), -1);
    // The panel draws what changed before it hands on a press.
    s.down(190, 90);
    EXPECT_TRUE(s.captured());
    EXPECT_EQ(s.graphics()->hitTest({10, 90}), -1);
    // Sub-pixel places are tested unrounded.
    s.up(190, 90);
    s.setAndDraw("Sub-Pixel", true);
    s.setAndDraw("X", 0.5f / 180);  // left 0.5
    EXPECT_EQ(s.graphics()->hitTest({4.4f, 81.5f}), -1);  // trunc(3.9) = 3: a corner pixel
    EXPECT_EQ(s.graphics()->hitTest({4.6f, 81.5f}), 0);   // column 4
}

TEST(Joystick, MouseDownPinsInTheirOrder)
{
    Stick s;
    s.down(10, 90);
    s.move(20, 90);
    s.up(20, 90);
    std::vector<std::pair<std::string, bool>> order;
    for (const auto& [pin, bytes] : s.transmits()) {
        const std::string name = s.graph.partPins(s.module).at(static_cast<size_t>(pin)).name;
        if (name == "Mouse Down" || name == "Mouse Down Copy" || name == "Image Mouse Down" || name == "Image Mouse Down 2")
            order.emplace_back(name, bytes.at(0) != 0);
    }
    EXPECT_EQ(order, (std::vector<std::pair<std::string, bool>>{
                         {"Mouse Down", true}, {"Mouse Down Copy", true}, {"Mouse Down", false}, {"Mouse Down Copy", false}}));
    EXPECT_FALSE(s.captured());
    // Without capture the release still clears pin 6 when it was set from outside.
    s.setAndDraw("Mouse Down", true);
    s.sent.clear();
    EXPECT_EQ(s.graphics()->onPointerUp(kPrimary, {0, 0}), -1);
    EXPECT_EQ(s.values<bool>("Mouse Down"), std::vector<bool>{false});
    EXPECT_EQ(s.values<bool>("Mouse Down Copy"), std::vector<bool>{});  // pin 5 is already false
    // Moves without capture do nothing; presses need the main button.
    EXPECT_EQ(s.graphics()->onPointerMove(kPrimary, {50, 50}), -1);
    EXPECT_EQ(s.graphics()->onPointerDown(0, {10, 90}), 0);
    EXPECT_FALSE(s.captured());
}

TEST(Joystick, ADrawingPassFillsTheGradientAndClipsTheHandle)
{
    using GmpiDrawing::Color;
    const auto stops = norva::test::twoStops;
    struct Case {
        const wchar_t* top;
        const wchar_t* bottom;
        bool subPixel;
        bool image;
        std::vector<std::string> calls;
        std::vector<float> gradient;
        std::vector<float> handle;  // destination then source
    };
    const std::vector<std::string> all = {"CreateGradientStopCollection", "CreateLinearGradientBrush", "FillRectangle",
                                          "PushAxisAlignedClip", "DrawBitmap", "PopAxisAlignedClip"};
    const std::vector<std::string> unfilled = {"CreateGradientStopCollection", "CreateLinearGradientBrush",
                                               "PushAxisAlignedClip", "DrawBitmap", "PopAxisAlignedClip"};
    const Case cases[] = {
        {L"", L"", false, true, all, stops(Color(0, 0, 0, 1), Color::FromBytes(96, 96, 96)), {59, 30, 79, 50, 0, 0, 20, 20}},
        {L"", L"", true, true, all, stops(Color(0, 0, 0, 1), Color::FromBytes(96, 96, 96)),
         {59.4f, 30.4f, 79.4f, 50.4f, 0, 0, 20, 20}},
        {L"FF204060", L"00000000", false, true, all, stops(Color::FromArgb(0xFF204060), Color::FromArgb(0)),
         {59, 30, 79, 50, 0, 0, 20, 20}},
        {L"00204060", L"01000000", false, true, all, stops(Color::FromArgb(0x00204060), Color::FromArgb(0x01000000)),
         {59, 30, 79, 50, 0, 0, 20, 20}},
        {L"00FFFFFF", L"00000000", false, true, unfilled, stops(Color::FromArgb(0x00FFFFFF), Color::FromArgb(0)),
         {59, 30, 79, 50, 0, 0, 20, 20}},
        {L"", L"", false, false, {"CreateGradientStopCollection", "CreateLinearGradientBrush", "FillRectangle"},
         stops(Color(0, 0, 0, 1), Color::FromBytes(96, 96, 96)), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(&c - cases));
        Stick s;
        if (!c.image)
            s.load("Image File", "");
        s.setAndDraw("Top Colour", std::wstring(c.top));
        s.setAndDraw("Bottom Colour", std::wstring(c.bottom));
        s.setAndDraw("Sub-Pixel", c.subPixel);
        s.setAndDraw("X", 0.33f);  // 59.4 across
        s.setAndDraw("Y", 0.62f);  // 30.4 down
        std::vector<std::string> names;
        std::map<std::string, std::vector<float>> values;
        for (const auto& call : s.draw()) {
            names.push_back(call.name);
            values[call.name] = call.values;
        }
        EXPECT_EQ(values["CreateGradientStopCollection"], c.gradient);
        EXPECT_EQ(values["CreateLinearGradientBrush"], (std::vector<float>{0, 0, 0, 99, 1}));
        const std::vector<float> whole{0, 0, 200, 100};
        if (values.count("FillRectangle") != 0) {
            EXPECT_EQ(values["FillRectangle"], whole);
        }
        if (c.image) {
            EXPECT_EQ(values["PushAxisAlignedClip"], whole);
            const auto& d = values["DrawBitmap"];
            ASSERT_EQ(d.size(), 10u);
            const std::vector<float> got{d[0], d[1], d[2], d[3], d[6], d[7], d[8], d[9]};
            for (size_t i = 0; i < got.size(); ++i)
                EXPECT_NEAR(got[i], c.handle[i], 1e-4f);
            EXPECT_EQ(d[4], 1.0f);  // opacity
            EXPECT_EQ(d[5], 1.0f);  // interpolation
        }
        EXPECT_EQ(names, c.calls);
    }
}

TEST(Joystick, TheHandleImagePublishesItsFramesAndShowsThePositionsFrame)
{
    struct Case {
        const char* meta;
        int imageHeight;
        float position;
        std::vector<int32_t> count;
        float row;
    };
    const Case cases[] = {
        {"frame_size 20 20", 60, 0.0f, {3}, 0},
        {"frame_size 20 20", 60, 1.0f, {3}, 40},
        {"frame_size 20 0", 60, 1.0f, {}, 0},  // no whole frame (the pin holds 0), and nothing divides
        {"type knob\nframe_size 20 -20", 60, 1.0f, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meta);
        Stick s(200, 100, c.meta, c.imageHeight);
        EXPECT_EQ(s.values<int32_t>("Frame Count"), c.count);
        s.setAndDraw("Animation Position", c.position);
        auto d = s.bitmapDrawn();
        ASSERT_EQ(d.size(), 8u);
        EXPECT_EQ(d[5], c.row);
        s.drag(10, 90, 50, 50);
        s.graphics()->hitTest({10, 90});
    }
}

// The handle image's own kind decides its pixel test: a bar graph takes every press, a
// slider image is tested at its handle rectangle.
TEST(Joystick, BarGraphAndSliderHandleImages)
{
    Stick bar(200, 100, "type bargraph\nframe_size 20 20", 20);
    EXPECT_EQ(bar.graphics()->hitTest({150, 10}), 0);
    // A slider image: track 20 x 20, its handle rectangle 10 x 10 at (0, 20).
    Stick slider(200, 100, "type slider\nframe_size 20 20\nhandle_rect 0 20 10 30\nhandle_range 0 10\norientation h", 30);
    slider.setAndDraw("Animation Position", 0.0f);  // the image's handle at its start
    EXPECT_EQ(slider.graphics()->hitTest({5, 85}), 0);
    EXPECT_EQ(slider.graphics()->hitTest({15, 85}), -1);
    EXPECT_EQ(slider.graphics()->hitTest({5, 91}), -1);  // below its handle rectangle
    slider.setAndDraw("Animation Position", 1.0f);  // moved 10 right
    EXPECT_EQ(slider.graphics()->hitTest({15, 85}), 0);
    EXPECT_EQ(slider.graphics()->hitTest({5, 85}), -1);
}
