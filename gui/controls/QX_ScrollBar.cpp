// A vector-drawn scroll bar: a gradient track with an optional groove and a bevelled
// thumb whose length shows the page against the range. Drag the thumb, click beside it
// to page, or hold a step input for an auto-repeating step.
#include <algorithm>
#include <climits>
#include <cmath>

#include "mp_drawing.h"
#include "mp_sdk_gui_gfx.h"
#include "mp_timer.h"

using namespace GmpiDrawing;

namespace {

// Where the parts of the bar lie at one size, in pixels. The drawing pass lays the bar out
// and draws from it; the pointer handlers read the last pass's layout until the next one.
struct ScrollBarLayout {
    float width = 0.0f, height = 0.0f;  // of the arranged rectangle
    // A square bar counts as vertical, because w > h is false.
    bool horizontal = false;            // wider than high; a square bar lies vertical
    float track = 0.0f;                 // the bar's length: the long side
    float thickness = 0.0f;             // across the bar: the short side
    float bevel = 0.0f;                 // the thumb's shade offset
    float corner = 0.0f;                // corner radius of the thumb's faces
    float arrow = 0.0f;                 // size of an arrow mark
    float thumbStart = 0.0f;            // along the bar
    float thumbLength = 0.0f;
    float thumbEnd = 0.0f;              // its last pixel
    float thumbWidth = 0.0f, thumbHeight = 0.0f;  // the thumb's box

    ScrollBarLayout() = default;
    // For example, w 20 and h 200 give track 200, thickness 20, bevel 2, corner 9 and arrow 4.5.
    ScrollBarLayout(float w, float h, float position, float page, float range)
        : width(w), height(h), horizontal(w > h), track(std::max(w, h)), thickness(std::min(w, h))
    {
        bevel = 0.1f * thickness;
        corner = 0.5f * (thickness - bevel);
        arrow = 0.5f * corner;
        // When the page covers the whole range or more, the thumb fills the bar and can't move.
        if (page < range) {
            // Long enough for both arrow marks, else the page's share of the bar.
            const float shortest = (thickness - bevel) + arrow + arrow + 2.0f;
            // Continuing the example, the shortest thumb is 18 + 4.5 + 4.5 + 2 = 29. Page 10 of
            // range 100 gives 20, so the length is 29.
            thumbLength = std::max(shortest, page * track / range);
            const float travel = track - thumbLength;
            // The position maps linearly over 0..range - page. Position 45 gives 45 × 171 / 90 =
            // 85.5. A position past the limit is capped at the end of travel.
            thumbStart = std::min(travel, position * travel / (range - page));
        } else {
            thumbStart = 0.0f;
            thumbLength = track;
        }
        // The end is inclusive: thumbStart 85.5 and length 29 give thumbEnd 113.5, and a press at
        // exactly that point counts as on the thumb.
        thumbEnd = thumbStart + thumbLength - 1.0f;
        thumbWidth = horizontal ? thumbLength : w;
        thumbHeight = horizontal ? h : thumbLength;
    }

    // Picks the coordinate along the bar's long side, which is the one that page clicks and drags
    // compare.
    float along(MP1_POINT p) const { return horizontal ? p.x : p.y; }
    float lengthOf(const MP1_RECT& r) const { return horizontal ? r.right - r.left : r.bottom - r.top; }
};

}  // namespace

