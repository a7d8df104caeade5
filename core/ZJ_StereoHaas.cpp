// Stereo widener by the Haas effect: one channel delayed by up to a maximum
// time, chosen by a signed width through a fourth-power law; delay changes glide with
// interpolated reads; when the inputs stop the delay line runs out and the outputs hold.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "mp_sdk_audio.h"

class ZJ_StereoHaas : public MpBase2 {
public:
    static constexpr int kRing = 8192;
    static constexpr int kMask = kRing - 1;
    static constexpr int kMaxDelay = kRing - 1;

    ZJ_StereoHaas()
    {
        initializePin(pinInL);
        initializePin(pinInR);
        initializePin(pinWidth);
        initializePin(pinMaxDelay);
        initializePin(pinOutL);
        initializePin(pinOutR);
        // No processing member yet: the SDK's empty one runs until the first onSetPins.
    }

    void onSetPins() override
    {
        if (pinWidth.isUpdated() || pinMaxDelay.isUpdated()) {
            float c = 0.2f * pinWidth.getValue();
            float p;
            if (c < -1.0f) {
                c = -1.0f;
                p = 1.0f;
            } else if (c > 1.0f) {
                c = 1.0f;
                p = 1.0f;
            } else {
                p = c * c * c * c;
            }
            const float delay = p * pinMaxDelay.getValue() * 0.001f * getSampleRate();
            // Mended: the delay was limited only from above, so a negative or not-a-number
            // maximum delay made a target that read the ring below index 0; it is now
            // limited to 0 to 8191 samples, and not-a-number counts as 0.
            int32_t samples = 0;
            if (delay > 0.0f)
                samples = delay < static_cast<float>(kMaxDelay) ? static_cast<int32_t>(delay) : kMaxDelay;
            target_ = c < 0.0f ? -samples : samples;
            if (pinOutL.isStreaming())
                setSubProcess(&ZJ_StereoHaas::subProcessGliding);
        }

        if (!pinInL.isUpdated() && !pinInR.isUpdated())
            return;

        if (pinInL.isStreaming() || pinInR.isStreaming()) {
            tail_ = 0;
            if (!pinOutL.isStreaming())
                pinOutL.setStreaming(true);
            if (!pinOutR.isStreaming())
                pinOutR.setStreaming(true);
            currentL_ = target_ >= 0 ? static_cast<float>(target_) : 0.0f;
            currentR_ = target_ < 0 ? static_cast<float>(-target_) : 0.0f;
            setSubProcess(&ZJ_StereoHaas::subProcessFixed);
        } else {
            tail_ = kRing;
            if (pinOutL.isStreaming())
                return;
            pinOutL.setStreaming(true);
            pinOutR.setStreaming(true);
            setSubProcess(&ZJ_StereoHaas::subProcessGliding);
        }
    }

    // Delays moving toward the target by at most 0.05 samples per sample, interpolated.
    void subProcessGliding(int sampleFrames)
    {
        const float* inL = pinInL.getBuffer();
        const float* inR = pinInR.getBuffer();
        float* outL = pinOutL.getBuffer();
        float* outR = pinOutR.getBuffer();
        const float targetL = static_cast<float>(target_ > 0 ? target_ : 0);
        const float targetR = static_cast<float>(target_ < 0 ? -target_ : 0);
        // The positions live in locals for the loop: as far as the compiler knows, the
        // output buffers could alias the members.
        Frame* const ring = ring_;
        int32_t write = write_;
        float currentL = currentL_, currentR = currentR_;

        for (int i = 0; i < sampleFrames; ++i) {
            ring[write] = {inL[i], inR[i]};
            currentL = approach(currentL, targetL);
            currentR = approach(currentR, targetR);
            if (currentL == targetL && currentR == targetR) {
                const int dl = static_cast<int>(targetL);
                const int dr = static_cast<int>(targetR);
                outL[i] = dl == 0 ? inL[i] : ring[(write - dl) & kMask].left;
                outR[i] = dr == 0 ? inR[i] : ring[(write - dr) & kMask].right;
                setSubProcess(&ZJ_StereoHaas::subProcessFixed);
            } else {
                int at;
                float f;
                position(write, currentL, at, f);
                outL[i] = f * ring[(at + 1) & kMask].left + (1.0f - f) * ring[at].left;
                position(write, currentR, at, f);
                outR[i] = f * ring[(at + 1) & kMask].right + (1.0f - f) * ring[at].right;
            }
            write = (write + 1) & kMask;
        }
        write_ = write;
        currentL_ = currentL;
        currentR_ = currentR;
    }

