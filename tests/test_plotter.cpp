// The displays' colours and layers, and the plotter: colour texts, pixel words, layers kept
// and dropped; the DSP part's windows and their messages through the host; the GUI part's
// columns, grid, hold and hostile messages, drawn by the panel's passes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "../mac/ScopeDisplay.h"
#include "fake_host.h"
#include "harness.h"
#include "gui_rig.h"
#include "observers.h"

using namespace norva;
using norva::test::GuiRig;
using norva::test::PanelFixture;

namespace {

constexpr uint32_t kOpaqueBlack = 0xFF000000u;

const sdk::GammaTables& tables() { return sdk::gammaLookupTables(); }

// A plotter of w x h pixels with a transparent background and grid and an opaque black
// trace, so the pass image holds the trace image's words alone.
struct Chart : GuiRig {
    Chart(int w, int h)
    {
        showAlone("NorvaDspMac", "Plotter", w, h, PanelFixture::Screen,
                  {{"Top Colour", test::bytesOf(L"00000000")}, {"Bottom Colour", test::bytesOf(L"00000000")},
                   {"Grid Colour", test::bytesOf(L"00000000")}, {"Trace Colour", test::bytesOf(L"FF000000")}});
    }
};

}  // namespace

// ---- colours and pixel words ----------------------------------------------------------------

TEST(ScopeColours, ColourTexts)
{
    const auto& t0 = tables().toLinear;
    const float byte128 = 128.0f * 0.00392156886f;
    struct Case {
        const wchar_t* text;
        GmpiDrawing_API::MP1_COLOR expected;
    };
    const Case cases[] = {
        {L"FF00FF00", {t0[0], t0[255], t0[0], 1.0f}},
        {L"80000000", {0.0f, 0.0f, 0.0f, byte128}},
        {L"zz", {0.0f, 0.0f, 0.0f, 0.0f}},
        {L" 0x80FF0000", {t0[255], 0.0f, 0.0f, byte128}},
        {L"FF2040", {t0[0xFF], t0[0x20], t0[0x40], 0.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(sdk::wideToUtf8(c.text));
        const auto got = scope::hexStringToColor(c.text);
        EXPECT_EQ(got.r, c.expected.r);
        EXPECT_EQ(got.g, c.expected.g);
        EXPECT_EQ(got.b, c.expected.b);
        EXPECT_EQ(got.a, c.expected.a);
    }
    // 255 x the constant rounds to exactly 1 in single precision.
    EXPECT_EQ(scope::hexStringToColor(L"FF000000").a, 1.0f);
}

TEST(ScopeColours, PixelWords)
{
    EXPECT_EQ(scope::argb2Native(1.0f, 1.0f, 1.0f, 1.0f), 0xFFFEFEFEu);
    for (float a : {0.0f, -0.5f, NAN})
        EXPECT_EQ(scope::argb2Native(a, 1.0f, 0.5f, 0.2f), 0u) << a;
    // Alpha above 1 (a soft end of a display fed out-of-range values) is held to 1.
    EXPECT_EQ(scope::argb2Native(7.0f, 1.0f, 1.0f, 1.0f), 0xFFFEFEFEu);
    EXPECT_EQ(scope::argb2Native(INFINITY, 1.0f, 1.0f, 1.0f), 0xFFFEFEFEu);
    // Every sRGB byte comes back from its linear value, premultiplied by 255 / 256.
    for (uint32_t i = 0; i < 256; ++i) {
        const float c = tables().toLinear[i];
        const uint32_t p = i * 255u >> 8;
        ASSERT_EQ(scope::argb2Native(1.0f, c, c, c), 0xFF000000u | p << 16 | p << 8 | p) << i;
        ASSERT_EQ(scope::argb2Native(1.0f, c, 0.0f, 0.0f), 0xFF000000u | p << 16) << i;
    }
    // Half alpha: A = 127, each colour byte times 127 >> 8.
    EXPECT_EQ(scope::argb2Native(0.5f, 1.0f, 0.0f, 1.0f), 0x7F7E007Eu);
}

// ---- layers -----------------------------------------------------------------------------------

// The plotter draws its static layer with the default colours (an empty text falls back),
// 21 grid lines at i x 0.05 x height - 1, then the trace image.
TEST(ScopeLayers, PlotterStaticLayerWithDefaultColours)
{
    GuiRig rig;
    rig.showAlone("NorvaDspMac", "Plotter", 60, 100, PanelFixture::Recording);
    const auto calls = rig.onPanel().rec->calls();  // the first pass, after layout
    const auto targets = test::namedCalls(calls, "CreateCompatibleRenderTarget");
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0]->values, (std::vector<float>{60.0f, 100.0f}));

    const auto stops = test::namedCalls(calls, "CreateGradientStopCollection");
    ASSERT_EQ(stops.size(), 1u);
    const auto top = GmpiDrawing::Color::FromBytes(208, 224, 255), bottom = GmpiDrawing::Color::FromBytes(32, 96, 160);
    EXPECT_EQ(stops[0]->values, (std::vector<float>{0.0f, top.r, top.g, top.b, 1.0f, 1.0f, bottom.r, bottom.g, bottom.b, 1.0f}));
    const auto fills = test::namedCalls(calls, "FillRectangle");
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0]->values, (std::vector<float>{0.0f, 0.0f, 59.0f, 99.0f}));

    const auto brushes = test::namedCalls(calls, "CreateSolidColorBrush");
    ASSERT_EQ(brushes.size(), 1u);
    EXPECT_EQ(brushes[0]->values, (std::vector<float>{0.0f, 0.0f, 0.0f, 0.250980407f}));
    const auto lines = test::namedCalls(calls, "DrawLine");
    ASSERT_EQ(lines.size(), 21u);
    for (int i = 0; i <= 20; ++i) {
        const float y = static_cast<float>(i) * 0.05f * 100.0f - 1.0f;
        EXPECT_EQ(lines[static_cast<size_t>(i)]->values, (std::vector<float>{0.0f, y, 59.0f, y, 1.0f})) << i;
    }
    EXPECT_EQ(lines.front()->values[1], -1.0f);
    EXPECT_EQ(lines.back()->values[1], 99.0f);

    // Both layers drawn over the whole control, from the arranged rectangle.
    const auto draws = test::namedCalls(calls, "DrawBitmap");
    ASSERT_EQ(draws.size(), 2u);
    for (const auto* d : draws) {
        EXPECT_EQ(d->target, 0);
        EXPECT_EQ(d->values, (std::vector<float>{0, 0, 60, 100, 1, 1, 0, 0, 60, 100}));
    }
}

