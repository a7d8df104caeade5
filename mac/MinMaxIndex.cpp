// Per sample, the minimum and maximum across any number of inputs with the index of the
// input that holds each (input k as k x 0.1; on ties the lowest index). The inputs are the
// autoduplicated copies of the last described pin, created in `open` from the host's list.
#include <algorithm>
#include <memory>
#include <vector>

#include "mp_sdk_audio.h"

class MinMaxIndex : public MpBase2 {
public:
    int32_t open() override
    {
        MpBase2::open();
        initializePin(0, pinMin);
        initializePin(1, pinMinIndex);
        initializePin(2, pinMax);
        initializePin(3, pinMaxIndex);
        setSubProcess(&MinMaxIndex::subProcess);
        gmpi_sdk::PinIterator it(this);
        for (bool more = it.first(); more; more = it.next()) {
            // The first four places are the outputs, whatever the list says of them.
            if (it.position() < kOutputs || it.direction() != gmpi::MP_IN || it.datatype() != gmpi::MP_AUDIO)
                continue;
            inputs_.push_back(std::make_unique<AudioInPin>());
            initializePin(it.position(), *inputs_.back());
        }
        reads_.resize(inputs_.size());
        return gmpi::MP_OK;
    }

    void onSetPins() override
    {
        bool any = false;
        for (const auto& in : inputs_)
            any = any || in->isStreaming();
        for (AudioOutPin* out : {&pinMin, &pinMinIndex, &pinMax, &pinMaxIndex})
            out->setStreaming(any);
        if (!any)
            setSleep(true);
    }

    void subProcess(int sampleFrames)
    {
        float* outMin = pinMin.getBuffer();
        float* outMinIndex = pinMinIndex.getBuffer();
        float* outMax = pinMax.getBuffer();
        float* outMaxIndex = pinMaxIndex.getBuffer();
        const size_t n = inputs_.size();
        if (n == 0) {
            // No inputs: every output is a constant 0, and the module sleeps.
            for (float* out : {outMin, outMinIndex, outMax, outMaxIndex})
                std::fill(out, out + sampleFrames, 0.0f);
            if (pinMin.isStreaming())
                for (AudioOutPin* pin : {&pinMin, &pinMinIndex, &pinMax, &pinMaxIndex})
                    pin->setStreaming(false);
            return;
        }
        for (size_t k = 0; k < n; ++k)
            reads_[k] = inputs_[k]->getBuffer();
        for (int i = 0; i < sampleFrames; ++i) {
            float lo = reads_[0][i], hi = lo;
            size_t loIndex = 0, hiIndex = 0;
            for (size_t k = 1; k < n; ++k) {
                const float x = reads_[k][i];
                if (x > hi) {
                    hi = x;
                    hiIndex = k;
                }
                if (x < lo) {
                    lo = x;
                    loIndex = k;
                }
            }
            outMin[i] = lo;
            outMinIndex[i] = 0.1f * static_cast<float>(loIndex);
            outMax[i] = hi;
            outMaxIndex[i] = 0.1f * static_cast<float>(hiIndex);
        }
    }

private:
    static constexpr int32_t kOutputs = 4;

    AudioOutPin pinMin;
    AudioOutPin pinMinIndex;
    AudioOutPin pinMax;
    AudioOutPin pinMaxIndex;
    std::vector<std::unique_ptr<AudioInPin>> inputs_;
    std::vector<const float*> reads_;
};

namespace {
[[maybe_unused]] const int registered = gmpi::Register<MinMaxIndex>::withId(gmpi::MP_SUB_TYPE_AUDIO, L"MinMaxIndex");
}
