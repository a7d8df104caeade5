// An endless jog wheel drawn from a rotary film strip: circling the pointer around the
// centre turns the value by a set share of its range per circle, and the picture turns
// with the value. The value is held to its range unless the wheel is endless.
#include <cmath>

#include "HandleImage.h"
#include "ImageBase.h"

using GmpiDrawing_API::MP1_POINT;

// value_ is kept in the range, and wheelPosition_ turns it into a share of one picture turn, which
// ImageBase reads to pick the frame. setAnimationPosition does nothing, so only the value moves
// the picture. The mouse response is fixed at 3.
class QX_JogShuttleImg : public ImageBase {
public:
    QX_JogShuttleImg()
    {
        initializePin(pinImageFile, &ImageBase::onSetImageFile);
        initializePin(menuPins.toolTip);
        initializePin(menuPins.menuItems);
        initializePin(menuPins.menuSelection);
        initializePin(pinMouseDown);
        initializePin(pinMouseDown2);
        initializePin(pinValue, &QX_JogShuttleImg::onValueChanged);
        initializePin(pinMinimum, &QX_JogShuttleImg::onRangeChanged);
        initializePin(pinMaximum, &QX_JogShuttleImg::onRangeChanged);
        initializePin(pinTurns, &QX_JogShuttleImg::onTurnsChanged);
        initializePin(pinEndless, &QX_JogShuttleImg::onEndlessChanged);
        initializePin(pinAlphaThreshold);
        initializePin(pinCrosshairX, &QX_JogShuttleImg::onCrosshairChanged);
        initializePin(pinCrosshairY, &QX_JogShuttleImg::onCrosshairChanged);
        initializePin(pinShowCrosshair, &QX_JogShuttleImg::onCrosshairChanged);
        initializePin(pinFrameCount);
        initializePin(pinChange);
    }

    int32_t measure(MP1_SIZE availableSize, MP1_SIZE* returnDesiredSize) override;
    int32_t OnRender(gmpi::IMpUnknown* drawingContext) override;
    int32_t onPointerDown(int32_t flags, MP1_POINT point) override;
    int32_t onPointerMove(int32_t flags, MP1_POINT point) override;
    int32_t onPointerUp(int32_t flags, MP1_POINT point) override;
    int32_t hitTest(MP1_POINT point) override;

    float getAnimationPosition() override { return wheelPosition_; }
    void setAnimationPosition(float) override {}
    void onImageLoaded() override;
    std::wstring getToolTipText() override { return menuPins.toolTip.getValue(); }
    int getMouseResponse() override { return 3; }

private:
    // With a range of 0..10, 12 gives 10 and -1 gives 0. A NaN fails both tests and gives the
    // minimum. An endless wheel passes every value through.
    float clamped(float v) const
    {
        if (endless_)
            return v;
        return v > maximum_ ? maximum_ : (v > minimum_ ? v : minimum_);
    }
    void onValueChanged();
    void onRangeChanged();
    void onTurnsChanged()
    {
        turns_ = pinTurns.getValue();
        updateWheelPosition();
        selectFrame();
    }
    // Changing this does not re-clamp the current value; it affects only later changes.
    void onEndlessChanged() { endless_ = pinEndless.getValue(); }
    void onCrosshairChanged()
    {
        crosshairX_ = static_cast<float>(pinCrosshairX.getValue());
        crosshairY_ = static_cast<float>(pinCrosshairY.getValue());
        invalidateRect();
    }
    void updateWheelPosition();
    float pointerAngle(MP1_POINT point) const;
    // The alpha of the current frame's pixel under the point; -1 off the frame.
    int32_t frameAlpha(MP1_POINT point) const;