// A resize within one pixel keeps the layers; crossing an integer boundary drops them all
// (and clears the chart). A colour change rebuilds the static layer only.
TEST(ScopeLayers, SizeAndColourChangesDropTheirLayers)
{
    Chart chart(40, 20);
    chart.message(-1.0f, 1.0f);
    chart.pass();
    ASSERT_EQ(chart.word(39, 10), kOpaqueBlack);

    struct Step {
        const char* what;
        float w, h;
        bool kept;
    };
    const Step steps[] = {{"wider by a fraction", 40.7f, 20.0f, true},
                          {"taller by a fraction", 40.7f, 20.9f, true},
                          {"one pixel wider", 41.0f, 20.9f, false}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        chart.message(-1.0f, 1.0f);
        chart.pass();  // a column while the size stands
        chart.graphics()->arrange({0.0f, 0.0f, s.w, s.h});
        chart.pass();
        EXPECT_EQ(chart.word(39, 10) == kOpaqueBlack, s.kept);
    }

    // A grid colour drawn in, then changed: the chart keeps its columns.
    Chart fresh(40, 20);
    fresh.message(-1.0f, 1.0f);
    fresh.pass();
    fresh.colour("Grid Colour", L"FFFF0000");
    fresh.pass();
    fresh.colour("Grid Colour", L"00000000");
    fresh.pass();
    EXPECT_EQ(fresh.word(39, 10), kOpaqueBlack);
}

TEST(ScopeLayers, ColourChangeRebuildsOnlyTheStaticLayer)
{
    GuiRig rig;
    rig.showAlone("NorvaDspMac", "Plotter", 30, 30, PanelFixture::Recording);
    EXPECT_TRUE(test::namedCalls(rig.pass(), "CreateCompatibleRenderTarget").empty());
    rig.colour("Trace Colour", L"FF00FF00");
    const auto& calls = rig.pass();
    EXPECT_EQ(test::namedCalls(calls, "CreateCompatibleRenderTarget").size(), 1u);
}

// ---- plotter: DSP part ------------------------------------------------------------------------

namespace {

// The plotter's DSP part through the host, its messages to the GUI part kept.
struct PlotterRun {
    test::ModuleRun run;
    std::vector<std::pair<int64_t, std::vector<float>>> messages;
    test::DspMessages hook{run.graph(), [this](int, int32_t id, const std::vector<char>& bytes) {
                               EXPECT_EQ(id, 0);
                               std::vector<float> v(bytes.size() / 4);
                               std::memcpy(v.data(), bytes.data(), v.size() * 4);
                               messages.emplace_back(run.graph().samplePosition(), v);
                           }};

    explicit PlotterRun(float rate = 48000.0f, int block = 96) : run("NorvaDspMac", "Plotter", 1, rate, block) {}
};

}  // namespace

