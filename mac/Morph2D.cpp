// Inputs on a circle: the angle picks a place on it, the radius goes from an equal mix of
// all inputs (centre) to a crossfade of the two neighbours at that place (edge). The
// weights are recomputed only when the angle or radius changes and are not normalised.
#include <memory>
#include <vector>

#include "dsp/lookup_tables.h"  // mac/dsp, beside this file
#include "dsp/shared_table.h"  // mac/dsp, beside this file
#include "dsp/weighted_sum.h"  // mac/dsp, beside this file
#include "mp_sdk_audio.h"

class Morph2D : public MpBase2 {
public:
    int32_t open() override
    {
        MpBase2::open();
        initializePin(0, pinAngle);
        initializePin(1, pinRadius);
        initializePin(2, pinCurve);
        initializePin(3, pinMix);
        setSubProcess(&Morph2D::subProcess);
        // Every audio input after the angle and radius is a morphed input.
        gmpi_sdk::PinIterator it(this);
        int skipped = 0;
        int32_t id = 4;
        for (bool more = it.first(); more; more = it.next()) {
            if (it.direction() != gmpi::MP_IN || it.datatype() != gmpi::MP_AUDIO)
                continue;
            if (skipped < 2) {
                ++skipped;
                continue;
            }
            inputs_.push_back(std::make_unique<AudioInPin>());
            initializePin(id++, *inputs_.back());
        }
        const size_t n = inputs_.size();
        buffers_.resize(n);
        weights_.assign(n, 0.0f);
        curved_.assign(n, 0.0f);
        table_ = dsp::sharedTable(getHost(), dsp::kLin2VcaTableName, -1.0f, dsp::kLin2VcaSize, dsp::fillLin2VcaTable);
        return gmpi::MP_OK;
    }

    void onSetPins() override
    {
        if (pinCurve.isUpdated())
            curve_ = pinCurve.getValue() != 0;
        bool streaming = pinAngle.isStreaming() || pinRadius.isStreaming();
        for (const auto& in : inputs_)
            streaming = streaming || in->isStreaming();
        pinMix.setStreaming(streaming);
    }

    void subProcess(int sampleFrames)
    {
        float* out = pinMix.getBuffer();
        if (table_ == nullptr) {
            for (int j = 0; j < sampleFrames; ++j)
                out[j] = 0.0f;
            return;
        }
        const float* angle = pinAngle.getBuffer();
        const float* radius = pinRadius.getBuffer();
        for (size_t k = 0; k < inputs_.size(); ++k)
            buffers_[k] = inputs_[k]->getBuffer();
        const int n = static_cast<int>(inputs_.size());
        // The block in runs of unchanged controls, each mixed with one set of weights.
        const bool held = holdsBlock(radius, angle, sampleFrames);
        int from = 0;
        while (from < sampleFrames) {
            const float r = unit(radius[from]);
            const float a = unit(angle[from]);
            if (!(r == lastRadius_) || !(a == lastAngle_)) {
                lastRadius_ = r;
                lastAngle_ = a;
                computeWeights(a, r);
            }
            int to = held ? sampleFrames : from + 1;
            while (to < sampleFrames && unit(radius[to]) == r && unit(angle[to]) == a)
                ++to;
            const float* w = weights_.data();
            if (curve_) {
                for (int k = 0; k < n; ++k)
                    curved_[static_cast<size_t>(k)] = dsp::lin2VcaLookup(table_, weights_[static_cast<size_t>(k)]);
                w = curved_.data();
            }
            dsp::weightedSum(buffers_.data(), w, n, from, to, out);
            from = to;
        }
    }

private:
    // Controls are used within 0..1; not-a-number counts as 0.
    static float unit(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

    // Whether both controls hold their first sample bit for bit through the block (as a
    // control that does not stream does): then the block is one run. Counted without an
    // early exit, so the test runs several samples at a time.
    static bool holdsBlock(const float* radius, const float* angle, int sampleFrames)
    {
        if (sampleFrames <= 0)
            return false;
        const float r = radius[0], a = angle[0];
        int changes = 0;
        for (int j = 1; j < sampleFrames; ++j)
            changes |= (radius[j] != r) | (angle[j] != a);
        return changes == 0;
    }

    void computeWeights(float a, float r)
    {
        const int n = static_cast<int>(weights_.size());
        if (n == 0)
            return;
        const float nf = static_cast<float>(n);
        const float s = a * nf;
        const float equal = 1.0f / nf;
        for (int k = 0; k < n; ++k) {
            float distance;
            if (k == 0)  // the circle closes between the last input and the first
                distance = std::fabs(s > nf - 1.0f ? s - nf : s);
            else
                distance = std::fabs(s - static_cast<float>(k));
            const float t = std::max(0.0f, 1.0f - distance);
            const float o = t * r + 1.0f - r;
            weights_[static_cast<size_t>(k)] = o * r + equal * o * (1.0f - r);
        }
    }

    AudioInPin pinAngle;
    AudioInPin pinRadius;
    EnumInPin pinCurve;
    AudioOutPin pinMix;
    std::vector<std::unique_ptr<AudioInPin>> inputs_;
    std::vector<const float*> buffers_;
    std::vector<float> weights_;
    std::vector<float> curved_;
    float lastAngle_ = -1.0f;
    float lastRadius_ = 0.0f;
    bool curve_ = true;
    const float* table_ = nullptr;
};

namespace {
[[maybe_unused]] const int registered = gmpi::Register<Morph2D>::withId(gmpi::MP_SUB_TYPE_AUDIO, L"Morph2D");
}
