// The drawn scroll bar, loaded from NorvaGui and driven through the host's panel: page
// clicks, plain and fine drags, the step inputs and their auto-repeat on the file's clock,
// a position beyond the end, the geometry and cached layers it draws, and bars too short
// for the thumb to travel.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bytes.h"
#include "gmpi/mp_gfx_api.h"
#include "harness.h"
#include "mp_sdk_gui2.h"
#include "norva/draw/recording.h"
#include "norva/gui_graph.h"
#include "norva/panel.h"
#include "observers.h"

using namespace norva;

using norva::test::bytesOf;

namespace {

constexpr int32_t kFine = gmpi_gui::POINTER_FLAG_FINE;

const PluginFile& guiFile() { return test::plugin("NorvaGui"); }

// Shared timers of the NorvaGui file that have a client on them.
int runningTimers()
{
    void* p = nullptr;
    if (guiFile().factory()->queryInterface(gmpi::MP_IID_TIMER_DRIVER, &p) != gmpi::MP_OK || p == nullptr)
        return -1;
    return static_cast<gmpi::IMpTimerDriver*>(p)->getTimerCount();
}

// Moves the file's clock on by `ms` from where it stands.
void advance(int64_t ms) { guiFile().advanceTimers(guiFile().timerTime() + ms); }

// One recording session for the rig's life: the control keeps its layers between passes,
// so their numbers show whether a pass made new ones. Outlives the control.
struct Session {
    draw::RecordingContext* rec = draw::createRecordingContext(400, 400);
    ~Session() { rec->release(); }
};

// One scroll bar on a panel at `place`, started and drawn by the panel's own passes into
// the rig's recording session (the pointer handlers use the geometry of the last pass):
// the pass after layout, then one after the rig's values arrive, as a frame would. Every
// transmit is logged.
struct Rig {
    Session session;
    GuiGraph gui{nullptr};
    std::unique_ptr<Panel> panel;
    int part = -1;
    std::vector<std::pair<int, std::vector<char>>> sent;

    explicit Rig(GmpiDrawing_API::MP1_RECT place = {0, 0, 200, 20}, int range = 100, int page = 10, int position = 0)
    {
        const ModuleDescription* d = guiFile().descriptions().find("QX_ScrollBar");
        gmpi::IMpUnknown* object = guiFile().create("QX_ScrollBar", gmpi::MP_SUB_TYPE_GUI2);
        void* p = nullptr;
        object->queryInterface(gmpi::MP_IID_GUI_PLUGIN2, &p);
        object->release();
        panel = std::make_unique<Panel>(gui, 400, 400);
        part = gui.addPart("bar", static_cast<gmpi::IMpUserInterface2*>(p), d->gui.pins);
        gui.addListener(norva::test::onTransmit([this](int, int pin, const std::vector<char>& bytes) { sent.emplace_back(pin, bytes); }));
        panel->place(part, place);
        panel->drawPassesInto(session.rec);
        gui.start();
        panel->drawAll();
        set("Range", range);
        set("Page Size", page);
        set("Position", position);
        panel->drawChanged();
        sent.clear();
    }
    ~Rig() { panel.reset(); }

    int pin(const std::string& name) const { return test::pinIndex(gui.partPins(part), name); }
    template <typename T>
    void set(test::PinRef pin, const T& v)
    {
        gui.setPinFromOutside({part, pin.in(gui.partPins(part))}, bytesOf(v));
    }
    void colour(test::PinRef pin, const wchar_t* text) { set(pin, std::wstring(text)); }

    template <typename T>
    std::vector<T> values(test::PinRef ref) const
    {
        const int pin = ref.in(gui.partPins(part));
        std::vector<T> out;
        for (const auto& [p, bytes] : sent)
            if (p == pin) {
                EXPECT_EQ(bytes.size(), sizeof(T)) << "pin " << p;
                T v{};
                std::memcpy(&v, bytes.data(), std::min(bytes.size(), sizeof v));
                out.push_back(v);
            }
        return out;
    }
    std::vector<int32_t> positions() const { return values<int32_t>("Position"); }
    std::vector<bool> mouseDowns() const { return values<bool>("Mouse Down"); }

