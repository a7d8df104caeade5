// The two oscilloscopes: frames captured through the host (length, the sample they are
// sent at, sweep, clear, a shorter frame after a rate change), and the displays drawn by the
// panel's passes (grid and ranges, the phosphor image's fade and points, the line trace).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "../mac/ScopeDisplay.h"
#include "fake_host.h"
#include "harness.h"
#include "gui_rig.h"

using namespace norva;
using norva::test::GuiRig;
using norva::test::PanelFixture;

namespace {

std::vector<MsgPt> pointsOf(const std::vector<char>& bytes)
{
    std::vector<MsgPt> p(bytes.size() / sizeof(MsgPt));
    if (!p.empty())
        std::memcpy(p.data(), bytes.data(), p.size() * sizeof(MsgPt));
    return p;
}

// The frames a capture sent: (absolute sample, points), without the output's value that
// the SDK sends once at graph start.
std::vector<std::pair<int64_t, std::vector<MsgPt>>> frames(const test::ModuleRun& run, int pin)
{
    std::vector<std::pair<int64_t, std::vector<MsgPt>>> out;
    bool graphStart = true;
    for (const auto& e : run.events(pin)) {
        if (e.kind != OutputEvent::Value)
            continue;
        if (graphStart && e.sample == 0 && e.data.empty()) {
            graphStart = false;
            continue;
        }
        out.emplace_back(e.sample, pointsOf(e.data));
    }
    return out;
}

}  // namespace

// ---- capture ----------------------------------------------------------------------------------

// A frame holds a thirtieth of a second and is sent at the very sample where it fills,
// whatever the blocks; "Oscilloscope" sends an empty frame first.
TEST(OscilloscopeCapture, FramesAtTheSampleTheyFill)
{
    struct Case {
        const char* id;
        float rate;
        int block;
        int n;
    };
    const Case cases[] = {
        {"Oscilloscope", 44100.0f, 96, 1470}, {"Oscilloscope", 48000.0f, 7, 1600},
        {"Oscilloscope2", 48000.0f, 1000, 1600}, {"Oscilloscope2", 44100.0f, 4096, 1470},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " " << c.rate << " block " << c.block);
        const bool clears = std::string(c.id) == "Oscilloscope";
        const int out = clears ? 5 : 4;
        test::ModuleRun run("NorvaDspMac", c.id, 1, c.rate, c.block);
        std::vector<float> xs(5000), ys(5000);
        for (size_t i = 0; i < xs.size(); ++i) {
            xs[i] = 0.001f * static_cast<float>(i);
            ys[i] = -0.002f * static_cast<float>(i);
        }
        run.set(2, 1).feed(0, xs).feed(1, ys).run(3 * c.n + 5);
        auto f = frames(run, out);
        ASSERT_GE(f.size(), clears ? 4u : 3u);  // whole blocks run: maybe more
        if (clears) {
            EXPECT_EQ(f[0].first, 0);
            EXPECT_TRUE(f[0].second.empty());
            f.erase(f.begin());
        }
        for (size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(f[k].first, static_cast<int64_t>(k + 1) * c.n - 1);
            ASSERT_EQ(f[k].second.size(), static_cast<size_t>(c.n));
            for (int j : {0, 1, c.n - 1}) {
                const size_t i = k * static_cast<size_t>(c.n) + static_cast<size_t>(j);
                EXPECT_EQ(f[k].second[static_cast<size_t>(j)].x, xs[i]);
                EXPECT_EQ(f[k].second[static_cast<size_t>(j)].y, ys[i]);
            }
        }
    }
}

// In X/Y mode with silent inputs a frame of N zero points still goes out every N samples,
// even though it equals the one before.
TEST(OscilloscopeCapture, UnchangedFramesAreSentAgain)
{
    test::ModuleRun run("NorvaDspMac", "Oscilloscope2", 1, 48000.0f, 96);
    run.set(2, 1).run(4 * 1600);
    const auto f = frames(run, 4);
    ASSERT_EQ(f.size(), 4u);
    for (const auto& [sample, points] : f) {
        ASSERT_EQ(points.size(), 1600u);
        for (const auto& p : points)
            ASSERT_TRUE(p.x == 0.0f && p.y == 0.0f);
    }
}

