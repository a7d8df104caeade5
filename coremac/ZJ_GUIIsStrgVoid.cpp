// Reports whether a text is empty (no characters at all; a space is text), optionally
// inverted. The result pin's own value is the last result sent.
#include <string>

#include "mp_sdk_gui2.h"

class ZJ_GUIIsStrgVoid : public SeGuiInvisibleBase {
public:
    ZJ_GUIIsStrgVoid()
    {
        initializePin(pinInvert, &ZJ_GUIIsStrgVoid::onSetInv);
        initializePin(pinText, &ZJ_GUIIsStrgVoid::onSetIn);
        initializePin(pinResult);
    }

    void onSetIn()
    {
        // The pin sends only a result that differs from the one it holds.
        pinResult = pinText.getValue().empty() != pinInvert.getValue();
    }

    void onSetInv() { onSetIn(); }

private:
    MpGuiPin<bool> pinInvert;
    StringGuiPin pinText;
    MpGuiPin<bool> pinResult;
};

namespace {

int registerIsStrgVoid()
{
    gmpi::Register<ZJ_GUIIsStrgVoid>::withColourTables(gmpi::MP_SUB_TYPE_GUI2, L"ZJ_GUIIsStrgVoid");
    return 0;
}

[[maybe_unused]] const int registered = registerIsStrgVoid();

}  // namespace
