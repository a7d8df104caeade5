// Digital waveguide string: the excitation enters a ring whose allpass-interpolated read
// is low-pass filtered and fed back, so the loop rings at the period of the delay. The
// length can be corrected for the loop filter's delay and the feedback rescaled per length
// (shared tables), a length-dependent high-pass keeps DC out of the excitation, a second
// ring gives a pickup comb, and length changes can be crossfaded.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "dsp/lookup_tables.h"  // mac/dsp, beside this file
#include "dsp/ring_read.h"  // mac/dsp, beside this file
#include "dsp/shared_table.h"  // mac/dsp, beside this file
#include "mp_sdk_audio.h"

namespace {

constexpr int kRing = 5000;
constexpr float kMaxLength = 5000.0f;
constexpr int kFadeSamples = 49;
// Interpolation is skipped for fractions below about 0.053, away from the allpass's
// ringing range.
constexpr float kDirectEta = 0.9f;

bool finite(float v) { return std::fabs(v) <= FLT_MAX; }

// Clamp that lets no not-a-number through: it counts as the low end.
float clampLow(float v, float lo, float hi) { return v > lo ? (v < hi ? v : hi) : lo; }

}  // namespace

class DWG : public MpBase2 {
public:
    DWG()
    {
        initializePin(pinOn);
        initializePin(pinExcitation);
        initializePin(pinPitch);
        initializePin(pinPitchMode);
        initializePin(pinSmooth);
        initializePin(pinGate);
        initializePin(pinFeedback);
        initializePin(pinDecay);
        initializePin(pinFbScaling);
        initializePin(pinDamping);
        initializePin(pinCorrection);
        initializePin(pinComb);
        initializePin(pinHighPass);
        initializePin(pinClear);
        initializePin(pinOut);
        setSubProcess(&DWG::subProcess);
    }

    int32_t open() override
    {
        // The shared tables are computed row by row as strings read them (a string reads
        // one or two rows of each): a new block, all zeros, is left as it is.
        tableRate_ = getSampleRate();
        auto rowByRow = [](float*) {};
        pcorr_ = dsp::sharedTable(getHost(), dsp::kDwgPCorrTableName, -1.0f, dsp::kDwgTableSize, rowByRow);
        fbscal_ = dsp::sharedTable(getHost(), dsp::kDwgFbScalTableName, tableRate_, dsp::kDwgTableSize, rowByRow);
        return MpBase2::open();
    }

    void onSetPins() override
    {
        if (pinOn.isUpdated()) {
            if (pinOn.getValue()) {
                setSubProcess(&DWG::subProcess);
                pinOut.setStreaming(true);
            } else {
                clearString();
                w_ = 0;
                pinOut.setStreaming(false);
                setSubProcess(&DWG::subProcessIdle);
            }
        }
        if (pinExcitation.isUpdated() && pinOn.getValue()) {
            setSubProcess(&DWG::subProcess);
            pinOut.setStreaming(true);
        }
        if (pinDecay.isUpdated()) {
            const float b = clampLow(0.1f * pinDecay.getValue(), 0.0f, 1.0f);
            decayStep_ = std::exp2(-24.0f * std::sqrt(b));
        }
        if (pinHighPass.isUpdated()) {
            const float v = pinHighPass.getValue();
            const double c = v > 0.0f ? v : 0.0f;
            double p = 1.0;
            for (float& k : highPassTable_) {
                k = static_cast<float>(std::exp(-c / (p * p)));
                p += dsp::kDwgLengthStep;
            }
        }
        if (pinClear.isUpdated() && pinClear.getValue() == 1.0f && pinOut.isStreaming())
            clearString();
    }