// The sweep: x = 2 x phase - 1, the phase advancing by min(sample rate, rate) / sample rate.
TEST(OscilloscopeCapture, SweepValues)
{
    struct Case {
        const char* what;
        float rate;
        std::vector<std::pair<int, float>> points;  // index in the first frame, x
    };
    const Case cases[] = {
        {"rate 0 stands at the start", 0.0f, {{0, -1.0f}, {1599, -1.0f}}},
        {"the sample rate leaves it where it is", 48000.0f, {{0, -1.0f}, {800, -1.0f}}},
        {"above the sample rate too", 1e9f, {{0, -1.0f}, {1599, -1.0f}}},
        {"NaN counts as 0", NAN, {{0, -1.0f}, {1599, -1.0f}}},
        {"infinite counts as 0", INFINITY, {{5, -1.0f}}},
        {"minus infinite counts as 0", -INFINITY, {{5, -1.0f}}},
        // 30 Hz: a whole sweep per frame, from just above -1 to 1.
        {"30 Hz", 30.0f, {{0, 2.0f * (30.0f / 48000.0f) - 1.0f}, {799, 0.0f}, {1598, 0.99875f}}},
        // A negative rate falls without wrapping: -0.1 a sample.
        {"negative", -4800.0f, {{0, -1.2f}, {9, -3.0f}, {99, -21.0f}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::ModuleRun run("NorvaDspMac", "Oscilloscope", 1, 48000.0f, 96);
        run.set(2, 0).set(3, c.rate).run(1600);
        const auto f = frames(run, 5);
        ASSERT_EQ(f.size(), 2u);
        for (const auto& [i, x] : c.points)
            EXPECT_NEAR(f[1].second[static_cast<size_t>(i)].x, x, 2e-3f) << i;
    }

    // A later valid rate moves the sweep again after a NaN one.
    test::ModuleRun run("NorvaDspMac", "Oscilloscope2", 1, 48000.0f, 96);
    run.set(2, 0).set(3, NAN).at(800, 3, 480.0f).run(1600);
    const auto f = frames(run, 4);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].second[799].x, -1.0f);
    EXPECT_NEAR(f[0].second[849].x, 0.0f, 1e-4f);  // 50 steps of 0.01
}

// Every true value of the clear pin sends an empty frame, repeats included; false sends none.
TEST(OscilloscopeCapture, ClearRepeats)
{
    test::ModuleRun run("NorvaDspMac", "Oscilloscope", 1, 48000.0f, 96);
    run.at(100, 4, true).at(250, 4, true).at(300, 4, false).at(400, 3, 2.0f).at(500, 4, true).run(1000);
    std::vector<int64_t> empties;
    for (const auto& [sample, points] : frames(run, 5))
        if (points.empty())
            empties.push_back(sample);
    EXPECT_EQ(empties, (std::vector<int64_t>{0, 100, 250, 500}));
}

// Driven by hand: nothing before the first onSetPins, and a rate change that shortens the
// frame below the write index starts a new frame.
TEST(OscilloscopeCapture, FrameLengthFollowsTheSampleRate)
{
    test::FakeDspHost host;
    gmpi::IMpPlugin2* part = test::createDspPart("NorvaDspMac", "Oscilloscope2");
    part->setHost(&host);
    part->open();
    std::vector<float> x(4000, 0.25f), y(4000, 0.5f);
    part->setBuffer(0, x.data());
    part->setBuffer(1, y.data());
    part->process(3000, nullptr);
    EXPECT_TRUE(host.sent.empty());

    test::EventList start;
    start.value(0, 2, int32_t{1});
    part->process(1000, start.head());  // 1000 points of a 1600-point frame
    EXPECT_TRUE(host.sent.empty());

    host.sampleRate = 24000.0f;  // 800 points a frame
    test::EventList change;
    change.value(0, 3, 1.0f);
    part->process(1000, change.head());
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0].time, 799);
    EXPECT_EQ(host.sent[0].data.size(), 800u * 8u);

    // Rates that cannot size a frame leave it as it is.
    for (float rate : {NAN, 0.0f, -48000.0f, 1e30f}) {
        host.sent.clear();
        host.sampleRate = rate;
        part->process(1000, change.head());
        ASSERT_FALSE(host.sent.empty()) << rate;
        for (const auto& sent : host.sent)
            EXPECT_EQ(sent.data.size(), 800u * 8u) << rate;
    }
    part->release();
}

