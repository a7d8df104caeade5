// A list of text rows in a skin font style: the row whose number equals the value is
// highlighted, a click picks a row, and a strip along the right edge scrolls the list.
#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "font_cache.h"
#include "it_enum_list.h"
#include "mp_drawing.h"
#include "mp_sdk_gui_gfx.h"

using namespace GmpiDrawing;

namespace {

// The same 12-pixel width sets both where the strip is drawn and which presses start a scroll
// drag.
constexpr float kStripWidth = 12.0f;

// Four or more of the same "-", "<", ">" or "|" at the start: drawn as nothing, never picked.
bool isSeparator(const std::wstring& text)
{
    // Only four or more of the same character count. "----" and "----x" are separators, while
    // "---" is not.
    if (text.size() <= 3)
        return false;
    const wchar_t c = text[0];
    return (c == L'-' || c == L'<' || c == L'>' || c == L'|') && text[1] == c && text[2] == c && text[3] == c;
}

// The entries shown as rows, in list order: separators take no row.
std::vector<const it_enum_list::Entry*> rowsOf(const it_enum_list& items)
{
    // The pointers stay valid only while items_ is unchanged, which is why onItemsChanged rebuilds
    // them right after replacing it.
    std::vector<const it_enum_list::Entry*> rows;
    for (const auto& e : items.entries())
        if (!isSeparator(e.text))
            rows.push_back(&e);
    return rows;
}

}  // namespace

class QX_BetterListBox : public gmpi_gui::MpGuiGfxBase, public FontCacheClient {
public:
    QX_BetterListBox()
    {
        initializePin(pinValue, &QX_BetterListBox::redraw);
        initializePin(pinItems, &QX_BetterListBox::onItemsChanged);
        initializePin(pinMouseDown);
        initializePin(pinStyle, &QX_BetterListBox::onStyleChanged);
        initializePin(pinTextColour, &QX_BetterListBox::onColoursChanged);
        initializePin(pinTopColour, &QX_BetterListBox::onColoursChanged);
        initializePin(pinBottomColour, &QX_BetterListBox::onColoursChanged);
        initializePin(pinSelectedColour, &QX_BetterListBox::onColoursChanged);
        initializePin(pinThumbColour, &QX_BetterListBox::onColoursChanged);
        initializePin(pinStripColour, &QX_BetterListBox::onColoursChanged);
        initializePin(pinHideStrip);
    }

    int32_t measure(MP1_SIZE available, MP1_SIZE* returnDesiredSize) override
    {
        // The control asks for all the space offered, but never less than 4 × 4.
        if (returnDesiredSize != nullptr)
            *returnDesiredSize = MP1_SIZE{std::max(4.0f, available.width), std::max(4.0f, available.height)};
        return gmpi::MP_OK;
    }
    int32_t arrange(MP1_RECT r) override
    {
        const MP1_RECT& old = getRect();
        // The base is told only when the rectangle moved. Layout runs every time, since the style
        // or items may have changed the row metrics.
        if (r.left != old.left || r.top != old.top || r.right != old.right || r.bottom != old.bottom)
            MpGuiGfxBase::arrange(r);  // stores it and redraws
        layout();
        return gmpi::MP_OK;
    }
    int32_t OnRender(gmpi::IMpUnknown* drawingContext) override;
    int32_t onPointerDown(int32_t flags, MP1_POINT point) override;
    int32_t onPointerMove(int32_t flags, MP1_POINT point) override;
    int32_t onPointerUp(int32_t flags, MP1_POINT point) override;

private:
    void redraw() { invalidateRect(); }
    // Items are parsed here only: a long list costs its parse once per change, not on
    // every layout, draw and press.
    void onItemsChanged()
    {
        // rows_ must be rebuilt right after items_ is replaced, because it points into the old
        // list. Scrolling returns to the top.
        items_ = it_enum_list(pinItems.getValue());
        rows_ = rowsOf(items_);
        firstRow_ = 0;
        layout();
        invalidateRect();
    }
    void onStyleChanged()
    {
        if (pinStyle.getValue().empty())
            pinStyle = L"normal";
        invalidateMeasure();
        layout();
        invalidateRect();
    }
    void onColoursChanged()
    {
        // The text colour defaults to alpha 0, which OnRender reads as "use the style's own
        // colour".
        text_ = sdk::colorFromText(pinTextColour.getValue(), sdk::colorFromSrgb(0, 0, 0, 0.0f));
        top_ = sdk::colorFromText(pinTopColour.getValue(), sdk::colorFromSrgb(64, 176, 255));
        bottom_ = sdk::colorFromText(pinBottomColour.getValue(), sdk::colorFromSrgb(0, 80, 128));
        selected_ = sdk::colorFromText(pinSelectedColour.getValue(), sdk::colorFromSrgb(255, 255, 255));
        thumb_ = sdk::colorFromText(pinThumbColour.getValue(), sdk::colorFromSrgb(128, 208, 255));
        strip_ = sdk::colorFromText(pinStripColour.getValue(), sdk::colorFromSrgb(0, 64, 112));
        invalidateRect();
    }
    void layout()
    {
        // itemCount_ is the entry count of items_, and it drives the scroll limit and the thumb.
        // Drawn and picked rows come from rows_.
        itemCount_ = items_.size();
        const std::string style = sdk::wideToUtf8(pinStyle.getValue());
        format_ = GetTextFormat(getHost(), getGuiHost(), style);
        const auto m = format_.GetFontMetrics();
        // Row height is the font's ascent, descent and line gap plus 2; for example, 10 + 3 + 1 +
        // 2 = 16.
        rowHeight_ = m.ascent + m.descent + m.lineGap + 2.0f;
        const MP1_RECT& r = getRect();
        visibleRows_ = sdk::saturatingInt((r.bottom - r.top) / rowHeight_);
        // The top row is held between 0 and itemCount_ − visibleRows_; for example, 20 items with
        // 6 visible allow at most 14.
        firstRow_ = std::min<int64_t>(firstRow_, std::max<int64_t>(0, int64_t{itemCount_} - visibleRows_));
    }