// The timer base drives the auto-repeat of held step inputs through OnTimer.
class QX_ScrollBar : public gmpi_gui::MpGuiGfxBase, public TimerClient {
public:
    QX_ScrollBar()
    {
        initializePin(pinPosition, &QX_ScrollBar::onPositionChanged);
        initializePin(pinPage, &QX_ScrollBar::onPageChanged);
        initializePin(pinRange, &QX_ScrollBar::onRangeChanged);
        initializePin(pinMouseDown);
        initializePin(pinStepBack, &QX_ScrollBar::onStepBack);
        initializePin(pinStepForward, &QX_ScrollBar::onStepForward);
        initializePin(pinTrackEndColour, &QX_ScrollBar::onColoursChanged);
        initializePin(pinTrackStartColour, &QX_ScrollBar::onColoursChanged);
        initializePin(pinThumbColour, &QX_ScrollBar::onColoursChanged);
        initializePin(pinGroove);
        // This is the repeat timer's period. OnTimer counts its ticks to delay and then repeat
        // steps.
        SetDefaultTimerPeriod(10);
    }

    int32_t OnRender(gmpi::IMpUnknown* drawingContext) override;
    int32_t onPointerDown(int32_t flags, MP1_POINT point) override;
    int32_t onPointerMove(int32_t flags, MP1_POINT point) override;
    int32_t onPointerUp(int32_t flags, MP1_POINT point) override;
    bool OnTimer() override;

private:
    void onPositionChanged()
    {
        if (sendGuard_)
            return;
        // Negative pin values count as 0. A position change leaves both cached layers in place,
        // because the thumb bitmap is only redrawn at a new offset.
        position_ = static_cast<float>(std::max(0, pinPosition.getValue()));
        invalidateRect();
    }
    void onPageChanged()
    {
        page_ = static_cast<float>(std::max(0, pinPage.getValue()));
        // Page and range set the thumb's length, so its cached bitmap is dropped and rebuilt at
        // the new size.
        thumbLayer_.setNull();
        invalidateRect();
    }
    void onRangeChanged()
    {
        range_ = static_cast<float>(std::max(0, pinRange.getValue()));
        thumbLayer_.setNull();
        invalidateRect();
    }
    void onStepBack()
    {
        // A step applies only when there is something to scroll. It moves one unit at once, then
        // starts the timer for repeats. Releasing the input, or having nothing to scroll, stops
        // the timer.
        if (pinStepBack.getValue() && range_ > page_) {
            if (position_ > 0.0f) {
                position_ -= 1.0f;
                transmitPosition();
            }
            StartTimer();
            // Resetting the count makes every new press wait the full hold delay before repeating.
            ticks_ = 0;
        } else {
            StopTimer();
        }
    }
    void onStepForward()
    {
        if (pinStepForward.getValue() && page_ < range_) {
            // range_ - page_ is the largest position, so forward steps stop there.
            if (position_ < range_ - page_) {
                position_ += 1.0f;
                transmitPosition();
            }
            StartTimer();
            ticks_ = 0;
        } else {
            StopTimer();
        }
    }
    void onColoursChanged()
    {
        trackEnd_ = sdk::colorFromText(pinTrackEndColour.getValue(), Color::FromBytes(128, 128, 128));
        trackStart_ = sdk::colorFromText(pinTrackStartColour.getValue(), Color::FromBytes(255, 255, 255));
        thumb_ = sdk::colorFromText(pinThumbColour.getValue(), Color::FromBytes(0, 128, 255));
        const float third = 0.333f;
        // The light shade moves each channel about two-thirds of the way toward 1, and the dark
        // shade keeps about a third. A thumb of (0, 0.5, 1) gives light about (0.67, 0.83, 1.0)
        // and dark about (0, 0.17, 0.33), with the thumb's alpha.
        light_ = Color((thumb_.r + 2.0f) * third, (thumb_.g + 2.0f) * third, (thumb_.b + 2.0f) * third, thumb_.a);
        dark_ = Color(thumb_.r * third, thumb_.g * third, thumb_.b * third, thumb_.a);
        // Both cached layers use these colours, so both are rebuilt on the next drawing pass.
        trackLayer_.setNull();
        thumbLayer_.setNull();
        invalidateRect();
    }

    // The position as the pin's integer, truncated toward zero.
    void transmitPosition()
    {
        const int32_t p = sdk::saturatingInt(position_);
        // The pin is written only when its integer would change.
        if (p != pinPosition.getValue())
            pinPosition = p;
    }

