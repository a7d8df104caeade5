// A two-dimensional joystick: a skin image (the handle) over a rectangle filled with a
// vertical gradient, publishing X and Y between 0 and 1, each held to limits of its own.
// The handle is dragged by the pointer's movement (finer while the fine key is held) or
// jumps to a press; presses count only on opaque pixels of the handle unless told
// otherwise. The handle moves only when the host hands the written X and Y back.
#include <cmath>

#include "HandleImage.h"
#include "ImageBase.h"

using GmpiDrawing_API::MP1_POINT;

class QX_BetterJoystickImg : public ImageBase {
public:
    // The order of these calls is the order of the control's pins. The base's image and mouse-down
    // pins and the three menu pins sit among the joystick's own, so moving a call changes which
    // pin is which.
    QX_BetterJoystickImg()
    {
        // A new position re-selects the frame, and a new image file name reloads the image.
        initializePin(pinPosition, &ImageBase::selectFrame);
        initializePin(pinImageFile, &ImageBase::onSetImageFile);
        initializePin(menuPins.toolTip);
        initializePin(menuPins.menuItems);
        initializePin(menuPins.menuSelection);
        initializePin(pinPressedCopy);
        initializePin(pinPressed);
        initializePin(pinX, &QX_BetterJoystickImg::onXChanged);
        initializePin(pinY, &QX_BetterJoystickImg::onYChanged);
        initializePin(pinJump);
        initializePin(pinAnywhere);
        initializePin(pinFromShown);
        initializePin(pinSubPixel);
        initializePin(pinXMinimum, &QX_BetterJoystickImg::onXMinimumChanged);
        initializePin(pinXMaximum, &QX_BetterJoystickImg::onXMaximumChanged);
        initializePin(pinYMinimum, &QX_BetterJoystickImg::onYMinimumChanged);
        initializePin(pinYMaximum, &QX_BetterJoystickImg::onYMaximumChanged);
        initializePin(pinTopColour, &QX_BetterJoystickImg::onColourChanged);
        initializePin(pinBottomColour, &QX_BetterJoystickImg::onColourChanged);
        initializePin(pinFineFactor);
        initializePin(pinFrameCount);
        initializePin(pinMouseDown);
        initializePin(pinMouseDown2);
    }

    int32_t OnRender(gmpi::IMpUnknown* drawingContext) override;
    int32_t onPointerDown(int32_t flags, MP1_POINT point) override;
    int32_t onPointerMove(int32_t flags, MP1_POINT point) override;
    int32_t onPointerUp(int32_t flags, MP1_POINT point) override;
    // The host routes a press here only where handleHit accepts it, which means opaque handle
    // pixels unless jump or anywhere is set.
    int32_t hitTest(MP1_POINT point) override { return handleHit(point) ? gmpi::MP_OK : gmpi::MP_FAIL; }

    float getAnimationPosition() override { return pinPosition.getValue(); }
    void setAnimationPosition(float position) override { pinPosition = position; }
    // loadImage calls this before selectFrame. It caches the handle size (frame plus padding),
    // which the travel shares, drawing and hit tests all depend on.
    void onImageLoaded() override
    {
        pinFrameCount = bitmapMetadata_->frameCount();
        handle_ = norva_gui::handleSize(*bitmapMetadata_);
    }
    std::wstring getToolTipText() override { return menuPins.toolTip.getValue(); }

private:
    // unit clamps to [0, 1], and NaN gives 0 because both comparisons fail. In limited, a value
    // below the minimum gives the minimum and anything else is capped at the maximum. A NaN
    // therefore gives the maximum, and if the minimum exceeds the maximum, only values below the
    // minimum escape the maximum.
    static float unit(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }
    static float limited(float v, float minimum, float maximum) { return v < minimum ? minimum : (v < maximum ? v : maximum); }
    // Limits take effect at the next X or Y: the handle stays where it is shown until then.
    void onXMinimumChanged() { xMinimum_ = unit(pinXMinimum.getValue()); }
    void onXMaximumChanged() { xMaximum_ = unit(pinXMaximum.getValue()); }
    void onYMinimumChanged() { yMinimum_ = unit(pinYMinimum.getValue()); }
    void onYMaximumChanged() { yMaximum_ = unit(pinYMaximum.getValue()); }
    // An X value from the host is limited and then becomes what is drawn. Drawing uses only the
    // shown values, never the pins directly.
    void onXChanged() { show(shownX_, limited(pinX.getValue(), xMinimum_, xMaximum_)); }
    void onYChanged() { show(shownY_, limited(pinY.getValue(), yMinimum_, yMaximum_)); }
    void show(float& shown, float v)
    {
        if (v != shown) {
            shown = v;
            invalidate();
        }
    }
    // Text that doesn't parse falls back to opaque black on top and grey 96 at the bottom.
    void onColourChanged()
    {
        topColour_ = sdk::colorFromText(pinTopColour.getValue(), GmpiDrawing::Color(0.0f, 0.0f, 0.0f, 1.0f));
        bottomColour_ = sdk::colorFromText(pinBottomColour.getValue(), GmpiDrawing::Color::FromBytes(96, 96, 96));
        invalidate();
    }
    bool handleHit(MP1_POINT point);
    // The pointer as shares of the handle's travel, Y upward; 0 along a direction
    // without travel.
    float shareX(float x) const
    {
        // Travel is the control width minus the handle width. For example, width 200 and handle 40
        // give 160, so x = 80 becomes share 0.5.
        const float travel = (getRect().right - getRect().left) - handle_.width;
        return travel > 0.0f ? x / travel : 0.0f;
    }
    float shareY(float y) const
    {
        const float travel = (getRect().bottom - getRect().top) - handle_.height;
        // Y is inverted so that up is larger. With 160 of travel, y = 0 gives 1 and y = 160 gives
        // 0.
        return travel > 0.0f ? 1.0f - y / travel : 0.0f;
    }
    void setPressed(bool pressed)
    {
        pinPressed = pressed;
        // The copy pin takes whatever the pressed pin holds after the write.
        pinPressedCopy = pinPressed.getValue();
    }

