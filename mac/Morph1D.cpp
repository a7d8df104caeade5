// Inputs on a line: one position crossfades between neighbours. The weights follow the
// position sample by sample.
#include <memory>
#include <vector>

#include "dsp/lookup_tables.h"  // mac/dsp, beside this file
#include "dsp/shared_table.h"  // mac/dsp, beside this file
#include "dsp/weighted_sum.h"  // mac/dsp, beside this file
#include "mp_sdk_audio.h"

class Morph1D : public MpBase2 {
public:
    int32_t open() override
    {
        MpBase2::open();
        // Pins 0 to 2 are fixed; the morphed inputs take ids from 3 on, in the order the pin
        // iterator meets them.
        initializePin(0, pinPosition);
        initializePin(1, pinCurve);
        initializePin(2, pinMix);
        setSubProcess(&Morph1D::subProcess);
        // Every audio input after the position is a morphed input.
        gmpi_sdk::PinIterator it(this);
        bool skipped = false;
        int32_t id = 3;
        for (bool more = it.first(); more; more = it.next()) {
            if (it.direction() != gmpi::MP_IN || it.datatype() != gmpi::MP_AUDIO)
                continue;
            // The first audio input met is passed over as the position; each later one gets its
            // own owned pin.
            if (!skipped) {
                skipped = true;
                continue;
            }
            inputs_.push_back(std::make_unique<AudioInPin>());
            initializePin(id++, *inputs_.back());
        }
        // Sized once to match the inputs, so subProcess can index both by k below n without
        // checks.
        buffers_.resize(inputs_.size());
        weights_.assign(inputs_.size(), 0.0f);
        table_ = dsp::sharedTable(getHost(), dsp::kLin2VcaTableName, -1.0f, dsp::kLin2VcaSize, dsp::fillLin2VcaTable);
        return gmpi::MP_OK;
    }

    void onSetPins() override
    {
        if (pinCurve.isUpdated())
            curve_ = pinCurve.getValue() != 0;
        // The mix streams if the position or any morphed input streams; otherwise it can be sent
        // as static.
        bool streaming = pinPosition.isStreaming();
        for (const auto& in : inputs_)
            streaming = streaming || in->isStreaming();
        pinMix.setStreaming(streaming);
    }

    void subProcess(int sampleFrames)
    {
        float* out = pinMix.getBuffer();
        // Without the shared table the output is silence.
        if (table_ == nullptr) {
            for (int j = 0; j < sampleFrames; ++j)
                out[j] = 0.0f;
            return;
        }
        const float* position = pinPosition.getBuffer();
        for (size_t k = 0; k < inputs_.size(); ++k)
            buffers_[k] = inputs_[k]->getBuffer();
        const int n = static_cast<int>(inputs_.size());
        // Positions 0..1 map onto input indices 0..n-1; with one input the span is 0 and that
        // input gets weight 1.
        const float span = static_cast<float>(n - 1);
        // The weights depend on the position alone: a run of equal positions shares them.
        int from = 0;
        while (from < sampleFrames) {
            const float c = unit(position[from]);
            int to = from + 1;
            // Compared after clamping, so out-of-range or not-a-number samples that clamp alike
            // join one run.
            while (to < sampleFrames && unit(position[to]) == c)
                ++to;
            const float place = c * span;
            for (int k = 0; k < n; ++k) {
                // A triangle one index wide around place: with 3 inputs and position 0.25, place
                // is 0.5 and the weights are 0.5, 0.5, 0.
                const float w = std::max(0.0f, 1.0f - std::fabs(place - static_cast<float>(k)));
                weights_[static_cast<size_t>(k)] = curve_ ? dsp::lin2VcaLookup(table_, w) : w;
            }
            // Mixes samples from up to but not including to with this run's weights.
            dsp::weightedSum(buffers_.data(), weights_.data(), n, from, to, out);
            from = to;
        }
    }

private:
    // The position is used within 0..1; not-a-number counts as 0.
    static float unit(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

    AudioInPin pinPosition;
    EnumInPin pinCurve;
    AudioOutPin pinMix;
    std::vector<std::unique_ptr<AudioInPin>> inputs_;
    std::vector<const float*> buffers_;
    std::vector<float> weights_;
    bool curve_ = true;
    const float* table_ = nullptr;
};

namespace {
[[maybe_unused]] const int registered = gmpi::Register<Morph1D>::withId(gmpi::MP_SUB_TYPE_AUDIO, L"Morph1D");
}