    MpGuiPin<int32_t> pinPosition;
    MpGuiPin<int32_t> pinPage;
    MpGuiPin<int32_t> pinRange;
    MpGuiPin<bool> pinMouseDown;
    MpGuiPin<bool> pinStepBack;
    MpGuiPin<bool> pinStepForward;
    StringGuiPin pinTrackEndColour;
    StringGuiPin pinTrackStartColour;
    StringGuiPin pinThumbColour;
    MpGuiPin<bool> pinGroove;

    float range_ = 0.0f, position_ = 0.0f, page_ = 0.0f;
    ScrollBarLayout layout_;  // of the last drawing pass
    // dragLast_ is the pointer's coordinate along the bar at the last drag event; each move
    // scrolls by the difference from it.
    float dragLast_ = 0.0f;
    // lastSent_ is the integer position last sent during the current drag, used to skip unchanged
    // sends.
    int32_t lastSent_ = 0;
    // onPositionChanged returns early while this is set, so a value sent mid-drag can't replace
    // the fractional position_ with its truncated integer.
    bool sendGuard_ = false;
    bool dragging_ = false;
    // ticks_ counts timer ticks since the last step press. It sets the delay before auto-repeat
    // starts.
    int32_t ticks_ = 0;
    Color trackEnd_ = Color::FromBytes(128, 128, 128);
    Color trackStart_ = Color::FromBytes(255, 255, 255);
    Color thumb_ = Color::FromBytes(0, 128, 255);
    Color light_ = Color(1.0f, 1.0f, 1.0f, 1.0f);
    Color dark_ = Color(1.0f, 1.0f, 1.0f, 1.0f);
    // Track and thumb are drawn once into these bitmaps and reused. A null bitmap is redrawn on
    // the next pass.
    Bitmap trackLayer_;
    Bitmap thumbLayer_;
};

bool QX_ScrollBar::OnTimer()
{
    // The first 15 ticks after a press only count, giving a hold delay before repeating starts.
    if (ticks_ < 15) {
        ++ticks_;
        return true;
    }
    if (pinStepBack.getValue()) {
        if (position_ > 0.0f) {
            position_ -= 1.0f;
            transmitPosition();
        }
        return true;
    }
    if (pinStepForward.getValue()) {
        if (range_ - page_ > position_) {
            position_ += 1.0f;
            transmitPosition();
        }
        return true;
    }
    // With neither step input held, false is returned to the timer base.
    return false;
}

int32_t QX_ScrollBar::onPointerDown(int32_t /*flags*/, MP1_POINT point)
{
    const float c = layout_.along(point);
    // A press before the thumb pages back by one page, not below 0. It starts no drag and takes no
    // capture.
    if (c < layout_.thumbStart) {
        position_ = std::max(0.0f, position_ - page_);
        transmitPosition();
        return 0;
    }
    if (c > layout_.thumbEnd) {
        // A page above the range leaves a negative limit: the position stays at 0 then.
        position_ = std::max(0.0f, std::min(position_ + page_, range_ - page_));
        transmitPosition();
        return 0;
    }
    // A press on the thumb itself begins a drag.
    if (!pinMouseDown.getValue())
        pinMouseDown = true;
    dragLast_ = c;
    // Records the integer the pin already holds, so the drag sends only real changes.
    lastSent_ = sdk::saturatingInt(position_);
    if (getGuiHost() != nullptr)
        getGuiHost()->setCapture();
    dragging_ = true;
    // The thumb is redrawn with the pressed shift while dragging.
    thumbLayer_.setNull();
    invalidateRect();
    return 1;
}

