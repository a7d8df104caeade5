// Running minimum and maximum of the input since the module was created (both start at 0
// and are never reset).
#include "mp_sdk_audio.h"

class MinMax : public MpBase2 {
public:
    MinMax()
    {
        initializePin(pinIn);
        initializePin(pinMin);
        initializePin(pinMax);
        setSubProcess(&MinMax::subProcess);
    }

    void onSetPins() override
    {
        const bool streams = pinIn.isStreaming();
        pinMin.setStreaming(streams);
        pinMax.setStreaming(streams);
        // The outputs stream only while the input does, and the module sleeps while it does not.
        setSleep(!streams);
    }

    void subProcess(int sampleFrames)
    {
        const float* in = pinIn.getBuffer();
        float* outMin = pinMin.getBuffer();
        float* outMax = pinMax.getBuffer();
        // Both bounds start from the values kept across blocks, 0 at first: an input of 0.3 then
        // 0.7 gives a minimum of 0, 0 and a maximum of 0.3, 0.7.
        float lo = min_, hi = max_;
        for (int i = 0; i < sampleFrames; ++i) {
            const float x = in[i];
            // A not-a-number sample fails both tests, so it never changes either bound.
            if (x < lo)
                lo = x;
            if (x > hi)
                hi = x;
            outMin[i] = lo;
            outMax[i] = hi;
        }
        min_ = lo;
        max_ = hi;
    }

private:
    AudioInPin pinIn;
    AudioOutPin pinMin;
    AudioOutPin pinMax;

    float min_ = 0.0f;
    float max_ = 0.0f;
};

namespace {
[[maybe_unused]] const int registered = gmpi::Register<MinMax>::withId(gmpi::MP_SUB_TYPE_AUDIO, L"MinMax");
}