    void subProcess(int sampleFrames)
    {
        float* out = pinOut.getBuffer();
        if (pcorr_ == nullptr || fbscal_ == nullptr) {
            // Without its tables the string stays silent.
            for (int i = 0; i < sampleFrames; ++i)
                out[i] = 0.0f;
            quiet_ += sampleFrames;
            applyQuietRule(sampleFrames);
            return;
        }
        const float v = getSampleRate() * 0.001f;
        const float* excitation = pinExcitation.getBuffer();
        const float* pitch = pinPitch.getBuffer();
        const float* gate = pinGate.getBuffer();
        const float* feedback = pinFeedback.getBuffer();
        const float* damping = pinDamping.getBuffer();
        const bool frequencyMode = pinPitchMode.getValue() == 1;
        const bool smooth = pinSmooth.getValue();
        const bool fbScaling = pinFbScaling.getValue();
        const bool correction = pinCorrection.getValue();
        const bool comb = pinComb.getValue();
        const bool highPass = pinHighPass.getValue() > 0.0f;

        // The per-sample state lives in locals for the loop.
        int w = w_;
        float h = h_, ylp = ylp_, x1 = x1_, y1 = y1_;
        float s1 = s1_, s1t = s1t_, s2 = s2_, s2t = s2t_;
        int quiet = quiet_;

        // What the pitch, damping and feedback give is worked out again only when one of
        // their samples changes (the first sample of a call always works it out).
        float lastPitch = NAN, lastDamping = NAN, lastFeedback = NAN;
        float length = 1.0f, f = 0.0f, c = 0.0f, highPassK = 0.0f;
        // The integer part and coefficient of the read at the current length.
        float readLength = -1.0f;
        int readDelay = 1;

        for (int i = 0; i < sampleFrames; ++i) {
            float x = excitation[i];
            const float p = pitch[i], d = damping[i], fb = feedback[i];
            if (!(p == lastPitch && d == lastDamping && fb == lastFeedback)) {
                lastPitch = p;
                lastDamping = d;
                lastFeedback = fb;
                length = 10.0f * p;
                if (frequencyMode)
                    length = v / length;
                length = clampLow(length, 1.0f, kMaxLength);

                const float e = clampLow(d, 0.0f, 1.0f);
                f = e * v / ((v - 48.0f) * e + 48.0f);

                if (correction)
                    length = clampLow(dsp::dwgPCorrLookup(pcorr_, f * 1023.0f, (length - 1.0f) * 1023.0f / 4999.0f),
                                      1.0f, kMaxLength);
                const float q = (length - 1.0f) * 1023.0f / 4999.0f;

                // Not-a-number feedback counts as none.
                c = fb == fb ? std::min(1.0f, std::max(-1.0f, fb)) : 0.0f;
                if (fbScaling) {
                    const float scaled = dsp::dwgFbScalLookup(fbscal_, std::fabs(c) * 1023.0f, q, tableRate_);
                    c = c < 0.0f ? -scaled : scaled;
                }

                const int qi = static_cast<int>(q);
                const float qf = q - static_cast<float>(qi);
                highPassK = (1.0f - qf) * highPassTable_[qi];
                if (qi + 1 < dsp::kDwgTableDim)
                    highPassK += qf * highPassTable_[qi + 1];
            }

            if (highPass && c > 0.0f) {
                const float y = x - x1 + highPassK * y1;
                x1 = x;
                y1 = y;
                x = y;
            }

            if (gate[i] != 0.0f)
                h = 1.0f - h < 0.005f ? 1.0f : h + 0.005f;
            else
                h = std::max(0.0f, h - decayStep_);

            float y, z = 0.0f;
            if (fade_ == 0) {
                if (smooth && std::fabs(length - length_) > 0.1f) {
                    // Crossfade to the new length; this sample still reads the old one.
                    fade_ = kFadeSamples;
                    targetLength_ = length;
                    const int j = static_cast<int>(length);
                    targetEta_ = dsp::allpassEta(length - static_cast<float>(j));
                    targetIndex_ = dsp::ringBack(w, j, kRing);
                    s1t = 0.0f;
                } else {
                    length_ = length;
                }
                if (length_ != readLength) {
                    readLength = length_;
                    readDelay = static_cast<int>(length_);
                    eta_ = dsp::allpassEta(length_ - static_cast<float>(readDelay));
                }
                readIndex_ = dsp::ringBack(w, readDelay, kRing);
                y = dsp::allpassRingRead(r1_, kRing, readIndex_, eta_, s1, kDirectEta);
                if (comb)
                    z = dsp::allpassRingRead(r2_, kRing, readIndex_, eta_, s2, kDirectEta);
            } else {
                readIndex_ = readIndex_ + 1 == kRing ? 0 : readIndex_ + 1;
                targetIndex_ = targetIndex_ + 1 == kRing ? 0 : targetIndex_ + 1;
                float s = static_cast<float>(fade_) * 0.02f;
                s = s * s * (3.0f - 2.0f * s);
                const float yo = dsp::allpassRingRead(r1_, kRing, readIndex_, eta_, s1, kDirectEta);
                const float yn = dsp::allpassRingRead(r1_, kRing, targetIndex_, targetEta_, s1t, kDirectEta);
                y = s * yo + (1.0f - s) * yn;
                if (comb) {
                    const float zo = dsp::allpassRingRead(r2_, kRing, readIndex_, eta_, s2, kDirectEta);
                    const float zn = dsp::allpassRingRead(r2_, kRing, targetIndex_, targetEta_, s2t, kDirectEta);
                    z = s * zo + (1.0f - s) * zn;
                }
                if (fade_ == 1) {
                    s1 = s1t;
                    s2 = s2t;
                    length_ = targetLength_;
                }
                --fade_;
            }

            const float output = comb ? y - 0.5f * z : y;
            out[i] = output;

            // A value that is not finite would circulate for good: the rings take 0.
            r2_[w] = finite(x) ? x : 0.0f;
            const float ch = c * h;
            if (ch != 0.0f) {
                if (f != 0.0f) {
                    y = y + f * (ylp - y);
                    ylp = y;
                }
                x = x + ch * y;
            }
            r1_[w] = finite(x) ? x : 0.0f;
            w = w + 1 == kRing ? 0 : w + 1;

            if (!(finite(s1) && finite(s1t) && finite(s2) && finite(s2t) && finite(ylp) && finite(x1) &&
                  finite(y1)))
                restartStates(s1, s1t, s2, s2t, ylp, x1, y1);

            quiet = std::fabs(output) < 1e-5f ? quiet + 1 : 0;
        }

        w_ = w;
        h_ = h;
        ylp_ = ylp;
        x1_ = x1;
        y1_ = y1;
        s1_ = s1;
        s1t_ = s1t;
        s2_ = s2;
        s2t_ = s2t;
        quiet_ = quiet;
        applyQuietRule(sampleFrames);
    }

