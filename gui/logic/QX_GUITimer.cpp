// Times bool values on the panel: delays a rise or a fall, stretches an input into a pulse,
// toggles or oscillates, with two times in milliseconds on the file's shared timers.
#include "mp_sdk_gui2.h"
#include "mp_timer.h"

class QX_GUITimer : public SeGuiInvisibleBase, public TimerClient {
public:
    QX_GUITimer()
    {
        initializePin(pinInput, &QX_GUITimer::onFirstInput);
        initializePin(pinSecondInput, &QX_GUITimer::onSecondInput);
        initializePin(pinMode, &QX_GUITimer::onMode);
        initializePin(pinTimeA, &QX_GUITimer::onTimeA);
        initializePin(pinTimeB, &QX_GUITimer::onTimeB);
        initializePin(pinOutputCopy);
        initializePin(pinOutput);
    }
    ~QX_GUITimer() override { StopTimer(); }

    bool OnTimer() override
    {
        switch (mode_) {
        case 0:
            setOutputs(true);
            return false;
        case 1:
            setOutputs(false);
            return false;
        case 2:
        case 3:
            if (state_) {
                setOutputs(false);
                return false;
            }
            StopTimer();
            StartTimer(timeB_);
            setOutputs(true);
            return true;
        case 5:
            StopTimer();
            StartTimer(state_ ? timeB_ : timeA_);
            setOutputs(!state_);
            return true;
        default:
            return false;
        }
    }

private:
    bool settingsComplete() const { return mode_ != -1 && timeA_ != -1 && timeB_ != -1; }

    // The main output first, then its copy.
    void setOutputs(bool v)
    {
        pinOutput = v;
        pinOutputCopy = pinOutput.getValue();
        state_ = v;
    }

    void onInput(bool v)
    {
        switch (mode_) {
        case 0:  // delay on
            if (v) {
                StartTimer(timeA_);
            } else {
                StopTimer();
                setOutputs(false);
            }
            break;
        case 1:  // delay off
            if (v) {
                setOutputs(true);
                StopTimer();
            } else {
                StartTimer(timeA_);
            }
            break;
        case 2:  // pulse after a rise
            if (v)
                StartTimer(timeA_);
            break;
        case 3:  // pulse after a fall
            if (!v)
                StartTimer(timeA_);
            break;
        case 4:  // toggle
            if (v)
                setOutputs(!state_);
            break;
        case 5:  // oscillate
            if (v) {
                StartTimer(timeA_);
                setOutputs(true);
            } else {
                StopTimer();
                setOutputs(false);
            }
            break;
        default:
            break;
        }
    }

    // Only the second input is remembered while the settings are incomplete.
    void onFirstInput()
    {
        if (settingsComplete())
            onInput(pinInput);
    }

    void onSecondInput()
    {
        if (settingsComplete())
            onInput(pinSecondInput);
        else
            pending_ = true;
    }

    void onMode()
    {
        mode_ = pinMode;
        StopTimer();
        setOutputs(false);
        if (timeA_ != -1 && timeB_ != -1 && pending_) {
            pending_ = false;
            if (mode_ != -1)
                onInput(pinSecondInput);
            else
                pending_ = true;
        }
    }

    // A new time applies at the next start; a running timer keeps its period.
    void onTimeA() { setTime(timeA_, pinTimeA, timeB_); }
    void onTimeB() { setTime(timeB_, pinTimeB, timeA_); }

    void setTime(int32_t& time, int32_t value, int32_t otherTime)
    {
        time = value < 0 ? 0 : value;
        if (otherTime != -1 && mode_ != -1 && pending_) {
            pending_ = false;
            onInput(pinSecondInput);
        }
    }

    MpGuiPin<bool> pinInput;
    MpGuiPin<bool> pinSecondInput;
    MpGuiPin<int32_t> pinMode;
    MpGuiPin<int32_t> pinTimeA;
    MpGuiPin<int32_t> pinTimeB;
    MpGuiPin<bool> pinOutputCopy;
    MpGuiPin<bool> pinOutput;

    int32_t mode_ = -1;   // -1 until the mode pin is first notified
    int32_t timeA_ = -1;  // ms, -1 until known
    int32_t timeB_ = -1;
    bool pending_ = false;
    bool state_ = false;
};

namespace {

int registerGUITimer()
{
    gmpi::Register<QX_GUITimer>::withColourTables(gmpi::MP_SUB_TYPE_GUI2, L"QX_GUITimer");
    return 0;
}

[[maybe_unused]] const int registered = registerGUITimer();

}  // namespace
