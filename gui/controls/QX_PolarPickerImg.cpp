// Picks a point of a disc as an angle (a share of a turn, anticlockwise from the right) and
// a radius from 0 to 1: a disc filled with a radial gradient, and a skin image (the handle)
// at the picked point. A press anywhere moves the point to the pointer; beyond the disc's
// edge the radius stays 1.
#include <cmath>

#include "HandleImage.h"
#include "ImageBase.h"

using GmpiDrawing_API::MP1_POINT;

class QX_PolarPickerImg : public ImageBase {
public:
    QX_PolarPickerImg()
    {
        // The base's two mouse-down flags are not pins of this control.
        initializePin(pinPosition, &ImageBase::selectFrame);
        initializePin(pinImageFile, &ImageBase::onSetImageFile);
        initializePin(menuPins.toolTip);
        initializePin(menuPins.menuItems);
        initializePin(menuPins.menuSelection);
        initializePin(pinPressed);
        initializePin(pinFrameCount);
        initializePin(pinAngle, &QX_PolarPickerImg::onAngleChanged);
        initializePin(pinRadius, &QX_PolarPickerImg::onRadiusChanged);
        initializePin(pinCentreColour, &QX_PolarPickerImg::onColourChanged);
        // Both colour pins share one handler, which reparses both texts each time either changes.
        initializePin(pinEdgeColour, &QX_PolarPickerImg::onColourChanged);
        initializePin(pinInset, &QX_PolarPickerImg::onInsetChanged);
        initializePin(pinOffsetX, &QX_PolarPickerImg::onOffsetChanged);
        initializePin(pinOffsetY, &QX_PolarPickerImg::onOffsetChanged);
    }

    int32_t OnRender(gmpi::IMpUnknown* drawingContext) override;
    int32_t onPointerDown(int32_t flags, MP1_POINT point) override;
    int32_t onPointerMove(int32_t flags, MP1_POINT point) override;
    int32_t onPointerUp(int32_t flags, MP1_POINT point) override;

    // The base reads and writes the animation position through these two methods, which map it
    // onto pinPosition.
    float getAnimationPosition() override { return pinPosition.getValue(); }
    void setAnimationPosition(float position) override { pinPosition = position; }
    void onImageLoaded() override
    {
        // The frame count is published for wired modules, and the handle size sets how far the
        // handle can travel in pick and OnRender. Until an image loads, the handle size is 0 and
        // the travel is the full box.
        pinFrameCount = bitmapMetadata_->frameCount();
        handle_ = norva_gui::handleSize(*bitmapMetadata_);
    }
    std::wstring getToolTipText() override { return menuPins.toolTip.getValue(); }

private:
    // Clamps to 0..1. A NaN fails v > 0 and becomes 0.
    static float unit(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }
    void onAngleChanged()
    {
        angle_ = unit(pinAngle.getValue());
        invalidate();
    }
    void onRadiusChanged()
    {
        radius_ = unit(pinRadius.getValue());
        invalidate();
    }
    void onInsetChanged()
    {
        // A negative inset counts as 0, so the disc can't grow past half the control.
        inset_ = pinInset.getValue() < 0.0f ? 0.0f : pinInset.getValue();
        invalidate();
    }
    void onOffsetChanged()
    {
        offsetX_ = static_cast<float>(pinOffsetX.getValue());
        offsetY_ = static_cast<float>(pinOffsetY.getValue());
        invalidate();
    }
    void onColourChanged()
    {
        centreColour_ = sdk::colorFromText(pinCentreColour.getValue(), GmpiDrawing::Color::FromBytes(0, 32, 64));
        edgeColour_ = sdk::colorFromText(pinEdgeColour.getValue(), GmpiDrawing::Color::FromBytes(64, 128, 192));
        invalidate();
    }
    void pick(MP1_POINT point);

    MpGuiPin<float> pinPosition;
    MpGuiPin<bool> pinPressed;
    MpGuiPin<int32_t> pinFrameCount;
    MpGuiPin<float> pinAngle;
    MpGuiPin<float> pinRadius;
    StringGuiPin pinCentreColour;
    StringGuiPin pinEdgeColour;
    MpGuiPin<float> pinInset;
    MpGuiPin<int32_t> pinOffsetX;
    MpGuiPin<int32_t> pinOffsetY;

    // These are the clamped values the drawing uses. The pins can hold unclamped values.
    float angle_ = 0.0f, radius_ = 0.0f;  // as shown
    // Pixels trimmed from each side before the disc's radii are taken. The default 100 leaves no
    // disc in a control 200 pixels or less across.
    float inset_ = 100.0f;
    float offsetX_ = 0.0f, offsetY_ = 0.0f;
    GmpiDrawing::Color centreColour_ = GmpiDrawing::Color::FromBytes(0, 32, 64);
    GmpiDrawing::Color edgeColour_ = GmpiDrawing::Color::FromBytes(64, 128, 192);
    GmpiDrawing::Size handle_{0.0f, 0.0f};
    float handleLeft_ = 0.0f, handleTop_ = 0.0f;
};

