// Whole-sample delay of 0 to 5000 samples that copies the samples' bits unchanged. After
// the input stops, the output streams for exactly the delay.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "mp_sdk_audio.h"

class Latency : public MpBase2 {
public:
    Latency()
    {
        initializePin(pinIn);
        initializePin(pinDelay);
        initializePin(pinOut);
        setSubProcess(&Latency::subProcess);
    }

    void onSetPins() override
    {
        if (pinDelay.isUpdated()) {
            delay_ = std::clamp(pinDelay.getValue(), 0, kLongest);
            // The tail still to play is as long as the new delay.
            if (countdown_ >= 0)
                countdown_ = delay_;
        }
        if (pinIn.isUpdated()) {
            if (pinIn.isStreaming()) {
                pinOut.setStreaming(true);
            } else if (delay_ > 0) {
                pinOut.setStreaming(true);
                countdown_ = delay_;
            } else {
                pinOut.setStreaming(false);
                countdown_ = -1;
            }
        }
    }

    // Copies whole runs: the first `delay` outputs come from the ring (written by earlier
    // calls), the rest straight from this call's input, which then joins the ring.
    void subProcess(int sampleFrames)
    {
        const float* in = pinIn.getBuffer();
        float* out = pinOut.getBuffer();
        const int n = sampleFrames;
        const int fromRing = std::min(delay_, n);
        int r = write_ - delay_;
        if (r < 0)
            r += kRing;
        for (int done = 0; done < fromRing;) {
            const int run = std::min(fromRing - done, kRing - r);
            std::memcpy(out + done, ring_ + r, sizeof(float) * static_cast<size_t>(run));
            done += run;
            r = r + run == kRing ? 0 : r + run;
        }
        if (fromRing < n)
            std::memcpy(out + fromRing, in, sizeof(float) * static_cast<size_t>(n - fromRing));
        for (int done = 0; done < n;) {
            const int run = std::min(n - done, kRing - write_);
            std::memcpy(ring_ + write_, in + done, sizeof(float) * static_cast<size_t>(run));
            done += run;
            write_ = write_ + run == kRing ? 0 : write_ + run;
        }
        // The countdown runs while the input is silent; at 0 the output is the input's
        // constant, and stops streaming there.
        if (countdown_ >= 0 && !pinIn.isStreaming()) {
            if (countdown_ < n) {
                pinOut.setStreaming(false, getBlockPosition() + countdown_);
                countdown_ = -1;
            } else {
                countdown_ -= n;
            }
        }
    }

private:
    static constexpr int kLongest = 5000;
    static constexpr int kRing = kLongest + 1;

    AudioInPin pinIn;
    IntInPin pinDelay;
    AudioOutPin pinOut;

    float ring_[kRing] = {};
    int write_ = 0;
    int32_t delay_ = 0;
    int32_t countdown_ = -1;
};

namespace {
[[maybe_unused]] const int registered = gmpi::Register<Latency>::withId(gmpi::MP_SUB_TYPE_AUDIO, L"Latency");
}
