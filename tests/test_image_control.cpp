// The film-strip image control and its bitmap base, loaded from NorvaGui and driven through
// the host's panel: frames from positions, every pointer mode, the alpha hit test, the
// crosshair, the pin-given menu and tooltip, and the skin example.
#include <gtest/gtest.h>

#include <stb/stb_image_write.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "bytes.h"
#include "gui_rig.h"
#include "harness.h"
#include "signals.h"
#include "mp_sdk_gui2.h"
#include "norva/draw/image_file.h"
#include "norva/draw/recording.h"
#include "norva/gui_graph.h"
#include "norva/host_services.h"
#include "norva/panel.h"
#include "norva/patch.h"
#include "norva/wav.h"
#include "observers.h"

namespace fs = std::filesystem;
using namespace norva;
using GmpiDrawing_API::MP1_POINT;
using GmpiDrawing_API::MP1_SIZE;

using norva::test::bytesOf;

namespace {

// The primary flag is what lets a press take the capture, as the press-without-the-primary-flag
// test shows, and the fine flag cuts a drag's step to a fifth: ten pixels up give 0.05 without it
// and 0.01 with it.
constexpr int32_t kPrimary = gmpi_gui::POINTER_FLAG_PRIMARY;
constexpr int32_t kFine = gmpi_gui::POINTER_FLAG_FINE;

// Each call makes a new folder under the temp directory, named by the process id and a counter, so
// tests in one process never share a folder. The caller removes it.
fs::path freshDir()
{
    // The counter only grows, so a second call in the same process never returns a folder an
    // earlier test left behind.
    static int n = 0;
    fs::path p = fs::temp_directory_path() / ("norva-image-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
    fs::create_directories(p);
    return p;
}

// One QX_Image on a panel that is laid out but not drawn until a test renders it, its skin
// folder written by the test.
struct Rig : test::GuiRig {
    // The panel is 400 by 400 and only laid out, so nothing is drawn until render() asks for a
    // drawing. The part sits at the top left with the given size, and the log of what it sends is
    // kept from the start, which is what values() and countOn() read.
    explicit Rig(float width = 100, float height = 100) : GuiRig(Setup{/*skinFolder*/ true})
    {
        usePanel(400, 400, test::PanelFixture::LayoutOnly);
        add("QX_Image", {0, 0, width, height}, "image");
        startKeepingLog();
    }

    // Each byte of the name becomes one wide character, so these names are meant to be plain
    // ASCII.
    void load(const std::string& name) { set("Image File", std::wstring(name.begin(), name.end())); }
    void position(float p) { set("Animation Position", p); }

    // The values of the value's size sent on the pin.
    template <typename T>
    std::vector<T> values(test::PinKey ref) const
    {
        // The pin is found by name or number among the part's own pins. Only transmits of exactly
        // sizeof(T) bytes count, so a four-byte float and a one-byte bool sent on the same pin are
        // told apart. memcpy reads the value without depending on the alignment of the stored
        // bytes.
        const int pin = ref.in(graph.partPins(module));
        std::vector<T> out;
        for (const auto& [p, bytes] : transmits())
            if (p == pin && bytes.size() == sizeof(T)) {
                T v;
                std::memcpy(&v, bytes.data(), sizeof v);
                out.push_back(v);
            }
        return out;
    }
    // NaN when nothing was sent, so an EXPECT_NEAR against it fails instead of matching a default
    // 0.
    float lastPosition() const
    {
        auto v = values<float>("Animation Position");
        return v.empty() ? NAN : v.back();
    }

    // The drawing as the recording context logs it.
    std::vector<draw::RecordedCall> render()
    {
        // The calls are copied out before the context is released, and only the image part is
        // rendered into it.
        auto* rec = draw::createRecordingContext(400, 400);
        panel->renderInto(rec, module);
        auto calls = rec->calls();
        rec->release();
        return calls;
    }
    // Destination and source of the last bitmap drawn.
    std::vector<float> lastDraw()
    {
        // Only the last DrawBitmap is kept, so a background row drawn before a handle or a lit bar
        // is overwritten. The vector stays empty when no bitmap is drawn, which is how the
        // placeholder case is told apart.
        std::vector<float> out;
        for (const auto& c : render())
            if (c.name == "DrawBitmap")
                out = {c.values[0], c.values[1], c.values[2], c.values[3], c.values[6], c.values[7], c.values[8], c.values[9]};
        return out;
    }
};

}  // namespace

TEST(ImageControl, PositionSelectsTheFrame)
{
    struct Case {
        const char* meta;
        int w, h;
        float position;
        std::vector<float> draw;  // destination, then source, of the last bitmap drawn
    };
    const Case cases[] = {
        // Ten-frame strip: frame = trunc(position x 9 + 0.5), row = frame x 10.
        {"frame_size 10 10", 10, 100, 0.0f, {0, 0, 10, 10, 0, 0, 10, 10}},
        {"frame_size 10 10", 10, 100, 0.5f, {0, 0, 10, 10, 0, 50, 10, 60}},
        {"frame_size 10 10", 10, 100, 1.0f, {0, 0, 10, 10, 0, 90, 10, 100}},
        {"frame_size 10 10", 10, 100, 1.7f, {0, 0, 10, 10, 0, 90, 10, 100}},
        {"frame_size 10 10", 10, 100, -0.3f, {0, 0, 10, 10, 0, 0, 10, 10}},
        {"frame_size 10 10", 10, 100, NAN, {0, 0, 10, 10, 0, 0, 10, 10}},
        {"frame_size 10 10", 10, 100, 0.05f, {0, 0, 10, 10, 0, 0, 10, 10}},
        {"frame_size 10 10", 10, 100, 0.06f, {0, 0, 10, 10, 0, 10, 10, 20}},
        {"type button\nframe_size 10 10\npadding 1 0 2 0", 10, 20, 1.0f, {2, 1, 12, 11, 0, 10, 10, 20}},
        // Vertical slider, range 0..50: the handle's offset is 50 at 0 and 0 at 1.
        {"type slider\nframe_size 10 60\nhandle_rect 0 60 10 70\norientation vertical", 10, 70, 0.0f, {0, 50, 10, 60, 0, 60, 10, 70}},
        {"type slider\nframe_size 10 60\nhandle_rect 0 60 10 70\norientation vertical", 10, 70, 1.0f, {0, 0, 10, 10, 0, 60, 10, 70}},
        {"type slider\nframe_size 10 60\nhandle_rect 0 60 10 70\norientation vertical", 10, 70, 0.5f, {0, 25, 10, 35, 0, 60, 10, 70}},
        {"type slider\nframe_size 60 10\nhandle_rect 0 10 10 20\norientation horizontal", 60, 20, 0.0f, {0, 0, 10, 10, 0, 10, 10, 20}},
        {"type slider\nframe_size 60 10\nhandle_rect 0 10 10 20\norientation horizontal", 60, 20, 1.0f, {50, 0, 60, 10, 0, 10, 10, 20}},
        // "reverse" counts down like a vertical slider but lies across.
        {"type slider\nframe_size 60 10\nhandle_rect 0 10 10 20\norientation reverse", 60, 20, 1.0f, {0, 0, 10, 10, 0, 10, 10, 20}},
        // Bar graph, 5 segments of 10 from 0: at 1, 6 x 10 + 0 - 1 = 59, sixty pixels lit.
        {"type bargraph\nframe_size 100 10\nhandle_range 0 10\norientation h", 100, 20, 1.0f, {0, 0, 60, 10, 0, 10, 60, 20}},
        {"type bargraph\nframe_size 100 10\nhandle_range 0 10\norientation h", 100, 20, 0.5f, {0, 0, 30, 10, 0, 10, 30, 20}},
        {"type bargraph\nframe_size 100 10\nhandle_range 0 10\norientation h", 100, 20, 0.0f, {0, 0, 100, 10, 0, 0, 100, 10}},
    };
    // Each case gets a new rig, so the frame, the pins and the log of one case cannot reach the
    // next.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.meta) + " at " + std::to_string(c.position));
        Rig rig;
        rig.image("skin.png", c.w, c.h, c.meta);
        rig.load("skin.png");
        rig.position(c.position);
        EXPECT_EQ(rig.lastDraw(), c.draw);
    }
}