int32_t QX_ScrollBar::onPointerMove(int32_t flags, MP1_POINT point)
{
    if (!holdsCapture())
        return 0;
    const float c = layout_.along(point);
    // A fine drag moves one twentieth as far.
    const float fine = (flags & gmpi_gui::POINTER_FLAG_FINE) ? 0.05f : 1.0f;
    // With no free travel (a bar no longer than its thumb) a drag has nowhere to move.
    const float travel = layout_.lengthOf(getRect()) - layout_.thumbLength;
    if (travel > 0.0f && range_ - page_ > 0.0f)
        position_ = position_ + (c - dragLast_) * fine * (range_ - page_) / travel;
    dragLast_ = c;
    // Clamps the position into 0..range - page after the move.
    position_ = position_ < 0.0f ? 0.0f : std::min(position_, range_ - page_);
    if (!(position_ >= 0.0f))  // page above range leaves a negative limit
        position_ = 0.0f;
    invalidateRect();
    const int32_t p = sdk::saturatingInt(position_);
    if (p != lastSent_) {
        sendGuard_ = true;
        transmitPosition();
        // The guard is cleared straight after the send, so pin changes from outside are applied
        // again.
        sendGuard_ = false;
        lastSent_ = p;
    }
    return 1;
}

int32_t QX_ScrollBar::onPointerUp(int32_t /*flags*/, MP1_POINT /*point*/)
{
    if (holdsCapture())
        getGuiHost()->releaseCapture();
    if (pinMouseDown.getValue())
        pinMouseDown = false;
    dragging_ = false;
    // Drops the pressed thumb so it is redrawn without the shift.
    thumbLayer_.setNull();
    invalidateRect();
    return 0;
}

