// Equal-volts selector: X where A equals B, else Y, per sample.
#include "mp_sdk_audio.h"

class ZJ_CompareVolts : public MpBase2 {
public:
    ZJ_CompareVolts()
    {
        initializePin(pinA);
        initializePin(pinB);
        initializePin(pinX);
        initializePin(pinY);
        initializePin(pinOut);
        setSubProcess(&ZJ_CompareVolts::subProcess);
    }

    void onSetPins() override
    {
        // The output streams while any of the four inputs streams. When all four hold constant
        // values, the selected value is constant too, so the output is marked not streaming.
        pinOut.setStreaming(pinA.isStreaming() || pinB.isStreaming() || pinX.isStreaming() || pinY.isStreaming());
    }

    void subProcess(int sampleFrames)
    {
        const float* a = pinA.getBuffer();
        const float* b = pinB.getBuffer();
        const float* x = pinX.getBuffer();
        const float* y = pinY.getBuffer();
        float* out = pinOut.getBuffer();
        // The comparison is exact, with no tolerance: A = 0.5 and B = 0.5 picks X, while A = 0.5
        // and B = 0.50001 picks Y.
        for (int i = 0; i < sampleFrames; ++i)
            out[i] = a[i] == b[i] ? x[i] : y[i];  // not-a-number is never equal
    }

private:
    AudioInPin pinA;
    AudioInPin pinB;
    AudioInPin pinX;
    AudioInPin pinY;
    AudioOutPin pinOut;
};

namespace {
[[maybe_unused]] const int registered = gmpi::Register<ZJ_CompareVolts>::withId(gmpi::MP_SUB_TYPE_AUDIO, L"ZJ_CompareVolts");
}
