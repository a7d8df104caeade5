// Out = In1 x In2; with reverse enabled, a value arriving at Out sets In1 = Out / In2.
#include <cmath>

#include "mp_sdk_gui2.h"

class ZJ_GUIFloatMul : public SeGuiInvisibleBase {
public:
    ZJ_GUIFloatMul()
    {
        initializePin(pinIn1, &ZJ_GUIFloatMul::onSetIn1);
        initializePin(pinIn2, &ZJ_GUIFloatMul::onSetIn2);
        initializePin(pinReverse);
        initializePin(pinOut, &ZJ_GUIFloatMul::onSetOut);
    }

    void onSetIn1()
    {
        if (busy_)
            return;
        writeOut(pinIn1.getValue() * pinIn2.getValue());
    }

    void onSetIn2() { writeOut(pinIn2.getValue() * pinIn1.getValue()); }

    void onSetOut()
    {
        if (!pinReverse.getValue())
            return;
        const sdk::EchoGuard echo(busy_);  // our In1 may come back to us while it is sent
        const float in2 = pinIn2.getValue();
        if (in2 != 0.0f) {
            const float in1 = pinOut.getValue() / in2;
            if (std::isfinite(in1))
                pinIn1 = in1;
        }
    }

private:
    // Non-finite results are not written: NaN always counts as changed and would bounce
    // between wired modules.
    void writeOut(float v)
    {
        if (std::isfinite(v))
            pinOut = v;
    }

    MpGuiPin<float> pinIn1;
    MpGuiPin<float> pinIn2;
    MpGuiPin<bool> pinReverse;
    MpGuiPin<float> pinOut;
    bool busy_ = false;
};

namespace {

int registerFloatMul()
{
    gmpi::Register<ZJ_GUIFloatMul>::withColourTables(gmpi::MP_SUB_TYPE_GUI2, L"ZJ_GUIFloatMul");
    return 0;
}

[[maybe_unused]] const int registered = registerFloatMul();

}  // namespace
