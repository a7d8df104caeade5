// Envelope scaled by key velocity with an adjustable depth: E x (1 - d V).
#include "mp_sdk_audio.h"

class MorvelEnvVel : public MpBase2 {
public:
    MorvelEnvVel()
    {
        initializePin(pinEnvelope);
        initializePin(pinVelocity);
        initializePin(pinDepth);
        initializePin(pinOut);
        setSubProcess(&MorvelEnvVel::subProcess);
    }

    void onSetPins() override
    {
        // The output streams whenever any input streams; otherwise all three inputs are constant,
        // so the output is constant too.
        pinOut.setStreaming(pinEnvelope.isStreaming() || pinVelocity.isStreaming() || pinDepth.isStreaming());
    }

    void subProcess(int sampleFrames)
    {
        const float* envelope = pinEnvelope.getBuffer();
        const float* velocity = pinVelocity.getBuffer();
        const float* depth = pinDepth.getBuffer();
        float* out = pinOut.getBuffer();
        for (int i = 0; i < sampleFrames; ++i) {
            const float e = envelope[i];
            // The depth pin is scaled by ten, so a pin value of 0.1 gives d = 1.
            const float d = 10.0f * depth[i];
            // Expands to e(1 - dV): with d = 1 and V = 0.5 the output is half the envelope, and
            // with d = 0 the envelope passes unchanged.
            out[i] = (1.0f - velocity[i]) * e * d + (1.0f - d) * e;
        }
    }

private:
    AudioInPin pinEnvelope;
    AudioInPin pinVelocity;
    AudioInPin pinDepth;
    AudioOutPin pinOut;
};

namespace {
// Registers the class as an audio part under its id; the constant exists only so the call runs at
// load.
[[maybe_unused]] const int registered = gmpi::Register<MorvelEnvVel>::withId(gmpi::MP_SUB_TYPE_AUDIO, L"MorvelEnvVel");
}