    // Integer delays; counts the tail after the inputs stopped.
    void subProcessFixed(int sampleFrames)
    {
        const float* inL = pinInL.getBuffer();
        const float* inR = pinInR.getBuffer();
        float* outL = pinOutL.getBuffer();
        float* outR = pinOutR.getBuffer();
        const int32_t t = target_;
        // The tail ends within this call, or not: the samples before its end run as usual.
        const int run = tail_ != 0 && tail_ <= sampleFrames ? tail_ - 1 : sampleFrames;
        Frame* const ring = ring_;
        int32_t write = write_;
        const int32_t delay = t >= 0 ? t : -t;
        if (run > 0 && delay <= kRing - run) {
            // No write of the run reaches a place that a read of the run still needs:
            // the run is written first, then each delayed channel read in one pass.
            store(ring, write, inL, inR, run);
            if (t >= 0) {
                load<true>(ring, (write - t) & kMask, run, outL);
                std::copy(inR, inR + run, outR);
            } else {
                std::copy(inL, inL + run, outL);
                load<false>(ring, (write + t) & kMask, run, outR);
            }
            write = (write + run) & kMask;
        } else if (t >= 0) {
            for (int i = 0; i < run; ++i) {
                ring[write] = {inL[i], inR[i]};
                outL[i] = ring[(write - t) & kMask].left;
                outR[i] = inR[i];
                write = (write + 1) & kMask;
            }
        } else {
            for (int i = 0; i < run; ++i) {
                ring[write] = {inL[i], inR[i]};
                outL[i] = inL[i];
                outR[i] = ring[(write + t) & kMask].right;
                write = (write + 1) & kMask;
            }
        }
        write_ = write;
        if (tail_ == 0)
            return;
        if (run == sampleFrames) {
            tail_ -= sampleFrames;
            return;
        }
        // The tail's last sample: written and read as the others, then the outputs hold.
        ring[write] = {inL[run], inR[run]};
        if (t >= 0) {
            outL[run] = ring[(write - t) & kMask].left;
            outR[run] = inR[run];
        } else {
            outL[run] = inL[run];
            outR[run] = ring[(write + t) & kMask].right;
        }
        endTail(run, sampleFrames);
    }

    void subProcessHold(int sampleFrames)
    {
        float* outL = pinOutL.getBuffer();
        float* outR = pinOutR.getBuffer();
        for (int i = 0; i < sampleFrames; ++i) {
            outL[i] = heldL_;
            outR[i] = heldR_;
        }
    }

private:
    struct Frame {
        float left;
        float right;
    };

    static float approach(float current, float target)
    {
        if (target > current) {
            const float next = current + 0.05f;
            return next < target ? next : target;
        }
        if (target < current) {
            const float next = current - 0.05f;
            return next > target ? next : target;
        }
        return current;
    }

    // Ring places from `at` on (wrapping) take the inputs' first n samples.
    static void store(Frame* __restrict ring, int32_t at, const float* __restrict inL, const float* __restrict inR, int n)
    {
        const int first = std::min(n, kRing - at);
        for (int i = 0; i < first; ++i)
            ring[at + i] = {inL[i], inR[i]};
        for (int i = first; i < n; ++i)
            ring[i - first] = {inL[i], inR[i]};
    }

    // One channel of the ring places from `at` on (wrapping) into out's first n samples.
    template <bool kLeft>
    static void load(const Frame* __restrict ring, int32_t at, int n, float* __restrict out)
    {
        const int first = std::min(n, kRing - at);
        for (int i = 0; i < first; ++i)
            out[i] = kLeft ? ring[at + i].left : ring[at + i].right;
        for (int i = first; i < n; ++i)
            out[i] = kLeft ? ring[i - first].left : ring[i - first].right;
    }

    // Ring position `d` samples behind the write index, and its fraction.
    static void position(int32_t write, float d, int& i, float& f)
    {
        float g = static_cast<float>(write) - d;
        if (g < 0.0f)
            g += static_cast<float>(kRing);
        i = static_cast<int>(g);
        f = g - static_cast<float>(i);
        // Mended: a position a hair below 0 plus 8192 rounds to 8192.0 in float32, one
        // past the ring's end; that position is index 0.
        i &= kMask;
    }

    void endTail(int i, int sampleFrames)
    {
        const int32_t at = getBlockPosition() + i;
        pinOutL.setStreaming(false, at);
        pinOutR.setStreaming(false, at);
        float* outL = pinOutL.getBuffer();
        float* outR = pinOutR.getBuffer();
        heldL_ = outL[i];
        heldR_ = outR[i];
        for (int j = i + 1; j < sampleFrames; ++j) {
            outL[j] = heldL_;
            outR[j] = heldR_;
        }
        tail_ = 0;
        setSubProcess(&ZJ_StereoHaas::subProcessHold);
    }

    AudioInPin pinInL;
    AudioInPin pinInR;
    FloatInPin pinWidth{0.0f};
    FloatInPin pinMaxDelay{0.0f};
    AudioOutPin pinOutL;
    AudioOutPin pinOutR;

    Frame ring_[kRing] = {};
    int32_t write_ = 0;
    int32_t target_ = 0;
    int32_t tail_ = 0;
    float currentL_ = 0.0f;
    float currentR_ = 0.0f;
    float heldL_ = 0.0f;
    float heldR_ = 0.0f;
};

namespace {
[[maybe_unused]] const int registered =
    gmpi::Register<ZJ_StereoHaas>::withId(gmpi::MP_SUB_TYPE_AUDIO, L"ZJ_StereoHaas");
}
