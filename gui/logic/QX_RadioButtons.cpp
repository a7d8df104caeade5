// Any number of buttons kept as one group with one selection: a press on a button selects
// it at once, and one timer period later every button is rewritten from the selection.
#include <cstring>

#include "mp_sdk_gui2.h"
#include "mp_timer.h"

class QX_RadioButtons : public SeGuiInvisibleBase, public TimerClient {
public:
    QX_RadioButtons()
    {
        initializePin(pinSelection_, &QX_RadioButtons::onSettings);
        initializePin(pinMode_, &QX_RadioButtons::onSettings);
        SetDefaultTimerPeriod(10);
    }
    ~QX_RadioButtons() override { StopTimer(); }

    int32_t initialize() override
    {
        const int32_t result = SeGuiInvisibleBase::initialize();
        void* p = nullptr;
        if (getHost() != nullptr && getHost()->queryInterface(gmpi::MP_IID_UI_HOST, &p) == gmpi::MP_OK && p != nullptr) {
            auto* host = static_cast<gmpi::IMpUserInterfaceHost*>(p);
            int32_t count = 0;
            if (host->getPinCount(count) == gmpi::MP_OK)
                buttonCount_ = count - kFixedPins;
            host->release();
        }
        initialized_ = true;
        writeButtons();
        return result;
    }

    // The buttons are autoduplicated pins without pin objects: their values arrive here.
    int32_t setPin(int32_t pinIndex, int32_t voice, int32_t size, const void* data) override
    {
        const int32_t result = SeGuiInvisibleBase::setPin(pinIndex, voice, size, data);
        // Values before initialize are the host's start values, not presses: the patch's
        // selection stands. Our own button writes come back here too and are no press.
        if (pinIndex < kFixedPins || size <= 0 || data == nullptr || !initialized_ || busy_)
            return result;
        float value = 0.0f;  // a bool button sends fewer than four bytes
        std::memcpy(&value, data, static_cast<size_t>(size < 4 ? size : 4));
        int32_t button = pinIndex - kFixedPins;
        if (!pinMode_.getValue()) {
            select(button);  // any value selects
        } else {
            ++button;
            if (value == 1.0f)
                select(button);
            else if (button == pinSelection_.getValue())
                select(0);  // the selected button was switched off
        }
        StartTimer();
        return result;
    }

    bool OnTimer() override
    {
        writeButtons();
        return false;
    }

private:
    static constexpr int32_t kFixedPins = 2;

    void onSettings()
    {
        if (!busy_)
            writeButtons();
    }

    // The host's echo of our own selection is not answered: the buttons follow at the tick.
    void select(int32_t button)
    {
        const sdk::EchoGuard echo(busy_);
        pinSelection_ = button;
    }

    // Mode 0 numbers the buttons from 0 and always lights one; mode 1 from 1, 0 for none.
    // The selection pin keeps an out-of-range number; only the buttons clamp it.
    void writeButtons()
    {
        const int32_t n = buttonCount_;
        if (n <= 0)
            return;
        const int32_t selection = pinSelection_.getValue();
        const bool fromOne = pinMode_.getValue();
        const int32_t k = selection < 0 ? 0 : (fromOne ? (selection > n ? n : selection) : (selection >= n ? n - 1 : selection));
        const sdk::EchoGuard echo(busy_);
        for (int32_t i = 0; i < n; ++i) {
            const float v = (fromOne ? i + 1 : i) == k ? 1.0f : 0.0f;
            pinTransmit(kFixedPins + i, sizeof v, &v);
        }
    }

    MpGuiPin<int32_t> pinSelection_;
    MpGuiPin<bool> pinMode_;
    int32_t buttonCount_ = 0;  // until initialize
    bool initialized_ = false;
    bool busy_ = false;  // while we write our own pins
};

namespace {

int registerRadioButtons()
{
    gmpi::Register<QX_RadioButtons>::withColourTables(gmpi::MP_SUB_TYPE_GUI2, L"QX_RadioButtons");
    return 0;
}

[[maybe_unused]] const int registered = registerRadioButtons();

}  // namespace