    void subProcessIdle(int sampleFrames)
    {
        float* out = pinOut.getBuffer();
        for (int i = 0; i < sampleFrames; ++i)
            out[i] = 0.0f;
    }

private:
    // Rings and filter states to silence; the write position is kept.
    void clearString()
    {
        std::fill(std::begin(r1_), std::end(r1_), 0.0f);
        std::fill(std::begin(r2_), std::end(r2_), 0.0f);
        ylp_ = x1_ = y1_ = 0.0f;
        s1_ = s1t_ = s2_ = s2t_ = 0.0f;
    }

    // A filter state that overflowed (or took a not-a-number) starts again from 0.
    static void restartStates(float& s1, float& s1t, float& s2, float& s2t, float& ylp, float& x1, float& y1)
    {
        for (float* s : {&s1, &s1t, &s2, &s2t, &ylp, &x1, &y1})
            if (!finite(*s))
                *s = 0.0f;
    }

    // After 5000 quiet samples with no excitation streaming, the string goes idle.
    void applyQuietRule(int sampleFrames)
    {
        if (quiet_ >= kRing && !pinExcitation.isStreaming()) {
            pinOut.setStreaming(false, getBlockPosition() + sampleFrames);
            setSubProcess(&DWG::subProcessIdle);
            quiet_ = 0;
        }
    }

    BoolInPin pinOn;
    AudioInPin pinExcitation;
    AudioInPin pinPitch;
    EnumInPin pinPitchMode;
    BoolInPin pinSmooth;
    AudioInPin pinGate;
    AudioInPin pinFeedback;
    FloatInPin pinDecay;
    BoolInPin pinFbScaling;
    AudioInPin pinDamping;
    BoolInPin pinCorrection;
    BoolInPin pinComb;
    FloatInPin pinHighPass;
    FloatInPin pinClear;
    AudioOutPin pinOut;

    float r1_[kRing] = {};
    float r2_[kRing] = {};
    int w_ = 0;
    float length_ = 1.0f;  // the length read now
    float targetLength_ = 1.0f;
    float eta_ = 0.0f;
    float targetEta_ = 0.0f;
    int readIndex_ = 0;
    int targetIndex_ = 0;
    int fade_ = 0;  // crossfade samples left
    float s1_ = 0.0f, s1t_ = 0.0f, s2_ = 0.0f, s2t_ = 0.0f;  // allpass states: R1, R1 target, R2, R2 target
    float ylp_ = 0.0f;
    float x1_ = 0.0f, y1_ = 0.0f;
    float highPassTable_[dsp::kDwgTableDim] = {};
    float h_ = 0.0f;
    float decayStep_ = 0.0005875f;
    int quiet_ = 0;
    float* pcorr_ = nullptr;
    float* fbscal_ = nullptr;
    float tableRate_ = 0.0f;  // the rate the feedback table was asked for
};

namespace {
[[maybe_unused]] const int registered = gmpi::Register<DWG>::withId(gmpi::MP_SUB_TYPE_AUDIO, L"DWG");
}