    MpGuiPin<float> pinValue;
    MpGuiPin<float> pinMinimum;
    MpGuiPin<float> pinMaximum;
    MpGuiPin<float> pinTurns;
    MpGuiPin<bool> pinEndless;
    MpGuiPin<int32_t> pinAlphaThreshold;
    MpGuiPin<int32_t> pinCrosshairX;
    MpGuiPin<int32_t> pinCrosshairY;
    MpGuiPin<bool> pinShowCrosshair;
    MpGuiPin<int32_t> pinFrameCount;
    MpGuiPin<float> pinChange;

    // Defaults: a range of 0..10 that takes 10 circles to cross.
    float minimum_ = 0.0f, maximum_ = 10.0f;
    float turns_ = 10.0f;
    bool endless_ = false;
    float value_ = 0.0f;
    float wheelPosition_ = 0.0f;  // share of one picture turn, [0, 1)
    // Angle of the pointer at the last press or move, from pointerAngle.
    float lastAngle_ = 0.0f;
    float crosshairX_ = 0.0f, crosshairY_ = 0.0f;
};

void QX_JogShuttleImg::onImageLoaded()
{
    // Only a rotary knob strip of several frames can turn; anything else is not shown.
    const auto& m = *bitmapMetadata_;
    // Orientation 3 is the rotary knob mode.
    if (m.type == sdk::ImageMetadata::Animated && m.orientation == 3 && m.frameCount() > 1) {
        pinFrameCount = m.frameCount();
        return;
    }
    // With no image, measure falls back to 10 by 10, and hitTest and presses miss.
    bitmap_.setNull();
    bitmapMetadata_.reset();
}

// With a range of 0..10, 10 turns and value 2.5: t is 2.5 and the position is 0.5. On an endless
// wheel, value -0.25 gives t = -0.25, which wraps to 0.75.
void QX_JogShuttleImg::updateWheelPosition()
{
    // An empty range has no turn to show a share of.
    if (maximum_ == minimum_) {
        wheelPosition_ = 0.0f;
        return;
    }
    const float t = (value_ - minimum_) * turns_ / (maximum_ - minimum_);
    float p = t - std::trunc(t);
    if (p < 0.0f)
        p = p + 1.0f;
    wheelPosition_ = p;
}

void QX_JogShuttleImg::onValueChanged()
{
    const float v = clamped(pinValue.getValue());
    // An unchanged value neither moves nor redraws the picture.
    if (v == value_)
        return;
    value_ = v;  // the pin keeps what was written, even past the range
    updateWheelPosition();
    selectFrame();
}

void QX_JogShuttleImg::onRangeChanged()
{
    // Only a value moved by the new range updates the picture.
    minimum_ = pinMinimum.getValue();
    maximum_ = pinMaximum.getValue();
    const float v = clamped(pinValue.getValue());
    if (v != value_) {
        value_ = v;
        updateWheelPosition();
        selectFrame();
    }
}

int32_t QX_JogShuttleImg::measure(MP1_SIZE, MP1_SIZE* returnDesiredSize)
{
    if (returnDesiredSize == nullptr)
        return gmpi::MP_OK;
    if (bitmap_ && bitmapMetadata_)
        *returnDesiredSize = norva_gui::handleSize(*bitmapMetadata_);
    else
        *returnDesiredSize = MP1_SIZE{10.0f, 10.0f};
    return gmpi::MP_OK;
}

int32_t QX_JogShuttleImg::OnRender(gmpi::IMpUnknown* drawingContext)
{
    ImageBase::OnRender(drawingContext);
    if (!pinShowCrosshair.getValue())
        return gmpi::MP_OK;
    norva_gui::drawCrosshair(GmpiDrawing::Graphics(drawingContext), getRect(), crosshairX_, crosshairY_);
    return gmpi::MP_OK;
}

int32_t QX_JogShuttleImg::frameAlpha(MP1_POINT point) const
{
    const auto& m = *bitmapMetadata_;
    const int64_t px = norva_gui::pixelOf(point.x - m.paddingLeft);
    const int64_t py = norva_gui::pixelOf(point.y + static_cast<float>(currentFrame_) - m.paddingTop);
    // A point off the current frame gives -1, which callers treat as a miss.
    if (!norva_gui::insideFrame(m, currentFrame_, px, py))
        return -1;
    return norva_gui::alphaAt(bitmap_, px, py);
}

