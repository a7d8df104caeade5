// A signal scaled by a crossfade of velocity and aftertouch, with an adjustable depth.
#include "mp_sdk_audio.h"

class MorvelVelAt : public MpBase2 {
public:
    MorvelVelAt()
    {
        initializePin(pinVelocity);
        initializePin(pinAftertouch);
        initializePin(pinSignal);
        initializePin(pinCrossfade);
        initializePin(pinDepth);
        initializePin(pinOut);
        setSubProcess(&MorvelVelAt::subProcess);
    }

    void onSetPins() override
    {
        // The output streams if any of the five inputs streams, since a change in any one of them
        // changes the product.
        pinOut.setStreaming(pinVelocity.isStreaming() || pinAftertouch.isStreaming() || pinSignal.isStreaming() ||
                            pinCrossfade.isStreaming() || pinDepth.isStreaming());
    }

    void subProcess(int sampleFrames)
    {
        const float* velocity = pinVelocity.getBuffer();
        const float* aftertouch = pinAftertouch.getBuffer();
        const float* signal = pinSignal.getBuffer();
        const float* crossfade = pinCrossfade.getBuffer();
        const float* depth = pinDepth.getBuffer();
        float* out = pinOut.getBuffer();
        for (int i = 0; i < sampleFrames; ++i) {
            // Crossfade and depth are scaled by 10, so an input of 0.1 means 1.0. For example, a
            // crossfade of 0.05 gives x of 0.5, an even blend of aftertouch and velocity.
            const float x = 10.0f * crossfade[i];
            const float d = 10.0f * depth[i];
            // With d at 0 the signal passes unchanged, and with d at 1 it is scaled by the blend
            // alone. For example, a blend of 0.6 with d of 0.5 gives a gain of 0.6 × 0.5 + 0.5 =
            // 0.8.
            out[i] = ((x * aftertouch[i] + (1.0f - x) * velocity[i]) * d + (1.0f - d)) * signal[i];
        }
    }

private:
    AudioInPin pinVelocity;
    AudioInPin pinAftertouch;
    AudioInPin pinSignal;
    AudioInPin pinCrossfade;
    AudioInPin pinDepth;
    AudioOutPin pinOut;
};

namespace {
[[maybe_unused]] const int registered = gmpi::Register<MorvelVelAt>::withId(gmpi::MP_SUB_TYPE_AUDIO, L"MorvelVelAt");
}