int32_t QX_ScrollBar::OnRender(gmpi::IMpUnknown* drawingContext)
{
    Graphics g(drawingContext);
    if (!g)
        return gmpi::MP_FAIL;
    const MP1_RECT& r = getRect();
    // The layout is rebuilt on every pass from the current position, page and range, and kept for
    // the pointer handlers.
    const ScrollBarLayout next(r.right - r.left, r.bottom - r.top, position_, page_, range_);
    // The track bitmap is sized to the box, so a new size discards both cached layers.
    if (next.width != layout_.width || next.height != layout_.height) {
        trackLayer_.setNull();
        thumbLayer_.setNull();
    }
    layout_ = next;
    const float w = layout_.width, h = layout_.height;
    const bool across = layout_.horizontal;
    const float t = layout_.bevel, s = layout_.corner, q = layout_.arrow;
    const float tw = layout_.thumbWidth, th = layout_.thumbHeight;
    // While dragging, the thumb's faces move 1 pixel down and right, which gives it a pressed
    // look.
    const float shift = dragging_ ? 1.0f : 0.0f;

    if (trackLayer_.isNull()) {
        BitmapRenderTarget layer = g.CreateCompatibleRenderTarget(Size(w, h));
        layer.BeginDraw();
        layer.Clear(Color(0.0f, 0.0f, 0.0f, 0.0f));
        const float half = 0.501960814f;  // 128 / 255
        auto white = layer.CreateSolidColorBrush(Color(1.0f, 1.0f, 1.0f, half));
        auto black = layer.CreateSolidColorBrush(Color(0.0f, 0.0f, 0.0f, half));
        if (trackEnd_.a > 0.0f || trackStart_.a > 0.0f) {
            auto stops = layer.CreateGradientStopCollection(trackStart_, trackEnd_);
            auto gradient = layer.CreateLinearGradientBrush(stops, Point(0.0f, 0.0f), across ? Point(w - 1.0f, 0.0f) : Point(0.0f, h - 1.0f));
            layer.FillRectangle(Rect(0.0f, 0.0f, w - 1.0f, h - 1.0f), gradient);
        }
        if (pinGroove.getValue()) {
            if (!across) {
                layer.DrawLine(Point(w / 2 - 1, w), Point(w / 2 - 1, h - w), black, 1.0f);
                layer.DrawLine(Point(w / 2 + 1, w), Point(w / 2 + 1, h - w), white, 1.0f);
            } else {
                layer.DrawLine(Point(h, h / 2 - 1), Point(w - h, h / 2 - 1), black, 1.0f);
                layer.DrawLine(Point(h, h / 2 + 1), Point(w - h, h / 2 + 1), white, 1.0f);
            }
        }
        layer.EndDraw();
        trackLayer_ = layer.GetBitmap();
    }
    // The cached track is copied over the arranged rectangle.
    g.DrawBitmap(trackLayer_, Rect(0.0f, 0.0f, w, h), Rect(r), 1.0f, 1);

    if (thumbLayer_.isNull()) {
        auto light = g.CreateSolidColorBrush(light_);
        auto dark = g.CreateSolidColorBrush(dark_);
        BitmapRenderTarget layer = g.CreateCompatibleRenderTarget(Size(tw, th));
        layer.BeginDraw();
        layer.Clear(Color(0.0f, 0.0f, 0.0f, 0.0f));
        auto body = layer.CreateSolidColorBrush(thumb_);
        // Three rounded faces make the bevel: a light face toward the top left, a dark face offset
        // down-right by the bevel, and the body inset by half the bevel on top.
        layer.FillRoundedRectangle(RoundedRect(Rect(shift, shift, shift + tw - t - 1, shift + th - t - 1), s, s), light);
        layer.FillRoundedRectangle(RoundedRect(Rect(t, t, tw - 1, th - 1), s, s), dark);
        layer.FillRoundedRectangle(
            RoundedRect(Rect(shift + t / 2, shift + t / 2, shift + tw - t / 2 - 1, shift + th - t / 2 - 1), s, s), body);
        // Two chevrons in the light shade mark each end of the thumb, pointing outward along the
        // bar, set in by the corner radius and sized by the arrow value.
        const float half = layout_.thickness / 2;
        if (!across) {
            const Point top(shift + half, shift + s), bottom(shift + half, shift + th - 1 - s);
            layer.DrawLine(top, Point(shift + half - q, shift + s + q), light, 2.0f);
            layer.DrawLine(top, Point(shift + half + q, shift + s + q), light, 2.0f);
            layer.DrawLine(bottom, Point(shift + half - q, shift + th - 1 - s - q), light, 2.0f);
            layer.DrawLine(bottom, Point(shift + half + q, shift + th - 1 - s - q), light, 2.0f);
        } else {
            const Point left(shift + s, shift + half), right(shift + tw - 1 - s, shift + half);
            layer.DrawLine(left, Point(shift + s + q, shift + half - q), light, 2.0f);
            layer.DrawLine(left, Point(shift + s + q, shift + half + q), light, 2.0f);
            layer.DrawLine(right, Point(shift + tw - 1 - s - q, shift + half - q), light, 2.0f);
            layer.DrawLine(right, Point(shift + tw - 1 - s - q, shift + half + q), light, 2.0f);
        }
        layer.EndDraw();
        thumbLayer_ = layer.GetBitmap();
    }
    // The thumb bitmap is placed at thumbStart along the bar and at 0 across it.
    const float x0 = across ? layout_.thumbStart : 0.0f;
    const float y0 = across ? 0.0f : layout_.thumbStart;
    g.DrawBitmap(thumbLayer_, Rect(x0, y0, x0 + tw - 1, y0 + th - 1), Rect(0.0f, 0.0f, tw - 1, th - 1), 1.0f, 1);
    return gmpi::MP_OK;
}

namespace {
int registerScrollBar()
{
    // Registers the class with the host as a GUI module under this identifier string.
    return gmpi::Register<QX_ScrollBar>::withColourTables(gmpi::MP_SUB_TYPE_GUI2, L"QX_ScrollBar");
}
// The static initialiser runs the registration when the module is loaded.
[[maybe_unused]] const int registered = registerScrollBar();
}  // namespace