// 0.5 selects frame trunc(4.5 + 0.5) = 5, and 0.52 selects trunc(4.68 + 0.5) = 5 again. Neither
// the repeat nor the second value may ask for a redraw.
TEST(ImageControl, RedrawsOnlyWhenTheFrameChanges)
{
    Rig rig;
    rig.image("k.png", 10, 100, "frame_size 10 10");
    rig.load("k.png");
    int before = rig.panel->redrawRequests(rig.module);
    rig.position(0.5f);
    EXPECT_EQ(rig.panel->redrawRequests(rig.module), before + 1);
    rig.position(0.5f);
    rig.position(0.52f);  // same frame
    EXPECT_EQ(rig.panel->redrawRequests(rig.module), before + 1);
}

// With the image loaded, measure reports its 20-pixel frame width. An empty name drops the image
// without a redraw request, and measure falls back to 10 by 10. Every pointer test then misses.
TEST(ImageControl, EmptyNameLeavesNoImageAndAsksNoRedraw)
{
    Rig rig;
    rig.image("k.png", 20, 100, "frame_size 20 10");
    rig.load("k.png");
    MP1_SIZE size{0, 0};
    rig.graphics()->measure({300, 300}, &size);
    EXPECT_EQ(size.width, 20.0f);
    const int before = rig.panel->redrawRequests(rig.module);
    rig.load("");
    EXPECT_EQ(rig.panel->redrawRequests(rig.module), before);
    rig.graphics()->measure({300, 300}, &size);
    EXPECT_EQ(size.width, 10.0f);
    EXPECT_EQ(size.height, 10.0f);
    EXPECT_TRUE(rig.lastDraw().empty());  // the placeholder instead
    EXPECT_EQ(rig.graphics()->hitTest({5, 5}), -1);
    EXPECT_EQ(rig.graphics()->onPointerDown(kPrimary, {5, 5}), -1);
    // A file that cannot be read is the same.
    rig.load("absent.png");
    EXPECT_EQ(rig.graphics()->hitTest({5, 5}), -1);
}

