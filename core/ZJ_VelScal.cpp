// Velocity scaler: x to the power k (k from 0 to 10) for x in 0..1, read from a
// 1024-point table with linear interpolation; the table is rebuilt when k changes.
#include <cmath>
#include <cstddef>

#include "dsp/build_powers.h"
#include "mp_sdk_audio.h"

class ZJ_VelScal : public MpBase2 {
public:
    static constexpr int kTableSize = 1024;

    ZJ_VelScal()
    {
        initializePin(pinIn);
        initializePin(pinExponent);
        initializePin(pinOut);
        setSubProcess(&ZJ_VelScal::subProcess);
        buildTable(0.0f);  // matches the exponent pin's initial value
    }

    void onSetPins() override
    {
        pinOut.setStreaming(pinIn.isStreaming());
        if (pinExponent.isUpdated()) {
            const float k = pinExponent.getValue();
            buildTable(k > 10.0f ? 10.0f : (k >= 0.0f ? k : 0.0f));  // not-a-number acts as 0
            // A static input now maps to a new constant, which must be announced.
            if (!pinOut.isStreaming())
                pinOut.setStreaming(false);
        }
    }

    void subProcess(int sampleFrames)
    {
        scale(pinIn.getBuffer(), pinOut.getBuffer(), sampleFrames, table_);
    }

private:
    void buildTable(float k)
    {
        float x = 0.0f;
        for (auto& entry : table_) {
            entry = dsp::buildPower(x, k);
            x += 0.0009775171f;
        }
    }

    static void scale(const float* __restrict in, float* __restrict out, int n, const float* __restrict table)
    {
        for (int i = 0; i < n; ++i)
            out[i] = lookup(table, in[i]);
    }

    static float lookup(const float* table, float x)
    {
        // Velocities outside 0..1 (or not a number) would index outside the table.
        x = x > 1.0f ? 1.0f : (x >= 0.0f ? x : 0.0f);
        const float a = x * 1023.0f;
        const int i = static_cast<int>(a);
        const float f = a - static_cast<float>(i);
        const auto at = static_cast<size_t>(i);
        if (i >= kTableSize - 1)
            return (1.0f - f) * table[kTableSize - 1];
        return (1.0f - f) * table[at] + f * table[at + 1];
    }

    AudioInPin pinIn;
    FloatInPin pinExponent;
    AudioOutPin pinOut;

    float table_[kTableSize];
};

namespace {
[[maybe_unused]] const int registered = gmpi::Register<ZJ_VelScal>::withId(gmpi::MP_SUB_TYPE_AUDIO, L"ZJ_VelScal");
}