    MpGuiPin<float> pinPosition;
    MpGuiPin<bool> pinPressedCopy;
    MpGuiPin<bool> pinPressed;
    MpGuiPin<float> pinX;
    MpGuiPin<float> pinY;
    MpGuiPin<bool> pinJump;
    MpGuiPin<bool> pinAnywhere;
    MpGuiPin<bool> pinFromShown;
    MpGuiPin<bool> pinSubPixel;
    MpGuiPin<float> pinXMinimum;
    MpGuiPin<float> pinXMaximum;
    MpGuiPin<float> pinYMinimum;
    MpGuiPin<float> pinYMaximum;
    StringGuiPin pinTopColour;
    StringGuiPin pinBottomColour;
    MpGuiPin<float> pinFineFactor;
    MpGuiPin<int32_t> pinFrameCount;

    float xMinimum_ = 0.0f, yMinimum_ = 0.0f, xMaximum_ = 1.0f, yMaximum_ = 1.0f;
    float shownX_ = 0.0f, shownY_ = 0.0f;
    GmpiDrawing::Size handle_{0.0f, 0.0f};
    float handleLeft_ = 0.0f, handleTop_ = 0.0f;  // as the last drawing placed it, unrounded
    float lastX_ = 0.0f, lastY_ = 0.0f;           // shares of the travel
    float sumX_ = 0.0f, sumY_ = 0.0f;             // drag sums, past the limits too
    GmpiDrawing::Color topColour_{0.0f, 0.0f, 0.0f, 1.0f};
    GmpiDrawing::Color bottomColour_ = GmpiDrawing::Color::FromBytes(96, 96, 96);
};

int32_t QX_BetterJoystickImg::OnRender(gmpi::IMpUnknown* drawingContext)
{
    // The gradient is filled only when either colour has some alpha. The handle sits at its shown
    // share of the travel; for example, width 200, handle 40 and shownX 0.25 put it 40 pixels in,
    // and Y share 1 is the top.
    GmpiDrawing::Graphics g(drawingContext);
    const auto& r = getRect();
    const float w = r.right - r.left, h = r.bottom - r.top;
    auto stops = g.CreateGradientStopCollection(topColour_, bottomColour_);
    auto brush = g.CreateLinearGradientBrush(stops, GmpiDrawing::Point(0.0f, 0.0f), GmpiDrawing::Point(0.0f, h - 1.0f));
    if (topColour_.a > 0.0f || bottomColour_.a > 0.0f)
        g.FillRectangle(r, brush);
    if (bitmap_ && bitmapMetadata_) {
        handleLeft_ = (w - handle_.width) * shownX_;
        handleTop_ = (h - handle_.height) * (1.0f - shownY_);
        float left = handleLeft_, top = handleTop_;
        // Without sub-pixel placement the handle is drawn at whole pixels. The unrounded place is
        // still kept in handleLeft_ and handleTop_ for hit tests.
        if (!pinSubPixel.getValue()) {
            left = std::trunc(left);
            top = std::trunc(top);
        }
        // The clip keeps a handle image larger than its travel inside the control.
        g.PushAxisAlignedClip(r);
        norva_gui::drawFrameAt(g, bitmap_, *bitmapMetadata_, currentFrame_, left, top);
        g.PopAxisAlignedClip();
    }
    return gmpi::MP_OK;
}

