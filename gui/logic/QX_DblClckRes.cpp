// Writes a chosen value when the press input goes true twice within a window (press to
// press, with a release between).
#include <cmath>
#include <cstdint>

#include "mp_sdk_gui2.h"
#include "mp_timer.h"

class QX_DblClckRes : public SeGuiInvisibleBase {
public:
    QX_DblClckRes()
    {
        initializePin(pinOutput);
        initializePin(pinValue);
        initializePin(pinWindow);
        initializePin(pinPress, &QX_DblClckRes::onPress);
    }

private:
    void onPress()
    {
        if (!pinPress) {
            armed_ = true;
            return;
        }
        const int64_t now = sdk::guiClockNanoseconds();
        const int64_t elapsedMs = (now - lastPress_) / 1'000'000;
        // Compared as floating point: a NaN or negative window accepts nothing, and a
        // huge one has no integer form.
        const double window = std::trunc(static_cast<double>(pinWindow.getValue()));
        if (window >= static_cast<double>(elapsedMs) && armed_)
            pinOutput = pinValue.getValue();  // only when it differs
        lastPress_ = now;
        armed_ = false;
    }

    MpGuiPin<float> pinOutput;
    MpGuiPin<float> pinValue;
    MpGuiPin<float> pinWindow;
    MpGuiPin<bool> pinPress;
    int64_t lastPress_ = 0;
    bool armed_ = false;
};

namespace {

int registerDblClckRes()
{
    gmpi::Register<QX_DblClckRes>::withColourTables(gmpi::MP_SUB_TYPE_GUI2, L"QX_DblClckRes");
    return 0;
}

[[maybe_unused]] const int registered = registerDblClckRes();

}  // namespace
