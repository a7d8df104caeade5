// Maps x linearly between two ranges to y and back: [x start, x end] <-> [y start, y end].
// A change of a range bound keeps y and moves x.
#include <cmath>

#include "mp_sdk_gui2.h"

class ZJ_GUIRngScal : public SeGuiInvisibleBase {
public:
    ZJ_GUIRngScal()
    {
        initializePin(pinX, &ZJ_GUIRngScal::onSetX);
        initializePin(pinYStart, &ZJ_GUIRngScal::onSetY);
        initializePin(pinYEnd, &ZJ_GUIRngScal::onSetY);
        initializePin(pinXStart, &ZJ_GUIRngScal::onSetY);
        initializePin(pinXEnd, &ZJ_GUIRngScal::onSetY);
        initializePin(pinY, &ZJ_GUIRngScal::onSetY);
    }

    void onSetX()
    {
        const sdk::EchoGuard echo(busy_);  // our y may come back to us while it is sent
        const float x = pinX.getValue();
        const float xs = pinXStart.getValue(), xe = pinXEnd.getValue();
        const float divisor = xe - xs;
        if (divisor != 0.0f) {
            const float y = ((x - xs) * pinYEnd.getValue() - (x - xe) * pinYStart.getValue()) / divisor;
            if (std::isfinite(y))
                pinY = y;
        }
    }

    void onSetY()
    {
        if (busy_)
            return;
        const float y = pinY.getValue();
        const float ys = pinYStart.getValue(), ye = pinYEnd.getValue();
        const float divisor = ye - ys;
        if (divisor == 0.0f)
            return;  // an empty range has no inverse; NaN would bounce between wired modules
        const float x = ((y - ys) * pinXEnd.getValue() - (y - ye) * pinXStart.getValue()) / divisor;
        if (std::isfinite(x))
            pinX = x;
    }

private:
    MpGuiPin<float> pinX;
    MpGuiPin<float> pinYStart;
    MpGuiPin<float> pinYEnd;
    MpGuiPin<float> pinXStart;
    MpGuiPin<float> pinXEnd;
    MpGuiPin<float> pinY;
    bool busy_ = false;
};

namespace {

int registerRngScal()
{
    gmpi::Register<ZJ_GUIRngScal>::withColourTables(gmpi::MP_SUB_TYPE_GUI2, L"ZJ_GUIRngScal");
    return 0;
}

[[maybe_unused]] const int registered = registerRngScal();

}  // namespace