bool QX_BetterJoystickImg::handleHit(MP1_POINT point)
{
    if (!bitmap_ || !bitmapMetadata_)
        return false;
    const auto& m = *bitmapMetadata_;
    // A bar graph handle takes presses anywhere on the control.
    if (m.type == sdk::ImageMetadata::BarGraph)
        return true;
    const int64_t f = currentFrame_;
    int64_t px = 0, py = 0;
    bool inside = false;
    if (m.type == sdk::ImageMetadata::Slider) {
        // The handle image's own slider: its handle rectangle, moved by the frame value.
        const float x = point.x - handleLeft_ + m.paddingLeft, y = point.y - handleTop_ + m.paddingTop;
        if (m.orientation == 0) {
            px = norva_gui::pixelOf(x + m.handleLeft);
            py = norva_gui::pixelOf(y + m.handleTop - static_cast<float>(f));
            const double lowest = f < 0 ? static_cast<double>(m.handleTop) - static_cast<double>(f) : m.handleTop;
            inside = px >= m.handleLeft && px < m.handleRight && py < m.handleBottom && py >= lowest;
        } else {
            px = norva_gui::pixelOf(x + m.handleLeft - static_cast<float>(f));
            py = norva_gui::pixelOf(y + m.handleTop);
            const double lowest = f < 0 ? static_cast<double>(m.handleLeft) - static_cast<double>(f) : m.handleLeft;
            inside = py >= m.handleTop && py < m.handleBottom && px < m.handleRight && px >= lowest;
        }
    } else {
        px = norva_gui::pixelOf(point.x - handleLeft_);
        py = norva_gui::pixelOf(point.y - handleTop_ + static_cast<float>(f));
        inside = norva_gui::insideFrame(m, f, px, py);
    }
    // An opaque pixel is a hit. Otherwise jump or anywhere makes the whole control accept the
    // press.
    if (inside && norva_gui::alphaAt(bitmap_, px, py) > 0)
        return true;
    return pinAnywhere.getValue() || pinJump.getValue();
}

int32_t QX_BetterJoystickImg::onPointerDown(int32_t flags, MP1_POINT point)
{
    // Only primary presses count, and only while an image is loaded.
    if ((flags & gmpi_gui::POINTER_FLAG_PRIMARY) == 0 || !bitmap_ || !bitmapMetadata_)
        return gmpi::MP_OK;
    if (!handleHit(point))
        return gmpi::MP_OK;
    if (getGuiHost() != nullptr)
        getGuiHost()->setCapture();
    setPressed(true);
    const float fx = shareX(point.x), fy = shareY(point.y);
    if (pinJump.getValue()) {
        // The handle's centre to the pointer.
        pinX = limited(shareX(point.x - handle_.width * 0.5f), xMinimum_, xMaximum_);
        const float travelY = (getRect().bottom - getRect().top) - handle_.height;
        const float y = travelY > 0.0f ? 1.0f - (point.y - handle_.height * 0.5f) / travelY : 0.0f;
        pinY = limited(y, yMinimum_, yMaximum_);
        // The sums start from what the pins now hold, which is the limited jump target.
        sumX_ = pinX.getValue();
        sumY_ = pinY.getValue();
    } else {
        // Without jump, the drag starts from where the handle is shown, so the press itself moves
        // nothing.
        sumX_ = shownX_;
        sumY_ = shownY_;
    }
    // These pointer shares are the reference that the first move's delta is measured from.
    lastX_ = fx;
    lastY_ = fy;
    return gmpi::MP_OK;
}

int32_t QX_BetterJoystickImg::onPointerMove(int32_t flags, MP1_POINT point)
{
    // Moves without capture are refused, so hovering never writes X or Y.
    if (!holdsCapture())
        return gmpi::MP_FAIL;
    // The fine factor scales each step; for example, with factor 0.1 a move of 0.2 of the travel
    // adds 0.02.
    const float k = (flags & gmpi_gui::POINTER_FLAG_FINE) != 0 ? pinFineFactor.getValue() : 1.0f;
    const float fx = shareX(point.x), fy = shareY(point.y);
    const float dx = (fx - lastX_) * k, dy = (fy - lastY_) * k;
    float x = 0.0f, y = 0.0f;
    if (!pinFromShown.getValue()) {
        // The sums keep what went past a limit: the handle waits there until the
        // pointer has come back as far.
        sumX_ += dx;
        sumY_ += dy;
        x = limited(sumX_, xMinimum_, xMaximum_);
        y = limited(sumY_, yMinimum_, yMaximum_);
    } else {
        // Each step is added to the shown value, which changes only when the host echoes X and Y
        // back. Movement past a limit is therefore dropped rather than saved.
        x = limited(shownX_ + dx, xMinimum_, xMaximum_);
        y = limited(shownY_ + dy, yMinimum_, yMaximum_);
    }
    // Both pins are written on every move, even when unchanged. The handle follows only once the
    // host hands the values back to onXChanged and onYChanged.
    pinX = x;
    pinY = y;
    lastX_ = fx;
    lastY_ = fy;
    return gmpi::MP_OK;
}

int32_t QX_BetterJoystickImg::onPointerUp(int32_t flags, MP1_POINT point)
{
    setPressed(false);  // also without capture
    // The press flag is cleared first; the base then releases the capture and clears the
    // mouse-down pins if it held them.
    return ImageBase::onPointerUp(flags, point);
}

namespace {
int registerJoystick()
{
    // The control is registered under two ids, and only the second call's result is kept.
    gmpi::Register<QX_BetterJoystickImg>::withColourTables(gmpi::MP_SUB_TYPE_GUI2, L"QX_BetterJoystickImg");
    return gmpi::Register<QX_BetterJoystickImg>::withId(gmpi::MP_SUB_TYPE_GUI2, L"QX_BetterJoystickImgC");
}
// Registration runs during static initialisation, through this otherwise unused constant.
[[maybe_unused]] const int registered = registerJoystick();
}  // namespace