// 80 / 10 and 96 / 12 both give 8 frames, so loading the second image sends no new count. A frame
// height of 0, or an image 5 high with frames of 10, both give 0. That 0 is sent once for the two
// images together, hence {8, 0}.
TEST(ImageControl, FrameCountIsSentOnceAndNeverDividesByZero)
{
    Rig rig;
    rig.image("eight.png", 10, 80, "frame_size 10 10");
    rig.image("also.png", 12, 96, "frame_size 12 12");
    rig.image("flat.png", 10, 80, "frame_size 10 0");
    rig.image("short.png", 10, 5, "frame_size 10 10\norientation stepped");
    rig.load("eight.png");
    rig.load("also.png");
    EXPECT_EQ(rig.values<int32_t>("Frame Count"), std::vector<int32_t>{8});
    // No whole frame: count 0; positions, drawing and stepping stay safe.
    for (const char* name : {"flat.png", "short.png"}) {
        rig.load(name);
        for (float p : {0.0f, 0.5f, 1.0f, NAN})
            rig.position(p);
        rig.render();
        rig.graphics()->onPointerDown(kPrimary, {1, 1});
        rig.graphics()->onPointerUp(kPrimary, {1, 1});
    }
    EXPECT_EQ(rig.values<int32_t>("Frame Count"), (std::vector<int32_t>{8, 0}));
}

TEST(ImageControl, DragModes)
{
    struct Case {
        const char* orientation;
        int32_t flags;
        float start;
        float dx, dy;
        float end;
    };
    const Case cases[] = {
        {"vertical", kPrimary | kFine, 0.5f, 0, -10, 0.51f},
        {"vertical", kPrimary, 0.5f, 0, -10, 0.55f},
        {"vertical", kPrimary, 0.99f, 0, -10, 1.0f},
        {"vertical", kPrimary, 0.02f, 0, 10, 0.0f},
        {"horizontal", kPrimary, 0.5f, 10, 0, 0.55f},
        {"horizontal", kPrimary | kFine, 0.5f, -10, 0, 0.49f},
        {"reverse", kPrimary, 0.5f, 10, 0, 0.55f},
        {"click", kPrimary, 0.5f, 10, -10, 0.0f},  // the press set 0; moving changes nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.orientation) + " " + std::to_string(c.dx) + "," + std::to_string(c.dy));
        Rig rig;
        rig.image("k.png", 100, 100, (std::string("frame_size 100 100\norientation ") + c.orientation).c_str());
        rig.load("k.png");
        rig.position(c.start);
        EXPECT_EQ(rig.graphics()->onPointerDown(c.flags, {50, 50}), 0);
        EXPECT_TRUE(rig.captured());
        EXPECT_EQ(rig.values<bool>("Mouse Down"), std::vector<bool>{true});
        EXPECT_EQ(rig.graphics()->onPointerMove(c.flags, {50 + c.dx, 50 + c.dy}), 0);
        EXPECT_NEAR(rig.lastPosition(), c.end, 1e-5f);
        EXPECT_EQ(rig.graphics()->onPointerUp(c.flags, {50 + c.dx, 50 + c.dy}), 0);
        EXPECT_FALSE(rig.captured());
        EXPECT_EQ(rig.values<bool>("Mouse Down"), (std::vector<bool>{true, false}));
        EXPECT_EQ(rig.graphics()->onPointerMove(c.flags, {0, 0}), -1);  // no capture, no change
        EXPECT_NEAR(rig.lastPosition(), c.end, 1e-5f);
    }
}

// The press still reports handled (0), but without the primary flag it takes no capture and sends
// no Mouse Down, so the release finds nothing to end.
TEST(ImageControl, PressWithoutThePrimaryFlagTakesNothing)
{
    Rig rig;
    rig.image("k.png", 100, 100, "frame_size 100 100\norientation vertical");
    rig.load("k.png");
    EXPECT_EQ(rig.graphics()->onPointerDown(0, {50, 50}), 0);
    EXPECT_FALSE(rig.captured());
    EXPECT_EQ(rig.countOn("Mouse Down"), 0u);
    EXPECT_EQ(rig.graphics()->onPointerUp(0, {50, 50}), -1);
}

// Without an orientation the press is handled but captures nothing. The move and the release are
// then refused, and the part sends nothing at all.
TEST(ImageControl, NoOrientationKeyMeansNoInteraction)
{
    Rig rig;
    rig.image("k.png", 100, 100, "frame_size 100 100");
    rig.load("k.png");
    rig.position(0.5f);
    rig.sent.clear();
    EXPECT_EQ(rig.graphics()->onPointerDown(kPrimary, {50, 50}), 0);
    EXPECT_FALSE(rig.captured());
    EXPECT_EQ(rig.graphics()->onPointerMove(kPrimary, {50, 10}), -1);
    EXPECT_EQ(rig.graphics()->onPointerUp(kPrimary, {50, 10}), -1);
    EXPECT_EQ(rig.countOn("Animation Position"), 0u);
    EXPECT_EQ(rig.countOn("Mouse Down"), 0u);
}

