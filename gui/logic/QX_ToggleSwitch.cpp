// A true trigger inverts both switched values, each from its own current value, first
// pin 0 then pin 1.
#include "mp_sdk_gui2.h"

class QX_ToggleSwitch : public SeGuiInvisibleBase {
public:
    QX_ToggleSwitch()
    {
        initializePin(pinFirst);
        initializePin(pinSecond);
        initializePin(pinTrigger, &QX_ToggleSwitch::onTrigger);
    }

private:
    void onTrigger()
    {
        if (!pinTrigger)
            return;
        pinFirst = !pinFirst.getValue();
        pinSecond = !pinSecond.getValue();
    }

    MpGuiPin<bool> pinFirst;
    MpGuiPin<bool> pinSecond;
    MpGuiPin<bool> pinTrigger;
};

namespace {

int registerToggleSwitch()
{
    gmpi::Register<QX_ToggleSwitch>::withColourTables(gmpi::MP_SUB_TYPE_GUI2, L"QX_ToggleSwitch");
    return 0;
}

[[maybe_unused]] const int registered = registerToggleSwitch();

}  // namespace