    // One drawing pass; the calls it made.
    std::vector<draw::RecordedCall> render()
    {
        session.rec->clearLog();
        panel->renderInto(session.rec, part);
        return session.rec->calls();
    }
    std::vector<std::string> renderLines()
    {
        session.rec->clearLog();
        panel->renderInto(session.rec, part);
        return session.rec->lines();
    }
};

std::vector<const draw::RecordedCall*> named(const std::vector<draw::RecordedCall>& calls, const std::string& name)
{
    std::vector<const draw::RecordedCall*> out;
    for (const auto& c : calls)
        if (c.name == name)
            out.push_back(&c);
    return out;
}

// Destination then source of the thumb (the second bitmap drawn).
std::vector<float> thumbDraw(const std::vector<draw::RecordedCall>& calls)
{
    auto draws = named(calls, "DrawBitmap");
    if (draws.size() != 2)
        return {};
    const auto& v = draws[1]->values;
    return {v[0], v[1], v[2], v[3], v[6], v[7], v[8], v[9]};
}

struct Step {
    enum Kind { Down, Move, Up } kind;
    float x, y;
    int32_t flags = 0;
};

void play(Rig& rig, const std::vector<Step>& steps)
{
    for (const auto& s : steps) {
        if (s.kind == Step::Down)
            rig.panel->pointerDown(s.x, s.y, s.flags);
        else if (s.kind == Step::Move)
            rig.panel->pointerMove(s.x, s.y, s.flags);
        else
            rig.panel->pointerUp(s.x, s.y, s.flags);
    }
}

}  // namespace