// The first press and release send 1 then 0. After a value of 0.5 arrives from outside, the same
// two events send only the 0.
TEST(ImageControl, ButtonIsMomentary)
{
    Rig rig;
    rig.image("b.png", 20, 40, "type button\nframe_size 20 20\norientation click");
    rig.load("b.png");
    rig.graphics()->onPointerDown(kPrimary, {5, 5});
    rig.graphics()->onPointerUp(kPrimary, {5, 5});
    EXPECT_EQ(rig.values<float>("Animation Position"), (std::vector<float>{1.0f, 0.0f}));
    rig.position(0.5f);
    rig.sent.clear();
    rig.graphics()->onPointerDown(kPrimary, {5, 5});
    rig.graphics()->onPointerUp(kPrimary, {5, 5});
    EXPECT_EQ(rig.values<float>("Animation Position"), std::vector<float>{0.0f});
}

// Four frames step by 1/3 each: 1/3, 2/3, 1, and then the wrap back to 0. With a single frame
// there is no step to take, so the press sends nothing.
TEST(ImageControl, SteppingWalksTheFramesAndWraps)
{
    Rig rig;
    rig.image("s.png", 10, 40, "frame_size 10 10\norientation stepped");
    rig.load("s.png");
    for (int i = 0; i < 4; ++i) {
        rig.graphics()->onPointerDown(kPrimary, {5, 5});
        rig.graphics()->onPointerUp(kPrimary, {5, 5});
    }
    EXPECT_EQ(rig.values<float>("Animation Position"), (std::vector<float>{1.0f / 3.0f, 2.0f / 3.0f, 1.0f, 0.0f}));
    // One frame: the press keeps it at 0.
    rig.image("one.png", 10, 10, "frame_size 10 10\norientation stepped");
    rig.load("one.png");
    rig.sent.clear();
    rig.graphics()->onPointerDown(kPrimary, {5, 5});
    EXPECT_EQ(rig.countOn("Animation Position"), 0u);
}

TEST(ImageControl, RotaryTurnsWithTheAngleAndHandsOverToVerticalDrag)
{
    // Each drag starts from 0.5 on a new rig, so the drags can be compared with one another. The
    // press is at the path's first point and the release at its last.
    auto drag = [](const std::vector<MP1_POINT>& path, int32_t flags) {
        Rig rig;
        rig.image("r.png", 100, 100, "frame_size 100 100\norientation rotary");
        rig.load("r.png");
        rig.position(0.5f);
        rig.graphics()->onPointerDown(flags, path.front());
        for (size_t i = 1; i < path.size(); ++i)
            rig.graphics()->onPointerMove(flags, path[i]);
        rig.graphics()->onPointerUp(flags, path.back());
        return rig.lastPosition();
    };
    // Six points on a circle of radius 40 around the centre (50, 50), going from one angle to the
    // other in five equal steps.
    auto arc = [](float from, float to) {
        std::vector<MP1_POINT> p;
        for (int i = 0; i <= 5; ++i) {
            float a = from + (to - from) * i / 5.0f;
            p.push_back({50 + 40 * std::cos(a), 50 + 40 * std::sin(a)});
        }
        return p;
    };
    // Half a radian at radius 40 (reach 0.4 to 0.56): about 0.2 x reach per radian.
    const float clockwise = drag(arc(0.0f, 0.5f), kPrimary);
    // From the note above, 0.5 rad x 0.2 x a reach between 0.4 and 0.56 gives a turn of 0.04 to
    // 0.056, which the bounds 0.035 and 0.06 enclose.
    EXPECT_GT(clockwise, 0.5f + 0.035f);
    EXPECT_LT(clockwise, 0.5f + 0.06f);
    // The same arc walked backwards must turn the value down by the same amount, and the fine flag
    // must turn it by a tenth as much.
    EXPECT_NEAR(drag(arc(0.5f, 0.0f), kPrimary) - 0.5f, 0.5f - clockwise, 0.01f);
    EXPECT_NEAR(drag(arc(0.0f, 0.5f), kPrimary | kFine) - 0.5f, (clockwise - 0.5f) * 0.1f, 0.002f);
    // Straight up along the centre line: a vertical drag of 0.01 a pixel.
    EXPECT_NEAR(drag({{50, 30}, {50, 25}, {50, 20}}, kPrimary), 0.6f, 1e-5f);
}

