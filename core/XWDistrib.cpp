// One audio signal to eight gated outputs with linear gain ramps, grouping of switch-ons
// within a time window, and a per-output noise blend.
#include <cmath>
#include <cstdint>
#include <limits>

#include "dsp/xorshift.h"
#include "mp_sdk_audio.h"

class XWDistrib : public MpBase2 {
public:
    static constexpr int kOutputs = 8;

    XWDistrib()
    {
        initializePin(pinWindow);
        initializePin(pinRamp);
        initializePin(pinNoise);
        for (auto& p : pinGate)
            initializePin(p);
        initializePin(pinIn);
        for (auto& p : pinOut)
            initializePin(p);
        static constexpr uint32_t seeds[kOutputs] = {13, 119, 63849, 67581, 883, 911, 1, 1991};
        for (int k = 0; k < kOutputs; ++k)
            noise_[k].state = seeds[k];
        setSubProcess(&XWDistrib::subProcess);
    }

    void onSetPins() override
    {
        if (firstCall_) {
            for (auto& p : pinOut)
                p.setStreaming(false);
            firstCall_ = false;
        }
        // Mended: the products of sample rate and milliseconds are formed in 64 bits (in 32
        // bits they overflowed past about 44 seconds at 48 kHz) and the window is limited to
        // the largest int32.
        if (pinWindow.isUpdated()) {
            const int64_t samples = samplesIn(pinWindow.getValue());
            windowLength_ = samples > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                                          : static_cast<int32_t>(samples);
        }
        // Mended: a ramp shorter than one sample (0 ms, the default) divided by zero; the
        // gain became infinite and, after a release, not a number, and the output never
        // stopped streaming. Such a ramp now takes one sample: the gain steps by 1.0.
        if (pinRamp.isUpdated()) {
            const int64_t samples = samplesIn(pinRamp.getValue());
            rampStep_ = samples > 0 ? 1.0f / static_cast<float>(samples) : 1.0f;
        }
        bool switchedOn = false;
        for (int k = 0; k < kOutputs; ++k) {
            if (!pinGate[k].isUpdated())
                continue;
            if (pinGate[k].getValue()) {
                state_[k] = kNew;
                switchedOn = true;
                if (!pinOut[k].isStreaming())
                    pinOut[k].setStreaming(true);
            } else {
                state_[k] = kReleased;
            }
        }
        if (!switchedOn)
            return;
        const bool join = sinceSwitchOn_ < windowLength_;
        for (auto& s : state_) {
            if (join) {
                if (s == kNew)
                    s = kActive;
            } else if (s > kReleased) {
                --s;
            }
        }
        sinceSwitchOn_ = 0;
    }

    void subProcess(int sampleFrames)
    {
        const float* in = pinIn.getBuffer();
        float* out[kOutputs];
        for (int k = 0; k < kOutputs; ++k)
            out[k] = pinOut[k].getBuffer();
        const float b = pinNoise.getValue();
        const int32_t position = getBlockPosition();
        // The gains, generators and count live in locals for the loop: as far as the
        // compiler knows, the output buffers could alias the members.
        float gains[kOutputs];
        uint32_t noise[kOutputs];
        for (int k = 0; k < kOutputs; ++k) {
            gains[k] = gain_[k];
            noise[k] = noise_[k].state;
        }
        const float rampStep = rampStep_;
        int32_t sinceSwitchOn = sinceSwitchOn_;
        // The gates hold still through the call, so each output starts or stops streaming
        // at most once in it: a ramp up leaves 0 once, a ramp down reaches 0 once. The
        // sample is noted here and announced after the loop, in the same order.
        int32_t changeAt[kOutputs];
        for (auto& c : changeAt)
            c = -1;

        for (int i = 0; i < sampleFrames; ++i) {
            const float x = in[i];
            for (int k = 0; k < kOutputs; ++k) {
                float& gain = gains[k];
                if (state_[k] != kReleased) {
                    if (gain < 1.0f) {
                        if (gain == 0.0f)
                            changeAt[k] = i;
                        gain = gain + rampStep;
                    }
                } else if (gain > 0.0f) {
                    gain = gain - rampStep;
                    if (gain <= 0.0f) {
                        gain = 0.0f;
                        changeAt[k] = i;
                    }
                }
                noise[k] = dsp::xorshift32(noise[k]);
                const float r = static_cast<float>(noise[k]) * 0x1p-32f;
                out[k][i] = ((1.0f - b) * x + (r - 0.5f) * b * std::fabs(x)) * gain;
            }
            // Mended: the count of samples since the last switch-on stops at the largest
            // int32 instead of overflowing; by then it exceeds every window.
            if (sinceSwitchOn < std::numeric_limits<int32_t>::max())
                ++sinceSwitchOn;
        }
        for (int k = 0; k < kOutputs; ++k) {
            gain_[k] = gains[k];
            noise_[k].state = noise[k];
        }
        sinceSwitchOn_ = sinceSwitchOn;

        // In sample order, outputs in index order within a sample.
        while (true) {
            int next = -1;
            for (int k = 0; k < kOutputs; ++k)
                if (changeAt[k] >= 0 && (next < 0 || changeAt[k] < changeAt[next]))
                    next = k;
            if (next < 0)
                break;
            pinOut[next].setStreaming(state_[next] != kReleased, position + changeAt[next]);
            changeAt[next] = -1;
        }
    }

private:
    enum : int32_t { kReleased = 0, kActive = 1, kNew = 2 };

    // (sample rate as int32 x max(0, ms)) / 1000 in integer arithmetic, in 64 bits.
    int64_t samplesIn(int32_t ms)
    {
        const float rate = getSampleRate();
        const int64_t fs = rate >= 2147483647.0f ? std::numeric_limits<int32_t>::max()
                           : rate > 0.0f         ? static_cast<int64_t>(static_cast<int32_t>(rate))
                                                 : 0;
        return fs * (ms > 0 ? ms : 0) / 1000;
    }

    IntInPin pinWindow{0};
    IntInPin pinRamp{0};
    FloatInPin pinNoise{0.0f};
    BoolInPin pinGate[kOutputs];
    AudioInPin pinIn;
    AudioOutPin pinOut[kOutputs];

    float gain_[kOutputs] = {};
    int32_t state_[kOutputs] = {};
    dsp::Xorshift32 noise_[kOutputs];
    float rampStep_ = 0.01f;
    int32_t windowLength_ = 0;
    int32_t sinceSwitchOn_ = 0;
    bool firstCall_ = true;
};

namespace {
[[maybe_unused]] const int registered = gmpi::Register<XWDistrib>::withId(gmpi::MP_SUB_TYPE_AUDIO, L"XWDistrib");
}
