// The envelope, the eight-voice glider, the voice distributor, the random pitch offset and
// the Haas widener through the host at block size 96, each beside a plain loop of the
// same float32 arithmetic (see compare.h).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "compare.h"
#include "dsp/xorshift.h"
#include "signals.h"

using bench::kSamples;
using bench::Run;
using norva::test::noise;

namespace {

// --- envelope ----------------------------------------------------------------------------

// Gate on for 9600 samples, off for 2400: attack, decay, sustain and release, never at rest.
constexpr int kGateOn = 9600, kGateOff = 2400;

// arg: 0 fixed time controls, 1 audio-rate time controls
void BM_ZJ_SmartADSR(benchmark::State& state)
{
    // Argument 0 feeds constant time controls, so the plain loop computes each step once; argument
    // 1 streams a changing value on each time control, so a step is recomputed on every sample
    // where its control differs from the last one.
    const bool moving = state.range(0) != 0;
    const auto attack = moving ? bench::slowSine(0.5f, 0.1f, 0.001f) : bench::constant(0.5f);
    const auto decay = moving ? bench::slowSine(0.5f, 0.1f, 0.0013f) : bench::constant(0.5f);
    const auto release = moving ? bench::slowSine(0.6f, 0.05f, 0.0017f) : bench::constant(0.6f);
    const auto sustain = bench::constant(0.5f), level = bench::constant(1.0f);
    auto configure = [&](Run& r) {
        r.set(0, true).set(2, false).set(5, 0.5).set(7, 1.0);
        if (moving)
            r.drive(3, attack).drive(4, decay).drive(6, release);
        else
            r.set(3, 0.5).set(4, 0.5).set(6, 0.6);
    };
    // The gate on pin 1 rises at every multiple of 12000 samples and falls 9600 later, for example
    // on at 0, off at 9600 and on again at 12000; `every` is handed the range of each block.
    auto events = [](Run& r, int64_t from, int64_t to) {
        bench::every(kGateOn + kGateOff, 0, from, to, [&](int64_t t) { r.at(t, 1, 1.0); });
        bench::every(kGateOn + kGateOff, kGateOn, from, to, [&](int64_t t) { r.at(t, 1, 0.0); });
    };

    // The plain loop's gate follows the same pattern as the events: sample 9599 is 1, 9600 is 0
    // (9600 % 12000 is not below 9600), and 12000 is 1 again.
    std::vector<float> gate(kSamples), out(kSamples);
    for (int i = 0; i < kSamples; ++i)
        gate[static_cast<size_t>(i)] = (i % (kGateOn + kGateOff)) < kGateOn ? 1.0f : 0.0f;
    // The time law: T = 10^(4 v - 3) seconds in double, the step 1 / (T fs) in float32.
    auto step = [](float v) {
        // For example, v = 0.5 gives T = 10^(2 - 3) = 0.1 s, so an attack from 0 to 1 takes 0.1 s
        // of samples; v = 0.6 gives about 0.251 s.
        return 1.0f / (static_cast<float>(std::pow(10.0, 4.0 * static_cast<double>(v) - 3.0)) * bench::kRate);
    };
    enum { Attack, Decay, Sustain, Release };
    // The last seen controls start at -1 so the first sample's comparisons fail and all three
    // steps are computed. All state lives outside `plain`, so each pass carries on from where the
    // previous one stopped, like the module does across blocks.
    float attackStep = 0, decayStep = 0, releaseStep = 0, lastA = -1, lastD = -1, lastR = -1, env = 0;
    int stage = Release;
    bool previousGate = false;
    auto plain = [&] {
        // Copied into locals for the loop and written back at the end of the pass.
        float aStep = attackStep, dStep = decayStep, rStep = releaseStep, la = lastA, ld = lastD, lr = lastR, lv = env;
        int st = stage;
        bool prev = previousGate;
        for (int i = 0; i < kSamples; ++i) {
            // Written as !(a == b) so that a NaN control also counts as changed and gets a step
            // computed.
            if (!(attack[i] == la))
                aStep = step(attack[i]);
            if (!(decay[i] == ld))
                dStep = step(decay[i]);
            if (!(release[i] == lr))
                rStep = step(release[i]);
            la = attack[i], ld = decay[i], lr = release[i];
            const bool g = gate[i] > 0.0f;
            auto attackNow = [&] {
                lv = lv + aStep;
                st = Attack;
                if (lv >= 1.0f)
                    lv = 1.0f, st = Decay;
            };
            auto decayNow = [&] {
                lv = lv - dStep;
                st = Decay;
                if (sustain[i] >= lv)
                    lv = sustain[i], st = Sustain;
            };
            auto releaseNow = [&] {  // never reaches rest here
                st = Release;
                if (lv > 0.0f) {
                    lv = lv - rStep;
                    if (lv <= 0.0f)
                        lv = 0.0f;
                }
            };
            // A rising edge restarts the attack from the present level, not from zero.
            if (g && !prev)
                attackNow();
            else if (g)
                st == Attack ? attackNow() : st == Decay ? decayNow() : st == Sustain ? void(lv = sustain[i]) : releaseNow();
            else
                releaseNow();
            // Only true for NaN; the level is reset to 0 so it cannot spread into later samples.
            if (lv != lv)
                lv = 0.0f;
            prev = g;
            out[i] = level[i] * lv;
        }
        attackStep = aStep, decayStep = dStep, releaseStep = rStep, lastA = la, lastD = ld, lastR = lr, env = lv;
        stage = st, previousGate = prev;
    };
    // The module's output pin 9 must match `out` sample by sample.
    bench::compare(
        state, {"NorvaCore", "ZJ_SmartADSR"}, configure, plain, [&](const Run& r) { return bench::sameSamples(r, 9, out); },
        events);
}
NORVA_COMPARE(BM_ZJ_SmartADSR)->Arg(0)->Arg(1);

// --- eight-voice glider ------------------------------------------------------------------

// Voice k plays notes of (1200 + 150 k) samples with a rest of 300, a new pitch each note.
float voiceGate(int k, int64_t i) { return (i % (1500 + 150 * k)) < 1200 + 150 * k ? 1.0f : 0.0f; }
// The note index times 7, plus k, mod 24 picks a pitch from 0.30 to 0.53 in steps of 0.01; for
// example voice 0's second note (index 1) gets 0.37.
float voicePitch(int k, int64_t i) { return 0.3f + 0.01f * static_cast<float>((i / (1500 + 150 * k) * 7 + k) % 24); }

// arg: 0 "XW_Glider8" of NorvaCore (MpBase2), 1 "Glider8" of NorvaCoreMac (the older base MpBase)
void BM_XW_Glider8(benchmark::State& state)
{
    const bool older = state.range(0) != 0;
    constexpr int kVoices = 8;
    std::vector<std::vector<float>> gate(kVoices, std::vector<float>(kSamples)),
        pitch(kVoices, std::vector<float>(kSamples)), out(kVoices, std::vector<float>(kSamples));
    for (int k = 0; k < kVoices; ++k)
        for (int i = 0; i < kSamples; ++i)
            gate[k][static_cast<size_t>(i)] = voiceGate(k, i), pitch[k][static_cast<size_t>(i)] = voicePitch(k, i);
    const float glideTime = 0.05f;
    auto configure = [&](Run& r) {
        r.set(0, glideTime).set(1, false).set(2, 96);
        for (int k = 0; k < kVoices; ++k)
            r.drive(3 + k, gate[k]).drive(11 + k, pitch[k]);
    };

    // The same step applies to any distance, so a glide across 1.0 takes kRate × 0.05 samples.
    const float rate = 1.0f / (bench::kRate * glideTime);
    const int32_t graceLimit = 96;
    struct Voice {
        float current = 0.0f, target = 0.0f;
        // `streaming` starts as true; it turns false on an arrival and true again when a held
        // pitch moves.
        bool gate = false, streaming = true;
    } voices[kVoices];
    int32_t heldState = 0, graceState = 0;
    float lastStartedState = 0.0f;
    // Moves toward the target; true on passing it (an arrival).
    auto glide = [rate](float& current, float target) {
        // An arrival is reported only when a step would pass the target and is clamped; a step
        // that lands exactly on the target returns false.
        if (current < target) {
            current = current + rate;
            if (current > target)
                return current = target, true;
        } else if (current > target) {
            current = current - rate;
            if (current < target)
                return current = target, true;
        } else if (current != current && target == target) {
            return current = target, true;
        }
        return false;
    };
    auto plain = [&] {
        const float* gp[kVoices];
        const float* pp[kVoices];
        float* op[kVoices];
        Voice vs[kVoices];
        for (int k = 0; k < kVoices; ++k)
            gp[k] = gate[k].data(), pp[k] = pitch[k].data(), op[k] = out[k].data(), vs[k] = voices[k];
        int32_t held = heldState, grace = graceState;
        float lastStarted = lastStartedState;
        for (int i = 0; i < kSamples; ++i) {
            for (int k = 0; k < kVoices; ++k) {
                Voice& v = vs[k];
                const float g = gp[k][i], p = pp[k][i];
                if (g == 0.0f) {
                    // v.gate still holds the previous sample's gate, so `held` drops once per
                    // falling edge, never below 0.
                    if (v.gate && held > 0)
                        --held;
                    if (glide(v.current, v.target))
                        v.streaming = false;
                } else if (v.gate) {
                    v.target = p;
                    const float before = v.current;
                    if (glide(v.current, p))
                        v.streaming = false;
                    else if (!v.streaming && !(p == before))
                        v.streaming = true;
                } else {
                    // A rising edge counts one more held voice, capped at eight, and resets the
                    // grace counter.
                    if (held < kVoices)
                        ++held;
                    v.target = p;
                    const bool glides = lastStarted != 0.0f;  // legato off
                    v.current = glides ? lastStarted : p;
                    v.streaming = glides;
                    grace = 0;
                    lastStarted = p;
                }
                op[k][i] = v.current;
                v.gate = g != 0.0f;
            }
            // Counts samples with no voice held, up to 96; each note-on sets it back to 0.
            if (held == 0 && grace < graceLimit)
                ++grace;
        }
        for (int k = 0; k < kVoices; ++k)
            voices[k] = vs[k];
        heldState = held, graceState = grace, lastStartedState = lastStarted;
    };
    const bench::Module module = older ? bench::Module{"NorvaCoreMac", "Glider8"} : bench::Module{"NorvaCore", "XW_Glider8"};
    // Outputs 19 to 26 are checked in voice order, and the first mismatch is returned.
    bench::compare(state, module, configure, plain, [&](const Run& r) {
        for (int k = 0; k < kVoices; ++k)
            if (auto fault = bench::sameSamples(r, 19 + k, out[k]); !fault.empty())
                return fault;
        return std::string();
    });
}
NORVA_COMPARE(BM_XW_Glider8)->Arg(0)->Arg(1);

// --- voice distributor -------------------------------------------------------------------

// Two gates switch on every 1200 samples, the first of them off again 1100 samples later.
void BM_XWDistrib(benchmark::State& state)
{
    constexpr int kOutputs = 8;
    const auto in = noise(kSamples);
    const int32_t windowMs = 10, rampMs = 5;
    const float amount = 0.3f;
    auto configure = [&](Run& r) {
        r.set(0, windowMs).set(1, rampMs).set(2, amount).drive(11, in);
    };
    auto events = [](Run& r, int64_t from, int64_t to) {
        // At t = n × 1200 gates 3 + n % 8 and 3 + (n + 3) % 8 switch on; n = 0 switches on pins 3
        // and 6, and n = 1 pins 4 and 7.
        bench::every(1200, 0, from, to, [&](int64_t t) {
            const int64_t n = t / 1200;
            r.at(t, 3 + static_cast<int>(n % 8), true).at(t, 3 + static_cast<int>((n + 3) % 8), true);
        });
        // At n × 1200 + 1100, gate 3 + n % 8, the first of that pair, switches off.
        bench::every(1200, 1100, from, to, [&](int64_t t) { r.at(t, 3 + static_cast<int>(t / 1200 % 8), false); });
    };

    std::vector<std::vector<float>> out(kOutputs, std::vector<float>(kSamples));
    enum : int32_t { kReleased = 0, kActive = 1, kNew = 2 };
    // The window and ramp use a fixed 48000 Hz: 480 samples, and a ramp step of 1/240.
    const int32_t window = 48000 * windowMs / 1000;
    const float rampStep = 1.0f / static_cast<float>(48000 * rampMs / 1000);
    float gain[kOutputs] = {};
    int32_t gateState[kOutputs] = {};
    // Each output has its own xorshift seed, so the noise differs per output; the seeds have to
    // match the module's for samples to be equal.
    uint32_t noiseState[kOutputs] = {13, 119, 63849, 67581, 883, 911, 1, 1991};
    int32_t sinceSwitchOn = 0;
    int64_t now = 0, nextEvent = 0;  // absolute sample times, for the events
    auto plain = [&] {
        float* o[kOutputs];
        float g[kOutputs];
        uint32_t noise[kOutputs];
        for (int k = 0; k < kOutputs; ++k)
            o[k] = out[k].data(), g[k] = gain[k], noise[k] = noiseState[k];
        int32_t since = sinceSwitchOn;
        for (int i = 0; i < kSamples; ++i, ++now) {
            if (now >= nextEvent) {
                const int64_t phase = now % 1200, n = now / 1200;
                // After a switch-on the next event is the switch-off 1100 samples later; after a
                // switch-off it is the next switch-on 100 samples later.
                nextEvent = now + (phase == 0 ? 1100 : 100);
                if (phase == 0) {  // two switch-ons
                    gateState[n % 8] = kNew;
                    gateState[(n + 3) % 8] = kNew;
                    // A switch-on within the window of the last one joins it: new gates become
                    // active and the others stay as they are. Otherwise every non-released gate
                    // steps down one state, New to Active and Active to Released. For example, at
                    // n = 1 gate 3 (Active since n = 0) is released while gates 1 and 4 become
                    // Active.
                    const bool join = since < window;
                    for (auto& s : gateState)
                        if (join)
                            s = s == kNew ? kActive : s;
                        else if (s > kReleased)
                            --s;
                    // Since `since` is carried between passes and starts at 0, only the very first
                    // switch-on of the run falls inside the window.
                    since = 0;
                } else {  // one switch-off
                    gateState[n % 8] = kReleased;
                }
            }
            const float x = in[static_cast<size_t>(i)];
            for (int k = 0; k < kOutputs; ++k) {
                if (gateState[k] != kReleased) {
                    if (g[k] < 1.0f)
                        g[k] = g[k] + rampStep;
                } else if (g[k] > 0.0f) {
                    g[k] = g[k] - rampStep;
                    if (g[k] <= 0.0f)
                        g[k] = 0.0f;
                }
                noise[k] = dsp::xorshift32(noise[k]);
                // Scaling by 2^-32 maps the generator's word to [0, 1), so r - 0.5 is in [-0.5,
                // 0.5).
                const float r = static_cast<float>(noise[k]) * 0x1p-32f;
                // The output is 70 % of the dry input plus noise scaled by |x| times 0.3, all
                // multiplied by the output's ramped gain.
                o[k][i] = ((1.0f - amount) * x + (r - 0.5f) * amount * std::fabs(x)) * g[k];
            }
            // Stops at the int32 maximum instead of wrapping to a negative count.
            if (since < std::numeric_limits<int32_t>::max())
                ++since;
        }
        for (int k = 0; k < kOutputs; ++k)
            gain[k] = g[k], noiseState[k] = noise[k];
        sinceSwitchOn = since;
    };
    bench::compare(
        state, {"NorvaCore", "XWDistrib"}, configure, plain,
        [&](const Run& r) {
            for (int k = 0; k < kOutputs; ++k)
                if (auto fault = bench::sameSamples(r, 12 + k, out[k]); !fault.empty())
                    return fault;
            return std::string();
        },
        events);
}
NORVA_COMPARE(BM_XWDistrib);

// --- random pitch offset -----------------------------------------------------------------

// Eight additions per sample: the host's fixed cost per block for sixteen audio pins
// (floor_ns, about 0.6 to 0.8 ns per sample) is as large as the loop, so the ratio stays
// near best_ratio, about 2. Net of that cost the ratio is about 1.0, but it swings with
// the floor's own measurement (1.0 to 1.3 on a loaded machine).
void BM_XWME_RndPch(benchmark::State& state)
{
    constexpr int kVoices = 8;
    std::vector<std::vector<float>> in(kVoices), out(kVoices, std::vector<float>(kSamples));
    for (int k = 0; k < kVoices; ++k)
        in[k] = bench::slowSine(0.1f * static_cast<float>(k), 0.01f, 0.0001f * static_cast<float>(k + 1));
    const float amount = 1.0f;
    auto configure = [&](Run& r) {
        r.set(0, amount);
        for (int k = 0; k < kVoices; ++k)
            r.drive(1 + k, in[k]);
    };
    // One offset per voice, drawn in voice order when the inputs start streaming.
    float shift[kVoices];
    // Generator and offsets are made once per benchmark, before any pass, so every pass adds the
    // same eight offsets.
    dsp::Xorshift32 generator;
    for (auto& s : shift)
        s = static_cast<float>(static_cast<double>(generator.next()) * 0x1p-31 - 1.0) * 0.008333334f * amount;
    auto plain = [&] {
        // Each output is its input shifted by a fixed offset; there is no per-sample state.
        for (int k = 0; k < kVoices; ++k)
            for (int i = 0; i < kSamples; ++i)
                out[k][static_cast<size_t>(i)] = shift[k] + in[k][static_cast<size_t>(i)];
    };
    bench::compare(state, {"NorvaCore", "XWME_RndPch"}, configure, plain, [&](const Run& r) {
        for (int k = 0; k < kVoices; ++k)
            if (auto fault = bench::sameSamples(r, 9 + k, out[k]); !fault.empty())
                return fault;
        return std::string();
    });
}
NORVA_COMPARE(BM_XWME_RndPch);

// --- Haas widener ------------------------------------------------------------------------

// arg: 0 fixed delay, 1 always gliding (the width flips between +5 and -5 every 4800
// samples; a 10 ms glide takes 9600)
void BM_ZJ_StereoHaas(benchmark::State& state)
{
    const bool gliding = state.range(0) != 0;
    const auto inL = noise(kSamples, 1), inR = noise(kSamples, 2);
    const float maxDelayMs = 10.0f;
    auto configure = [&](Run& r) {
        r.set(2, 5.0).set(3, maxDelayMs).drive(0, inL).drive(1, inR);
    };
    // The width flips at every multiple of 4800 samples after 0: -5, +5, -5 ...
    auto events = [gliding](Run& r, int64_t from, int64_t to) {
        if (gliding)
            bench::every(4800, 4800, from, to, [&](int64_t t) { r.at(t, 2, t / 4800 % 2 == 1 ? -5.0 : 5.0); });
    };

    // A power-of-two ring, so & kMask wraps both the write index and the read index.
    constexpr int kRing = 8192, kMask = kRing - 1;
    // The module's delay at width +-5: the whole maximum, 1 x ms x 0.001 x fs, truncated.
    const int delay = static_cast<int>(1.0f * maxDelayMs * 0.001f * bench::kRate);
    std::vector<float> outL(kSamples), outR(kSamples);
    struct Frame {
        float l, r;
    };
    std::vector<Frame> ringState(kRing, Frame{0.0f, 0.0f});
    // A positive target delays the left channel by that many samples; a negative one delays the
    // right channel by its magnitude.
    int wState = 0, targetState = delay;
    float curLState = static_cast<float>(delay), curRState = 0.0f;
    int64_t now = 0;
    // The delay moves 0.05 samples per sample, so a change of 480 takes 9600 samples. Since the
    // width flips every 4800, the gliding case does not reach its target after the first flip.
    auto approach = [](float c, float t) {
        if (t > c)
            return std::min(t, c + 0.05f);
        if (t < c)
            return std::max(t, c - 0.05f);
        return c;
    };
    bool arrivedState = true;
    auto plain = [&] {
        Frame* ring = ringState.data();
        const float* inl = inL.data();
        const float* inr = inR.data();
        float* outl = outL.data();
        float* outr = outR.data();
        int w = wState, target = targetState;
        float curL = curLState, curR = curRState;
        bool arrived = arrivedState;
        auto read = [&](float d, bool left) {
            // Reads d samples behind the write position with linear interpolation. For example, w
            // = 100 and d = 2.25 give g = 97.75, i = 97 and f = 0.75, so the result is 0.75 ×
            // ring[98] + 0.25 × ring[97].
            float g = static_cast<float>(w) - d;
            if (g < 0.0f)
                g += static_cast<float>(kRing);
            int i = static_cast<int>(g);
            const float f = g - static_cast<float>(i);
            i &= kMask;
            const Frame& a = ring[i];
            const Frame& b = ring[(i + 1) & kMask];
            return left ? f * b.l + (1.0f - f) * a.l : f * b.r + (1.0f - f) * a.r;
        };
        for (int i = 0; i < kSamples; ++i, ++now) {
            const int n = i;
            // The current frame is written before any read, so a delay of 0 would read this
            // sample.
            ring[w] = {inl[n], inr[n]};
            // Flips on the same samples the events send new widths on; sample 0 is excluded, as in
            // the events.
            if (gliding && now > 0 && now % 4800 == 0)
                target = -target, arrived = false;
            if (arrived) {  // integer delays
                if (target >= 0) {
                    // With an integer delay one channel reads the ring and the other passes
                    // through unchanged; w + target equals w - |target| when the target is
                    // negative.
                    outl[n] = ring[(w - target) & kMask].l;
                    outr[n] = inr[n];
                } else {
                    outl[n] = inl[n];
                    outr[n] = ring[(w + target) & kMask].r;
                }
                w = (w + 1) & kMask;
                continue;
            }
            // At most one of the two targets is nonzero, since the delay sits on one side only.
            const float tl = static_cast<float>(std::max(target, 0)), tr = static_cast<float>(std::max(-target, 0));
            curL = approach(curL, tl);
            curR = approach(curR, tr);
            // Once both delays reach their targets, the output switches to integer reads, the same
            // values interpolation would give with f = 0.
            if (curL == tl && curR == tr) {
                arrived = true;
                const int dl = static_cast<int>(tl), dr = static_cast<int>(tr);
                outl[n] = dl == 0 ? inl[n] : ring[(w - dl) & kMask].l;
                outr[n] = dr == 0 ? inr[n] : ring[(w - dr) & kMask].r;
            } else {
                outl[n] = read(curL, true);
                outr[n] = read(curR, false);
            }
            w = (w + 1) & kMask;
        }
        wState = w, targetState = target, curLState = curL, curRState = curR, arrivedState = arrived;
    };
    bench::compare(
        state, {"NorvaCore", "ZJ_StereoHaas"}, configure, plain,
        [&](const Run& r) {
            // The left output on pin 4 is checked first; the right output on pin 5 is checked only
            // if the left matches.
            auto fault = bench::sameSamples(r, 4, outL);
            return fault.empty() ? bench::sameSamples(r, 5, outR) : fault;
        },
        events);
}
NORVA_COMPARE(BM_ZJ_StereoHaas)->Arg(0)->Arg(1);

}  // namespace