// Only pixel (2, 3) is half transparent, with alpha 128. A threshold of 200 misses it, 128 hits it
// (equal passes), and 0 hits it. A point beside the frame, a NaN point or a huge point publishes
// no hit position. -0.5 is still sent because it truncates into column 0. The press must agree
// with the hit test in every case.
TEST(ImageControl, AlphaThresholdHitTest)
{
    struct Case {
        int32_t threshold;
        MP1_POINT point;
        int32_t result;
        bool pointSent;
    };
    const Case cases[] = {
        {200, {2.5f, 3.5f}, -1, true},   // alpha 128 is below
        {128, {2.5f, 3.5f}, 0, true},
        {0, {2.5f, 3.5f}, 0, true},
        {-1, {5.5f, 5.5f}, -1, true},   // a negative threshold never lets a pixel hit
        {0, {12.0f, 3.0f}, -1, false},  // beside the frame
        {0, {-0.5f, 3.0f}, 0, true},    // truncates to column 0
        {0, {NAN, 3.0f}, -1, false},
        {0, {1e30f, -1e30f}, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.threshold) + " at " + std::to_string(c.point.x));
        Rig rig;
        rig.image("a.png", 10, 10, "frame_size 10 10", [](int x, int y) { return x == 2 && y == 3 ? 0x80FFFFFFu : 0xFFFFFFFFu; });
        rig.load("a.png");
        rig.set("Alpha Threshold", c.threshold);
        rig.sent.clear();
        EXPECT_EQ(rig.graphics()->hitTest(c.point), c.result);
        if (c.pointSent) {
            EXPECT_EQ(rig.values<float>("Hit X"), std::vector<float>{c.point.x});
            EXPECT_EQ(rig.values<float>("Hit Y"), std::vector<float>{c.point.y});
        } else {
            EXPECT_EQ(rig.countOn("Hit X") + rig.countOn("Hit Y"), 0u);
        }
        EXPECT_EQ(rig.values<bool>("Hit"), c.result == 0 ? (std::vector<bool>{true, false}) : std::vector<bool>{});
        EXPECT_EQ(rig.graphics()->onPointerDown(kPrimary, c.point), c.result);
    }
}