int32_t QX_JogShuttleImg::hitTest(MP1_POINT point)
{
    if (!bitmap_ || !bitmapMetadata_)
        return gmpi::MP_FAIL;
    const int32_t alpha = frameAlpha(point);
    // Hits need alpha at or above the threshold; the comparison is unsigned.
    if (alpha < 0 || static_cast<uint32_t>(alpha) < static_cast<uint32_t>(pinAlphaThreshold.getValue()))
        return gmpi::MP_FAIL;
    return gmpi::MP_OK;
}

float QX_JogShuttleImg::pointerAngle(MP1_POINT point) const
{
    const auto& r = getRect();
    const float cx = (r.right - r.left) * 0.5f + crosshairX_;
    const float cy = (r.bottom - r.top) * 0.5f + crosshairY_;
    // Adding pi puts the angle in 0..2 pi, measured about the crosshair-shifted centre.
    return std::atan2(point.y - cy, point.x - cx) + 3.1415927f;
}

int32_t QX_JogShuttleImg::onPointerDown(int32_t flags, MP1_POINT point)
{
    if (!bitmap_ || !bitmapMetadata_)
        return gmpi::MP_FAIL;
    // A press needs a pixel that is not fully clear, not the hit test's threshold.
    if (frameAlpha(point) <= 0)
        return gmpi::MP_FAIL;
    if ((flags & gmpi_gui::POINTER_FLAG_PRIMARY) == 0)
        return gmpi::MP_OK;
    // The press angle is the start for the first move.
    lastAngle_ = pointerAngle(point);
    pinMouseDown = true;
    if (getGuiHost() != nullptr)
        getGuiHost()->setCapture();
    return gmpi::MP_OK;
}

int32_t QX_JogShuttleImg::onPointerMove(int32_t, MP1_POINT point)
{
    if (!holdsCapture())
        return gmpi::MP_FAIL;
    const float a = pointerAngle(point);
    float d = a - lastAngle_;
    lastAngle_ = a;
    // Crossing the seam from 6.2 to 0.1 gives -6.1, which becomes about +0.18.
    if (d > 3.1415927f)
        d -= 6.2831855f;
    else if (d < -3.1415927f)
        d += 6.2831855f;
    // Multiplies by 1/(2 pi), turning radians into pointer circles.
    const float h = d * 0.15915494f;  // turns of the pointer
    // No turns per range: the wheel does not move the value at all.
    if (turns_ == 0.0f)
        return gmpi::MP_OK;
    // With a range of 0..10 and 10 turns, one full pointer circle (h = 1) adds 1 to the value.
    float v = h * (maximum_ - minimum_) / turns_ + value_;
    if (!endless_)
        v = v < minimum_ ? minimum_ : (v < maximum_ ? v : maximum_);
    if (v == value_)
        return gmpi::MP_OK;
    value_ = v;
    pinValue = v;
    updateWheelPosition();
    selectFrame();
    pinChange = 0.0f;  // each change is a pulse from 0, so an equal change is sent again
    pinChange = h;
    return gmpi::MP_OK;
}

int32_t QX_JogShuttleImg::onPointerUp(int32_t, MP1_POINT)
{
    if (!holdsCapture())
        return gmpi::MP_FAIL;
    if (getGuiHost() != nullptr)
        getGuiHost()->releaseCapture();
    // A release leaves the change at 0, so listeners see that the turning has stopped.
    pinChange = 0.0f;
    pinMouseDown = false;
    return gmpi::MP_OK;
}

namespace {
int registerJogShuttle()
{
    return gmpi::Register<QX_JogShuttleImg>::withColourTables(gmpi::MP_SUB_TYPE_GUI2, L"QX_JogShuttleImg");
}
[[maybe_unused]] const int registered = registerJogShuttle();
}  // namespace