// ---- displays -----------------------------------------------------------------------------------

namespace {

// Grid line positions of a recorded grid layer: (horizontal y values, vertical x values),
// the two axes first.
std::pair<std::vector<float>, std::vector<float>> gridLines(const std::vector<draw::RecordedCall>& calls)
{
    std::pair<std::vector<float>, std::vector<float>> out;
    for (const auto* c : test::namedCalls(calls, "DrawLine")) {
        if (c->target == 0)
            continue;
        const auto& v = c->values;
        if (v[1] == v[3])
            out.first.push_back(v[1]);
        else
            out.second.push_back(v[0]);
    }
    return out;
}

}  // namespace

// One grid line per whole volt each side of the centre: with a Y range of 2.5 the lines lie
// at t = 0.8 and 0.4. A range of 0, below 0, above 20 or NaN keeps the range (6 at first)
// but still redraws the grid and clears the trace.
TEST(OscilloscopeDisplays, GridFollowsTheRanges)
{
    for (const char* id : {"Oscilloscope", "Oscilloscope2"}) {
        SCOPED_TRACE(id);
        GuiRig rig;
        rig.showAlone("NorvaDspMac", id, 120, 80, PanelFixture::Recording);
        auto lines = gridLines(rig.onPanel().rec->calls());
        const float sixths[] = {1.0f, 5.0f / 6.0f, 4.0f / 6.0f, 0.5f, 2.0f / 6.0f, 1.0f / 6.0f};
        ASSERT_EQ(lines.first.size(), 13u);
        ASSERT_EQ(lines.second.size(), 13u);
        EXPECT_EQ(lines.first[0], 40.0f);
        EXPECT_EQ(lines.second[0], 60.0f);
        for (size_t k = 0; k < 6; ++k) {
            EXPECT_NEAR(lines.first[1 + 2 * k], (1.0f + sixths[k]) * 40.0f, 1e-4f);
            EXPECT_NEAR(lines.first[2 + 2 * k], (1.0f - sixths[k]) * 40.0f, 1e-4f);
            EXPECT_NEAR(lines.second[1 + 2 * k], (1.0f + sixths[k]) * 60.0f, 1e-4f);
        }

        rig.set("Y Range (V)", 2.5f);
        lines = gridLines(rig.pass());
        EXPECT_EQ(lines.first, (std::vector<float>{40.0f, (1.0f + 0.8f) * 80.0f / 2.0f, (1.0f - 0.8f) * 80.0f / 2.0f,
                                                   (1.0f + 0.4f) * 80.0f / 2.0f, (1.0f - 0.4f) * 80.0f / 2.0f}));
        EXPECT_EQ(lines.second.size(), 13u);

        for (float v : {0.0f, -1.0f, 20.5f, NAN}) {
            rig.set("X Range (V)", v);
            lines = gridLines(rig.pass());
            EXPECT_EQ(lines.second.size(), 13u) << v;  // rebuilt, still 6 volts
        }
        rig.set("X Range (V)", 20.0f);
        EXPECT_EQ(gridLines(rig.pass()).second.size(), 41u);

        // Axis colour transparent: the axes take the grid brush.
        rig.colour("Axis Colour", L"00FF0000");
        const auto& calls = rig.pass();
        const auto brushes = test::namedCalls(calls, "CreateSolidColorBrush");
        const auto drawn = test::namedCalls(calls, "DrawLine");
        ASSERT_GE(brushes.size(), 2u);
        ASSERT_FALSE(drawn.empty());
        EXPECT_EQ(drawn[0]->objects[0], brushes[0]->objects.back());
    }
}

