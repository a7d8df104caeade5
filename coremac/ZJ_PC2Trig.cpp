// Patch-change trigger: every notification of the GUI part's integer pin (a patch-change
// number, a repeat of the same number included) sends a message to the DSP part, which
// answers with a rectangular pulse of a set length in milliseconds, optionally inverted.
#include <cstdint>

#include "mp_sdk_audio.h"
#include "mp_sdk_gui2.h"

class ZJ_PC2Trig : public MpBase2 {
public:
    ZJ_PC2Trig()
    {
        initializePin(pinLength);
        initializePin(pinInvert);
        initializePin(pinOut);
        setSubProcess(&ZJ_PC2Trig::subProcess);
    }

    // Restarts the pulse at full length, whatever the message says.
    int32_t receiveMessageFromGui(int32_t /*id*/, int32_t /*size*/, const void* /*data*/) override
    {
        remaining_ = length_;
        pinOut.setStreaming(true);
        return gmpi::MP_OK;
    }

    void onSetPins() override
    {
        if (pinLength.isUpdated())
            length_ = samplesOf(pinLength.getValue(), getSampleRate());
        if (pinInvert.isUpdated())
            invert_ = pinInvert.getValue();
        // Mended: announcing "not streaming" here while a pulse runs let the automatic
        // sleep stop the module one block later with the output held at the active
        // level, so the pulse never ended. A running pulse keeps the output streaming;
        // its end announces the stop.
        if (remaining_ == 0)
            pinOut.setStreaming(false);
    }

    void subProcess(int sampleFrames)
    {
        float* out = pinOut.getBuffer();
        const float active = invert_ ? 0.0f : 1.0f;
        const float idle = invert_ ? 1.0f : 0.0f;
        const int32_t position = getBlockPosition();
        for (int i = 0; i < sampleFrames; ++i) {
            if (remaining_ == 0) {
                out[i] = idle;
            } else if (--remaining_ > 0) {
                out[i] = active;
            } else {
                pinOut.setStreaming(false, position + i);
                out[i] = idle;
            }
        }
    }

private:
    // (int)(max(0, ms) x 0.001 x rate), truncated toward zero. Mended: the length pin has no
    // upper limit, and converting an infinite, huge or not-a-number count to int is
    // undefined; the count is limited in float first, not-a-number counting as 0.
    static int32_t samplesOf(float ms, float rate)
    {
        const float n = (ms > 0.0f ? ms : 0.0f) * 0.001f * rate;
        if (!(n > 0.0f))
            return 0;
        if (n >= 2147483648.0f)
            return INT32_MAX;
        return static_cast<int32_t>(n);
    }

    FloatInPin pinLength{0.0f};
    BoolInPin pinInvert{false};
    AudioOutPin pinOut;

    int32_t remaining_ = 0;
    int32_t length_ = 0;
    bool invert_ = false;
};

class ZJ_PC2Trig_GUI : public SeGuiInvisibleBase {
public:
    ZJ_PC2Trig_GUI() { initializePin(pinPC, &ZJ_PC2Trig_GUI::onSetPC); }

    // The number travels as the message id; the DSP part reads neither id nor data.
    void onSetPC() { sendMessageToAudio(pinPC.getValue(), 0, nullptr); }

private:
    MpGuiPin<int32_t> pinPC;
};

namespace {

int registerPC2Trig()
{
    gmpi::Register<ZJ_PC2Trig>::withColourTables(gmpi::MP_SUB_TYPE_AUDIO, L"ZJ_PC2Trig");
    gmpi::Register<ZJ_PC2Trig_GUI>::withId(gmpi::MP_SUB_TYPE_GUI2, L"ZJ_PC2Trig");
    return 0;
}

[[maybe_unused]] const int registered = registerPC2Trig();

}  // namespace
