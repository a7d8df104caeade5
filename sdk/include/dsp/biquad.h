// Second-order sections shared by the biquad filters: the sine/cosine table, the
// bilinear designs and the cascade with shared history slots.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "dsp/dsp.h"

namespace dsp {

// 16384 steps of one turn; the angle is accumulated in double precision, entry by entry.
class SineCosineTable {
public:
    static constexpr int kSize = 16384;
    static constexpr double kStep = 0.0003834951969714103;  // 2 pi / 16384

    void fill()
    {
        entries_[0] = {0.0f, 1.0f};
        double angle = kStep;
        for (int i = 1; i < kSize; ++i) {
            const float a = static_cast<float>(angle);
            entries_[i] = {std::sin(a), std::cos(a)};
            angle += kStep;
        }
    }

    // Interpolated sine and cosine at table position p (kSize per turn). The table is
    // periodic, so positions outside one turn wrap; a position that is not a number
    // reads entry 0.
    void lookup(float p, float& s, float& c) const
    {
        if (!(p >= 0.0f && p < static_cast<float>(kSize))) {
            p = std::isfinite(p) ? std::fmod(p, static_cast<float>(kSize)) : 0.0f;
            if (p < 0.0f)
                p += static_cast<float>(kSize);
            if (!(p < static_cast<float>(kSize)))  // -tiny + kSize rounds up to kSize
                p = 0.0f;
        }
        const int i = static_cast<int>(p);
        const float frac = p - static_cast<float>(i);
        const int j = (i + 1) & (kSize - 1);
        s = entries_[i].sine * (1.0f - frac) + entries_[j].sine * frac;
        c = entries_[i].cosine * (1.0f - frac) + entries_[j].cosine * frac;
    }

private:
    struct Entry {
        float sine;
        float cosine;
    };
    Entry entries_[kSize] = {};
};

enum BiquadType : int32_t { LowPass = 0, HighPass = 1, BandPass = 2, Notch = 3 };

// Normalised coefficients: each b and a is stored already multiplied by 1/a0, which is
// the same float product the direct form would take per sample.
struct BiquadCoefficients {
    float s = 0.0f, c = 0.0f;   // sine and cosine of the cutoff angle
    float invA0 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;
    // The products used per sample.
    float nb0 = 0.0f, nb1 = 0.0f, nb2 = 0.0f, na1 = 0.0f, na2 = 0.0f;

    // The sine of an angle in the upper half turn is negative, which would put the poles
    // outside the unit circle; its magnitude designs the mirrored, stable filter.
    void setAngle(float sine, float cosine)
    {
        s = std::fabs(sine);
        c = cosine;
        a1 = -2.0f * c;
    }

    void designPoles(float q)
    {
        const float alpha = s / (2.0f * q);
        invA0 = 1.0f / (1.0f + alpha);
        a2 = 1.0f - alpha;
        na1 = a1 * invA0;
        na2 = a2 * invA0;
    }

    void designZeros(int32_t type)
    {
        switch (type) {
        case HighPass:
            b1 = -(1.0f + c);
            b0 = b2 = 0.5f * (1.0f + c);
            break;
        case BandPass:
            b0 = 0.5f * s;
            b1 = 0.0f;
            b2 = -0.5f * s;
            break;
        case Notch:
            b0 = b2 = 1.0f;
            b1 = -2.0f * c;
            break;
        default:  // LowPass
            b1 = 1.0f - c;
            b0 = b2 = 0.5f * (1.0f - c);
            break;
        }
        nb0 = b0 * invA0;
        nb1 = b1 * invA0;
        nb2 = b2 * invA0;
    }
};

// Up to kMaxSections identical sections; the last two outputs of section k are the last
// two inputs of section k + 1, so one history pair per slot serves both.
class BiquadCascade {
public:
    static constexpr int kMaxSections = 32;

    float process(float x, int sections, const BiquadCoefficients& k)
    {
        for (int n = 0; n < sections; ++n) {
            const float y = k.nb0 * x + k.nb1 * x1_[n] + k.nb2 * x2_[n] - k.na1 * x1_[n + 1] - k.na2 * x2_[n + 1];
            x2_[n] = x1_[n];
            x1_[n] = x;
            x = y;
        }
        x2_[sections] = x1_[sections];
        x1_[sections] = x;
        return x;
    }

    // Every history value is multiplied into the output of the sample that reads it, so
    // an output that is finite leaves finite histories, and one that is not (a
    // not-a-number or infinite input, or an overflow) marks histories that would keep it
    // for good: those restart from silence.
    static bool finite(float y) { return std::fabs(y) <= std::numeric_limits<float>::max(); }
    void restart() { *this = BiquadCascade{}; }

