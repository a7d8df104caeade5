// Held triggered copies: a true trigger moves the input into the held value, then the
// held value into the output. The held value is read again after its send, so a value
// written into its net meanwhile is what the output takes.
#include "mp_sdk_gui2.h"

template <typename T>
class HeldTriggeredCopy : public SeGuiInvisibleBase {
public:
    HeldTriggeredCopy()
    {
        initializePin(pinInput);
        initializePin(pinOutput);
        initializePin(pinTrigger1, &HeldTriggeredCopy::onTrigger1);
        initializePin(pinTrigger2, &HeldTriggeredCopy::onTrigger2);
        initializePin(pinHeld);  // last, so index 4
    }

private:
    void onTrigger1() { copyIf(pinTrigger1); }
    void onTrigger2() { copyIf(pinTrigger2); }
    void copyIf(const MpGuiPin<bool>& trigger)
    {
        if (!trigger)
            return;
        pinHeld = pinInput.getValue();
        pinOutput = pinHeld.getValue();
    }

    MpGuiPin<T> pinInput;
    MpGuiPin<T> pinOutput;
    MpGuiPin<bool> pinTrigger1;
    MpGuiPin<bool> pinTrigger2;
    MpGuiPin<T> pinHeld;
};

class QX_TriggerInt2 : public HeldTriggeredCopy<int32_t> {};
class QX_TriggerFloat2 : public HeldTriggeredCopy<float> {};
class QX_TriggerString2 : public HeldTriggeredCopy<std::wstring> {};
class QX_TriggerBool2 : public HeldTriggeredCopy<bool> {};
class QX_TriggerBlob2 : public HeldTriggeredCopy<MpBlob> {};

namespace {

int registerHeldTriggers()
{
    gmpi::Register<QX_TriggerInt2>::withColourTables(gmpi::MP_SUB_TYPE_GUI2, L"QX_TriggerInt2");
    gmpi::Register<QX_TriggerFloat2>::withId(gmpi::MP_SUB_TYPE_GUI2, L"QX_TriggerFloat2");
    gmpi::Register<QX_TriggerString2>::withId(gmpi::MP_SUB_TYPE_GUI2, L"QX_TriggerString2");
    gmpi::Register<QX_TriggerBool2>::withId(gmpi::MP_SUB_TYPE_GUI2, L"QX_TriggerBool2");
    gmpi::Register<QX_TriggerBlob2>::withId(gmpi::MP_SUB_TYPE_GUI2, L"QX_TriggerBlob2");
    return 0;
}

[[maybe_unused]] const int registered = registerHeldTriggers();

}  // namespace