// Range 100, page 10, 200 x 20: the thumb is 29 long and starts at position x 171 / 90,
// so at 45 it covers 85.5 to 113.5.
TEST(ScrollBar, PointerSequencesPublishPositions)
{
    using S = Step;
    struct Case {
        const char* name;
        GmpiDrawing_API::MP1_RECT place;
        int position;
        std::vector<Step> steps;
        std::vector<int32_t> positions;
        std::vector<bool> mouseDowns;
    };
    const GmpiDrawing_API::MP1_RECT across{0, 0, 200, 20}, down{0, 0, 20, 200}, moved{50, 40, 250, 60};
    const Case cases[] = {
        {"page back", across, 45, {{S::Down, 10, 10}, {S::Up, 10, 10}}, {35}, {}},
        {"page back stops at 0", across, 3, {{S::Down, 1, 10}, {S::Up, 1, 10}}, {0}, {}},
        {"page forward", across, 45, {{S::Down, 150, 10}, {S::Up, 150, 10}}, {55}, {}},
        {"page forward stops at range - page", across, 85, {{S::Down, 199, 10}}, {90}, {}},
        {"two pages back", across, 45, {{S::Down, 10, 10}, {S::Up, 10, 10}, {S::Down, 10, 10}}, {35, 25}, {}},
        {"just before the thumb", across, 45, {{S::Down, 85, 10}}, {35}, {}},
        {"just past the thumb", across, 45, {{S::Down, 114, 10}}, {55}, {}},
        {"vertical bar reads y", down, 45, {{S::Down, 10, 150}, {S::Down, 10, 10}}, {55, 45}, {}},
        {"vertical bar ignores x", down, 45, {{S::Down, 19, 100}, {S::Up, 19, 100}}, {}, {true, false}},
        {"placed away from the origin", moved, 45, {{S::Down, 60, 50}, {S::Down, 240, 50}}, {35, 45}, {}},
        // 19 pixels of drag are 19 x 90 / 171 = 10 positions.
        {"drag", across, 45, {{S::Down, 100, 10}, {S::Move, 119, 10}, {S::Up, 119, 10}}, {55}, {true, false}},
        {"drag back", across, 45, {{S::Down, 100, 10}, {S::Move, 81, 10}, {S::Up, 81, 10}}, {35}, {true, false}},
        {"drag on a vertical bar", down, 45, {{S::Down, 10, 100}, {S::Move, 10, 119}, {S::Up, 10, 119}}, {55}, {true, false}},
        {"drag off the end stops at range - page", across, 45, {{S::Down, 100, 10}, {S::Move, 390, 10}, {S::Up, 390, 10}}, {90}, {true, false}},
        {"drag off the start stops at 0", across, 45, {{S::Down, 100, 10}, {S::Move, 0, 10}, {S::Move, -300, 300}}, {0}, {true}},
        // 4.75 pixels are 2.5 positions; fine, 95 pixels are.
        {"short drag", across, 45, {{S::Down, 100, 10}, {S::Move, 104.75f, 10}, {S::Up, 104.75f, 10}}, {47}, {true, false}},
        {"fine drag", across, 45, {{S::Down, 100, 10}, {S::Move, 195, 10, kFine}, {S::Up, 195, 10}}, {47}, {true, false}},
        {"fine drag back", across, 45, {{S::Down, 100, 10}, {S::Move, 5, 10, kFine}, {S::Up, 5, 10}}, {42}, {true, false}},
        {"fine then plain", across, 45, {{S::Down, 100, 10}, {S::Move, 195, 10, kFine}, {S::Move, 200.7f, 10}}, {47, 50}, {true}},
        // The position is sent only when its integer part changes: steps of 0.9 positions.
        {"small steps", across, 45,
         {{S::Down, 100, 10}, {S::Move, 101.71f, 10}, {S::Move, 103.42f, 10}, {S::Move, 105.13f, 10}, {S::Move, 106.84f, 10}},
         {46, 47, 48}, {true}},
        // Moves and releases without a press on the thumb do nothing.
        {"hover", across, 45, {{S::Move, 100, 10}, {S::Move, 150, 10}, {S::Up, 150, 10}}, {}, {}},
        {"page click drags nothing", across, 45, {{S::Down, 10, 10}, {S::Move, 150, 10}, {S::Up, 150, 10}}, {35}, {}},
        {"press and release on the thumb", across, 45, {{S::Down, 100, 10}, {S::Up, 100, 10}}, {}, {true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.place, 100, 10, c.position);
        play(rig, c.steps);
        EXPECT_EQ(rig.positions(), c.positions);
        EXPECT_EQ(rig.mouseDowns(), c.mouseDowns);
    }
}

TEST(ScrollBar, DragHoldsAndReleasesTheCapture)
{
    Rig rig;
    rig.set("Position", 45);
    rig.render();
    rig.panel->pointerDown(100, 10, 0);
    EXPECT_EQ(rig.panel->captured(), rig.part);
    rig.panel->pointerMove(119, 300, 0);  // outside the bar: still its move
    EXPECT_EQ(rig.positions(), std::vector<int32_t>{55});
    rig.panel->pointerUp(300, 300, 0);
    EXPECT_EQ(rig.panel->captured(), -1);
    EXPECT_EQ(rig.mouseDowns(), (std::vector<bool>{true, false}));
}

// The host echoes every value back to its sender; that must not pull a drag back to the
// integer it has just published: the fraction keeps accumulating.
TEST(ScrollBar, DragIgnoresTheEchoOfItsOwnPosition)
{
    Rig rig;
    rig.set("Position", 45);
    rig.render();
    play(rig, {{Step::Down, 100, 10}, {Step::Move, 101.71f, 10}, {Step::Move, 103.42f, 10}, {Step::Move, 105.13f, 10},
               {Step::Move, 106.84f, 10}});
    EXPECT_EQ(rig.positions(), (std::vector<int32_t>{46, 47, 48}));
}

TEST(ScrollBar, StepInputsMoveByOne)
{
    struct Case {
        int range, page, position;
        const char* pin;
        std::vector<int32_t> positions;
    };
    const Case cases[] = {
        {100, 10, 5, "Step Back", {4}},  {100, 10, 0, "Step Back", {}},      {100, 10, 5, "Step Forward", {6}},
        {100, 10, 89, "Step Forward", {90}}, {100, 10, 90, "Step Forward", {}}, {10, 10, 0, "Step Forward", {}},
        {10, 20, 5, "Step Back", {}},    {10, 20, 0, "Step Forward", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.range << "/" << c.page << " at " << c.position << " pin " << c.pin);
        Rig rig({0, 0, 200, 20}, c.range, c.page, c.position);
        rig.set(c.pin, true);
        EXPECT_EQ(rig.positions(), c.positions);
        rig.set(c.pin, false);
        EXPECT_EQ(runningTimers(), 0);
    }
}

TEST(ScrollBar, HeldStepRepeatsAfterFifteenTicks)
{
    for (const char* pin : {"Step Forward", "Step Back"}) {
        SCOPED_TRACE(pin);
        Rig rig({0, 0, 200, 20}, 100, 10, 50);
        const int32_t dir = std::string(pin) == "Step Forward" ? 1 : -1;
        rig.set(pin, true);
        EXPECT_EQ(rig.positions(), std::vector<int32_t>{50 + dir});  // at once
        advance(150);                                                 // fifteen ticks of 10 ms
        EXPECT_EQ(rig.positions().size(), 1u);
        advance(10);
        EXPECT_EQ(rig.positions(), (std::vector<int32_t>{50 + dir, 50 + 2 * dir}));
        advance(40);
        EXPECT_EQ(rig.positions().back(), 50 + 6 * dir);
        EXPECT_EQ(rig.positions().size(), 6u);
        rig.set(pin, false);
        EXPECT_EQ(runningTimers(), 0);
        advance(200);
        EXPECT_EQ(rig.positions().size(), 6u);
    }
}

TEST(ScrollBar, PressingAgainRestartsTheRepeatDelay)
{
    Rig rig({0, 0, 200, 20}, 100, 10, 50);
    rig.set("Step Forward", true);
    advance(100);
    rig.set("Step Forward", true);  // notified again: one more step, and the count starts over
    EXPECT_EQ(rig.positions(), (std::vector<int32_t>{51, 52}));
    advance(150);
    EXPECT_EQ(rig.positions().size(), 2u);
    advance(10);
    EXPECT_EQ(rig.positions().back(), 53);
}

TEST(ScrollBar, HeldAtTheEndKeepsTheTimerButChangesNothing)
{
    Rig rig({0, 0, 200, 20}, 100, 10, 90);
    rig.set("Step Forward", true);
    advance(500);
    EXPECT_TRUE(rig.positions().empty());
    EXPECT_EQ(runningTimers(), 1);
    // Still ticking: a longer range gives the held input room again.
    rig.set("Range", 102);
    advance(10);
    EXPECT_EQ(rig.positions(), std::vector<int32_t>{91});
    advance(10);
    EXPECT_EQ(rig.positions(), (std::vector<int32_t>{91, 92}));
    advance(50);
    EXPECT_EQ(rig.positions().size(), 2u);
    rig.set("Step Forward", false);
    EXPECT_EQ(runningTimers(), 0);
    rig.set("Range", 200);
    advance(300);
    EXPECT_EQ(rig.positions().size(), 2u);
}

TEST(ScrollBar, ThumbGeometry)
{
    struct Case {
        GmpiDrawing_API::MP1_RECT place;
        int range, page, position;
        std::vector<float> draw;  // thumb destination, then source
        std::vector<float> layer;  // thumb render target size
    };
    const Case cases[] = {
        // Thumb max(29, 10 x 200 / 100) long, 45 x 171 / 90 = 85.5 along.
        {{0, 0, 200, 20}, 100, 10, 45, {85.5f, 0, 113.5f, 19, 0, 0, 28, 19}, {29, 20}},
        {{0, 0, 20, 200}, 100, 10, 45, {0, 85.5f, 19, 113.5f, 0, 0, 19, 28}, {20, 29}},
        {{0, 0, 200, 20}, 100, 10, 0, {0, 0, 28, 19, 0, 0, 28, 19}, {29, 20}},
        {{0, 0, 200, 20}, 100, 10, 90, {171, 0, 199, 19, 0, 0, 28, 19}, {29, 20}},
        // A big page: 50 x 200 / 100 = 100 long; at 25 it starts at 25 x 100 / 50.
        {{0, 0, 200, 20}, 100, 50, 25, {50, 0, 149, 19, 0, 0, 99, 19}, {100, 20}},
        // Page not below the range: the thumb fills the bar.
        {{0, 0, 200, 20}, 100, 100, 30, {0, 0, 199, 19, 0, 0, 199, 19}, {200, 20}},
        {{0, 0, 200, 20}, 0, 0, 0, {0, 0, 199, 19, 0, 0, 199, 19}, {200, 20}},
        // Square: vertical; the thumb, at least 1.35 x 100 + 2 long, overhangs the start.
        {{0, 0, 100, 100}, 100, 10, 0, {0, -37, 99, 99, 0, 0, 99, 136}, {100, 137}},
        // Placed elsewhere: drawn from its own origin all the same.
        {{50, 40, 250, 60}, 100, 10, 45, {85.5f, 0, 113.5f, 19, 0, 0, 28, 19}, {29, 20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.place.right - c.place.left << "x" << c.place.bottom - c.place.top << " " << c.range
                                        << "/" << c.page << " at " << c.position);
        Rig rig(c.place, c.range, c.page, c.position);
        // Start afresh so the first pass builds both layers.
        rig.set("Track End Colour", std::wstring(L"FF808080"));
        const auto calls = rig.render();
        EXPECT_EQ(thumbDraw(calls), c.draw);
        auto targets = named(calls, "CreateCompatibleRenderTarget");
        ASSERT_EQ(targets.size(), 2u);
        EXPECT_EQ(targets[1]->values, c.layer);
    }
}

// Set from outside past range - page, the position is kept: nothing is sent back, the
// thumb sits at the end, and a page click counts from the value kept.
TEST(ScrollBar, PositionBeyondTheEndIsKept)
{
    Rig rig({0, 0, 200, 20}, 100, 10, 45);
    rig.set("Position", 150);
    EXPECT_TRUE(rig.sent.empty());
    EXPECT_EQ(thumbDraw(rig.render()), (std::vector<float>{171, 0, 199, 19, 0, 0, 28, 19}));
    rig.panel->pointerDown(10, 10, 0);
    EXPECT_EQ(rig.positions(), std::vector<int32_t>{140});
    // Negative values count as 0.
    rig.set("Position", -20);
    EXPECT_EQ(thumbDraw(rig.render()), (std::vector<float>{0, 0, 28, 19, 0, 0, 28, 19}));
    rig.panel->pointerDown(150, 10, 0);
    EXPECT_EQ(rig.positions(), (std::vector<int32_t>{140, 10}));
}

TEST(ScrollBar, DrawsTrackAndThumbLayers)
{
    struct Case {
        GmpiDrawing_API::MP1_RECT place;
        bool groove;
        std::vector<std::string> track;  // what the track layer gets, after its clear
        std::string trackDraw;
        std::vector<std::string> thumbLines;
    };
    // Default colours: start white, end grey 128 (0.215861 linear), thumb (0, 128, 255).
    const std::string stops = "CreateGradientStopCollection at 0 (1,1,1,1) at 1 (0.215861,0.215861,0.215861,1) -> #5";
    const Case cases[] = {
        {{0, 0, 200, 20},
         true,
         {"#2 CreateSolidColorBrush (1,1,1,0.501961) -> #3", "#2 CreateSolidColorBrush (0,0,0,0.501961) -> #4", "#2 " + stops,
          "#2 CreateLinearGradientBrush (0,0) (199,0) opacity 1 #5 -> #6", "#2 FillRectangle (0,0,199,19) #6",
          "#2 DrawLine (20,9) (180,9) #4 width 1", "#2 DrawLine (20,11) (180,11) #3 width 1", "#2 EndDraw", "#2 GetBitmap -> #7"},
         "DrawBitmap #7 (0,0,200,20) opacity 1 mode 1 from (0,0,200,20)",
         // t = 2, s = 9, q = 4.5, half = 10; the thumb is 29 x 20.
         {"DrawLine (9,10) (13.5,5.5) #8 width 2", "DrawLine (9,10) (13.5,14.5) #8 width 2",
          "DrawLine (19,10) (14.5,5.5) #8 width 2", "DrawLine (19,10) (14.5,14.5) #8 width 2"}},
        {{10, 10, 30, 210},
         true,
         {"#2 CreateSolidColorBrush (1,1,1,0.501961) -> #3", "#2 CreateSolidColorBrush (0,0,0,0.501961) -> #4", "#2 " + stops,
          "#2 CreateLinearGradientBrush (0,0) (0,199) opacity 1 #5 -> #6", "#2 FillRectangle (0,0,19,199) #6",
          "#2 DrawLine (9,20) (9,180) #4 width 1", "#2 DrawLine (11,20) (11,180) #3 width 1", "#2 EndDraw", "#2 GetBitmap -> #7"},
         "DrawBitmap #7 (0,0,20,200) opacity 1 mode 1 from (0,0,20,200)",
         {"DrawLine (10,9) (5.5,13.5) #8 width 2", "DrawLine (10,9) (14.5,13.5) #8 width 2",
          "DrawLine (10,19) (5.5,14.5) #8 width 2", "DrawLine (10,19) (14.5,14.5) #8 width 2"}},
        {{0, 0, 200, 20},
         false,
         {"#2 CreateSolidColorBrush (1,1,1,0.501961) -> #3", "#2 CreateSolidColorBrush (0,0,0,0.501961) -> #4", "#2 " + stops,
          "#2 CreateLinearGradientBrush (0,0) (199,0) opacity 1 #5 -> #6", "#2 FillRectangle (0,0,199,19) #6", "#2 EndDraw",
          "#2 GetBitmap -> #7"},
         "DrawBitmap #7 (0,0,200,20) opacity 1 mode 1 from (0,0,200,20)",
         {"DrawLine (9,10) (13.5,5.5) #8 width 2", "DrawLine (9,10) (13.5,14.5) #8 width 2",
          "DrawLine (19,10) (14.5,5.5) #8 width 2", "DrawLine (19,10) (14.5,14.5) #8 width 2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.place.right - c.place.left << "x" << c.place.bottom - c.place.top << " groove "
                                        << c.groove);
        Session fresh;  // a session of its own, so object numbers start at #2
        Rig rig(c.place);
        rig.set("Groove", c.groove);
        rig.colour("Thumb Colour", L"");  // drops both layers
        fresh.rec->clearLog();
        rig.panel->renderInto(fresh.rec, rig.part);
        const auto lines = fresh.rec->lines();
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(lines[0], "CreateCompatibleRenderTarget (" + std::to_string(int(c.place.right - c.place.left)) + "," +
                                std::to_string(int(c.place.bottom - c.place.top)) + ") -> #2");
        EXPECT_EQ(lines[1], "#2 BeginDraw");
        EXPECT_EQ(lines[2], "#2 Clear (0,0,0,0)");
        const std::vector<std::string> track(lines.begin() + 3, lines.begin() + 3 + std::min(lines.size() - 3, c.track.size()));
        EXPECT_EQ(track, c.track);
        ASSERT_GT(lines.size(), 3 + c.track.size());
        EXPECT_EQ(lines[3 + c.track.size()], c.trackDraw);
        // The thumb: its shades made on the panel's context, then three rounded boxes and the arrows.
        std::vector<std::string> thumb;
        for (size_t i = 4 + c.track.size(); i < lines.size(); ++i)
            thumb.push_back(lines[i]);
        ASSERT_EQ(thumb.size(), 16u);
        // Light ((0 + 2) x 0.333, ...) and dark (0 x 0.333, ...) of (0, 0.2158605, 1).
        EXPECT_EQ(thumb[0], "CreateSolidColorBrush (0.666,0.737882,0.999,1) -> #8");
        EXPECT_EQ(thumb[1], "CreateSolidColorBrush (0,0.0718815,0.333,1) -> #9");
        const bool across = c.place.right - c.place.left > c.place.bottom - c.place.top;
        EXPECT_EQ(thumb[2], across ? "CreateCompatibleRenderTarget (29,20) -> #10" : "CreateCompatibleRenderTarget (20,29) -> #10");
        EXPECT_EQ(thumb[5], "#10 CreateSolidColorBrush (0,0.215861,1,1) -> #11");
        EXPECT_EQ(thumb[6], across ? "#10 FillRoundedRectangle (0,0,26,17) radii 9 (9) #8"
                                   : "#10 FillRoundedRectangle (0,0,17,26) radii 9 (9) #8");
        EXPECT_EQ(thumb[7], across ? "#10 FillRoundedRectangle (2,2,28,19) radii 9 (9) #9"
                                   : "#10 FillRoundedRectangle (2,2,19,28) radii 9 (9) #9");
        EXPECT_EQ(thumb[8], across ? "#10 FillRoundedRectangle (1,1,27,18) radii 9 (9) #11"
                                   : "#10 FillRoundedRectangle (1,1,18,27) radii 9 (9) #11");
        std::vector<std::string> arrows;
        for (size_t i = 9; i < 13; ++i)
            arrows.push_back(thumb[i].substr(4));
        EXPECT_EQ(arrows, c.thumbLines);
        EXPECT_EQ(thumb[13], "#10 EndDraw");
        EXPECT_EQ(thumb[14], "#10 GetBitmap -> #12");
        EXPECT_EQ(thumb[15].rfind("DrawBitmap #12 ", 0), 0u);
    }
}

// Layers are reused: a new position moves the thumb only; page and range rebuild the
// thumb; colours and size rebuild both; the pressed look shifts the thumb's faces.
TEST(ScrollBar, CachedLayersAreRebuiltOnlyWhenTheirContentChanges)
{
    Rig rig({0, 0, 200, 20}, 100, 10, 0);
    auto targets = [](const std::vector<draw::RecordedCall>& calls) { return named(calls, "CreateCompatibleRenderTarget").size(); };
    auto bitmaps = [](const std::vector<draw::RecordedCall>& calls) {
        std::vector<int> out;
        for (auto* d : named(calls, "DrawBitmap"))
            out.push_back(d->objects.at(0));
        return out;
    };
    const auto first = rig.render();
    EXPECT_EQ(targets(first), 0u);
    const std::vector<int> layers = bitmaps(first);
    ASSERT_EQ(layers.size(), 2u);

    rig.set("Position", 45);
    auto calls = rig.render();
    EXPECT_EQ(targets(calls), 0u);
    EXPECT_EQ(bitmaps(calls), layers);
    EXPECT_EQ(thumbDraw(calls)[0], 85.5f);
    EXPECT_EQ(calls.size(), 2u);  // two bitmaps drawn, nothing built

    rig.set("Page Size", 50);
    calls = rig.render();
    EXPECT_EQ(targets(calls), 1u);
    EXPECT_EQ(bitmaps(calls)[0], layers[0]);
    EXPECT_NE(bitmaps(calls)[1], layers[1]);

    rig.set("Range", 200);
    EXPECT_EQ(targets(rig.render()), 1u);

    for (const char* pin : {"Track End Colour", "Track Start Colour", "Thumb Colour"}) {
        rig.colour(pin, L"FF102030");
        calls = rig.render();
        EXPECT_EQ(targets(calls), 2u) << pin;
        EXPECT_EQ(named(calls, "CreateGradientStopCollection").size(), 1u) << pin;
    }
    // The groove waits for the next track build.
    rig.set("Groove", true);
    EXPECT_EQ(named(rig.render(), "DrawLine").size(), 0u);
    rig.colour("Thumb Colour", L"");
    EXPECT_EQ(named(rig.render(), "DrawLine").size(), 6u);

    // A new size rebuilds both.
    void* p = nullptr;
    rig.gui.part(rig.part)->queryInterface(gmpi_gui_api::MP_IID_GUI_GRAPHICS2, &p);
    auto* g = static_cast<gmpi_gui_api::IMpGraphics2*>(p);
    g->arrange({0, 0, 300, 20});
    g->release();
    calls = rig.render();
    EXPECT_EQ(targets(calls), 2u);
    EXPECT_EQ(named(calls, "DrawBitmap")[0]->line, "DrawBitmap #" + std::to_string(named(calls, "GetBitmap")[0]->objects.back()) +
                                                      " (0,0,300,20) opacity 1 mode 1 from (0,0,300,20)");
    EXPECT_EQ(targets(rig.render()), 0u);
}

TEST(ScrollBar, PressOnTheThumbShowsItPressed)
{
    Rig rig({0, 0, 200, 20}, 100, 10, 45);
    const int redraws = rig.panel->redrawRequests(rig.part);
    rig.panel->pointerDown(100, 10, 0);
    EXPECT_GT(rig.panel->redrawRequests(rig.part), redraws);
    auto lines = rig.renderLines();
    std::vector<std::string> faces;
    for (const auto& l : lines)
        if (l.find("FillRoundedRectangle") != std::string::npos)
            faces.push_back(l.substr(l.find("Fill"), l.find(" radii") - l.find("Fill")));
    EXPECT_EQ(faces, (std::vector<std::string>{"FillRoundedRectangle (1,1,27,18)", "FillRoundedRectangle (2,2,28,19)",
                                               "FillRoundedRectangle (2,2,28,19)"}));
    rig.panel->pointerMove(119, 10, 0);
    EXPECT_EQ(named(rig.render(), "CreateCompatibleRenderTarget").size(), 0u);  // moving keeps the pressed layer
    rig.panel->pointerUp(119, 10, 0);
    lines = rig.renderLines();
    faces.clear();
    for (const auto& l : lines)
        if (l.find("FillRoundedRectangle") != std::string::npos)
            faces.push_back(l.substr(l.find("Fill"), l.find(" radii") - l.find("Fill")));
    EXPECT_EQ(faces, (std::vector<std::string>{"FillRoundedRectangle (0,0,26,17)", "FillRoundedRectangle (2,2,28,19)",
                                               "FillRoundedRectangle (1,1,27,18)"}));
}

// A bar at most 1.35 times its width plus 2 long leaves the thumb (at least that long) no
// room to travel: a drag must not move the position at all, let alone backwards or to a
// wild value; a page click still pages.
TEST(ScrollBar, ShortBarDragDoesNotMove)
{
    struct Case {
        GmpiDrawing_API::MP1_RECT place;
        float pressX, pressY, moveX, moveY;
    };
    const Case cases[] = {
        {{0, 0, 29, 20}, 14, 10, 20, 10},   // exactly as long as the thumb: no travel
        {{0, 0, 29, 20}, 14, 10, 14, 10},   // and a move of nothing
        {{0, 0, 20, 15}, 10, 7, 15, 7},     // shorter than the thumb
        {{0, 0, 20, 15}, 10, 7, 2, 7},
        {{0, 0, 15, 20}, 7, 10, 7, 18},     // the same, upright
        {{0, 0, 21, 20}, 10, 10, 20, 10},   // hardly longer than wide
        {{0, 0, 100, 100}, 50, 50, 50, 90}, // square: vertical, the thumb 137 long
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.place.right << "x" << c.place.bottom << " to " << c.moveX << "," << c.moveY);
        Rig rig(c.place, 100, 10, 45);
        const auto before = thumbDraw(rig.render());
        rig.panel->pointerDown(c.pressX, c.pressY, 0);
        EXPECT_EQ(rig.panel->captured(), rig.part);
        rig.panel->pointerMove(c.moveX, c.moveY, 0);
        rig.panel->pointerMove(c.moveX, c.moveY, kFine);
        rig.panel->pointerUp(c.moveX, c.moveY, 0);
        EXPECT_EQ(rig.positions(), std::vector<int32_t>{});
        EXPECT_EQ(rig.mouseDowns(), (std::vector<bool>{true, false}));
        EXPECT_EQ(thumbDraw(rig.render()), before);  // drawn where it was
    }
    // Just long enough to travel: 40 x 20 leaves 11 pixels, 1.1 of them 9 positions, forward.
    Rig rig({0, 0, 40, 20}, 100, 10, 45);
    play(rig, {{Step::Down, 20, 10}, {Step::Move, 21.1f, 10}, {Step::Up, 21.1f, 10}});
    EXPECT_EQ(rig.positions(), std::vector<int32_t>{54});
}

// With the page not smaller than the range the thumb fills the bar; nothing the pointer
// does may publish a negative or meaningless position.
TEST(ScrollBar, PageNotBelowRangeKeepsThePositionValid)
{
    struct Case {
        int range, page, position;
    };
    for (const Case c : {Case{10, 20, 0}, Case{10, 20, 5}, Case{10, 10, 0}, Case{0, 0, 0}, Case{0, 5, 3}}) {
        SCOPED_TRACE(testing::Message() << c.range << "/" << c.page << " at " << c.position);
        Rig rig({0, 0, 200, 20}, c.range, c.page, c.position);
        play(rig, {{Step::Down, 199.5f, 10}, {Step::Down, 0, 10}, {Step::Move, 150, 10}, {Step::Move, 20, 10, kFine},
                   {Step::Up, 20, 10}, {Step::Down, 199.5f, 10}});
        rig.set("Step Forward", true);
        rig.set("Step Back", true);
        advance(300);
        rig.set("Step Forward", false);
        rig.set("Step Back", false);
        for (int32_t p : rig.positions())
            EXPECT_GE(p, 0);
        rig.render();
    }
}
