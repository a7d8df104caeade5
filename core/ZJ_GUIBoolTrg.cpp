// Copies a boolean to two outputs whenever either trigger differs from the reference level.
#include "mp_sdk_gui2.h"

class ZJ_GUIBoolTrg : public SeGuiInvisibleBase {
public:
    ZJ_GUIBoolTrg()
    {
        initializePin(pinOut2);
        initializePin(pinTrgL, &ZJ_GUIBoolTrg::onSetTrgL);
        initializePin(pinValue);
        initializePin(pinReference);
        initializePin(pinOut1);
        initializePin(pinTrgR, &ZJ_GUIBoolTrg::onSetTrgR);
    }

    void onSetTrgL() { fire(pinTrgL); }
    void onSetTrgR() { fire(pinTrgR); }

private:
    // No edge detection: every notification away from the reference copies again; the
    // pin writes send only what changed.
    void fire(const MpGuiPin<bool>& trigger)
    {
        if (trigger.getValue() == pinReference.getValue())
            return;
        pinOut1 = pinValue.getValue();
        pinOut2 = pinOut1.getValue();
    }

    MpGuiPin<bool> pinOut2;
    MpGuiPin<bool> pinTrgL;
    MpGuiPin<bool> pinValue;
    MpGuiPin<bool> pinReference;
    MpGuiPin<bool> pinOut1;
    MpGuiPin<bool> pinTrgR;
};

namespace {

int registerBoolTrg()
{
    gmpi::Register<ZJ_GUIBoolTrg>::withColourTables(gmpi::MP_SUB_TYPE_GUI2, L"ZJ_GUIBoolTrg");
    return 0;
}

[[maybe_unused]] const int registered = registerBoolTrg();

}  // namespace