TEST(PlotterDsp, WindowLengthsAndGains)
{
    struct Case {
        float ms, range;
        int64_t window;
        float gain;
    };
    const Case cases[] = {
        {5.0f, 10.0f, 480, 1.0f},        // under 10 ms counts as 10
        {20.0f, 10.0f, 960, 1.0f},
        {NAN, 10.0f, 480, 1.0f},          // NaN counts as 10 ms
        {-3.0f, 5.0f, 480, 2.0f},
        {12.5f, 0.0f, 600, 1.0f / 0.00001f},  // range 0: 100000
        {12.5f, -4.0f, 600, 1.0f / 0.00001f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ms << " ms, " << c.range << " V");
        PlotterRun p(48000.0f, 64);
        p.run.set(1, c.ms).set(2, c.range).feedLooped(0, {0.0f, 1e-5f, -2e-5f, 3e-5f});
        p.run.run(c.window * 3 + 10);
        ASSERT_GE(p.messages.size(), 3u);
        const float hi = 3e-5f * c.gain, lo = -2e-5f * c.gain;
        for (size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(p.messages[k].second, (std::vector<float>{lo, hi})) << k;
        }
        // Delivered after the block in which the window filled.
        EXPECT_GE(p.messages[1].first - p.messages[0].first, c.window - 64);
        EXPECT_LE(p.messages[1].first - p.messages[0].first, c.window + 64);
    }
}

// A message exactly every window, with that window's minimum and maximum; NaN samples
// change neither, and a window of NaN only sends the empty pair. The count starts anew
// when the window changes.
TEST(PlotterDsp, OneMessagePerWindowWithItsExtremes)
{
    test::FakeDspHost host;
    gmpi::IMpPlugin2* part = test::createDspPart("NorvaDspMac", "Plotter");
    part->setHost(&host);
    part->open();
    std::vector<float> in(1000);
    part->setBuffer(0, in.data());
    const auto block = [&](test::EventList& events, int n) { part->process(n, events.head()); };

    // Before any window value the window is 1000 samples.
    for (int i = 0; i < 1000; ++i)
        in[static_cast<size_t>(i)] = i == 500 ? 0.75f : i == 900 ? -0.25f : 0.0f;
    test::EventList none;
    none.graphStart(0);
    block(none, 999);
    EXPECT_TRUE(host.messagesToGui.empty());
    part->process(1, nullptr);  // sample 999 of the window, read from the buffer's start
    ASSERT_EQ(host.messagesToGui.size(), 1u);
    float pair[2];
    std::memcpy(pair, host.messagesToGui[0].second.data(), 8);
    EXPECT_EQ(pair[0], -0.25f);
    EXPECT_EQ(pair[1], 0.75f);

    // 10 ms windows (480 samples), gain 1: NaN samples are skipped.
    host.messagesToGui.clear();
    for (int i = 0; i < 1000; ++i)
        in[static_cast<size_t>(i)] = i < 480 ? (i % 7 == 0 ? NAN : 0.001f * static_cast<float>(i % 50) - 0.02f) : NAN;
    test::EventList window;
    window.value(0, 1, 10.0f).value(0, 2, 10.0f);
    block(window, 1000);
    ASSERT_EQ(host.messagesToGui.size(), 2u);
    std::memcpy(pair, host.messagesToGui[0].second.data(), 8);
    EXPECT_FLOAT_EQ(pair[0], -0.02f);
    EXPECT_FLOAT_EQ(pair[1], 0.029f);
    EXPECT_EQ(host.messagesToGui[0].first, 0);
    EXPECT_EQ(host.messagesToGui[0].second.size(), 8u);
    std::memcpy(pair, host.messagesToGui[1].second.data(), 8);
    EXPECT_EQ(pair[0], 1.0e30f);
    EXPECT_EQ(pair[1], -1.0e30f);

    // Lengths the count cannot hold are held to its range, whatever comes.
    for (float ms : {1e30f, INFINITY, -INFINITY, 3e5f}) {
        test::EventList huge;
        huge.value(0, 1, ms);
        host.messagesToGui.clear();
        block(huge, 1000);
        EXPECT_EQ(host.messagesToGui.size(), ms == -INFINITY ? 2u : 0u) << ms;
    }
    part->release();
}

// ---- plotter: GUI part ------------------------------------------------------------------------