    // A single section's slots, for a loop that keeps them in locals: x1, x2 its last two
    // inputs, y1, y2 its last two outputs (slot 1).
    struct Section {
        float x1, x2, y1, y2;
    };
    Section section() const { return {x1_[0], x2_[0], x1_[1], x2_[1]}; }
    void setSection(const Section& h)
    {
        x1_[0] = h.x1;
        x2_[0] = h.x2;
        x1_[1] = h.y1;
        x2_[1] = h.y2;
    }
    // process() with one section, the slots in locals: the same expressions in the same order.
    static float processOne(float x, Section& h, const BiquadCoefficients& k)
    {
        const float y = k.nb0 * x + k.nb1 * h.x1 + k.nb2 * h.x2 - k.na1 * h.y1 - k.na2 * h.y2;
        h.x2 = h.x1;
        h.x1 = x;
        h.y2 = h.y1;
        h.y1 = y;
        return y;
    }

private:
    float x1_[kMaxSections + 1] = {};  // last input of each slot
    float x2_[kMaxSections + 1] = {};  // input before last
};

// Two cascades sharing one design, recalculated per sample: a new cutoff looks up the
// angle and designs everything, a new resonance redesigns with the stored angle, a new
// type only the zeros. Also counts the run of quiet output samples: once more than
// kQuietRun have passed while the inputs do not stream, the block reports itself quiet at
// its last sample and the count starts again. A channel whose output
// sample is not finite restarts its histories from silence after that sample, so one
// not-a-number or infinite input sample gives one such output sample, not an endless run
// of them (which would also keep the quiet count from ever running).
class StereoBiquadCascade {
public:
    static constexpr float kQuietLevel = 1e-5f;
    static constexpr int32_t kQuietRun = 100;

    // Runs n samples; cutoffAndQ(i, f, q) gives the cutoff in hertz and the Q of sample i.
    // Returns the sample from which the output is quiet, or kSounding.
    template <class CutoffAndQ>
    int run(const float* inL, const float* inR, float* outL, float* outR, int n, int32_t type, int sections,
            float tablePositionPerHz, const SineCosineTable& table, bool inputsStreaming, CutoffAndQ&& cutoffAndQ)
    {
        // The per-sample state lives in locals: as far as the compiler knows, the output
        // buffers could alias the members, which would keep it all in memory.
        BiquadCoefficients k = k_;
        float lastCutoff = lastCutoff_, lastQ = lastQ_;
        int32_t lastType = lastType_, quiet = quiet_;
        auto design = [&](int i) {
            float f, q;
            cutoffAndQ(i, f, q);
            if (!(f == lastCutoff)) {  // unordered counts as changed
                float s, c;
                table.lookup(tablePositionPerHz * f * static_cast<float>(SineCosineTable::kSize), s, c);
                k.setAngle(s, c);
                k.designPoles(q);
                k.designZeros(type);
            } else if (!(q == lastQ)) {
                k.designPoles(q);
                k.designZeros(type);
            } else if (type != lastType) {
                k.designZeros(type);
            }
            lastCutoff = f;
            lastQ = q;
            lastType = type;
        };
        auto quietAfter = [&](float l, float r) {
            quiet = (std::fabs(l) < kQuietLevel && std::fabs(r) < kQuietLevel) ? quiet + 1 : 0;
        };
        if (sections == 1) {
            // One section, its histories in locals. While the design holds, the loop has no
            // design step at all and keeps its registers for the recurrence: each sample's
            // result waits on the last one's alone, not on spills, stores and loads of the
            // slots. From the first change on, the block designs per sample.
            BiquadCascade::Section hl = left_.section(), hr = right_.section();
            auto one = [&](int i) {
                const float l = BiquadCascade::processOne(inL[i], hl, k);
                const float r = BiquadCascade::processOne(inR[i], hr, k);
                if (!(BiquadCascade::finite(l) && BiquadCascade::finite(r))) [[unlikely]] {
                    const int restarted = restartChannels(l, r);
                    if (restarted & 1)
                        hl = left_.section();
                    if (restarted & 2)
                        hr = right_.section();
                }
                quietAfter(l, r);
                outL[i] = l;
                outR[i] = r;
            };
            int i = 0;
            for (; i < n; ++i) {
                float f, q;
                cutoffAndQ(i, f, q);
                if (!(f == lastCutoff && q == lastQ && type == lastType))  // unordered counts as changed
                    break;
                one(i);
            }
            for (; i < n; ++i) {
                design(i);
                one(i);
            }
            left_.setSection(hl);
            right_.setSection(hr);
        } else {
            for (int i = 0; i < n; ++i) {
                design(i);
                const float l = left_.process(inL[i], sections, k);
                const float r = right_.process(inR[i], sections, k);
                if (!(BiquadCascade::finite(l) && BiquadCascade::finite(r))) {
                    if (!BiquadCascade::finite(l))
                        left_.restart();
                    if (!BiquadCascade::finite(r))
                        right_.restart();
                }
                quietAfter(l, r);
                outL[i] = l;
                outR[i] = r;
            }
        }
        k_ = k;
        lastCutoff_ = lastCutoff;
        lastQ_ = lastQ;
        lastType_ = lastType;
        if (inputsStreaming || quiet <= kQuietRun) {
            quiet_ = quiet;
            return kSounding;
        }
        quiet_ = 0;
        return n - 1;
    }

    void clearHistories()
    {
        left_ = BiquadCascade{};
        right_ = BiquadCascade{};
    }

private:
    // A channel whose output is not finite restarts all its slots from silence (the caller
    // its locals too). Returns the channels: 1 left, 2 right.
    DSP_RESTART int restartChannels(float l, float r)
    {
        int restarted = 0;
        if (!BiquadCascade::finite(l)) {
            left_.restart();
            restarted |= 1;
        }
        if (!BiquadCascade::finite(r)) {
            right_.restart();
            restarted |= 2;
        }
        return restarted;
    }

    BiquadCoefficients k_;
    BiquadCascade left_;
    BiquadCascade right_;
    // The first sample always designs the filter, whatever the cutoff: zero coefficients
    // would leave the poles on the unit circle.
    float lastCutoff_ = std::numeric_limits<float>::quiet_NaN();
    float lastQ_ = 0.0f;
    int32_t lastType_ = 0;
    int32_t quiet_ = 0;
};

}  // namespace dsp