namespace {

// A phosphor display of w x h with a transparent background and grid and an opaque trace.
struct Phosphor : GuiRig {
    Phosphor(int w, int h)
    {
        showAlone("NorvaDspMac", "Oscilloscope", w, h, PanelFixture::Screen,
                  {{"Top Colour", test::bytesOf(L"00000000")}, {"Bottom Colour", test::bytesOf(L"00000000")}, {"Grid Colour", test::bytesOf(L"00000000")},
                   {"Axis Colour", test::bytesOf(L"00000000")}, {"Trace Colour", test::bytesOf(L"FFFFFFFF")}});
    }
};

constexpr uint32_t kWhite = 0xFFFEFEFEu;  // argb2Native of opaque white

// A point far off the screen.
constexpr MsgPt kAway{100.0f, 100.0f};

}  // namespace

// Points at the Y range land on the first and last rows; points that are not finite or far
// outside draw nothing.
TEST(OscilloscopeDisplays, PhosphorPointsLandOnTheirPixels)
{
    Phosphor scope(61, 41);
    scope.set("Persistence", 200.0f);
    scope.set("Y Range (V)", 5.0f);
    // x 0.61 is 6.1 volts: 60.5 pixels from the left, -0.5 on the other side (truncated to 0).
    scope.frame({{0.0f, 0.5f}, {0.0f, -0.5f}, {0.61f, 0.0f}, {-0.61f, 0.0f}, {NAN, 0.0f}, {0.0f, INFINITY},
                 {-1e30f, 1e30f}, {0.0f, 0.0f}});
    scope.pass();
    EXPECT_GE(scope.word(30, 0) >> 24, 250u);
    EXPECT_GE(scope.word(30, 40) >> 24, 250u);
    EXPECT_GE(scope.word(60, 20) >> 24, 250u);
    EXPECT_GE(scope.word(0, 20) >> 24, 250u);
    EXPECT_EQ(scope.word(30, 20), kWhite);  // the newest point
    int lit = 0;
    for (int y = 0; y < 41; ++y)
        for (int x = 0; x < 61; ++x)
            lit += scope.word(x, y) != 0;
    EXPECT_EQ(lit, 5);
}

// Between frames every byte of the image loses (int)(n x p x 255): 187 for 1470 points at
// persistence 200. Persistence 0, below 0 or NaN wipes the image with every frame, and older
// points of the frame are written with alpha 0, clearing their pixels; only the newest shows.
TEST(OscilloscopeDisplays, PhosphorFade)
{
    {
        Phosphor scope(21, 21);
        scope.set("Persistence", 200.0f);
        scope.frame({{0.0f, 0.0f}});
        scope.pass();
        ASSERT_EQ(scope.word(10, 10), kWhite);
        scope.frame(std::vector<MsgPt>(1470, kAway));
        scope.pass();
        EXPECT_EQ(scope.word(10, 10), 0xFFFEFEFEu - 0xBBBBBBBBu);
    }
    for (float persistence : {0.0f, -0.05f, -0.1f, -1.0f, NAN}) {
        SCOPED_TRACE(persistence);
        Phosphor scope(21, 21);
        scope.set("Persistence", persistence);
        // On 21 pixels a value v lands at 10 + v x 16.67: 0.33 at 15, -0.33 at 4.
        const MsgPt left{-0.33f, 0.0f}, centre{0.0f, 0.0f}, up{0.0f, 0.33f}, upRight{0.33f, 0.33f};
        scope.frame({left});
        scope.pass();
        ASSERT_EQ(scope.word(4, 10), kWhite);
        scope.frame({centre, upRight, up});  // oldest first
        scope.pass();
        EXPECT_EQ(scope.word(4, 10), 0u);  // the last frame wiped
        EXPECT_EQ(scope.word(10, 4), kWhite);  // the newest
        EXPECT_EQ(scope.word(15, 4), 0u);
        EXPECT_EQ(scope.word(10, 10), 0u);
        // An older point on the newest one's pixel overwrites it.
        scope.frame({centre, up, centre});
        scope.pass();
        EXPECT_TRUE(scope.blank());
    }
}

