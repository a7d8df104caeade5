// Gate with gaps: the gate passes as 1.0 except where the trigger is not exactly 0.
#include "mp_sdk_audio.h"

class ZJ_GT2G : public MpBase2 {
public:
    ZJ_GT2G()
    {
        initializePin(pinTrigger);
        initializePin(pinGate);
        initializePin(pinOut);
        setSubProcess(&ZJ_GT2G::subProcess);
    }

    void onSetPins() override { pinOut.setStreaming(pinTrigger.isStreaming() || pinGate.isStreaming()); }

    void subProcess(int sampleFrames)
    {
        gaps(pinTrigger.getBuffer(), pinGate.getBuffer(), pinOut.getBuffer(), sampleFrames);
    }

private:
    // A gate that is not a number counts as open, a trigger that is not a number as present.
    // Both tests are made for every sample (no short cut), so several run at a time.
    static void gaps(const float* __restrict trigger, const float* __restrict gate, float* __restrict out, int n)
    {
        for (int i = 0; i < n; ++i)
            out[i] = ((gate[i] != 0.0f) & (trigger[i] == 0.0f)) ? 1.0f : 0.0f;
    }

    AudioInPin pinTrigger;
    AudioInPin pinGate;
    AudioOutPin pinOut;
};

namespace {
[[maybe_unused]] const int registered = gmpi::Register<ZJ_GT2G>::withId(gmpi::MP_SUB_TYPE_AUDIO, L"ZJ_GT2G");
}
