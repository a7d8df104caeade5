// A straight line across the box, horizontal or vertical, at a position from 0 to 1, over
// an optional background fill: a cursor or marker that other modules move. Only the line
// takes the pointer; elsewhere presses reach the controls below.
#include <algorithm>

#include "mp_drawing.h"
#include "mp_sdk_gui_gfx.h"

using namespace GmpiDrawing;

namespace {

// Orange fallback passed to colorFromText when the line colour text is used.
const Color kLineDefault = Color::FromBytes(255, 128, 0);
// Fully transparent fallback for the background, so by default only the line is drawn over
// whatever lies below.
const Color kBackgroundDefault = Color(0.0f, 0.0f, 0.0f, 0.0f);

}  // namespace

class QX_Line : public gmpi_gui::MpGuiGfxBase {
public:
    QX_Line()
    {
        initializePin(pinVertical, &QX_Line::onVerticalChanged);
        initializePin(pinPosition, &QX_Line::onPositionChanged);
        initializePin(pinThickness, &QX_Line::onThicknessChanged);
        initializePin(pinLineColour, &QX_Line::onLineColourChanged);
        initializePin(pinBackgroundColour, &QX_Line::onBackgroundColourChanged);
        initializePin(pinMouseDown);
    }

    int32_t OnRender(gmpi::IMpUnknown* drawingContext) override;
    // The host's pointer test accepts only points inside the line's band. Presses elsewhere in the
    // box are refused here and can reach the controls below.
    int32_t hitTest(MP1_POINT point) override { return onLine(point) ? gmpi::MP_OK : gmpi::MP_FAIL; }
    int32_t onPointerDown(int32_t flags, MP1_POINT point) override;
    int32_t onPointerUp(int32_t flags, MP1_POINT point) override;

private:
    void onVerticalChanged()
    {
        vertical_ = pinVertical.getValue();
        invalidateRect();
    }
    void onPositionChanged()
    {
        const float v = pinPosition.getValue();
        // Clamps the position into 0..1: 1.7 becomes 1 and -0.2 becomes 0. An unchanged clamped
        // value returns before any redraw.
        const float p = v < 0.0f ? 0.0f : std::min(v, 1.0f);
        if (p == position_)
            return;
        position_ = p;
        invalidateRect();
    }
    void onThicknessChanged()
    {
        // The pin's integer thickness is kept at 1 pixel or more, so 0 or a negative width still
        // draws a one-pixel line and leaves a band to hit.
        const float t = std::max(static_cast<float>(pinThickness.getValue()), 1.0f);
        if (t == thickness_)
            return;
        thickness_ = t;
        invalidateRect();
    }
    void onLineColourChanged()
    {
        lineColour_ = sdk::colorFromText(pinLineColour.getValue(), kLineDefault);
        invalidateRect();
    }
    void onBackgroundColourChanged()
    {
        backgroundColour_ = sdk::colorFromText(pinBackgroundColour.getValue(), kBackgroundDefault);
        invalidateRect();
    }

    // The band is centred on size x position, while the line is drawn at (size - 1) x position.
    bool onLine(MP1_POINT point) const
    {
        const float c = vertical_ ? point.x : point.y;
        // For example, height 100, position 0.5 and thickness 4 give a centre of 50 and a band of
        // 48 to 52. width_ and height_ stay 0 until the first drawing pass, so before it the band
        // sits at 0.
        const float centre = (vertical_ ? width_ : height_) * position_;
        const float half = thickness_ / 2;
        return centre - half <= c && c <= centre + half;
    }

    MpGuiPin<bool> pinVertical;
    MpGuiPin<float> pinPosition;
    MpGuiPin<int32_t> pinThickness;
    StringGuiPin pinLineColour;
    StringGuiPin pinBackgroundColour;
    MpGuiPin<bool> pinMouseDown;

    float position_ = 0.0f;
    float thickness_ = 1.0f;
    float width_ = 0.0f, height_ = 0.0f;
    bool vertical_ = false;
    Color lineColour_ = kLineDefault;
    Color backgroundColour_ = kBackgroundDefault;
};

int32_t QX_Line::OnRender(gmpi::IMpUnknown* drawingContext)
{
    Graphics g(drawingContext);
    if (!g)
        return gmpi::MP_FAIL;
    const MP1_RECT& r = getRect();
    // The box size is only refreshed here; onLine reads these cached values between drawing
    // passes.
    width_ = r.right - r.left;
    height_ = r.bottom - r.top;
    // The whole box is filled with the background first, so the line is painted on top of it.
    g.FillRectangle(Rect(r), g.CreateSolidColorBrush(backgroundColour_));
    auto brush = g.CreateSolidColorBrush(lineColour_);
    if (vertical_) {
        // Position 1 in a 100-pixel-wide box gives x = 99, the last pixel column, and position 0
        // gives column 0.
        const float x = (width_ - 1.0f) * position_;
        g.DrawLine(Point(x, 0.0f), Point(x, height_ - 1.0f), brush, thickness_);
    } else {
        const float y = (height_ - 1.0f) * position_;
        g.DrawLine(Point(0.0f, y), Point(width_ - 1.0f, y), brush, thickness_);
    }
    return gmpi::MP_OK;
}

int32_t QX_Line::onPointerDown(int32_t /*flags*/, MP1_POINT point)
{
    // A press is also the shape test on the panel: off the line it goes to what lies below.
    if (!onLine(point))
        return gmpi::MP_FAIL;
    // The flag is written only when it changes, so repeated presses don't resend true.
    if (!pinMouseDown.getValue())
        pinMouseDown = true;
    // Capturing the pointer lets the matching release come to this control even when it happens
    // off the line.
    if (getGuiHost() != nullptr)
        getGuiHost()->setCapture();
    return gmpi::MP_HANDLED;
}

int32_t QX_Line::onPointerUp(int32_t /*flags*/, MP1_POINT /*point*/)
{
    int32_t captured = 0;
    // Capture is released only when the host reports that it is held, so a release without a
    // preceding press on the line changes nothing there.
    if (getGuiHost() != nullptr && getGuiHost()->getCapture(captured) == gmpi::MP_OK && captured != 0)
        getGuiHost()->releaseCapture();
    if (pinMouseDown.getValue())
        pinMouseDown = false;
    return gmpi::MP_OK;
}

namespace {
int registerLine()
{
    // Registers the class with the host as a GUI module under this identifier string.
    return gmpi::Register<QX_Line>::withColourTables(gmpi::MP_SUB_TYPE_GUI2, L"QX_Line");
}
// The static initialiser runs the registration when the module is loaded; the returned value
// itself is not used.
[[maybe_unused]] const int registered = registerLine();
}  // namespace
