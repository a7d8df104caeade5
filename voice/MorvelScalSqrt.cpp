// Square root of a signal, in single precision. A negative sample gives a not-a-number.
#include <cmath>

#include "mp_sdk_audio.h"

class MorvelScalSqrt : public MpBase2 {
public:
    MorvelScalSqrt()
    {
        initializePin(pinIn);
        initializePin(pinOut);
        setSubProcess(&MorvelScalSqrt::subProcess);
    }

    // The output is marked streaming exactly when the input is, so a constant input yields a
    // constant output.
    void onSetPins() override { pinOut.setStreaming(pinIn.isStreaming()); }

    void subProcess(int sampleFrames)
    {
        const float* in = pinIn.getBuffer();
        float* out = pinOut.getBuffer();
        // Each output sample is the square root of the matching input sample, so 0.25 gives 0.5
        // while 0 and 1 map to themselves.
        for (int i = 0; i < sampleFrames; ++i)
            out[i] = std::sqrt(in[i]);
    }

private:
    AudioInPin pinIn;
    AudioOutPin pinOut;
};

namespace {
[[maybe_unused]] const int registered = gmpi::Register<MorvelScalSqrt>::withId(gmpi::MP_SUB_TYPE_AUDIO, L"MorvelScalSqrt");
}