// Through the panel a press asks hitTest first and then hands over the press at the same
// point: one click is one hit pulse. Hovering asks hitTest, one test per move.
TEST(ImageControl, OnePressOnePixelTest)
{
    // Hit X is counted once per action, so a press through the panel runs the pixel test once.
    // With a threshold of 255 over alpha 128 the position is still published, but no pulse is
    // sent.
    struct Case {
        const char* name;
        int32_t threshold;
        int action;  // 0 press, 1 hover
        std::vector<bool> pulse;
    };
    const Case cases[] = {
        {"press", 0, 0, {true, false}},
        {"hover", 0, 1, {true, false}},
        {"press on a pixel below the threshold", 255, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.image("a.png", 10, 10, "frame_size 10 10\norientation v", [](int, int) { return 0x80FFFFFFu; });
        rig.load("a.png");
        rig.set("Alpha Threshold", c.threshold);
        rig.sent.clear();
        if (c.action == 0)
            rig.panel->pointerDown(5, 5, kPrimary);
        else
            rig.panel->pointerMove(5, 5, 0);
        EXPECT_EQ(rig.values<bool>("Hit"), c.pulse);
        EXPECT_EQ(rig.countOn("Hit X"), 1u);
    }
}

// The hit pulse is already high from outside, so the hit sends only the falling edge.
TEST(ImageControl, HitPulseSetFromOutsideOnlyFalls)
{
    Rig rig;
    rig.image("a.png", 10, 10, "frame_size 10 10");
    rig.load("a.png");
    rig.set("Hit", true);
    rig.sent.clear();
    EXPECT_EQ(rig.graphics()->hitTest({5, 5}), 0);
    EXPECT_EQ(rig.values<bool>("Hit"), std::vector<bool>{false});
}

// The pixels are fully transparent and the threshold is the highest, yet every point hits, even
// far outside the image. None of the hit pins is written.
TEST(ImageControl, BarGraphsHitEverywhereWithoutPublishing)
{
    Rig rig;
    rig.image("bar.png", 50, 20, "type bargraph\nframe_size 50 10", [](int, int) { return 0u; });
    rig.load("bar.png");
    rig.set("Alpha Threshold", 255);
    rig.sent.clear();
    for (MP1_POINT p : {MP1_POINT{1, 1}, MP1_POINT{300, 300}, MP1_POINT{-5, 2}})
        EXPECT_EQ(rig.graphics()->hitTest(p), 0);
    EXPECT_EQ(rig.countOn("Hit") + rig.countOn("Hit X") + rig.countOn("Hit Y"), 0u);
}

// Only the handle's rectangle hits. It moves with the position, and a point beside the frame
// misses even at the handle's height.
TEST(ImageControl, SliderHitTestFollowsTheHandle)
{
    Rig rig;
    rig.image("s.png", 10, 70, "type slider\nframe_size 10 60\nhandle_rect 0 60 10 70\norientation vertical");
    rig.load("s.png");
    rig.position(0.0f);  // handle at 50..60
    EXPECT_EQ(rig.graphics()->hitTest({5, 55}), 0);
    EXPECT_EQ(rig.graphics()->hitTest({5, 45}), -1);
    rig.position(1.0f);  // handle at 0..10
    EXPECT_EQ(rig.graphics()->hitTest({5, 5}), 0);
    EXPECT_EQ(rig.graphics()->hitTest({5, 55}), -1);
    EXPECT_EQ(rig.graphics()->hitTest({12, 5}), -1);
}

// In the 100 by 60 rig the lines cross at the middle moved by the pins, (50 + 10, 30 - 5) = (60,
// 25). Each line reaches 30 pixels on either side: the horizontal one runs over x 30 to 90 and the
// vertical one over y -5 to 55. No lines are drawn until Show Crosshair is set.
TEST(ImageControl, CrosshairLines)
{
    Rig rig(100, 60);
    rig.image("c.png", 100, 60, "frame_size 100 60");
    rig.load("c.png");
    rig.set("Crosshair X", int32_t(10));
    rig.set("Crosshair Y", int32_t(-5));
    auto lines = [&] {
        std::vector<std::vector<float>> out;
        for (const auto& c : rig.render())
            if (c.name == "DrawLine")
                out.push_back(c.values);
        return out;
    };
    EXPECT_TRUE(lines().empty());
    rig.set("Show Crosshair", true);
    EXPECT_EQ(lines(), (std::vector<std::vector<float>>{{30, 25, 90, 25, 1}, {60, -5, 60, 55, 1}}));
}

// A release with no press before it returns -1 and must not send Mouse Down false.
TEST(ImageControl, PointerUpWithoutCaptureSendsNothing)
{
    Rig rig;
    rig.image("k.png", 10, 10, "frame_size 10 10\norientation vertical");
    rig.load("k.png");
    rig.sent.clear();
    EXPECT_EQ(rig.graphics()->onPointerUp(kPrimary, {5, 5}), -1);
    EXPECT_TRUE(rig.sent.empty());
}

// --- Menu and tooltip pins --------------------------------------------------------

namespace {

// A menu sink that counts references and queries.
struct CountingSink : gmpi::IMpMenuItemSink {
    // References start at 1, so a balanced addRef and release leaves 1. With offersSink off, every
    // query fails, as it would for a host whose object is not a menu sink.
    bool offersSink = true;
    int references = 1, queries = 0;
    std::vector<std::pair<std::string, int32_t>> items;
    int32_t queryInterface(const gmpi::MpGuid& iid, void** r) override
    {
        ++queries;
        if (!offersSink) {
            *r = nullptr;
            return gmpi::MP_NOT_FOUND;
        }
        return gmpi::answerInterface(this, iid, r, gmpi::offer<gmpi::IMpMenuItemSink>(this, gmpi::MP_IID_MENUITEMSINK));
    }
    int32_t addRef() override { return ++references; }
    int32_t release() override { return --references; }
    int32_t addItem(const char* text, int32_t id, int32_t flags) override
    {
        EXPECT_EQ(flags, 0);
        items.emplace_back(text, id);
        return gmpi::MP_OK;
    }
};

// An IString that records each setData.
struct RecordingString : gmpi::IString {
    // setData keeps exactly size bytes, so the test sees the byte count the control passed rather
    // than reading up to a terminator. The fixed reference counts suit an object that lives on the
    // stack.
    std::vector<std::string> data;
    std::vector<int32_t> sizes;
    int32_t queryInterface(const gmpi::MpGuid&, void** r) override
    {
        *r = nullptr;
        return gmpi::MP_NOT_FOUND;
    }
    int32_t addRef() override { return 1; }
    int32_t release() override { return 1; }
    int32_t setData(const char* utf8, int32_t size) override
    {
        data.emplace_back(utf8, static_cast<size_t>(size));
        sizes.push_back(size);
        return gmpi::MP_OK;
    }
    int32_t getSize() override { return 0; }
    const char* getData() override { return ""; }
};

}  // namespace

// "=-1" gives an item its own number, and the items after it count on from it, giving -1, 0, 1.
// "range 3,5" expands to one item per whole number. An empty list adds no items, but the sink must
// still be queried once and released once.
TEST(MenuTooltipPins, ItemsCarryTheirListNumbers)
{
    using Items = std::vector<std::pair<std::string, int32_t>>;
    const std::pair<const wchar_t*, Items> cases[] = {
        {L"A,B,C", {{"A", 0}, {"B", 1}, {"C", 2}}},
        {L"Off=-1,Low,High", {{"Off", -1}, {"Low", 0}, {"High", 1}}},
        {L"range 3,5", {{"3", 3}, {"4", 4}, {"5", 5}}},
        {L"Grün,Čas", {{"Grün", 0}, {"Čas", 1}}},
        {L"", {}},
    };
    for (const auto& [text, items] : cases) {
        Rig rig;
        rig.image("m.png", 10, 10, nullptr);
        rig.load("m.png");
        rig.set("Menu Items", std::wstring(text));
        CountingSink sink;
        EXPECT_EQ(rig.graphics()->populateContextMenu(3, 4, &sink), 0);
        EXPECT_EQ(sink.items, items);
        EXPECT_EQ(sink.references, 1);  // released exactly once, items or none
        EXPECT_EQ(sink.queries, 1);
        // The panel's own sink checks the same.
        EXPECT_EQ(rig.panel->contextMenu(5, 5, -1), items);
    }
}

// When the query for the sink fails, no item is added and the reference count stays balanced. A
// null sink is also answered with 0 rather than a failure.
TEST(MenuTooltipPins, AHostWithoutTheSinkGetsNothing)
{
    Rig rig;
    rig.set("Menu Items", std::wstring(L"A,B"));
    CountingSink notASink;
    notASink.offersSink = false;
    EXPECT_EQ(rig.graphics()->populateContextMenu(0, 0, &notASink), 0);
    EXPECT_EQ(notASink.references, 1);
    EXPECT_TRUE(notASink.items.empty());
    EXPECT_EQ(rig.graphics()->populateContextMenu(0, 0, nullptr), 0);
}

// Picking 1 sends 1 and then -1, which leaves the pin ready for the next pick. A pick equal to
// what the pin already holds sends nothing more than the -1, and nothing at all when the pin
// already holds -1.
TEST(MenuTooltipPins, SelectionIsMomentary)
{
    Rig rig;
    rig.image("m.png", 10, 10, nullptr);
    rig.load("m.png");
    rig.set("Menu Items", std::wstring(L"A,B,C"));
    rig.panel->contextMenu(5, 5, 1);
    EXPECT_EQ(rig.values<int32_t>("Menu Selection"), (std::vector<int32_t>{1, -1}));
    rig.sent.clear();
    EXPECT_EQ(rig.graphics()->onContextMenu(-1), 0);  // the pin holds -1 already
    EXPECT_TRUE(rig.sent.empty());
    rig.set("Menu Selection", int32_t(2));  // set from outside
    EXPECT_EQ(rig.graphics()->onContextMenu(2), 0);
    EXPECT_EQ(rig.values<int32_t>("Menu Selection"), std::vector<int32_t>{-1});
    Rig fresh;  // the pin starts at 0: picking 0 sends only -1
    EXPECT_EQ(fresh.graphics()->onContextMenu(0), 0);
    EXPECT_EQ(fresh.values<int32_t>("Menu Selection"), std::vector<int32_t>{-1});
}

// The size passed to setData must be the UTF-8 byte count, not the count of wide characters. The
// panel's own tooltip must give the same bytes.
TEST(MenuTooltipPins, TooltipIsUtf8WithItsByteCount)
{
    const std::pair<const wchar_t*, std::string> cases[] = {
        {L"Cutoff", "Cutoff"},
        {L"Grüße €", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC"},
        {L"\U0001F3B9 keys", "\xF0\x9F\x8E\xB9 keys"},
        {L"", ""},
    };
    for (const auto& [text, utf8] : cases) {
        Rig rig;
        rig.image("m.png", 10, 10, nullptr);
        rig.load("m.png");
        rig.set("Tooltip", std::wstring(text));
        RecordingString out;
        EXPECT_EQ(rig.graphics()->getToolTip({1, 1}, &out), 0);
        ASSERT_EQ(out.sizes.size(), 1u);
        EXPECT_EQ(out.sizes[0], static_cast<int32_t>(utf8.size()));
        EXPECT_EQ(out.data[0], utf8);
        EXPECT_EQ(rig.panel->toolTip(1, 1), utf8);
    }
}

// This older member returns -2 both for an empty tooltip and for a null output string.
TEST(MenuTooltipPins, OlderTooltipMemberNeedsText)
{
    Rig rig;
    gmpi_sdk::MpString out;
    EXPECT_EQ(rig.graph.part(rig.module)->getToolTip(1, 1, &out), -2);  // empty text
    rig.set("Tooltip", std::wstring(L"Gr\u00fc\u00dfe"));
    EXPECT_EQ(rig.graph.part(rig.module)->getToolTip(1, 1, &out), 0);
    EXPECT_EQ(out.str(), "Gr\xC3\xBC\xC3\x9F" "e");
    EXPECT_EQ(rig.graph.part(rig.module)->getToolTip(1, 1, nullptr), -2);
}

// --- The skin example -----------------------------------------------------------

TEST(SkinExample, TheKnobDrivesTheCutoffAndThePanelShowsItsFrame)
{
    // The skin is made by the example's own tool, the patch is copied next to it, and a sound file
    // is written for the patch's source. The render writes both the panel-skin wav and png read
    // below.
    fs::path dir = freshDir();
    const std::string maker = std::string(NORVA_BINARY_DIR) + "/examples/make_demo_skin";
    ASSERT_EQ(std::system((maker + " " + (dir / "skin").string()).c_str()), 0);
    fs::copy_file(fs::path(NORVA_SOURCE_DIR) / "examples" / "panel-skin.json", dir / "panel-skin.json");
    test::writeStandInSound((dir / "demo-source.wav").string());
    PatchOptions options;
    options.pluginFolders = {test::pluginDir()};
    Patch::load((dir / "panel-skin.json").string(), options)->render();

    // White noise through the low-pass: the knob's drags open it.
    AudioData out = readAudioFile((dir / "panel-skin.wav").string());
    auto rms = [&](double from, double to) { return test::rmsSeconds(out.channels[0], from, to); };
    // The window from 1.5 to 1.9 s must be louder than the one from 0.2 to 0.9 s by a fifth. The
    // first 50 ms must already sound at least 0.7 times the early level, and the last window must
    // be louder again.
    EXPECT_GT(rms(1.5, 1.9), rms(0.2, 0.9) * 1.2);
    // The knob is drawn at 0.1 from the start, and so is the cutoff heard.
    EXPECT_GT(rms(0.0, 0.05), rms(0.2, 0.9) * 0.7);
    EXPECT_GT(rms(2.5, 3.9), rms(1.5, 1.9) * 1.1);

    // Drags of 40 and 30 pixels up from 0.1: 0.45, frame trunc(0.45 x 63 + 0.5) = 28.
    draw::DecodedImage panel, knob;
    ASSERT_TRUE(draw::decodeImageFile((dir / "panel-skin.png").string(), panel));
    ASSERT_TRUE(draw::decodeImageFile((dir / "skin" / "knob.png").string(), knob));
    // Frames are stacked 64 by 64 in the knob image, which is drawn on the panel at x 24, y 40.
    // Only fully opaque knob pixels are compared, and each of the three lower bytes may differ by
    // at most 2. More than 1000 pixels must be compared, so a mostly empty frame cannot match by
    // chance.
    auto matches = [&](int frame) {
        int compared = 0, differing = 0;
        for (int y = 0; y < 64; ++y)
            for (int xx = 0; xx < 64; ++xx) {
                uint32_t k = knob.pixels[static_cast<size_t>(frame * 64 + y) * 64 + xx];
                if ((k >> 24) != 0xFF)
                    continue;
                uint32_t p = panel.pixels[static_cast<size_t>(40 + y) * panel.width + 24 + xx];
                ++compared;
                for (int shift : {0, 8, 16})
                    if (std::abs(int((k >> shift) & 0xFF) - int((p >> shift) & 0xFF)) > 2) {
                        ++differing;
                        break;
                    }
            }
        return compared > 1000 && differing == 0;
    };
    EXPECT_TRUE(matches(28));
    // The frames two on either side must not match, so the check really singles out frame 28.
    EXPECT_FALSE(matches(26));
    EXPECT_FALSE(matches(30));
    // The folder is removed only when no assertion has returned from the test first.
    fs::remove_all(dir);
}

TEST(ImageControl, SurvivesHostileSkinsPositionsAndPointers)
{
    // Metadata at its limits: zero, negative and huge frame sizes, reversed and extreme ranges,
    // segment counts near float's limits, an unknown orientation and no metadata at all. The test
    // passes when no crash, hang or sanitizer report occurs.
    const char* metas[] = {
        "frame_size 10 0\norientation stepped",
        "frame_size 10 -7\norientation rotary",
        "frame_size 2147483647 2147483647\npadding 1e30 -1e30 3 4\norientation v",
        "type slider\nhandle_range -2147483648 2147483647\nhandle_rect -1e30 -5 1e30 1e30\norientation re",
        "type slider\nhandle_range 2147483647 -2147483648\norientation v",
        "type bargraph\nsegment_count 3e38\nhandle_range 2147483647 2147483647\norientation v",
        "type bargraph\nsegment_count -3e38\norientation h",
        "type button\nframe_size 0 0\norientation click\ntransparent_pixel 99999 -3",
        "",
    };
    const float values[] = {NAN, INFINITY, -INFINITY, 1e30f, -1e30f, 0.0f, 1.0f, 0.5f, 2.0f};
    const MP1_POINT points[] = {{NAN, 0}, {0, NAN}, {1e30f, 1e30f}, {-1e30f, 5}, {5, 5}, {0, 0}, {9.9f, 9.9f}, {-0.5f, -0.5f}};
    for (const char* meta : metas) {
        SCOPED_TRACE(meta);
        Rig rig(10, 10);
        rig.image("h.png", 10, 30, meta);
        rig.load("h.png");
        uint32_t x = 7;
        // A xorshift with a fixed start of 7, so every metadata string gets the same sequence of
        // steps on every run. The comma expression yields the last shift.
        auto next = [&x] { return x ^= x << 13, x ^= x >> 17, x ^= x << 5; };
        for (int step = 0; step < 200; ++step) {
            const MP1_POINT p = points[next() % 8];
            // Half the time the flags are random bits, and half the time they are exactly the
            // primary flag, so captured drags happen too.
            const int32_t flags = static_cast<int32_t>(next() % 2 ? next() : kPrimary);
            switch (next() % 6) {
            case 0: rig.position(values[next() % 9]); break;
            case 1: rig.graphics()->onPointerDown(flags, p); break;
            case 2: rig.graphics()->onPointerMove(flags, p); break;
            case 3: rig.graphics()->onPointerUp(flags, p); break;
            case 4: rig.set(next() % 2 ? "Crosshair Y" : "Crosshair X", static_cast<int32_t>(next())); break;
            default: rig.set("Show Crosshair", true);
            }
            // A drawing after every step, so each state the steps leave behind is drawn, not only
            // the last one.
            rig.render();
        }
    }
}
