// The list box and the text entry, loaded from NorvaGui and driven through the host's
// panel with a skin style file: row layout and the scroll strip, picking and scrolling,
// colours and offsets of the text entry, and its editor answered as a patch answers it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bytes.h"
#include "font_cache.h"
#include "harness.h"
#include "mp_drawing.h"
#include "norva/draw/image_file.h"
#include "norva/draw/recording.h"
#include "norva/gui_graph.h"
#include "norva/gui_trace.h"
#include "norva/host_services.h"
#include "norva/panel.h"
#include "observers.h"
#include "norva/patch_parser.h"

using namespace norva;
using norva::test::bytesOf;
namespace fs = std::filesystem;

namespace {

// Passed with every press and release the tests make unless a case clears the flags; cases that
// pass 0 check that a press without it sends nothing and opens no editor.
constexpr int32_t kPrimary = gmpi_gui::POINTER_FLAG_PRIMARY;

// Both control types come from this plugin file: add() looks a type up in its descriptions and
// creates its GUI object from it.
const PluginFile& guiFile() { return test::plugin("NorvaGui"); }

// The test skin's styles. "rows" is 14 pixels of DejaVu Sans: its row height is read
// from the same factory the panel gives the controls, so layouts hold whatever the face.
const char* kStyles =
    "style normal\nface DejaVu Sans\nsize 12\ncolour FF000000\nbackground FFFFFFFF\n"
    "style rows\nface DejaVu Sans\nsize 14\ncolour FF336699\nbackground FFCCDDEE\n"
    "style right\nsize 20\nalign right\n"
    "style centre\nsize 11\nalign centre\n"
    "style arial\nface Arial\npixel_height 30\nvertical_offset 2\nlegacy_offset 1\n"
    "style mssans\nface MS Sans Serif\npixel_height 13\nvertical_offset 0\nlegacy_offset 1\n"
    "style other\nface DejaVu Serif\npixel_height 40\nvertical_offset 3\nlegacy_offset 1\n"
    "style unflagged\nface Arial\npixel_height 30\nvertical_offset 2\n";

// Owns a 400 by 400 recording context. As the first member of Rig it is built before the panel and
// destroyed after it, so the panel never outlives the context its passes draw into.
struct Session {
    draw::RecordingContext* rec = draw::createRecordingContext(400, 400);
    ~Session() { rec->release(); }
};

// Keeps the recorded order and returns pointers into calls, so the vector passed in must outlive
// the result; callers keep each render result in a named variable for that reason.
std::vector<const draw::RecordedCall*> named(const std::vector<draw::RecordedCall>& calls, const std::string& name)
{
    std::vector<const draw::RecordedCall*> out;
    for (const auto& c : calls)
        if (c.name == name)
            out.push_back(&c);
    return out;
}

// The colour a solid brush of the session was made with.
std::vector<float> brushColour(const std::vector<draw::RecordedCall>& calls, int brush)
{
    // The brush id is matched against the last object of the creation call, and that call's first
    // four values are returned as the colour. An unknown brush gives an empty vector, which fails
    // any comparison with a real colour.
    for (const auto& c : calls)
        if (c.name == "CreateSolidColorBrush" && !c.objects.empty() && c.objects.back() == brush)
            return {c.values[0], c.values[1], c.values[2], c.values[3]};
    return {};
}

// Values are read as left, top, right, bottom, as the strip check against {108, 0, 120, h} shows;
// the call must carry at least four values.
std::vector<float> rectOf(const draw::RecordedCall& c) { return {c.values[0], c.values[1], c.values[2], c.values[3]}; }

// Controls on a panel with the test skin, started and drawn by the panel's own passes
// into the rig's recording session; every transmit and the GUI trace are kept.
struct Rig {
    Session session;
    fs::path skin;
    HostServices services;
    // The graph is built with a null first argument over the rig's services. The trace reads a
    // clock fixed at 0.0, so its text depends only on what happens and not on when.
    GuiGraph gui{nullptr, &services};
    GuiTrace trace{gui, [] { return 0.0; }};
    std::unique_ptr<Panel> panel;
    // Filled by the listener set up in the constructor, in transmit order; setup helpers clear it
    // so a test sees only what its own steps sent.
    std::vector<std::tuple<int, int, std::vector<char>>> sent;  // part, pin, bytes

