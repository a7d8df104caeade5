// Triggered copies: while either trigger is notified true, the output takes the input.
// No edge detection: every true notification copies again.
#include "mp_sdk_gui2.h"

// Five value types share one template, whose two trigger handlers both lead into copyIf, so either
// trigger works alone and neither has priority; each instantiation is registered under its own
// name when this file's statics are initialised.
template <typename T>
class TriggeredCopy : public SeGuiInvisibleBase {
public:
    TriggeredCopy()
    {
        initializePin(pinOutput);
        initializePin(pinInput);
        // Only the triggers get handlers: a change on the input alone never reaches the output.
        initializePin(pinTrigger1, &TriggeredCopy::onTrigger1);
        initializePin(pinTrigger2, &TriggeredCopy::onTrigger2);
    }

private:
    void onTrigger1() { copyIf(pinTrigger1); }
    void onTrigger2() { copyIf(pinTrigger2); }
    // The input is read when the trigger arrives, so input changes between true triggers are seen
    // only at the next one.
    void copyIf(const MpGuiPin<bool>& trigger)
    {
        if (trigger)
            pinOutput = pinInput.getValue();  // sent only when it differs (NaN always does)
    }

    MpGuiPin<T> pinOutput;
    MpGuiPin<T> pinInput;
    MpGuiPin<bool> pinTrigger1;
    MpGuiPin<bool> pinTrigger2;
};

class QX_TriggerInt : public TriggeredCopy<int32_t> {};
class QX_TriggerFloat : public TriggeredCopy<float> {};
class QX_TriggerString : public TriggeredCopy<std::wstring> {};
class QX_TriggerBool : public TriggeredCopy<bool> {};
class QX_TriggerBlob : public TriggeredCopy<MpBlob> {};

namespace {

int registerTriggers()
{
    gmpi::Register<QX_TriggerInt>::withColourTables(gmpi::MP_SUB_TYPE_GUI2, L"QX_TriggerInt");
    gmpi::Register<QX_TriggerFloat>::withId(gmpi::MP_SUB_TYPE_GUI2, L"QX_TriggerFloat");
    gmpi::Register<QX_TriggerString>::withId(gmpi::MP_SUB_TYPE_GUI2, L"QX_TriggerString");
    gmpi::Register<QX_TriggerBool>::withId(gmpi::MP_SUB_TYPE_GUI2, L"QX_TriggerBool");
    gmpi::Register<QX_TriggerBlob>::withId(gmpi::MP_SUB_TYPE_GUI2, L"QX_TriggerBlob");
    return 0;
}

// Calls registerTriggers during static initialisation; the stored value itself is never read.
[[maybe_unused]] const int registered = registerTriggers();

}  // namespace
