// Set-to-trigger: every panel value that reaches one of the GUI part's ten watched pins
// flips its bool output, which the description links to the DSP part's trigger input;
// every value event there starts a rectangular pulse of a set number of samples.
#include <algorithm>
#include <cstdint>

#include "mp_sdk_audio.h"
#include "mp_sdk_gui2.h"

class QX_GUISet2Trig : public MpBase2 {
public:
    QX_GUISet2Trig()
    {
        initializePin(pinTrigger);
        initializePin(pinSkipFirst);
        initializePin(pinLength);
        initializePin(pinInvert);
        initializePin(pinOut);
        setSubProcess(&QX_GUISet2Trig::subProcess);
    }

    void onSetPins() override
    {
        // Mode, length and invert first, so those arriving with a trigger apply to it.
        if (pinSkipFirst.isUpdated())
            skipFirst_ = pinSkipFirst.getValue();
        if (pinLength.isUpdated())
            length_ = pinLength.getValue() > 0 ? pinLength.getValue() : 1;
        if (pinInvert.isUpdated())
            invert_ = pinInvert.getValue();
        if (!pinTrigger.isUpdated())
            return;
        // Any value event triggers; the value itself means nothing.
        if (skipFirst_ && firstTrigger_) {
            firstTrigger_ = false;
            return;
        }
        remaining_ = length_;
        setSleep(false);
        pinOut.setStreaming(true);
    }

    void subProcess(int sampleFrames)
    {
        float* out = pinOut.getBuffer();
        const float pulse = invert_ ? 0.0f : 1.0f;
        const float idle = invert_ ? 1.0f : 0.0f;
        int i = 0;
        for (; i < sampleFrames && remaining_ > 0; ++i, --remaining_)
            out[i] = pulse;
        if (i == sampleFrames)
            return;
        if (pinOut.isStreaming())
            pinOut.setStreaming(false, getBlockPosition() + i);
        setSleep(true);
        std::fill(out + i, out + sampleFrames, idle);
    }

private:
    BoolInPin pinTrigger;
    BoolInPin pinSkipFirst;
    IntInPin pinLength;
    BoolInPin pinInvert;
    AudioOutPin pinOut;

    int32_t length_ = 1000;  // until the length pin says otherwise
    int32_t remaining_ = 0;
    bool firstTrigger_ = true;
    bool invert_ = false;
    bool skipFirst_ = false;
};

class QX_GUISet2TrigGUI : public SeGuiInvisibleBase {
public:
    QX_GUISet2TrigGUI()
    {
        initializePin(pinFloat1, &QX_GUISet2TrigGUI::onSet);
        initializePin(pinInt1, &QX_GUISet2TrigGUI::onSet);
        initializePin(pinText1, &QX_GUISet2TrigGUI::onSet);
        initializePin(pinBool1, &QX_GUISet2TrigGUI::onSet);
        initializePin(pinBlob1, &QX_GUISet2TrigGUI::onSet);
        initializePin(pinFloat2, &QX_GUISet2TrigGUI::onSet);
        initializePin(pinInt2, &QX_GUISet2TrigGUI::onSet);
        initializePin(pinText2, &QX_GUISet2TrigGUI::onSet);
        initializePin(pinBool2, &QX_GUISet2TrigGUI::onSet);
        initializePin(pinBlob2, &QX_GUISet2TrigGUI::onSet);
        initializePin(pinTrigger);
    }

private:
    // The first notifications after creation are the host handing over start values.
    void onSet()
    {
        if (ignored_ < 5) {
            ++ignored_;
            return;
        }
        pinTrigger = next_;  // transmits only when it differs from the stored value
        next_ = !pinTrigger.getValue();
    }

    MpGuiPin<float> pinFloat1;
    MpGuiPin<int32_t> pinInt1;
    StringGuiPin pinText1;
    MpGuiPin<bool> pinBool1;
    MpGuiPin<MpBlob> pinBlob1;
    MpGuiPin<float> pinFloat2;
    MpGuiPin<int32_t> pinInt2;
    StringGuiPin pinText2;
    MpGuiPin<bool> pinBool2;
    MpGuiPin<MpBlob> pinBlob2;
    MpGuiPin<bool> pinTrigger;

    int32_t ignored_ = 0;
    bool next_ = true;
};

namespace {

int registerSet2Trig()
{
    gmpi::Register<QX_GUISet2Trig>::withColourTables(gmpi::MP_SUB_TYPE_AUDIO, L"QX_GUISet2Trig");
    gmpi::Register<QX_GUISet2TrigGUI>::withId(gmpi::MP_SUB_TYPE_GUI2, L"QX_GUISet2Trig");
    return 0;
}

[[maybe_unused]] const int registered = registerSet2Trig();

}  // namespace
