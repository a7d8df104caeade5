// An invisible box that turns drags into numbers: the pointer position in pixels and
// normalised to the box, its angle around the centre, the change of each since the last
// pointer event, a mouse-down flag and the box size. It draws nothing; its size comes
// from the drawing pass that follows every arrange.
#include <cmath>

#include "MenuTooltipPins.h"
#include "mp_drawing.h"
#include "mp_sdk_gui_gfx.h"

class QX_MouseBox : public norva_gui::MenuTooltipControl {
public:
    QX_MouseBox()
    {
        initializePin(pinFlip);
        initializePin(menuPins.toolTip);
        initializePin(menuPins.menuItems);
        initializePin(menuPins.menuSelection);
        initializePin(pinMouseDown);
        initializePin(pinWidth);
        initializePin(pinHeight);
        initializePin(pinX);
        initializePin(pinY);
        initializePin(pinNormX);
        initializePin(pinNormY);
        initializePin(pinAngle);
        initializePin(pinChangeX);
        initializePin(pinChangeY);
        initializePin(pinChangeNormX);
        initializePin(pinChangeNormY);
        initializePin(pinChangeAngle);
    }

    int32_t OnRender(gmpi::IMpUnknown* drawingContext) override;
    int32_t onPointerDown(int32_t flags, MP1_POINT point) override;
    int32_t onPointerMove(int32_t flags, MP1_POINT point) override;
    int32_t onPointerUp(int32_t flags, MP1_POINT point) override;


private:
    void locate(MP1_POINT point);
    void publish();
    void keepAsPrevious()
    {
        prevX_ = x_;
        prevY_ = y_;
        prevNormX_ = normX_;
        prevNormY_ = normY_;
        prevAngle_ = angle_;
    }

    MpGuiPin<int32_t> pinFlip;
    MpGuiPin<bool> pinMouseDown;
    MpGuiPin<int32_t> pinWidth;
    MpGuiPin<int32_t> pinHeight;
    MpGuiPin<int32_t> pinX;
    MpGuiPin<int32_t> pinY;
    MpGuiPin<float> pinNormX;
    MpGuiPin<float> pinNormY;
    MpGuiPin<float> pinAngle;
    MpGuiPin<int32_t> pinChangeX;
    MpGuiPin<int32_t> pinChangeY;
    MpGuiPin<float> pinChangeNormX;
    MpGuiPin<float> pinChangeNormY;
    MpGuiPin<float> pinChangeAngle;

    float width_ = 0.0f, height_ = 0.0f;
    float x_ = 0.0f, y_ = 0.0f, prevX_ = 0.0f, prevY_ = 0.0f;
    float normX_ = 0.0f, normY_ = 0.0f, prevNormX_ = 0.0f, prevNormY_ = 0.0f;
    float angle_ = 0.0f, prevAngle_ = 0.0f;
};

int32_t QX_MouseBox::OnRender(gmpi::IMpUnknown* /*drawingContext*/)
{
    const MP1_RECT& r = getRect();
    width_ = r.right - r.left;
    height_ = r.bottom - r.top;
    pinWidth = sdk::saturatingInt(width_);
    pinHeight = sdk::saturatingInt(height_);
    return gmpi::MP_OK;
}

void QX_MouseBox::locate(MP1_POINT point)
{
    const int32_t flip = pinFlip.getValue();
    x_ = point.x;
    y_ = point.y;
    if (flip & 1)
        y_ = height_ - 1.0f - y_;
    if (flip & 2)
        x_ = width_ - 1.0f - x_;
    // A box of no width or height (or one not drawn yet) has no normalised position.
    normX_ = width_ != 0.0f ? x_ / width_ : 0.0f;
    normY_ = height_ != 0.0f ? y_ / height_ : 0.0f;
    angle_ = std::atan2(width_ / 2 - x_, y_ - height_ / 2) * 0.15915494f + 0.5f;
}

void QX_MouseBox::publish()
{
    pinX = sdk::saturatingInt(x_);
    pinY = sdk::saturatingInt(y_);
    pinNormX = normX_;
    pinNormY = normY_;
    pinAngle = angle_;
    // Each change goes to 0 first, so a wired module hears two equal changes in a row.
    pinChangeY = 0;
    pinChangeX = 0;
    pinChangeX = sdk::saturatingInt(x_ - prevX_);
    pinChangeY = sdk::saturatingInt(y_ - prevY_);
    pinChangeNormY = 0.0f;
    pinChangeNormX = 0.0f;
    pinChangeNormX = width_ != 0.0f ? normX_ - prevNormX_ : 0.0f;
    pinChangeNormY = height_ != 0.0f ? normY_ - prevNormY_ : 0.0f;
    float d = angle_ - prevAngle_;
    if (d > 0.5f)
        d -= 1.0f;
    else if (d < -0.5f)
        d += 1.0f;
    pinChangeAngle = 0.0f;
    pinChangeAngle = d;
}

int32_t QX_MouseBox::onPointerDown(int32_t /*flags*/, MP1_POINT point)
{
    if (getGuiHost() != nullptr)
        getGuiHost()->setCapture();
    locate(point);
    keepAsPrevious();
    if (!pinMouseDown.getValue())
        pinMouseDown = true;
    publish();
    return gmpi::MP_OK;
}

int32_t QX_MouseBox::onPointerMove(int32_t /*flags*/, MP1_POINT point)
{
    if (!holdsCapture())
        return gmpi::MP_FAIL;
    locate(point);
    publish();
    keepAsPrevious();
    return gmpi::MP_OK;
}

int32_t QX_MouseBox::onPointerUp(int32_t /*flags*/, MP1_POINT /*point*/)
{
    if (pinMouseDown.getValue())
        pinMouseDown = false;
    pinChangeY = 0;
    pinChangeX = 0;
    pinChangeAngle = 0.0f;
    pinChangeNormY = 0.0f;
    pinChangeNormX = 0.0f;
    if (getGuiHost() != nullptr)
        getGuiHost()->releaseCapture();
    return gmpi::MP_OK;
}

namespace {
int registerMouseBox()
{
    return gmpi::Register<QX_MouseBox>::withColourTables(gmpi::MP_SUB_TYPE_GUI2, L"QX_MouseBox");
}
[[maybe_unused]] const int registered = registerMouseBox();
}  // namespace
