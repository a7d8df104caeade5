// The host's panel with small drawn parts made here: each is arranged at its own origin,
// gets pointer points in its own coordinates and draws at its place; presses ask hitTest
// top-most first and pass through on -1; a capture takes every event; hovering asks hitTest;
// redraw and re-measure requests are honoured.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mp_drawing.h"
#include "mp_sdk_gui_gfx.h"
#include "norva/draw/image_file.h"
#include "norva/gui_graph.h"
#include "norva/panel.h"

namespace fs = std::filesystem;
using namespace norva;
using GmpiDrawing_API::MP1_POINT;
using GmpiDrawing_API::MP1_RECT;
using GmpiDrawing_API::MP1_SIZE;

namespace {

std::string point(MP1_POINT p)
{
    auto num = [](float v) {
        std::string s = std::to_string(v);
        s.erase(s.find_last_not_of('0') + 1);
        if (s.back() == '.')
            s.pop_back();
        return s;
    };
    return "(" + num(p.x) + "," + num(p.y) + ")";
}

// A drawn part that logs what the panel gives it and answers as the test says.
class Probe : public gmpi_gui::MpGuiGfxBase {
public:
    Probe(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}

    std::function<int32_t(MP1_POINT)> hit = [](MP1_POINT) { return gmpi::MP_OK; };
    int32_t downAnswer = gmpi::MP_OK;
    bool captureOnDown = false;
    bool logHits = false;
    GmpiDrawing::Color fill{1.0f, 0.0f, 0.0f, 1.0f};
    float overdraw = 0.0f;  // draws this far past its area on every side
    bool redrawWhileDrawing = false;
    std::function<void()> onArrange;
    std::vector<MP1_SIZE> measured;
    std::vector<MP1_RECT> arranged;

    int32_t measure(MP1_SIZE available, MP1_SIZE* desired) override
    {
        measured.push_back(available);
        return MpGuiGfxBase::measure(available, desired);
    }
    int32_t arrange(MP1_RECT r) override
    {
        arranged.push_back(r);
        const int32_t result = MpGuiGfxBase::arrange(r);
        if (onArrange)
            onArrange();
        return result;
    }
    int32_t hitTest(MP1_POINT p) override
    {
        if (logHits)
            log_.push_back(name_ + " hit " + point(p));
        return hit(p);
    }
    int32_t onPointerDown(int32_t flags, MP1_POINT p) override
    {
        log_.push_back(name_ + " down " + point(p) + flagText(flags));
        const int32_t answer = downAnswer;
        if (captureOnDown && answer != gmpi::MP_FAIL)
            getGuiHost()->setCapture();
        return answer;
    }
    int32_t onPointerMove(int32_t flags, MP1_POINT p) override
    {
        log_.push_back(name_ + " move " + point(p) + flagText(flags));
        return gmpi::MP_OK;
    }
    int32_t onPointerUp(int32_t flags, MP1_POINT p) override
    {
        log_.push_back(name_ + " up " + point(p) + flagText(flags));
        int32_t held = 0;
        getGuiHost()->getCapture(held);
        if (held != 0)
            getGuiHost()->releaseCapture();
        return gmpi::MP_OK;
    }
    int32_t OnRender(gmpi::IMpUnknown* context) override
    {
        GmpiDrawing::Graphics g(context);
        const MP1_RECT& r = getRect();
        g.FillRectangle(GmpiDrawing::Rect(r.left - overdraw, r.top - overdraw, r.right + overdraw, r.bottom + overdraw),
                        g.CreateSolidColorBrush(fill));
        if (redrawWhileDrawing)
            invalidateRect();
        return gmpi::MP_OK;
    }

private:
    static std::string flagText(int32_t flags) { return flags != 0 ? " flags " + std::to_string(flags) : ""; }
    std::string name_;
    std::vector<std::string>& log_;
};

struct Rig {
    GuiGraph gui{nullptr};
    std::unique_ptr<Panel> panel = std::make_unique<Panel>(gui, 300, 200);
    std::vector<std::string> log;
    std::vector<Probe*> probes;
    std::vector<int> parts;

