// Sample and hold by gate level: passes the input while the gate is in its pass state and
// holds one sample (the current one or the one before) while it is not.
#include "mp_sdk_audio.h"

class Freezer : public MpBase2 {
public:
    Freezer()
    {
        initializePin(pinIn);
        initializePin(pinGate);
        initializePin(pinPolarity);
        initializePin(pinHoldMode);
        initializePin(pinOut);
        setSubProcess(&Freezer::subProcess);
    }

    void onSetPins() override
    {
        if (pinPolarity.isUpdated())
            passAbove_ = pinPolarity.getValue() == 1;
        if (pinHoldMode.isUpdated())
            holdPrevious_ = pinHoldMode.getValue() == 1;
        pinOut.setStreaming(pinIn.isStreaming());
    }

    void subProcess(int sampleFrames)
    {
        const float* in = pinIn.getBuffer();
        const float* gate = pinGate.getBuffer();
        float* out = pinOut.getBuffer();
        for (int i = 0; i < sampleFrames; ++i) {
            const float x = in[i];
            if ((gate[i] > 0.0f) == passAbove_) {
                if (frozen_) {
                    frozen_ = false;
                    pinOut.setStreaming(pinIn.isStreaming(), getBlockPosition() + i);
                }
                out[i] = x;
            } else {
                if (!frozen_) {
                    frozen_ = true;
                    held_ = holdPrevious_ ? last_ : x;
                    pinOut.setStreaming(false, getBlockPosition() + i);
                }
                out[i] = held_;
            }
            last_ = x;
        }
    }

private:
    AudioInPin pinIn;
    AudioInPin pinGate;
    EnumInPin pinPolarity;
    EnumInPin pinHoldMode;
    AudioOutPin pinOut;

    bool passAbove_ = false;
    bool holdPrevious_ = false;
    bool frozen_ = false;
    float held_ = 0.0f;
    float last_ = 0.0f;
};

namespace {
[[maybe_unused]] const int registered = gmpi::Register<Freezer>::withId(gmpi::MP_SUB_TYPE_AUDIO, L"Freezer");
}