int32_t QX_PolarPickerImg::OnRender(gmpi::IMpUnknown* drawingContext)
{
    GmpiDrawing::Graphics g(drawingContext);
    const auto& r = getRect();
    const float w = r.right - r.left, h = r.bottom - r.top;
    const float rx = w * 0.5f, ry = h * 0.5f;
    // For example, a 300 by 240 control with inset 100 gives radii 50 and 20.
    const float discX = rx - inset_, discY = ry - inset_;
    // An inset of half the control or more leaves no disc (rather than one of the radii's
    // absolute size, growing again).
    if ((centreColour_.a > 0.0f || edgeColour_.a > 0.0f) && discX > 0.0f && discY > 0.0f) {
        // The offsets move only the disc. The handle's place in OnRender and the pointer mapping
        // in pick ignore them.
        const GmpiDrawing::Point centre(offsetX_ + rx, offsetY_ + ry);
        auto stops = g.CreateGradientStopCollection(centreColour_, edgeColour_);
        // The gradient is centred on the disc with no origin offset, running from the centre
        // colour to the edge colour at the radii.
        GmpiDrawing::Brush fill = g.CreateRadialGradientBrush(stops, centre, GmpiDrawing::Point(0.0f, 0.0f), discX, discY);
        if (fill.isNull())
            fill = g.CreateSolidColorBrush(centreColour_);
        g.FillEllipse(GmpiDrawing::Ellipse(centre, discX, discY), fill);
    }
    if (bitmap_ && bitmapMetadata_) {
        // 6.2831855 is 2π, turning the 0..1 share of a turn into radians.
        const float a = 6.2831855f * angle_;
        // This is the inverse of pick's mapping. Angle 0 and radius 1 put the handle's left edge
        // at w - handle width, the right end of its travel, and radius 0 centres it.
        handleLeft_ = (std::cos(a) * radius_ + 1.0f) * 0.5f * (w - handle_.width);
        // Screen y grows downward, so sin is subtracted. Angle 0.25 and radius 1 give top 0, with
        // the handle at the top edge.
        handleTop_ = (1.0f - radius_ * std::sin(a)) * 0.5f * (h - handle_.height);
        norva_gui::drawFrameAt(g, bitmap_, *bitmapMetadata_, currentFrame_, handleLeft_, handleTop_);
    }
    return gmpi::MP_OK;
}

void QX_PolarPickerImg::pick(MP1_POINT point)
{
    const auto& r = getRect();
    // The handle's centre can move over the box less one handle size, the same travel that
    // OnRender uses.
    const float travelX = (r.right - r.left) - handle_.width, travelY = (r.bottom - r.top) - handle_.height;
    // Along a direction with no room to travel the point stays on the centre line.
    const float ux = travelX > 0.0f ? 2.0f * (point.x - handle_.width * 0.5f) / travelX - 1.0f : 0.0f;
    // The y axis is flipped so that up is positive, which makes angles run anticlockwise on
    // screen.
    const float uy = travelY > 0.0f ? 2.0f * (1.0f - (point.y - handle_.height * 0.5f) / travelY) - 1.0f : 0.0f;
    const float reach = static_cast<float>(std::hypot(static_cast<double>(ux), static_cast<double>(uy)));
    float angle = 0.0f;
    // At the exact centre there is no direction, so the angle is 0.
    if (reach != 0.0f) {
        angle = std::atan2(uy, ux);
        // atan2 returns -π..π. Adding 2π to the lower half moves the result into 0..2π, and
        // multiplying by 0.15915494 (1/(2π)) turns it into 0..1. For example, ux = 0 and uy = -1
        // gives 3π/2, which becomes 0.75.
        if (uy < 0.0f)
            angle += 6.2831855f;
        angle *= 0.15915494f;
    }
    pinAngle = angle;
    // Points past the disc keep their angle but cap the radius at 1. The written pins reach angle_
    // and radius_ through their change handlers.
    pinRadius = reach > 1.0f ? 1.0f : reach;
}

int32_t QX_PolarPickerImg::onPointerDown(int32_t flags, MP1_POINT point)
{
    // Only primary presses count, and only when a skin image is loaded, because the handle size
    // that pick needs comes from it.
    if ((flags & gmpi_gui::POINTER_FLAG_PRIMARY) == 0 || !bitmap_ || !bitmapMetadata_)
        return gmpi::MP_OK;
    if (getGuiHost() != nullptr)
        getGuiHost()->setCapture();
    pinPressed = true;
    pick(point);
    return gmpi::MP_OK;
}

int32_t QX_PolarPickerImg::onPointerMove(int32_t, MP1_POINT point)
{
    if (!holdsCapture())
        return gmpi::MP_FAIL;
    pick(point);
    return gmpi::MP_OK;
}

int32_t QX_PolarPickerImg::onPointerUp(int32_t flags, MP1_POINT point)
{
    pinPressed = false;  // also without capture
    return ImageBase::onPointerUp(flags, point);
}

namespace {
int registerPolarPicker()
{
    return gmpi::Register<QX_PolarPickerImg>::withColourTables(gmpi::MP_SUB_TYPE_GUI2, L"QX_PolarPickerImg");
}
[[maybe_unused]] const int registered = registerPolarPicker();
}  // namespace
