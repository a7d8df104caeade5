// Decibels to volts: 0 dB is 10 V, -20 dB is 1 V.
#include <cmath>

#include "mp_sdk_audio.h"

class ZJ_dB2VF : public MpBase2 {
public:
    ZJ_dB2VF()
    {
        initializePin(pinDb);
        initializePin(pinVolts);
    }

    void onSetPins() override
    {
        // Volts are 10 to the power (dB / 20 + 1), so each 20 dB is a factor of ten: -40 dB gives
        // e = -1 and 0.1 V.
        const float e = 0.05f * pinDb.getValue() + 1.0f;
        // The power is taken in double and narrowed to float for the output pin.
        pinVolts = static_cast<float>(std::pow(10.0, static_cast<double>(e)));
    }

private:
    FloatInPin pinDb;
    FloatOutPin pinVolts;
};

namespace {
[[maybe_unused]] const int registered = gmpi::Register<ZJ_dB2VF>::withId(gmpi::MP_SUB_TYPE_AUDIO, L"ZJ_dB2VF");
}
