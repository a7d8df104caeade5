// An invisible box that reports where the pointer hovers without taking it: every hit
// test publishes the position (in pixels or scaled to 0..1) and a short pulse, and
// answers "not hit", so presses reach the controls below. It also publishes its size.
#include "mp_drawing.h"
#include "mp_sdk_gui_gfx.h"

class QX_HoverBox : public gmpi_gui::MpGuiGfxBase {
public:
    QX_HoverBox()
    {
        initializePin(pinNormalise);
        initializePin(pinX);
        initializePin(pinY);
        initializePin(pinPulse);
        initializePin(pinWidth);
        initializePin(pinHeight);
    }

    // Keeps no rectangle and asks for no redraw: there is nothing to draw.
    int32_t arrange(MP1_RECT finalRect) override
    {
        const float width = finalRect.right - finalRect.left;
        const float height = finalRect.bottom - finalRect.top;
        pinWidth = sdk::saturatingInt(width);
        pinHeight = sdk::saturatingInt(height);
        // 0 .. size - 1 maps onto 0 .. 1; a box of one pixel or less has nothing to scale.
        xScale_ = width > 1.0f ? 1.0f / (width - 1.0f) : 0.0f;
        yScale_ = height > 1.0f ? 1.0f / (height - 1.0f) : 0.0f;
        return gmpi::MP_OK;
    }

    int32_t hitTest(MP1_POINT point) override
    {
        const bool normalise = pinNormalise.getValue();
        pinX = normalise ? point.x * xScale_ : point.x;
        pinY = normalise ? point.y * yScale_ : point.y;
        if (!pinPulse.getValue())
            pinPulse = true;
        if (pinPulse.getValue())
            pinPulse = false;
        return gmpi::MP_FAIL;
    }

private:
    MpGuiPin<bool> pinNormalise;
    MpGuiPin<float> pinX;
    MpGuiPin<float> pinY;
    MpGuiPin<bool> pinPulse;
    MpGuiPin<int32_t> pinWidth;
    MpGuiPin<int32_t> pinHeight;

    float xScale_ = 0.0f, yScale_ = 0.0f;
};

namespace {
int registerHoverBox()
{
    return gmpi::Register<QX_HoverBox>::withColourTables(gmpi::MP_SUB_TYPE_GUI2, L"QX_HoverBox");
}
[[maybe_unused]] const int registered = registerHoverBox();
}  // namespace