// An empty frame clears the image; a colour change keeps it and colours the next points; a
// frame whose pin was set again before the callback is read as the pin holds it now.
TEST(OscilloscopeDisplays, PhosphorClearColourAndFramesInPlace)
{
    Phosphor scope(21, 21);
    scope.set("Persistence", 1000.0f);
    scope.frame({{0.0f, 0.0f}});
    scope.pass();
    scope.colour("Trace Colour", L"FFFF0000");
    scope.frame({{0.33f, 0.0f}});
    scope.pass();
    EXPECT_EQ(scope.word(10, 10) >> 24, 255u);
    EXPECT_EQ(scope.word(15, 10), 0xFFFE0000u);
    scope.frame({});
    scope.pass();
    EXPECT_TRUE(scope.blank());

    // The pin set afresh without a notification: the display reads the new value.
    scope.frame(std::vector<MsgPt>(4000, {0.0f, 0.0f}));
    const std::vector<MsgPt> one{{-0.33f, 0.0f}};
    scope.ui->setPin(scope.pin("Frames"), 0, 8, one.data());
    scope.pass();
    EXPECT_EQ(scope.word(4, 10), 0xFFFE0000u);
    EXPECT_EQ(scope.word(10, 10), 0u);
}

// The line display: one segment per pair of neighbouring points from the newest back, each
// less opaque by 1 / span; only right-to-left segments unless drawing all; a segment with a
// non-finite end is skipped; the line width pin goes through unchanged. Only a segment that
// is drawn gets a brush, and nothing is drawn once the opacity has reached 0.
TEST(OscilloscopeDisplays, LineTrace)
{
    // Ranges of 5 volts: a sample value of 0.5 is a whole half of the display.
    GuiRig rig;
    rig.showAlone("NorvaDspMac", "Oscilloscope2", 100, 50, PanelFixture::Recording,
                  {{"X Range (V)", test::bytesOf(5.0f)}, {"Y Range (V)", test::bytesOf(5.0f)}});
    const auto traceLines = [&](const std::vector<draw::RecordedCall>& calls) {
        std::vector<const draw::RecordedCall*> out;
        for (const auto* c : test::namedCalls(calls, "DrawLine"))
            if (c->target != 0)
                out.push_back(c);
        return out;
    };
    // Static layers stay; only the trace layer is rebuilt for a frame.
    rig.frame({{0.0f, 0.0f}});
    EXPECT_TRUE(traceLines(rig.pass()).empty());

    const std::vector<MsgPt> sweep{{-0.5f, 0.0f}, {0.0f, 0.25f}, {0.5f, -0.25f}, {-0.5f, 0.0f}, {0.0f, 0.5f}};
    rig.set("Persistence", 1.0f);
    rig.frame(sweep);
    auto calls = rig.pass();
    auto lines = traceLines(calls);
    ASSERT_EQ(lines.size(), 3u);  // the retrace from 0.6 back to -0.6 is left out
    EXPECT_EQ(lines[0]->values, (std::vector<float>{50.0f, 0.0f, 0.0f, 25.0f, 0.0f}));  // width 0 before a value
    auto brushes = test::namedCalls(calls, "CreateSolidColorBrush");
    ASSERT_EQ(brushes.size(), 3u);  // one a drawn segment: the retrace's 0.75 is not made
    EXPECT_EQ(brushes[0]->values[3], 1.0f);
    EXPECT_EQ(brushes[1]->values[3], 0.5f);
    EXPECT_EQ(brushes[2]->values[3], 0.25f);  // the oldest: 1 / (n - 1)
    for (size_t k = 0; k < 3; ++k)
        EXPECT_EQ(lines[k]->objects[0], brushes[k]->objects.back()) << k;  // each line with its own brush

    rig.set("Draw All Segments", true);
    rig.set("Line Width", int32_t{-3});
    rig.frame(sweep);
    lines = traceLines(rig.pass());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0]->values.back(), -3.0f);

    // Persistence 0 (or NaN): only the newest segment is visible, and only it is drawn.
    for (float p : {0.0f, -2.0f, NAN}) {
        rig.set("Persistence", p);
        rig.frame(sweep);
        calls = rig.pass();
        brushes = test::namedCalls(calls, "CreateSolidColorBrush");
        ASSERT_EQ(brushes.size(), 1u) << p;
        EXPECT_EQ(brushes[0]->values[3], 1.0f) << p;
        EXPECT_EQ(traceLines(calls).size(), 1u) << p;
    }
    // A fully transparent trace colour draws nothing at all.
    rig.set("Persistence", 1.0f);
    rig.colour("Trace Colour", L"00FFFFFF");
    rig.pass();  // the static layers again, after a colour change
    rig.frame(sweep);
    calls = rig.pass();
    EXPECT_TRUE(traceLines(calls).empty());
    EXPECT_TRUE(test::namedCalls(calls, "CreateSolidColorBrush").empty());
    rig.colour("Trace Colour", L"");
    rig.pass();

    rig.frame({{0.0f, 0.0f}, {NAN, 0.0f}, {0.1f, INFINITY}, {0.2f, 0.1f}, {0.3f, 0.2f}});
    lines = traceLines(rig.pass());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_FLOAT_EQ(lines[0]->values[0], 80.0f);
}

