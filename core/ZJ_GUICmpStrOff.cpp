// Shows a text as "OFF" when it equals a given value, and maps "OFF" back to that value.
#include "mp_sdk_gui2.h"

class ZJ_GUICmpStrOff : public SeGuiInvisibleBase {
public:
    ZJ_GUICmpStrOff()
    {
        initializePin(pinA, &ZJ_GUICmpStrOff::onSetA);
        initializePin(pinB);
        initializePin(pinOut, &ZJ_GUICmpStrOff::onSetOut);
    }

    void onSetA() { pinOut = pinA.getValue() == pinB.getValue() ? std::wstring(kOff) : pinA.getValue(); }
    void onSetOut() { pinA = pinOut.getValue() == kOff ? pinB.getValue() : pinOut.getValue(); }

private:
    static constexpr const wchar_t* kOff = L"OFF";

    StringGuiPin pinA;
    StringGuiPin pinB;
    StringGuiPin pinOut;
};

namespace {

int registerCmpStrOff()
{
    gmpi::Register<ZJ_GUICmpStrOff>::withColourTables(gmpi::MP_SUB_TYPE_GUI2, L"ZJ_GUICmpStrOff");
    return 0;
}

[[maybe_unused]] const int registered = registerCmpStrOff();

}  // namespace