    // Parts placed in order: later ones lie on top.
    Probe& add(const std::string& name, MP1_RECT place)
    {
        auto* p = new Probe(name, log);
        parts.push_back(gui.addPart(name, p, {}));
        probes.push_back(p);
        panel->place(parts.back(), place);
        return *p;
    }
    void start()
    {
        gui.start();
        panel->layout();
        log.clear();
    }
    ~Rig() { panel.reset(); }

    // The panel drawn to an image; pixels as premultiplied ARGB words.
    draw::DecodedImage image()
    {
        static int n = 0;
        const fs::path path = fs::temp_directory_path() / ("norva-panel-" + std::to_string(::getpid()) + "-" + std::to_string(n++) + ".png");
        panel->renderPng(path.string());
        draw::DecodedImage out;
        EXPECT_TRUE(draw::decodeImageFile(path.string(), out));
        fs::remove(path);
        return out;
    }
};

uint32_t pixel(const draw::DecodedImage& image, int x, int y) { return image.pixels.at(static_cast<size_t>(y) * image.width + x); }

constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kBlue = 0xFF0000FFu;
constexpr uint32_t kGreen = 0xFF00FF00u;

}  // namespace

TEST(Panel, ControlIsArrangedAtItsOriginAndGetsItsOwnCoordinates)
{
    Rig rig;
    Probe& p = rig.add("a", {50, 40, 150, 90});
    rig.start();
    ASSERT_EQ(p.measured.size(), 1u);
    EXPECT_EQ(p.measured[0].width, 100.0f);
    EXPECT_EQ(p.measured[0].height, 50.0f);
    ASSERT_EQ(p.arranged.size(), 1u);
    EXPECT_EQ(p.arranged[0].left, 0.0f);
    EXPECT_EQ(p.arranged[0].top, 0.0f);
    EXPECT_EQ(p.arranged[0].right, 100.0f);
    EXPECT_EQ(p.arranged[0].bottom, 50.0f);

    rig.panel->pointerMove(60, 45, 0);
    rig.panel->pointerDown(50, 40, gmpi_gui::POINTER_FLAG_PRIMARY);
    rig.panel->pointerUp(149.5f, 89.5f, 0);
    rig.panel->pointerDown(150, 60, 0);  // right and bottom edges lie outside
    rig.panel->pointerDown(100, 90, 0);
    rig.panel->pointerDown(49.9f, 60, 0);
    EXPECT_EQ(rig.log, (std::vector<std::string>{"a move (10,5)", "a down (0,0) flags 16", "a up (99.5,49.5)"}));
}

TEST(Panel, ControlDrawsAtItsPlaceAndNowhereElse)
{
    Rig rig;
    Probe& bottom = rig.add("a", {50, 40, 150, 90});
    bottom.overdraw = 30;  // a careless part: what lies outside its place must not show
    Probe& top = rig.add("b", {140, 80, 200, 120});
    top.fill = GmpiDrawing::Color(0.0f, 0.0f, 1.0f, 1.0f);
    rig.start();
    const auto image = rig.image();
    ASSERT_EQ(image.width, 300);
    ASSERT_EQ(image.height, 200);
    const uint32_t background = pixel(image, 0, 0);
    EXPECT_NE(background, kRed);
    EXPECT_NE(background, kBlue);
    struct Spot {
        int x, y;
        uint32_t expected;
    };
    for (const auto& c : {Spot{50, 40, kRed}, Spot{139, 89, kRed}, Spot{100, 60, kRed}, Spot{49, 40, background},
                          Spot{50, 39, background}, Spot{100, 90, background}, Spot{30, 30, background},
                          Spot{140, 80, kBlue}, Spot{149, 89, kBlue}, Spot{199, 119, kBlue}, Spot{150, 85, kBlue},
                          Spot{200, 119, background}, Spot{170, 120, background}, Spot{145, 79, kRed}}) {
        EXPECT_EQ(pixel(image, c.x, c.y), c.expected) << "at " << c.x << "," << c.y;
    }
}