    MpGuiPin<int32_t> pinValue;
    StringGuiPin pinItems;
    MpGuiPin<bool> pinMouseDown;
    StringGuiPin pinStyle;
    StringGuiPin pinTextColour;
    StringGuiPin pinTopColour;
    StringGuiPin pinBottomColour;
    StringGuiPin pinSelectedColour;
    StringGuiPin pinThumbColour;
    StringGuiPin pinStripColour;
    MpGuiPin<bool> pinHideStrip;

    Color text_ = sdk::colorFromSrgb(0, 0, 0, 0.0f);
    Color top_ = sdk::colorFromSrgb(64, 176, 255);
    Color bottom_ = sdk::colorFromSrgb(0, 80, 128);
    Color selected_ = sdk::colorFromSrgb(255, 255, 255);
    Color thumb_ = sdk::colorFromSrgb(128, 208, 255);
    Color strip_ = sdk::colorFromSrgb(0, 64, 112);
    it_enum_list items_{L""};
    std::vector<const it_enum_list::Entry*> rows_;  // into items_
    TextFormat format_;
    float rowHeight_ = 1.0f;
    // This is the index into rows_ of the row drawn at the top.
    int32_t firstRow_ = 0;
    int32_t itemCount_ = 0;
    int32_t visibleRows_ = 0;
    // scrollDrag_ records whether the press began in the strip. anchor_ is where the pointer stood
    // at the last scroll step.
    bool scrollDrag_ = false;
    MP1_POINT anchor_{0.0f, 0.0f};
};

int32_t QX_BetterListBox::OnRender(gmpi::IMpUnknown* drawingContext)
{
    Graphics g(drawingContext);
    if (!g)
        return gmpi::MP_FAIL;
    const MP1_RECT& r = getRect();
    const float w = r.right - r.left;
    const float h = r.bottom - r.top;

    Color textColour = text_;
    // A transparent text colour means the style's metadata colour is used instead.
    if (text_.a == 0.0f)
        textColour = sdk::colorFromArgb(GetFontMetatdata(getHost(), sdk::wideToUtf8(pinStyle.getValue()))->textColour);
    auto textBrush = g.CreateSolidColorBrush(textColour);

    // An empty list has nothing to scroll: everything "fits", and no thumb is drawn.
    const float u = itemCount_ > 0 ? static_cast<float>(visibleRows_) / static_cast<float>(itemCount_) : 1.0f;
    float textWidth = w;
    // The strip is drawn when the list overflows or when it is not hidden, and the text area then
    // gives up the strip's width.
    if (u < 1.0f || !pinHideStrip.getValue()) {
        g.FillRectangle(Rect(w - kStripWidth, 0.0f, w, h), g.CreateSolidColorBrush(strip_));
        if (itemCount_ > 0) {
            // The thumb top is proportional to the first row. For example, with firstRow_ 7, 20
            // items and height 104, at = 7 × 100 / 20 = 35. The thumb then runs from 37 to 35 +
            // 100 × 0.3 + 3 = 68.
            const float at = static_cast<float>(firstRow_) * (h - 4.0f) / static_cast<float>(itemCount_);
            g.FillRectangle(Rect(w - 10.0f, at + 2.0f, w - 2.0f, at + (h - 4.0f) * std::min(1.0f, u) + 3.0f),
                            g.CreateSolidColorBrush(thumb_));
        }
        textWidth = w - kStripWidth;
    }

    // The clip keeps row text and highlights off the strip.
    g.PushAxisAlignedClip(Rect(0.0f, 0.0f, textWidth, h));
    if (top_.a > 0.0f || bottom_.a > 0.0f) {
        auto stops = g.CreateGradientStopCollection(top_, bottom_);
        g.FillRectangle(Rect(0.0f, 0.0f, textWidth, h), g.CreateLinearGradientBrush(stops, Point(0.0f, 0.0f), Point(0.0f, h - 1.0f)));
    }
    auto selectedBrush = g.CreateSolidColorBrush(selected_);
    const auto& rows = rows_;
    // Rows are drawn from the top row down. The loop stops at the first band that would cross the
    // bottom edge, so a partial last row is never drawn.
    for (size_t row = static_cast<size_t>(std::max(0, firstRow_)); row < rows.size(); ++row) {
        const float bandTop = static_cast<float>(row - static_cast<size_t>(firstRow_)) * rowHeight_;
        const float bandBottom = bandTop + rowHeight_;
        if (bandBottom > h)
            break;
        const Rect band(0.0f, bandTop, textWidth, bandBottom);
        // Every row whose value matches is highlighted, so duplicate values light several rows.
        if (rows[row]->value == pinValue.getValue())
            g.FillRectangle(band, selectedBrush);
        g.DrawText(sdk::wideToUtf8(rows[row]->text), format_, band, textBrush, GmpiDrawing_API::MP1_DRAW_TEXT_OPTIONS_CLIP);
    }
    g.PopAxisAlignedClip();
    return gmpi::MP_OK;
}

