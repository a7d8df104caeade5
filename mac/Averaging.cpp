// Running mean of every input sample since creation or the last reset, summed in double.
#include "mp_sdk_audio.h"

class Averaging : public MpBase2 {
public:
    Averaging()
    {
        initializePin(pinIn);
        initializePin(pinReset);
        initializePin(pinOut);
        setSubProcess(&Averaging::subProcess);
    }

    void onSetPins() override
    {
        // Only an update that sets reset to true clears both sums, so the next mean starts from
        // the following sample alone.
        if (pinReset.isUpdated() && pinReset.getValue()) {
            sum_ = 0.0;
            count_ = 0.0;
        }
    }

    void subProcess(int sampleFrames)
    {
        const float* in = pinIn.getBuffer();
        float* out = pinOut.getBuffer();
        // The sums live in locals for the block and are stored back after it.
        double sum = sum_, count = count_;
        for (int i = 0; i < sampleFrames; ++i) {
            sum += in[i];
            count += 1.0;
            // Each output is the mean so far: inputs 2 then 4 give 2 then 3.
            out[i] = static_cast<float>(sum / count);
        }
        sum_ = sum;
        count_ = count;
    }

private:
    AudioInPin pinIn;
    BoolInPin pinReset;
    AudioOutPin pinOut;

    double sum_ = 0.0;
    double count_ = 0.0;
};

namespace {
[[maybe_unused]] const int registered = gmpi::Register<Averaging>::withId(gmpi::MP_SUB_TYPE_AUDIO, L"Averaging");
}
