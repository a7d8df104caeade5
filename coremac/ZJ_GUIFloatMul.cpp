// The older five-pin multiply of the macOS core file: In1 x In2 goes to OutR and from
// there to OutL. A value arriving at OutL always divides back into In1; one arriving at
// OutR does so only with reverse enabled. No busy flag: the pins' change test ends the
// echo.
#include <cmath>

#include "mp_sdk_gui2.h"

class ZJ_GUIFloatMul : public SeGuiInvisibleBase {
public:
    ZJ_GUIFloatMul()
    {
        initializePin(pinIn1, &ZJ_GUIFloatMul::onSetIn1);
        initializePin(pinIn2, &ZJ_GUIFloatMul::onSetIn2);
        initializePin(pinOutL, &ZJ_GUIFloatMul::onSetOutL);
        initializePin(pinReverse);
        initializePin(pinOutR, &ZJ_GUIFloatMul::onSetOutR);
    }

    void onSetIn1() { multiply(); }
    void onSetIn2() { multiply(); }

    void onSetOutL() { divideInto(pinOutL.getValue()); }

    void onSetOutR()
    {
        if (pinReverse.getValue())
            divideInto(pinOutR.getValue());
    }

private:
    // Mended: a not-a-number product or quotient counts as changed on every write, so two
    // wired modules would pass it back and forth without end; a product or quotient that
    // is not finite (In2 = 0 among them) is not written.
    void multiply()
    {
        const float v = pinIn1.getValue() * pinIn2.getValue();
        if (!std::isfinite(v))
            return;
        pinOutR = v;
        pinOutL = pinOutR.getValue();
    }

    void divideInto(float out)
    {
        const float in2 = pinIn2.getValue();
        if (in2 == 0.0f)
            return;
        const float in1 = out / in2;
        if (std::isfinite(in1))
            pinIn1 = in1;
    }

    MpGuiPin<float> pinIn1;
    MpGuiPin<float> pinIn2;
    MpGuiPin<float> pinOutL;
    MpGuiPin<bool> pinReverse;
    MpGuiPin<float> pinOutR;
};

namespace {

int registerFloatMul()
{
    gmpi::Register<ZJ_GUIFloatMul>::withColourTables(gmpi::MP_SUB_TYPE_GUI2, L"ZJ_GUIFloatMul");
    return 0;
}

[[maybe_unused]] const int registered = registerFloatMul();

}  // namespace