int32_t QX_BetterListBox::onPointerDown(int32_t flags, MP1_POINT point)
{
    // Presses other than primary are ignored before capture is taken.
    if ((flags & gmpi_gui::POINTER_FLAG_PRIMARY) == 0)
        return gmpi::MP_OK;
    if (getGuiHost() != nullptr)
        getGuiHost()->setCapture();
    anchor_ = point;
    const MP1_RECT& r = getRect();
    // Scrolling is decided by position alone: any press within the strip's width of the right edge
    // scrolls and picks nothing.
    scrollDrag_ = point.x > (r.right - r.left) - kStripWidth;
    if (scrollDrag_)
        return gmpi::MP_OK;
    // The target is the row under the pointer plus the top row; for example, y = 32 with row
    // height 16 and firstRow_ 3 gives 2 + 3 = 5.
    const int64_t target = int64_t{sdk::saturatingInt(point.y / rowHeight_)} + firstRow_;
    const auto& rows = rows_;
    if (target < 0 || target >= static_cast<int64_t>(rows.size()))
        return gmpi::MP_OK;  // below the last row
    // Each pin is written only when its value differs, so re-clicking the selected row sends no
    // value.
    if (rows[static_cast<size_t>(target)]->value != pinValue.getValue())
        pinValue = rows[static_cast<size_t>(target)]->value;
    if (!pinMouseDown.getValue())
        pinMouseDown = true;
    return gmpi::MP_OK;
}

int32_t QX_BetterListBox::onPointerMove(int32_t /*flags*/, MP1_POINT point)
{
    // Only a drag that began in the strip scrolls, and only while this control holds the capture.
    if (!scrollDrag_ || !holdsCapture())
        return gmpi::MP_OK;
    const float d = point.y - anchor_.y;
    // Each move scrolls at most one row, and the anchor moves by one row height. For example, with
    // row height 16, a pointer 40 below the anchor steps once and leaves 24 for the next move.
    if (d > rowHeight_) {
        ++firstRow_;
        anchor_.y += rowHeight_;
        invalidateRect();
        // The redraw is requested before clamping, so a step at the end of the list still redraws
        // with an unchanged top row.
        firstRow_ = static_cast<int32_t>(std::min<int64_t>(firstRow_, std::max<int64_t>(0, int64_t{itemCount_} - visibleRows_)));
    } else if (d < -rowHeight_) {
        --firstRow_;
        anchor_.y -= rowHeight_;
        invalidateRect();
        // Scrolling up stops at the first row.
        firstRow_ = std::max(firstRow_, 0);
    }
    return gmpi::MP_OK;
}

int32_t QX_BetterListBox::onPointerUp(int32_t /*flags*/, MP1_POINT /*point*/)
{
    // Capture is released only when held. The mouse-down pin is cleared whenever it is set.
    if (holdsCapture())
        getGuiHost()->releaseCapture();
    if (pinMouseDown.getValue())
        pinMouseDown = false;
    return gmpi::MP_OK;
}

namespace {
int registerListBox()
{
    // The list box is registered once, during static initialisation, through the constant below.
    return gmpi::Register<QX_BetterListBox>::withColourTables(gmpi::MP_SUB_TYPE_GUI2, L"QX_BetterListBox");
}
[[maybe_unused]] const int registered = registerListBox();
}  // namespace
