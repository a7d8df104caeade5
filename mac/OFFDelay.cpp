// Off delay: outputs B while the gate is high and for a set time after it falls, A
// otherwise.
#include <algorithm>
#include <cstdint>

#include "mp_sdk_audio.h"

class OFFDelay : public MpBase2 {
public:
    OFFDelay()
    {
        initializePin(pinA);
        initializePin(pinB);
        initializePin(pinDelay);
        initializePin(pinGate);
        initializePin(pinOut);
        setSubProcess(&OFFDelay::subProcess);
    }

    void onSetPins() override
    {
        setSleep(false);
        if (selectedB_ ? pinB.isUpdated() : pinA.isUpdated())
            announce_ = true;
    }

    void subProcess(int sampleFrames)
    {
        const float delay = pinDelay.getValue();
        if (!(delay == lastDelay_)) {
            lastDelay_ = delay;
            delaySamples_ = samplesOf(delay, getSampleRate());
        }
        const float* a = pinA.getBuffer();
        const float* b = pinB.getBuffer();
        const float* gate = pinGate.getBuffer();
        float* out = pinOut.getBuffer();
        // The block in runs of one selection, each copied from its input; the selection
        // changes only where a run ends.
        const int32_t delaySamples = delaySamples_;
        bool selectedB = selectedB_;
        int32_t counter = counter_;
        int i = 0;
        while (i < sampleFrames) {
            int end = i;
            if (selectedB) {
                // B holds while the gate is high and until the count passes the delay.
                for (; end < sampleFrames; ++end) {
                    if (!(gate[end] < 0.5f))
                        counter = 0;
                    if (counter++ > delaySamples)
                        break;
                }
            } else {
                while (end < sampleFrames && gate[end] < 0.5f)
                    ++end;
            }
            if (announce_ && end > i) {
                announce_ = false;
                pinOut.setStreaming((selectedB ? pinB : pinA).isStreaming(), getBlockPosition() + i);
            }
            std::copy((selectedB ? b : a) + i, (selectedB ? b : a) + end, out + i);
            if (end == sampleFrames)
                break;
            selectedB = !selectedB;
            counter = 0;
            pinOut.setStreaming((selectedB ? pinB : pinA).isStreaming(), getBlockPosition() + end);
            out[end] = selectedB ? b[end] : a[end];
            i = end + 1;
        }
        selectedB_ = selectedB;
        counter_ = counter;
        if (!selectedB && !(pinA.isStreaming() || pinB.isStreaming() || pinGate.isStreaming()))
            setSleep(true);
    }

private:
    // Milliseconds to whole samples, held to 0..2^30: a negative delay would switch back
    // to A at every sample, and a not-a-number or huge one has no integer (and the counter
    // must not overflow).
    static int32_t samplesOf(float milliseconds, float sampleRate)
    {
        const float samples = 0.001f * milliseconds * sampleRate;
        constexpr int32_t kLongest = 1 << 30;
        if (!(samples > 0.0f))
            return 0;
        return samples < static_cast<float>(kLongest) ? static_cast<int32_t>(samples) : kLongest;
    }

    AudioInPin pinA;
    AudioInPin pinB;
    FloatInPin pinDelay;
    AudioInPin pinGate;
    AudioOutPin pinOut;

    bool selectedB_ = false;
    bool announce_ = false;
    int32_t counter_ = 0;
    float lastDelay_ = 0.0f;
    int32_t delaySamples_ = 0;
};

namespace {
[[maybe_unused]] const int registered = gmpi::Register<OFFDelay>::withId(gmpi::MP_SUB_TYPE_AUDIO, L"OFF Delay");
}
