// Sample and hold by gate level: passes the input while the gate is in its pass state and
// holds one sample (the current one or the one before) while it is not.
#include <algorithm>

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

    // The block in runs of one gate state: a passing run copies the input, a frozen run
    // repeats the held sample; the state changes only where a run ends.
    void subProcess(int sampleFrames)
    {
        const float* in = pinIn.getBuffer();
        const float* gate = pinGate.getBuffer();
        float* out = pinOut.getBuffer();
        const bool passAbove = passAbove_;
        bool frozen = frozen_;
        float held = held_;
        int i = 0;
        while (i < sampleFrames) {
            const int end = runEnd(gate, i, sampleFrames, frozen != passAbove);
            if (frozen)
                std::fill(out + i, out + end, held);
            else
                std::copy(in + i, in + end, out + i);
            if (end == sampleFrames)
                break;
            i = end;
            frozen = !frozen;
            if (frozen) {
                held = holdPrevious_ ? (i > 0 ? in[i - 1] : last_) : in[i];
                pinOut.setStreaming(false, getBlockPosition() + i);
            } else {
                pinOut.setStreaming(pinIn.isStreaming(), getBlockPosition() + i);
            }
        }
        if (sampleFrames > 0)
            last_ = in[sampleFrames - 1];
        frozen_ = frozen;
        held_ = held;
    }

private:
    // The end of the run from `from` (at most `to`) whose gate samples are all above 0
    // (`above`) or all not.
    static int runEnd(const float* gate, int from, int to, bool above)
    {
        int i = from;
        while (i < to && (gate[i] > 0.0f) == above)
            ++i;
        return i;
    }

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
