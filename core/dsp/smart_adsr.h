// The smart ADSR envelope, apart from any module base, so that the
// Windows module (double-precision powers) and the macOS build (float32 powers) share
// one algorithm. The module shell owns the pins, the first-call flag and the streaming
// announcements; this class owns the per-sample envelope and the idle flag.
#pragma once

#include <cmath>
#include <cstdint>

#include "dsp/dsp.h"

namespace dsp {

enum class PowerPrecision { Double, Float };

// Time law: T = 10 to the power (4 v - 3) seconds (1 ms at v = 0, 10 s at v = 1.0), rounded
// to float32; the increment per sample is 1 / (T x fs) in float32.
inline float adsrIncrement(float v, float sampleRate, PowerPrecision precision)
{
    const float t = precision == PowerPrecision::Double
                        ? static_cast<float>(std::pow(10.0, 4.0 * static_cast<double>(v) - 3.0))
                        : std::pow(10.0f, 4.0f * v - 3.0f);
    return 1.0f / (t * sampleRate);
}

class SmartAdsr {
public:
    enum Stage : int32_t { Attack = 0, Decay = 1, Sustain = 2, Release = 3 };

    // The inputs of one sub-block: two switches and six sample buffers.
    struct Inputs {
        bool enable = false;
        bool finish = false;  // finish a running attack and decay after the gate falls
        const float* gate = nullptr;
        const float* attack = nullptr;
        const float* decay = nullptr;
        const float* sustain = nullptr;
        const float* release = nullptr;
        const float* level = nullptr;  // output level, multiplies the envelope
    };

    explicit SmartAdsr(PowerPrecision precision = PowerPrecision::Double) : precision_(precision) {}

    bool idle() const { return idle_; }
    // A gate streaming event with the gate on woke the module.
    void wake() { idle_ = false; }
    // A retrigger value above 0: the attack restarts from the current level.
    void retrigger() { stage_ = Attack; }

    float level() const { return level_; }
    int32_t stage() const { return stage_; }

    // Runs `frames` samples; returns the sample on which the envelope went to rest, or
    // kSounding. The remaining samples of the call are still computed, and the next call
    // writes zeros.
    int process(int frames, float sampleRate, const Inputs& in, float* out)
    {
        if (idle_) {
            for (int i = 0; i < frames; ++i)
                out[i] = 0.0f;
            return kSounding;
        }
        // The envelope's state lives in locals for the loop: as far as the compiler knows,
        // the output buffer could alias the members.
        float attackStep = attackStep_, decayStep = decayStep_, releaseStep = releaseStep_;
        float lastAttack = lastAttack_, lastDecay = lastDecay_, lastRelease = lastRelease_;
        float level = level_;
        bool previousGate = previousGate_, idle = idle_;
        int32_t stage = stage_;
        int quietAt = kSounding;

        auto goToRest = [&](int i) {
            if (!idle) {
                idle = true;
                quietAt = i;
            }
        };
        auto attack = [&] {
            level = level + attackStep;
            stage = Attack;
            if (level >= 1.0f) {
                level = 1.0f;
                stage = Decay;
            }
        };
        auto decay = [&](float sustain) {
            level = level - decayStep;
            stage = Decay;
            if (sustain >= level) {
                level = sustain;
                stage = Sustain;
            }
        };
        auto release = [&](int i) {
            if (level > 0.0f) {
                level = level - releaseStep;
                stage = Release;
                if (level <= 0.0f)
                    level = 0.0f;
            } else {
                stage = Release;
                goToRest(i);
            }
        };

        for (int i = 0; i < frames; ++i) {
            // Unordered counts as different, so a not-a-number control recomputes.
            if (!(in.attack[i] == lastAttack))
                attackStep = adsrIncrement(in.attack[i], sampleRate, precision_);
            if (!(in.decay[i] == lastDecay))
                decayStep = adsrIncrement(in.decay[i], sampleRate, precision_);
            if (!(in.release[i] == lastRelease))
                releaseStep = adsrIncrement(in.release[i], sampleRate, precision_);
            lastAttack = in.attack[i];
            lastDecay = in.decay[i];
            lastRelease = in.release[i];

            bool gate = false;
            if (!in.enable) {
                level = 0.0f;
                stage = Release;
                goToRest(i);
            } else {
                gate = in.gate[i] > 0.0f;
                if (gate && !previousGate) {
                    attack();
                } else if (gate) {
                    switch (stage) {
                    case Attack: attack(); break;
                    case Decay: decay(in.sustain[i]); break;
                    case Sustain: level = in.sustain[i]; break;
                    case Release: release(i); break;
                    default: break;
                    }
                } else if (stage == Sustain || stage == Release || !in.finish) {
                    release(i);
                } else if (stage == Attack) {
                    attack();
                } else if (stage == Decay) {
                    decay(in.sustain[i]);
                }
                // Mended: a not-a-number control sample or sustain level would leave the
                // level a not-a-number for good (no comparison ends a stage, and every
                // later note starts from it); such a level counts as 0.
                if (level != level)
                    level = 0.0f;
            }
            previousGate = gate;
            out[i] = in.level[i] * level;
        }

        attackStep_ = attackStep;
        decayStep_ = decayStep;
        releaseStep_ = releaseStep;
        lastAttack_ = lastAttack;
        lastDecay_ = lastDecay;
        lastRelease_ = lastRelease;
        level_ = level;
        previousGate_ = previousGate;
        idle_ = idle;
        stage_ = stage;
        return quietAt;
    }

private:
    PowerPrecision precision_;
    float attackStep_ = 0.0f, decayStep_ = 0.0f, releaseStep_ = 0.0f;
    float lastAttack_ = -1.0f, lastDecay_ = -1.0f, lastRelease_ = -1.0f;
    float level_ = 0.0f;
    bool previousGate_ = false;
    bool idle_ = true;
    int32_t stage_ = Release;
};

}  // namespace dsp