// A bar from -0.5 to 0.5 on 100 rows fills rows 25 to 75; the soft ends at rows 24 and 76
// get alpha factors 1 and 0, since both ends fall on whole rows.
TEST(PlotterGui, BarAndSoftEnds)
{
    GuiRig rig;
    rig.showAlone("NorvaDspMac", "Plotter", 20, 100, PanelFixture::Screen,
                  {{"Top Colour", test::bytesOf(L"00000000")}, {"Bottom Colour", test::bytesOf(L"00000000")}, {"Grid Colour", test::bytesOf(L"00000000")}});
    EXPECT_EQ(rig.message(-0.5f, 0.5f), -1);
    rig.pass();
    const uint32_t P = scope::argb2Native(0.501960814f, 0.0f, 0.0f, 0.0f);
    ASSERT_EQ(P, 0x80000000u);
    const auto column = rig.column(19);
    for (int y = 0; y < 100; ++y) {
        const uint32_t expected = y >= 25 && y <= 75 ? P : y == 24 ? P : 0u;
        EXPECT_EQ(column[static_cast<size_t>(y)], expected) << y;
    }
    for (int x = 0; x < 19; ++x)
        ASSERT_EQ(rig.word(x, 50), 0u) << x;
}

TEST(PlotterGui, ColumnsForPairs)
{
    struct Case {
        const char* what;
        float minimum, maximum;
        int top, bottom;  // filled rows, inclusive (top > bottom: none)
        std::vector<std::pair<int, uint32_t>> soft;  // row, word
    };
    const uint32_t k = kOpaqueBlack;
    const Case cases[] = {
        {"full range", -1.0f, 1.0f, 0, 19, {}},
        {"beyond the range, clamped", -5.0f, 7.0f, 0, 19, {}},
        {"a point", 0.0f, 0.0f, 10, 10, {{9, k}, {11, 0u}}},
        // yHigh 7.5, yLow 12.5: soft top (8 - 7.5) = half alpha, bottom 0.5.
        {"fractional ends", -0.25f, 0.25f, 7, 12, {{6, scope::argb2Native(0.5f, 0, 0, 0)}, {13, scope::argb2Native(0.5f, 0, 0, 0)}}},
        {"NaN minimum", NAN, 0.5f, 1, 0, {}},
        {"NaN maximum", -0.5f, NAN, 1, 0, {}},
        {"empty window", 1.0e30f, -1.0e30f, 1, 0, {}},
        {"infinite", -INFINITY, INFINITY, 0, 19, {}},
        {"huge", -1e30f, 1e30f, 0, 19, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Chart chart(8, 20);
        chart.message(0.0f, 0.0f);
        chart.pass();
        chart.message(c.minimum, c.maximum);
        chart.pass();
        const auto column = chart.column(7);
        for (int y = 0; y < 20; ++y) {
            uint32_t expected = y >= c.top && y <= c.bottom ? k : 0u;
            for (const auto& [row, word] : c.soft)
                if (row == y)
                    expected = word;
            EXPECT_EQ(column[static_cast<size_t>(y)], expected) << y;
        }
        // Every pair scrolls: the previous column moved one to the left.
        EXPECT_EQ(chart.word(6, 10), k);
    }
}

// One column per pass that finds a new pair: pairs between two passes replace each other,
// passes without one draw nothing new, pairs under hold are dropped, and a short message
// is no pair.
TEST(PlotterGui, ScrollHoldAndMessages)
{
    Chart chart(6, 10);
    chart.message(-1.0f, -0.8f);  // row 9
    chart.message(0.8f, 1.0f);    // replaces it: row 0
    chart.pass();
    chart.pass();
    EXPECT_EQ(chart.word(5, 0), kOpaqueBlack);
    EXPECT_EQ(chart.word(5, 9), 0u);
    EXPECT_EQ(chart.word(4, 0), 0u);

    chart.message(-1.0f, -0.8f);
    chart.pass();
    EXPECT_EQ(chart.word(4, 0), kOpaqueBlack);  // the scroll moved every row
    EXPECT_EQ(chart.word(5, 9), kOpaqueBlack);

    chart.set("Hold", true);
    chart.message(-1.0f, 1.0f);
    chart.pass();
    chart.set("Hold", false);
    chart.pass();
    EXPECT_EQ(chart.word(5, 5), 0u);
    EXPECT_EQ(chart.word(4, 0), kOpaqueBlack);

    // Short messages and none at all: no column, no scroll.
    const float one = 1.0f;
    for (int32_t size : {0, 4, 7}) {
        EXPECT_EQ(chart.ui->receiveMessageFromAudio(0, size, &one), -1);
        chart.pass();
    }
    EXPECT_EQ(chart.ui->receiveMessageFromAudio(0, 8, nullptr), -1);
    chart.pass();
    EXPECT_EQ(chart.word(4, 0), kOpaqueBlack);
    EXPECT_EQ(chart.word(5, 9), kOpaqueBlack);

    // A transparent trace skips the image: nothing scrolls while it lasts.
    chart.colour("Trace Colour", L"00000000");
    chart.message(-1.0f, 1.0f);
    chart.pass();
    chart.colour("Trace Colour", L"FF000000");
    chart.pass();
    EXPECT_EQ(chart.word(5, 9), kOpaqueBlack);
    EXPECT_EQ(chart.word(5, 5), 0u);
}
