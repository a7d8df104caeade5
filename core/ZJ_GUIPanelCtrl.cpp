// Keeps a panel's open/closed state: releasing the open button opens it, releasing the
// close button closes it, and emptying the text opens it.
#include "mp_sdk_gui2.h"

class ZJ_GUIPanelCtrl : public SeGuiInvisibleBase {
public:
    ZJ_GUIPanelCtrl()
    {
        initializePin(pinOpen, &ZJ_GUIPanelCtrl::onSetOpen);
        initializePin(pinState);
        initializePin(pinClose, &ZJ_GUIPanelCtrl::onSetClose);
        initializePin(pinText, &ZJ_GUIPanelCtrl::onSetText);
    }

    // Buttons act on release (true then false), never on the press.
    void onSetOpen()
    {
        if (pinOpen.getValue()) {
            openPressed_ = true;
        } else if (openPressed_) {
            openPressed_ = false;
            if (!pinState.getValue())
                pinState = true;
        }
    }

    void onSetClose()
    {
        if (pinClose.getValue()) {
            closePressed_ = true;
        } else if (closePressed_) {
            closePressed_ = false;
            if (pinState.getValue())
                pinState = false;
        }
    }

    void onSetText()
    {
        if (pinText.getValue().empty() && !pinState.getValue())
            pinState = true;
    }

private:
    MpGuiPin<bool> pinOpen;
    MpGuiPin<bool> pinState;
    MpGuiPin<bool> pinClose;
    StringGuiPin pinText;
    bool openPressed_ = false;
    bool closePressed_ = false;
};

namespace {

int registerPanelCtrl()
{
    gmpi::Register<ZJ_GUIPanelCtrl>::withColourTables(gmpi::MP_SUB_TYPE_GUI2, L"ZJ_GUIPanelCtrl");
    return 0;
}

[[maybe_unused]] const int registered = registerPanelCtrl();

}  // namespace