// The line display through the raster backend: a negative width draws a hairline rather
// than failing, and the trace reaches the pixels.
TEST(OscilloscopeDisplays, LineTraceReachesThePixels)
{
    GuiRig rig;
    rig.showAlone("NorvaDspMac", "Oscilloscope2", 40, 40, PanelFixture::Screen,
                  {{"Top Colour", test::bytesOf(L"00000000")}, {"Bottom Colour", test::bytesOf(L"00000000")}, {"Grid Colour", test::bytesOf(L"00000000")},
                   {"Axis Colour", test::bytesOf(L"00000000")}, {"Line Width", test::bytesOf(int32_t{-4})}, {"Draw All Segments", test::bytesOf(true)},
                   {"Persistence", test::bytesOf(1.0f)}});
    rig.frame({{-0.6f, 0.3f}, {0.6f, 0.3f}});
    rig.pass();
    EXPECT_GT(rig.word(20, 10) >> 24, 100u);
    EXPECT_EQ(rig.word(20, 30), 0u);
}

// The panel rasterises only what is read: a frame read at once shows, and after frames
// drawn and never read, the last one shows alone.
TEST(OscilloscopeDisplays, LineTraceShowsTheFrameDrawnLastWhateverWasReadBefore)
{
    GuiRig rig;
    rig.showAlone("NorvaDspMac", "Oscilloscope2", 40, 40, PanelFixture::Screen,
                  {{"Top Colour", test::bytesOf(L"00000000")}, {"Bottom Colour", test::bytesOf(L"00000000")}, {"Grid Colour", test::bytesOf(L"00000000")},
                   {"Axis Colour", test::bytesOf(L"00000000")}, {"Line Width", test::bytesOf(int32_t{2})}, {"Draw All Segments", test::bytesOf(true)},
                   {"Persistence", test::bytesOf(1.0f)}});
    const std::vector<MsgPt> high{{-0.6f, 0.3f}, {0.6f, 0.3f}}, low{{-0.6f, -0.3f}, {0.6f, -0.3f}};
    rig.frame(high);
    rig.pass();
    EXPECT_GT(rig.word(20, 10) >> 24, 100u);
    EXPECT_EQ(rig.word(20, 30), 0u);
    for (const auto* points : {&low, &high, &low}) {
        rig.frame(*points);
        rig.pass();
    }
    EXPECT_EQ(rig.word(20, 10), 0u);
    EXPECT_GT(rig.word(20, 30) >> 24, 100u);
}