// Two parts overlapping at (50, 50): "under" placed first, "over" on top. A press asks
// hitTest top-most first; the first part that answers 0 gets the press, and a press that
// still answers -1 passes on to the parts below.
TEST(Panel, PressAsksHitTestTopMostFirstAndPassesThroughOnMinusOne)
{
    struct Case {
        const char* name;
        int32_t overHit, overDown, underHit, underDown;
        float x, y;
        std::vector<std::string> log;
    };
    const int32_t ok = gmpi::MP_OK, no = gmpi::MP_FAIL;
    const Case cases[] = {
        {"top takes it", ok, ok, ok, ok, 50, 50, {"over hit (10,20)", "over down (10,20)"}},
        {"top handled", ok, gmpi::MP_HANDLED, ok, ok, 50, 50, {"over hit (10,20)", "over down (10,20)"}},
        {"top's hit test misses", no, ok, ok, ok, 50, 50, {"over hit (10,20)", "under hit (50,50)", "under down (50,50)"}},
        {"top's press refuses", ok, no, ok, ok, 50, 50,
         {"over hit (10,20)", "over down (10,20)", "under hit (50,50)", "under down (50,50)"}},
        {"both miss", no, ok, no, ok, 50, 50, {"over hit (10,20)", "under hit (50,50)"}},
        {"both presses refuse", ok, no, ok, no, 50, 50,
         {"over hit (10,20)", "over down (10,20)", "under hit (50,50)", "under down (50,50)"}},
        {"only under there", ok, ok, ok, ok, 20, 20, {"under hit (20,20)", "under down (20,20)"}},
        {"only over there", ok, ok, ok, ok, 110, 70, {"over hit (70,40)", "over down (70,40)"}},
        {"nobody there", ok, ok, ok, ok, 250, 150, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        Probe& under = rig.add("under", {0, 0, 100, 100});
        Probe& over = rig.add("over", {40, 30, 140, 130});
        for (auto [probe, hit, down] : {std::tuple{&under, c.underHit, c.underDown}, std::tuple{&over, c.overHit, c.overDown}}) {
            probe->hit = [hit = hit](MP1_POINT) { return hit; };
            probe->downAnswer = down;
            probe->logHits = true;
        }
        rig.start();
        rig.panel->pointerDown(c.x, c.y, 0);
        EXPECT_EQ(rig.log, c.log);
    }
}

TEST(Panel, PassThroughFollowsTheShapeAPartReports)
{
    // The top part takes only its left half: its hitTest says so, for presses and hovering.
    Rig rig;
    rig.add("under", {0, 0, 200, 100});
    Probe& over = rig.add("over", {0, 0, 100, 100});
    over.hit = [](MP1_POINT p) { return p.x < 50 ? gmpi::MP_OK : gmpi::MP_FAIL; };
    rig.start();
    rig.panel->pointerDown(20, 10, 0);
    rig.panel->pointerDown(70, 10, 0);
    rig.panel->pointerMove(20, 10, 0);
    rig.panel->pointerMove(70, 10, 0);
    EXPECT_EQ(rig.log, (std::vector<std::string>{"over down (20,10)", "under down (70,10)", "over move (20,10)",
                                                 "under move (70,10)"}));
}

TEST(Panel, CaptureTakesEveryEventUntilReleased)
{
    Rig rig;
    Probe& a = rig.add("a", {10, 10, 60, 60});
    rig.add("b", {100, 10, 150, 60});
    a.captureOnDown = true;
    rig.start();
    rig.panel->pointerDown(20, 20, 0);
    ASSERT_EQ(rig.panel->captured(), rig.parts[0]);
    rig.panel->pointerMove(120, 30, gmpi_gui::POINTER_FLAG_FINE);  // over b
    rig.panel->pointerMove(5, 250, 0);                              // off the panel
    rig.panel->pointerDown(120, 30, 0);                             // a second press: still a's
    rig.panel->pointerUp(130, 40, 0);
    EXPECT_EQ(rig.panel->captured(), -1);
    rig.panel->pointerMove(120, 30, 0);
    rig.panel->pointerUp(120, 30, 0);
    EXPECT_EQ(rig.log, (std::vector<std::string>{"a down (10,10)", "a move (110,20) flags 131072", "a move (-5,240)",
                                                 "a down (110,20)", "a up (120,30)", "b move (20,20)", "b up (20,20)"}));
}

TEST(Panel, ReleasingACaptureThatIsNotHeldChangesNothing)
{
    Rig rig;
    Probe& a = rig.add("a", {10, 10, 60, 60});
    Probe& b = rig.add("b", {100, 10, 150, 60});
    a.captureOnDown = true;
    rig.start();
    rig.panel->pointerDown(20, 20, 0);
    int32_t held = -1;
    b.getGuiHost()->getCapture(held);
    EXPECT_EQ(held, 0);
    b.getGuiHost()->releaseCapture();
    EXPECT_EQ(rig.panel->captured(), rig.parts[0]);
    a.getGuiHost()->getCapture(held);
    EXPECT_EQ(held, 1);
}

TEST(Panel, HoverAsksHitTestTopMostFirst)
{
    struct Case {
        const char* name;
        int32_t overHit;
        float x, y;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"over takes it", gmpi::MP_OK, 50, 50, {"over hit (10,20)", "over move (10,20)"}},
        {"over lets it by", gmpi::MP_FAIL, 50, 50, {"over hit (10,20)", "under hit (50,50)", "under move (50,50)"}},
        {"under alone", gmpi::MP_OK, 20, 20, {"under hit (20,20)", "under move (20,20)"}},
        {"nobody", gmpi::MP_OK, 250, 190, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        Probe& under = rig.add("under", {0, 0, 100, 100});
        Probe& over = rig.add("over", {40, 30, 140, 130});
        under.logHits = over.logHits = true;
        over.hit = [hit = c.overHit](MP1_POINT) { return hit; };
        rig.start();
        rig.panel->pointerMove(c.x, c.y, 0);
        EXPECT_EQ(rig.log, c.log);
    }
}

TEST(Panel, RedrawRequestsAreCountedPerPart)
{
    Rig rig;
    Probe& a = rig.add("a", {0, 0, 50, 50});
    Probe& b = rig.add("b", {50, 0, 100, 50});
    rig.start();
    const int a0 = rig.panel->redrawRequests(rig.parts[0]);
    const int b0 = rig.panel->redrawRequests(rig.parts[1]);
    a.invalidateRect();
    a.invalidateRect();
    EXPECT_EQ(rig.panel->redrawRequests(rig.parts[0]), a0 + 2);
    EXPECT_EQ(rig.panel->redrawRequests(rig.parts[1]), b0);
    b.invalidateRect();
    EXPECT_EQ(rig.panel->redrawRequests(rig.parts[1]), b0 + 1);
    EXPECT_EQ(rig.panel->redrawRequests(12345), 0);
}

TEST(Panel, RemeasuresOnlyWhenAsked)
{
    Rig rig;
    Probe& a = rig.add("a", {10, 20, 40, 80});
    Probe& b = rig.add("b", {50, 0, 100, 50});
    rig.start();
    ASSERT_EQ(a.measured.size(), 1u);
    rig.panel->layout();
    rig.panel->pointerMove(20, 30, 0);
    EXPECT_EQ(a.measured.size(), 1u);  // nothing asked: no new measure
    a.invalidateMeasure();
    rig.panel->pointerDown(20, 30, 0);  // any event lays out first
    EXPECT_EQ(a.measured.size(), 2u);
    EXPECT_EQ(a.arranged.size(), 2u);
    EXPECT_EQ(a.arranged.back().right, 30.0f);
    EXPECT_EQ(a.arranged.back().bottom, 60.0f);
    EXPECT_EQ(b.measured.size(), 1u);
    // Arranging asks for a redraw.
    const int before = rig.panel->redrawRequests(rig.parts[0]);
    a.invalidateMeasure();
    rig.panel->layout();
    EXPECT_GT(rig.panel->redrawRequests(rig.parts[0]), before);
}

TEST(Panel, RemeasureAskedWhileArrangingSettles)
{
    Rig rig;
    Probe& a = rig.add("a", {0, 0, 50, 50});
    int asks = 1;
    a.onArrange = [&] {
        if (asks-- > 0)
            a.invalidateMeasure();
    };
    rig.start();
    EXPECT_EQ(a.measured.size(), 2u);  // measured again in the same layout
    // A part that asks every time does not hang the panel.
    a.onArrange = [&] { a.invalidateMeasure(); };
    a.invalidateMeasure();
    rig.panel->layout();
    EXPECT_GE(a.measured.size(), 4u);
}

// Passes draw into the panel's own image: everything once after layout, then only what
// asked for a redraw or a measure, with what lies under and over it at its place.
TEST(Panel, DrawingPassesDrawWhatChanged)
{
    struct Case {
        const char* name;
        std::function<void(Rig&)> act;
        std::vector<int> draws;  // per part, after the start's pass and one changed pass
    };
    const Case cases[] = {
        {"nothing asked", [](Rig&) {}, {1, 1, 1}},
        {"a redraw", [](Rig& r) { r.probes[0]->invalidateRect(); }, {2, 1, 1}},
        {"a measure", [](Rig& r) { r.probes[0]->invalidateMeasure(); }, {2, 1, 1}},
        // Either of an overlapping pair: its place is repainted with both, bottom first.
        {"over another", [](Rig& r) { r.probes[2]->invalidateRect(); }, {1, 2, 2}},
        {"under another", [](Rig& r) { r.probes[1]->invalidateRect(); }, {1, 2, 2}},
        {"twice asked, once drawn", [](Rig& r) { r.probes[0]->invalidateRect(), r.probes[0]->invalidateRect(); }, {2, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.add("a", {0, 0, 50, 50});
        rig.add("b", {100, 0, 150, 50});
        rig.add("c", {120, 20, 170, 70});
        rig.start();
        rig.panel->drawAll();
        c.act(rig);
        rig.panel->drawChanged();
        std::vector<int> draws;
        for (int part : rig.parts)
            draws.push_back(rig.panel->drawCount(part));
        EXPECT_EQ(draws, c.draws);
    }
}

TEST(Panel, ImageShowsEachPartAsLastDrawn)
{
    Rig rig;
    Probe& a = rig.add("a", {0, 0, 50, 50});
    Probe& b = rig.add("b", {40, 0, 100, 50});  // over a's right edge
    Probe& c = rig.add("c", {150, 0, 200, 50});
    rig.start();
    rig.panel->drawAll();
    // New colours everywhere, but only a asks to be redrawn: c keeps what it showed, and
    // b, which overlaps a, is drawn again whole, over a where they overlap.
    a.fill = b.fill = c.fill = GmpiDrawing::Color(0.0f, 0.0f, 1.0f, 1.0f);
    b.fill = GmpiDrawing::Color(0.0f, 1.0f, 0.0f, 1.0f);
    a.invalidateRect();
    const auto image = rig.image();
    EXPECT_EQ(pixel(image, 10, 10), kBlue);
    EXPECT_EQ(pixel(image, 45, 10), kGreen);
    EXPECT_EQ(pixel(image, 60, 10), kGreen);
    EXPECT_EQ(pixel(image, 160, 10), kRed);  // c was not drawn again
    EXPECT_EQ(rig.panel->drawCount(rig.parts[2]), 1);
    // A part that asks again while it draws is drawn at the next pass, not in a loop.
    c.redrawWhileDrawing = true;
    c.invalidateRect();
    rig.panel->drawChanged();
    rig.panel->drawChanged();
    EXPECT_EQ(rig.panel->drawCount(rig.parts[2]), 3);
}

// Pointer events draw what changed first, so a part's pointer handling sees the
// geometry of its last pass.
TEST(Panel, PointerEventsDrawWhatChangedFirst)
{
    Rig rig;
    Probe& a = rig.add("a", {0, 0, 50, 50});
    rig.start();
    rig.panel->drawAll();
    for (auto event : {0, 1, 2, 3}) {
        a.invalidateRect();
        const int before = rig.panel->drawCount(rig.parts[0]);
        switch (event) {
        case 0: rig.panel->pointerDown(10, 10, 0); break;
        case 1: rig.panel->pointerMove(10, 10, 0); break;
        case 2: rig.panel->pointerUp(10, 10, 0); break;
        default: rig.panel->contextMenu(10, 10, -1);
        }
        EXPECT_EQ(rig.panel->drawCount(rig.parts[0]), before + 1) << event;
    }
}