    explicit Rig(const char* styles = kStyles)
    {
        // The folder name joins the process id and the running test's name, so tests and parallel
        // runs keep apart. Cases inside one test reuse the name, which works because each case's
        // rig removes the folder before the next rig is built.
        skin = fs::temp_directory_path() / ("norva-text-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(skin);
        // With null styles no fonts.txt is written, which is how the missing-file case is set up.
        if (styles != nullptr)
            std::ofstream(skin / "fonts.txt") << styles;
        services.setSkinFolder(skin.string());
        panel = std::make_unique<Panel>(gui, 400, 400);
        gui.addListener(norva::test::onTransmit([this](int part, int pin, const std::vector<char>& bytes) { sent.emplace_back(part, pin, bytes); }));
    }
    ~Rig()
    {
        // The panel goes first, while the graph and services it was built over still exist. The
        // folder is removed afterwards with an error code, so a failed removal does not throw from
        // the destructor.
        panel.reset();
        std::error_code ec;
        fs::remove_all(skin, ec);
    }
    // Creates the object, takes its GUI2 interface, then drops the creation reference so the
    // queried one is what the graph holds. There is no null check, so an unknown type name fails
    // here.
    int add(const char* type, const char* name, GmpiDrawing_API::MP1_RECT place)
    {
        const ModuleDescription* d = guiFile().descriptions().find(type);
        gmpi::IMpUnknown* object = guiFile().create(type, gmpi::MP_SUB_TYPE_GUI2);
        void* p = nullptr;
        object->queryInterface(gmpi::MP_IID_GUI_PLUGIN2, &p);
        object->release();
        const int part = gui.addPart(name, static_cast<gmpi::IMpUserInterface2*>(p), d->gui.pins);
        panel->place(part, place);
        return part;
    }
    void start()
    {
        // Passes are pointed at the recording session before the graph starts, so anything drawn
        // while controls start is recorded; drawAll then gives every part a first full draw.
        panel->drawPassesInto(session.rec);
        gui.start();
        panel->drawAll();
    }
    int pin(int part, const std::string& name) const { return test::pinIndex(gui.partPins(part), name); }
    template <typename T>
    void set(int part, test::PinKey pin, const T& v)
    {
        // The key is resolved to an index against the part's own pins, and the value is serialised
        // with bytesOf. drawChanged runs at once, so the next render or pixel check sees the
        // effect.
        gui.setPinFromOutside({part, pin.in(gui.partPins(part))}, bytesOf(v));
        panel->drawChanged();
    }
    // Wrapping in std::wstring makes the pin bytes wide characters, the form texts() decodes.
    void text(int part, test::PinKey pin, const wchar_t* t) { set(part, pin, std::wstring(t)); }

    template <typename T>
    std::vector<T> values(int part, test::PinKey ref) const
    {
        const int pin = ref.in(gui.partPins(part));
        std::vector<T> out;
        for (const auto& [pa, pi, bytes] : sent)
            if (pa == part && pi == pin) {
                // v starts zeroed and at most sizeof v bytes are copied. A payload shorter than T
                // leaves the rest zero and a longer one is cut, so a one-byte bool payload reads
                // back as a bool.
                T v{};
                std::memcpy(&v, bytes.data(), std::min(bytes.size(), sizeof v));
                out.push_back(v);
            }
        return out;
    }
    std::vector<std::wstring> texts(int part, test::PinKey ref) const
    {
        const int pin = ref.in(gui.partPins(part));
        std::vector<std::wstring> out;
        for (const auto& [pa, pi, bytes] : sent)
            if (pa == part && pi == pin)
                out.emplace_back(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
        return out;
    }
    std::vector<draw::RecordedCall> render(int part)
    {
        // The log is cleared first, so only this part's drawing calls come back.
        session.rec->clearLog();
        panel->renderInto(session.rec, part);
        return session.rec->calls();
    }
    // The JSON is read as a textEdits answer and handed to the open editor with source "test".
    // With no editor open it throws AsyncError, which a test below relies on.
    void answer(const nlohmann::json& a) { gui.asyncObjects().answer(*findAsyncKind("textEdits"), readAsyncAnswer(*findAsyncKind("textEdits"), a), "test"); }
    size_t openEditors() { return gui.asyncObjects().openCount(*findAsyncKind("textEdits")); }
    // Row height of a style size, from the panel's own drawing factory.
    float rowHeight(float size)
    {
        void* p = nullptr;
        panel->drawingFactory()->queryInterface(GmpiDrawing_API::SE_IID_FACTORY_MPGUI, &p);
        GmpiDrawing::Factory factory(static_cast<GmpiDrawing_API::IMpFactory*>(p));
        static_cast<gmpi::IMpUnknown*>(p)->release();
        // One row is ascent plus descent plus line gap plus two pixels; callers pass 14, the size
        // of the rows style.
        const auto m = factory.CreateTextFormat(size, "DejaVu Sans").GetFontMetrics();
        return m.ascent + m.descent + m.lineGap + 2.0f;
    }
};

// Kept in drawing order, so the first entry is the top visible row.
std::vector<std::string> drawnTexts(const std::vector<draw::RecordedCall>& calls)
{
    std::vector<std::string> out;
    for (const auto* c : named(calls, "DrawText"))
        out.push_back(c->text);
    return out;
}

// --- List box ---------------------------------------------------------------------------

struct ListBox {
    Rig rig;
    int part;
    float rh;
    // The height is rows times the row height, so 4.5 gives four whole rows and half of a fifth.
    // The style is set before the items so the rows are laid out in it, and setup transmits are
    // then cleared.
    ListBox(const wchar_t* items, float rows, bool hide = false)
    {
        rh = rig.rowHeight(14.0f);
        part = rig.add("QX_BetterListBox", "list", {0, 0, 120, rows * rh});
        rig.start();
        rig.text(part, "Font Style", L"rows");
        rig.set(part, "Hide Scroll Bar", hide);
        rig.text(part, "Items", items);
        rig.sent.clear();
    }
    // Press and release at one point, 50 pixels in from the left and clear of the 12-pixel strip
    // on the right.
    void click(float y, float x = 50.0f, int32_t flags = kPrimary)
    {
        rig.panel->pointerDown(x, y, flags);
        rig.panel->pointerUp(x, y, flags);
    }
};

TEST(ListBox, RowsStripAndThumbFollowItemsAndHeight)
{
    struct Case {
        const char* name;
        const wchar_t* items;
        float rows;  // height in row heights
        bool hide;
        bool strip;
        float thumb;  // thumb length as a part of H - 4; -1 none
        std::vector<std::string> drawn;
    };
    // For ten items and four whole rows the thumb is 4 / 10 = 0.4 of the track. Three items in ten
    // rows give 1.0. With no items there is still a strip unless it is hidden, but never a thumb.
    const Case cases[] = {
        // A partial fifth row is not drawn.
        {"ten items, four rows", L"a,b,c,d,e,f,g,h,i,j", 4.5f, false, true, 0.4f, {"a", "b", "c", "d"}},
        {"three items fit, strip hidden", L"a,b,c", 10.0f, true, false, -1.0f, {"a", "b", "c"}},
        {"three items fit, strip kept", L"a,b,c", 10.0f, false, true, 1.0f, {"a", "b", "c"}},
        {"ten items do not fit: hiding keeps the strip", L"a,b,c,d,e,f,g,h,i,j", 4.5f, true, true, 0.4f, {"a", "b", "c", "d"}},
        {"no items", L"", 4.0f, false, true, -1.0f, {}},
        {"no items, strip hidden", L"", 4.0f, true, false, -1.0f, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ListBox box(c.items, c.rows, c.hide);
        const float h = c.rows * box.rh;
        const auto calls = box.rig.render(box.part);
        EXPECT_EQ(drawnTexts(calls), c.drawn);
        bool strip = false;
        std::vector<float> thumb;
        for (const auto* f : named(calls, "FillRectangle")) {
            const auto r = rectOf(*f);
            // The strip is the 12-pixel fill at the right, from 108 to 120, over the full height.
            if (r == std::vector<float>{108, 0, 120, h})
                strip = true;
            // The thumb is found by its x range, two pixels inside the strip on each side; a later
            // fill with the same range replaces an earlier one.
            if (r[0] == 110 && r[2] == 118)
                thumb = r;
        }
        EXPECT_EQ(strip, c.strip);
        if (c.thumb < 0) {
            EXPECT_TRUE(thumb.empty());
        } else {
            ASSERT_EQ(thumb.size(), 4u);
            EXPECT_FLOAT_EQ(thumb[1], 2.0f);
            // The thumb's top sits at 2 and its bottom at 3 plus the fraction of h - 4. For ten
            // items in 4.5 rows the bottom is 3 + 0.4 * (4.5 * rh - 4).
            EXPECT_NEAR(thumb[3], (h - 4) * c.thumb + 3, 1e-3);
        }
        // Text (and its clip) takes the width the strip leaves.
        const float width = c.strip ? 108.0f : 120.0f;
        for (const auto* t : named(calls, "DrawText")) {
            EXPECT_EQ(t->values[2], width);
            EXPECT_EQ(t->values[4], 2.0f);  // clipped to its band
        }
        const auto clips = named(calls, "PushAxisAlignedClip");
        // All rows share one clip, which stops where the strip starts.
        ASSERT_EQ(clips.size(), 1u);
        EXPECT_EQ(rectOf(*clips[0]), (std::vector<float>{0, 0, width, h}));
    }
}

TEST(ListBox, ClicksPickRowsByNumberAndSkipSeparators)
{
    struct Case {
        const char* name;
        const wchar_t* items;
        int32_t value;  // the value pin before the click
        float row;      // where the click lands, in rows
        int32_t flags;
        std::vector<int32_t> sent;
        std::vector<bool> mouseDowns;
    };
    // Unnumbered rows send their index in the item list, counting separators. In "a,----,b,<<<<,c"
    // the second drawn row is b, item 2, and in the next case c is item 4. "---" is too short to
    // be a separator, so it is drawn and sent as item 1.
    const Case cases[] = {
        {"numbered items send their number", L"a=5,b=9", 0, 1.5f, kPrimary, {9}, {true, false}},
        {"separators leave no gap", L"a,----,b,<<<<,c", 0, 1.5f, kPrimary, {2}, {true, false}},
        {"the row after two separators", L"a,----,b,||||,c", 0, 2.5f, kPrimary, {4}, {true, false}},
        {"three hyphens are an item", L"a,---,b", 0, 1.5f, kPrimary, {1}, {true, false}},
        {"the selected row sends only mouse down", L"a=5,b=9", 5, 0.5f, kPrimary, {}, {true, false}},
        {"no primary flag does nothing", L"a,b", 0, 1.5f, 0, {}, {}},
        {"below the last row", L"a,b", 0, 2.5f, kPrimary, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ListBox box(c.items, 6.0f);
        // The value is set before sent is cleared, so only what the click sends is compared.
        box.rig.set(box.part, "Value", c.value);
        box.rig.sent.clear();
        box.click(c.row * box.rh, 50.0f, c.flags);
        EXPECT_EQ(box.rig.values<int32_t>(box.part, "Value"), c.sent);
        EXPECT_EQ(box.rig.values<bool>(box.part, "Mouse Down"), c.mouseDowns);
        // Every case ends with no pointer capture, whether or not the click was taken.
        EXPECT_EQ(box.rig.panel->captured(), -1);
    }
    // Separators are drawn as nothing.
    ListBox box(L"a,----,b,>>>>>,c", 6.0f);
    EXPECT_EQ(drawnTexts(box.rig.render(box.part)), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(ListBox, EveryRowWithTheValueIsHighlighted)
{
    // Rows a and b both carry 1, so two bands are expected; c has no number.
    ListBox box(L"a=1,b=1,c", 6.0f);
    box.rig.set(box.part, "Value", int32_t{1});
    const auto calls = box.rig.render(box.part);
    std::vector<float> bands;
    for (const auto* f : named(calls, "FillRectangle"))
        if (f->values[0] == 0 && f->values[2] == 108 && f->values[3] - f->values[1] == box.rh) {
            bands.push_back(f->values[1] / box.rh);
            EXPECT_EQ(brushColour(calls, f->objects[0]), (std::vector<float>{1, 1, 1, 1}));
        }
    EXPECT_EQ(bands, (std::vector<float>{0, 1}));
}

TEST(ListBox, StripDragsScrollOneRowPerMoveAndStopAtBothEnds)
{
    // Ten items in 4.5 rows show four at a time, so the first shown row can move from "a" to "g",
    // the seventh item.
    ListBox box(L"a,b,c,d,e,f,g,h,i,j", 4.5f);
    auto first = [&] { return drawnTexts(box.rig.render(box.part)).at(0); };
    // The press at x 115 lands in the strip, which spans 108 to 120.
    box.rig.panel->pointerDown(115, 10, kPrimary);
    // Three rows of travel in one move scroll one row.
    box.rig.panel->pointerMove(115, 10 + 3 * box.rh + 1, kPrimary);
    EXPECT_EQ(first(), "b");
    // Each further move goes one row lower than the last. Ten moves would scroll past the end, so
    // the first row stops at "g".
    for (int i = 2; i < 12; ++i)
        box.rig.panel->pointerMove(115, 10 + (i + 2) * box.rh + 1, kPrimary);
    EXPECT_EQ(first(), "g");  // the last four rows shown
    // Twenty-four moves back up, one row each, more than enough to reach the top, where the first
    // row stops at "a".
    for (int i = 12; i > -12; --i)
        box.rig.panel->pointerMove(115, 10 + (i - 2) * box.rh - 1, kPrimary);
    EXPECT_EQ(first(), "a");
    box.rig.panel->pointerUp(115, 0, kPrimary);
    // Dragging the strip picks no row: no value was sent.
    EXPECT_TRUE(box.rig.values<int32_t>(box.part, "Value").empty());

    // Scrolled down, new items show from the top.
    box.rig.panel->pointerDown(115, 0, kPrimary);
    box.rig.panel->pointerMove(115, box.rh + 1, kPrimary);
    box.rig.panel->pointerUp(115, box.rh + 1, kPrimary);
    EXPECT_EQ(first(), "b");
    // Replacing the items shows the new list from its first row, even though the old list was
    // scrolled.
    box.rig.text(box.part, "Items", L"p,q,r,s,t,u");
    EXPECT_EQ(first(), "p");
}

TEST(ListBox, TextColourWithAlphaZeroTakesTheStyleColour)
{
    struct Case {
        const wchar_t* colour;
        std::vector<float> expected;
    };
    // The style colour is the rows style's colour in kStyles; own has alpha 0x80, so it is kept as
    // given.
    const auto style = sdk::colorFromArgb(0xFF336699);
    const auto own = sdk::colorFromArgb(0x80FF0000);
    const Case cases[] = {
        {L"", {style.r, style.g, style.b, style.a}},
        {L"00FF0000", {style.r, style.g, style.b, style.a}},
        {L"80FF0000", {own.r, own.g, own.b, own.a}},
    };
    for (const auto& c : cases) {
        ListBox box(L"a", 4.0f);
        box.rig.text(box.part, "Text Colour", c.colour);
        const auto calls = box.rig.render(box.part);
        const auto texts = named(calls, "DrawText");
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(brushColour(calls, texts[0]->objects[1]), c.expected);
    }
}

TEST(ListBox, AnEmptyStyleBecomesNormalAndIsSent)
{
    // An empty style is replaced by "normal", and the new name is transmitted on the style pin
    // exactly once.
    ListBox box(L"a", 4.0f);
    box.rig.text(box.part, "Font Style", L"");
    EXPECT_EQ(box.rig.texts(box.part, "Font Style"), std::vector<std::wstring>{L"normal"});
}

// --- Text entry ---------------------------------------------------------------------------

struct Entry {
    Rig rig;
    int part;
    // The entry covers 10,10 to 110,40, 100 by 30 pixels. Its text is set before the style and the
    // editable flag, and setup transmits are then cleared.
    explicit Entry(const wchar_t* style = L"rows", bool editable = true, const char* styles = kStyles) : rig(styles)
    {
        part = rig.add("QX_BetterTextEntry", "entry", {10, 10, 110, 40});
        rig.start();
        rig.text(part, "Text", L"1.5");
        rig.text(part, "Font Style", style);
        rig.set(part, "Editable", editable);
        rig.sent.clear();
    }
    void click(int32_t flags = kPrimary)
    {
        // The point (50, 20) falls inside the entry.
        rig.panel->pointerDown(50, 20, flags);
        rig.panel->pointerUp(50, 20, flags);
    }
    const draw::RecordedCall* drawnText(std::vector<draw::RecordedCall>& calls)
    {
        // calls is filled here and the returned pointer points into it, so the caller must keep
        // calls alive while using the pointer. It returns null when nothing was drawn.
        calls = rig.render(part);
        auto t = named(calls, "DrawText");
        return t.empty() ? nullptr : t[0];
    }
};

TEST(TextEntry, ColoursFallBackToTheStyleAndDimmingHalvesAlpha)
{
    struct Case {
        const wchar_t* text;
        const wchar_t* background;
        bool dimmed;
        uint32_t textArgb, backgroundArgb;
        float textAlpha, backgroundAlpha;
    };
    // Dimming halves whatever alpha the colour has: 0x80 becomes 128 / 255 / 2, about 0.251. A
    // background alpha of zero still makes one fill, drawn with alpha 0.
    const Case cases[] = {
        {L"", L"", false, 0xFF336699, 0xFFCCDDEE, 1.0f, 1.0f},
        {L"FF112233", L"00445566", false, 0xFF112233, 0x00445566, 1.0f, 0.0f},  // alpha 0 hides the box
        {L"", L"", true, 0xFF336699, 0xFFCCDDEE, 0.5f, 0.5f},
        {L"80112233", L"", true, 0xFF112233, 0xFFCCDDEE, 128.0f / 255 / 2, 0.5f},
    };
    for (const auto& c : cases) {
        Entry entry;
        entry.rig.text(entry.part, "Text Colour", c.text);
        entry.rig.text(entry.part, "Background Colour", c.background);
        entry.rig.set(entry.part, "Dimmed", c.dimmed);
        std::vector<draw::RecordedCall> calls;
        const auto* t = entry.drawnText(calls);
        ASSERT_NE(t, nullptr);
        const auto fills = named(calls, "FillRectangle");
        ASSERT_EQ(fills.size(), 1u);
        // The fill is the part's 100 by 30 box inset by 3 on every side, in the part's own
        // coordinates.
        EXPECT_EQ(rectOf(*fills[0]), (std::vector<float>{3, 3, 97, 27}));
        const auto text = sdk::colorFromArgb(c.textArgb), back = sdk::colorFromArgb(c.backgroundArgb);
        EXPECT_EQ(brushColour(calls, t->objects[1]), (std::vector<float>{text.r, text.g, text.b, c.textAlpha}));
        EXPECT_EQ(brushColour(calls, fills[0]->objects[0]), (std::vector<float>{back.r, back.g, back.b, c.backgroundAlpha}));
        EXPECT_EQ(t->text, "1.5");
    }
}

TEST(TextEntry, LegacyOffsetDividesWithTruncation)
{
    const std::pair<const wchar_t*, float> cases[] = {
        {L"arial", 1.0f},      // 2 + 30 / -20
        {L"mssans", -1.0f},    // 0 + 13 / -7
        {L"other", 3.0f},      // any other face: the offset alone
        {L"unflagged", 0.0f},  // no legacy flag: no offset
    };
    // The offset is vertical_offset plus pixel_height divided by the face's divisor, truncated
    // toward zero. For arial, 30 / -20 = -1.5 is cut to -1, giving 2 - 1 = 1. For mssans, 13 / -7
    // ≈ -1.86 is cut to -1, giving 0 - 1 = -1. Flooring would give 0 and -2.
    for (const auto& [style, v] : cases) {
        Entry entry(style);
        std::vector<draw::RecordedCall> calls;
        const auto* t = entry.drawnText(calls);
        ASSERT_NE(t, nullptr);
        // The shift moves both the top and the bottom of the text rectangle.
        EXPECT_EQ(rectOf(*t), (std::vector<float>{3, 3 + v, 97, 27 + v}));
        EXPECT_EQ(t->values[4], 2.0f);
    }
}

TEST(TextEntry, ReleaseOpensAnEditorWithTheStylesSettings)
{
    struct Case {
        const wchar_t* style;
        bool multiLine;
        const char* line;
    };
    // The editor's alignment is 0 for left, 1 for right and 2 for centre, and multi-line adds
    // 65536, so right and multi-line give 65537. The text size is the style's size.
    const Case cases[] = {
        {L"rows", false, "alignment 0 text size 14"},
        {L"right", false, "alignment 1 text size 20"},
        {L"centre", false, "alignment 2 text size 11"},
        {L"rows", true, "alignment 65536 text size 14"},
        {L"right", true, "alignment 65537 text size 20"},
        {L"centre", true, "alignment 65538 text size 11"},
    };
    for (const auto& c : cases) {
        Entry entry(c.style);
        entry.rig.set(entry.part, "Multi Line", c.multiLine);
        // The release opens the editor, after Mouse Down went true on the press and false on the
        // release.
        entry.click();
        EXPECT_EQ(entry.rig.values<bool>(entry.part, "Mouse Down"), (std::vector<bool>{true, false}));
        EXPECT_EQ(entry.rig.openEditors(), 1u);
        // The editor rectangle is the entry's own 0,0 to 100,30 in part coordinates, not its panel
        // position of 10,10 to 110,40.
        EXPECT_NE(entry.rig.trace.text().find(std::string("entry textEdit shown over (0, 0, 100, 30) ") + c.line + " text \"1.5\""),
                  std::string::npos)
            << entry.rig.trace.text();
    }
}

TEST(TextEntry, AnswersSetTheTextOnlyWhenAcceptedAndChanged)
{
    struct Case {
        const char* name;
        nlohmann::json answer;
        std::vector<std::wstring> sent;
        std::wstring drawn;
    };
    // An unchanged text and a cancel send nothing; the UTF-8 answer is decoded to the wide string
    // given as expected.
    const Case cases[] = {
        {"accepted, changed", {{"text", "2000"}}, {L"2000"}, L"2000"},
        {"accepted, unchanged", {{"text", "1.5"}}, {}, L"1.5"},
        {"cancelled", {{"cancel", true}}, {}, L"1.5"},
        {"accepted, not ASCII", {{"text", "\xC3\xA9t\xC3\xA9"}}, {L"\u00E9t\u00E9"}, L"\u00E9t\u00E9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Entry entry;
        entry.click();
        entry.rig.sent.clear();
        // The redraw count is taken after the editor opened, so only a redraw asked for by the
        // answer is counted.
        const int redraws = entry.rig.panel->redrawRequests(entry.part);
        entry.rig.answer(c.answer);
        EXPECT_EQ(entry.rig.texts(entry.part, "Text"), c.sent);
        EXPECT_EQ(entry.rig.openEditors(), 0u);
        // Any answer carrying text asks for a redraw, even one equal to the old text; the redraw
        // count is not checked for a cancel.
        if (c.answer.contains("text")) {
            EXPECT_GT(entry.rig.panel->redrawRequests(entry.part), redraws);
        }
        std::vector<draw::RecordedCall> calls;
        EXPECT_EQ(sdk::utf8ToWide(entry.drawnText(calls)->text), c.drawn);
        // The editor is gone: another answer finds none.
        EXPECT_THROW(entry.rig.answer(c.answer), AsyncError);
    }
}

TEST(TextEntry, ASecondReleaseReplacesTheOpenEditor)
{
    Entry entry;
    entry.click();
    // The text changes between the two releases, so the second editor must start from the new
    // text.
    entry.rig.text(entry.part, "Text", L"7");
    entry.click();
    // The first editor went unanswered; only the second waits, and it started from "7".
    EXPECT_EQ(entry.rig.openEditors(), 1u);
    // The replaced editor is recorded in the trace as released unanswered.
    EXPECT_NE(entry.rig.trace.text().find("entry textEdit released unanswered"), std::string::npos);
    EXPECT_NE(entry.rig.trace.text().find("text \"7\""), std::string::npos);
    // The answer goes to the second editor, and only "8" is sent.
    entry.rig.answer({{"text", "8"}});
    EXPECT_EQ(entry.rig.texts(entry.part, "Text"), std::vector<std::wstring>{L"8"});
    EXPECT_EQ(entry.rig.openEditors(), 0u);
}

TEST(TextEntry, NoEditorWhenNotEditableWithoutPrimaryOrWithoutCapture)
{
    {
        // When the entry is not editable, the press and release still send Mouse Down, but no
        // editor opens.
        Entry entry(L"rows", false);
        entry.click();
        EXPECT_EQ(entry.rig.values<bool>(entry.part, "Mouse Down"), (std::vector<bool>{true, false}));
        EXPECT_EQ(entry.rig.openEditors(), 0u);
    }
    {
        Entry entry;
        entry.click(0);  // a press without the primary flag takes no capture
        EXPECT_TRUE(entry.rig.sent.empty());
        EXPECT_EQ(entry.rig.openEditors(), 0u);
    }
    {
        Entry entry;
        // A release with no press before it sends nothing and opens nothing.
        entry.rig.panel->pointerUp(50, 20, kPrimary);
        EXPECT_TRUE(entry.rig.sent.empty());
        EXPECT_EQ(entry.rig.openEditors(), 0u);
    }
}

TEST(TextEntry, MenuAndTooltipPins)
{
    Entry entry;
    entry.rig.text(entry.part, "Tooltip", L"Cutoff");
    // The menu holds one item for each comma-separated entry of the pin text.
    entry.rig.text(entry.part, "Menu Items", L"Reset,Copy");
    EXPECT_EQ(entry.rig.panel->toolTip(50, 20), "Cutoff");
    const auto items = entry.rig.panel->contextMenu(50, 20, 1);
    ASSERT_EQ(items.size(), 2u);
    // Menu Selection is sent as 1 and then as -1.
    EXPECT_EQ(entry.rig.values<int32_t>(entry.part, "Menu Selection"), (std::vector<int32_t>{1, -1}));
}

// --- Font cache and styles -------------------------------------------------------------

TEST(FontStyles, StyleFileFieldsAndDefaults)
{
    // Lines before the first style line belong to no style and are ignored, so "Ignored" reaches
    // no style; the face value is trimmed of the spaces around it.
    const auto styles = sdk::readFontStyles(
        "face Ignored\n"
        "style a\nface  Liberation Sans Narrow \nsize 20\ncolour 80102030\nbackground 00FFFFFF\nalign centre\n"
        "vertical_offset -3\nlegacy_offset 1\n"
        "style b\nsize 9\npixel_height 11\nsize 10\nalign right\ncolour XYZ\nsize -4\nunknown 5\n"
        "style c\n");
    ASSERT_EQ(styles.size(), 3u);
    const FontMetadata& a = styles.at("a");
    EXPECT_EQ(a.faceName, "Liberation Sans Narrow");
    EXPECT_EQ(a.fontSize, 20);
    EXPECT_EQ(a.pixelHeight, 20);  // follows the size when not given
    EXPECT_EQ(a.textColour, 0x80102030u);
    EXPECT_EQ(a.backgroundColour, 0x00FFFFFFu);
    EXPECT_TRUE(a.alignCentre);
    EXPECT_FALSE(a.alignRight);
    EXPECT_EQ(a.verticalOffset, -3);
    EXPECT_TRUE(a.legacyVerticalOffset);
    const FontMetadata& b = styles.at("b");
    // In b the last readable size wins: 9, then 10, and -4 is not taken. pixel_height 11 stays
    // although size changes after it, and the unknown key is skipped.
    EXPECT_EQ(b.fontSize, 10);
    EXPECT_EQ(b.pixelHeight, 11);
    EXPECT_TRUE(b.alignRight);
    EXPECT_EQ(b.textColour, FontMetadata().textColour);  // an unreadable colour changes nothing
    // A style with no lines takes the defaults, including size 12.
    const FontMetadata& c = styles.at("c");
    const FontMetadata defaults;
    EXPECT_EQ(c.faceName, defaults.faceName);
    EXPECT_EQ(c.fontSize, 12);
    EXPECT_FALSE(c.alignCentre || c.alignRight || c.legacyVerticalOffset);
}

// Unknown names and a skin without a style file draw in "normal"; a second text entry
// with the same style and lines takes the same format.
TEST(FontStyles, UnknownStylesAndMissingFilesGiveNormal)
{
    struct Case {
        const char* styles;  // null: no style file
        const wchar_t* style;
        uint32_t textArgb;
    };
    // Unknown names use the file's normal style: black in kStyles, and green where normal sets
    // only a colour. A file without normal, or no file at all, gives the built-in default colour.
    const Case cases[] = {
        {kStyles, L"no such style", 0xFF000000},
        {"style normal\ncolour FF00FF00\n", L"rows", 0xFF00FF00},
        {"style other\ncolour FF00FF00\n", L"rows", FontMetadata().textColour},
        {nullptr, L"rows", FontMetadata().textColour},
    };
    for (const auto& c : cases) {
        Entry entry(c.style, true, c.styles);
        std::vector<draw::RecordedCall> calls;
        const auto* t = entry.drawnText(calls);
        ASSERT_NE(t, nullptr);
        const auto colour = sdk::colorFromArgb(c.textArgb);
        EXPECT_EQ(brushColour(calls, t->objects[1]), (std::vector<float>{colour.r, colour.g, colour.b, colour.a}));
    }
}

// --- Raster -------------------------------------------------------------------------------

// Drawn for real: the selected band has its colour inside its own row only, and a long
// row's text stays out of the scroll strip beside it.
TEST(ListBoxRaster, SelectedBandAndClippedText)
{
    Rig rig;
    const float rh = rig.rowHeight(14.0f);
    // A 120-pixel-wide list box, five rows tall; value 1 selects b, the second row.
    const int part = rig.add("QX_BetterListBox", "list", {10, 10, 130, 10 + 5 * rh});
    rig.start();
    rig.text(part, "Font Style", L"rows");
    rig.text(part, "Items", L"WWWWWWWWWWWWWWWWWWWWWWWW,b,c");
    rig.set(part, "Value", int32_t{1});
    // With passes pointed at no recording context, renderPng draws the panel into a file, which is
    // then decoded back into pixels.
    rig.panel->drawPassesInto(nullptr);
    const fs::path png = rig.skin / "list.png";
    rig.panel->renderPng(png.string());
    draw::DecodedImage image;
    ASSERT_TRUE(draw::decodeImageFile(png.string(), image));
    // Coordinates are truncated to whole pixels and read row-major, with the image width as the
    // stride; there is no bounds check.
    auto at = [&](float x, float y) { return image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)]; };
    // Column 100 lies right of the short text "b"; the point 1.5 row heights down is in the
    // selected band.
    EXPECT_EQ(at(100, 10 + 1.5f * rh), 0xFFFFFFFFu);  // inside the selected row, right of its text
    EXPECT_NE(at(100, 10 + 0.5f * rh), 0xFFFFFFFFu);  // the rows above and below keep the gradient
    EXPECT_NE(at(100, 10 + 2.5f * rh), 0xFFFFFFFFu);
    // The strip beside the long first row (outside the thumb) is the strip colour alone.
    const uint32_t strip = 0xFF000000u | (uint32_t{0} << 16) | (uint32_t{64} << 8) | 112u;
    // Panel column 118.5 is 108.5 inside the list: in the strip but left of the thumb, which
    // starts at 110. The long first row's text must not reach it.
    for (float y = 10; y < 10 + rh; ++y)
        EXPECT_EQ(at(10 + 108.5f, y), strip) << "y " << y;
}

// Multi-line entries wrap (the second one takes the first one's cached format), a
// single-line one does not: only the wrapped ones have text in their lower half.
TEST(TextEntryRaster, MultiLineWraps)
{
    Rig rig;
    // Three entries, each 100 by 80, side by side; only the first two are multi-line.
    const float left[] = {10, 120, 230};
    const bool multi[] = {true, true, false};
    int parts[3];
    for (int i = 0; i < 3; ++i)
        parts[i] = rig.add("QX_BetterTextEntry", ("entry" + std::to_string(i)).c_str(), {left[i], 10, left[i] + 100, 90});
    rig.start();
    for (int i = 0; i < 3; ++i) {
        rig.set(parts[i], "Multi Line", multi[i]);
        rig.text(parts[i], "Font Style", L"rows");
        rig.text(parts[i], "Text", L"wrap wrap wrap wrap wrap wrap wrap wrap");
    }
    rig.panel->drawPassesInto(nullptr);
    const fs::path png = rig.skin / "entries.png";
    rig.panel->renderPng(png.string());
    draw::DecodedImage image;
    ASSERT_TRUE(draw::decodeImageFile(png.string(), image));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const int x0 = static_cast<int>(left[i]) + 4;
        // The box colour is sampled at row 85, inside the entry near its bottom and below where a
        // single line sits.
        const uint32_t box = image.pixels[static_cast<size_t>(85 * image.width + x0)];
        int inked = 0;
        // Rows 50 to 85 are the lower half of a box that runs from 10 to 90; any pixel there
        // unlike the sampled box colour counts as ink.
        for (int y = 50; y < 86; ++y)
            for (int x = x0; x < x0 + 92; ++x)
                inked += image.pixels[static_cast<size_t>(y * image.width + x)] != box;
        EXPECT_EQ(inked > 0, multi[i]);
    }
}

// A multi-line entry lays out only what its rectangle can show: a text far longer than
// it can show draws exactly as a start of it that overflows the rectangle, laid out whole,
// does: one long word broken into lines, words wrapped at spaces, lines of their own, and
// characters of more than one byte (so the text is never cut inside one).
TEST(TextEntryRaster, ALongTextDrawsAsAStartOfItThatFillsTheRectangle)
{
    auto repeated = [](const std::wstring& unit, size_t times) {
        std::wstring text;
        for (size_t i = 0; i < times; ++i)
            text += unit;
        return text;
    };
    struct Case {
        const char* what;
        std::wstring unit;
        size_t overflows;  // copies that already overflow the rectangle
        size_t many;
    };
    // overflows copies already fill more than the 100 by 80 rectangle, and many is hundreds of
    // times more, so equal images show that the rest of the text adds nothing to the drawing.
    const Case cases[] = {
        {"one long word", L"x", 400, 100000},
        {"words", L"wrap ", 120, 40000},
        {"lines", L"line\n", 100, 50000},
        {"characters of two and three bytes", L"\u00e9\u4e2d", 150, 50000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint32_t> drawn[2];
        // Each length gets a fresh rig and folder, so the two images come from identical setups
        // that differ only in the text.
        for (int i = 0; i < 2; ++i) {
            Rig rig;
            const int part = rig.add("QX_BetterTextEntry", "entry", {10, 10, 110, 90});
            rig.start();
            rig.set(part, "Multi Line", true);
            rig.text(part, "Font Style", L"rows");
            rig.set(part, "Text", repeated(c.unit, i == 0 ? c.overflows : c.many));
            rig.panel->drawPassesInto(nullptr);
            const fs::path png = rig.skin / "entry.png";
            rig.panel->renderPng(png.string());
            draw::DecodedImage image;
            ASSERT_TRUE(draw::decodeImageFile(png.string(), image));
            drawn[i] = image.pixels;
        }
        EXPECT_TRUE(drawn[0] == drawn[1]);
    }
}

}  // namespace

// The styles' alignment reaches the drawn text: in text entries and list box rows of 200
// pixels, "WW" starts at the left, sits in the middle or ends at the right, as its style
// says, and the left-aligned style keeps it at the left.
TEST(TextAlignmentRaster, StylesPlaceTheTextWhereTheySay)
{
    // The styles differ only in alignment; none gives a face, and "normal" gives no alignment.
    const char* styles =
        "style normal\nsize 14\ncolour FF000000\nbackground FFFFFFFF\n"
        "style lefty\nsize 14\ncolour FF000000\nbackground FFFFFFFF\nalign left\n"
        "style middle\nsize 14\ncolour FF000000\nbackground FFFFFFFF\nalign centre\n"
        "style righty\nsize 14\ncolour FF000000\nbackground FFFFFFFF\nalign right\n";
    Rig rig(styles);
    const float rh = rig.rowHeight(14.0f);
    const wchar_t* names[] = {L"lefty", L"middle", L"righty"};
    int entries[3], lists[3];
    for (int i = 0; i < 3; ++i) {
        // Each row of parts is 100 pixels below the last, with an entry on the left half and a
        // list two rows tall on the right half.
        const float top = 10.0f + static_cast<float>(i) * 100.0f;
        entries[i] = rig.add("QX_BetterTextEntry", ("entry" + std::to_string(i)).c_str(), {0, top, 200, top + 40});
        lists[i] = rig.add("QX_BetterListBox", ("list" + std::to_string(i)).c_str(), {200, top, 400, top + 2 * rh});
    }
    rig.start();
    for (int i = 0; i < 3; ++i) {
        rig.text(entries[i], "Font Style", names[i]);
        rig.text(entries[i], "Text", L"WW");
        rig.text(lists[i], "Font Style", names[i]);
        // Hiding the strip lets the list rows take all 200 pixels, since two items fit in two
        // rows.
        rig.set(lists[i], "Hide Scroll Bar", true);
        rig.text(lists[i], "Items", L"WW,WW");
    }
    rig.panel->drawPassesInto(nullptr);
    const fs::path png = rig.skin / "aligned.png";
    rig.panel->renderPng(png.string());
    draw::DecodedImage image;
    ASSERT_TRUE(draw::decodeImageFile(png.string(), image));
    // The first and last inked columns of a strip of rows between columns x0 and x1,
    // counted from `origin`; ink is any pixel unlike the most common one of its row.
    auto inked = [&](int origin, int x0, int x1, int top, int bottom) {
        // With no ink, first stays at 1000 and last at -1, so ASSERT_GE(last, first) fails for a
        // strip with no text.
        int first = 1000, last = -1;
        for (int y = top; y < bottom; ++y) {
            std::map<uint32_t, int> counts;
            for (int x = x0; x < x1; ++x)
                ++counts[image.pixels[static_cast<size_t>(y * image.width + x)]];
            uint32_t background = 0;
            int most = 0;
            // The map gives colours in ascending order and only a strictly larger count replaces
            // the choice, so a tie goes to the lowest colour value.
            for (const auto& [colour, n] : counts)
                if (n > most)
                    background = colour, most = n;
            for (int x = x0; x < x1; ++x)
                if (image.pixels[static_cast<size_t>(y * image.width + x)] != background) {
                    first = std::min(first, x - origin);
                    last = std::max(last, x - origin);
                }
        }
        return std::pair{first, last};
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const int top = 10 + i * 100;
        // The entry's box is inset by 3 pixels on every side; only its text is inside.
        const auto [entryFirst, entryLast] = inked(0, 4, 196, top + 4, top + 36);
        // The first list row, one pixel in from its top and bottom, with columns counted from the
        // list's left edge at 200.
        const auto [rowFirst, rowLast] = inked(200, 200, 400, top + 1, top + static_cast<int>(rh) - 1);
        for (const auto& [first, last] : {std::pair{entryFirst, entryLast}, std::pair{rowFirst, rowLast}}) {
            ASSERT_GE(last, first);
            EXPECT_LT(last - first, 60);  // "WW" in 14 pixels
            // Left alignment needs the first ink within 12 pixels of the edge, centre needs the
            // midpoint of the ink within 4 of 100, and right needs the last ink past column 186.
            switch (i) {
            case 0:
                EXPECT_LT(first, 12);
                break;
            case 1:
                EXPECT_NEAR((first + last) / 2.0, 100.0, 4.0);
                break;
            default:
                EXPECT_GT(last, 186);
            }
        }
    }
}
