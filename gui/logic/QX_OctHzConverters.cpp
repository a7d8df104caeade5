// Pitch in volts (1 volt an octave, 5 volts at 440 Hz) and frequency in hertz, both ways,
// in two pin orders.
#include "two_way_converter.h"

namespace {

float pitchToHz(float pitch) { return std::exp2(pitch - 5.0f) * 440.0f; }

// 0 Hz gives minus infinity, a negative frequency not-a-number, as the logarithm does.
float hzToPitch(float hz) { return std::log2(hz / 440.0f) + 5.0f; }

}  // namespace

class QX_Oct2Hz : public TwoWayConverter<float, float, pitchToHz, hzToPitch> {};
class QX_Hz2Oct : public TwoWayConverter<float, float, hzToPitch, pitchToHz> {};

namespace {

int registerOctHzConverters()
{
    gmpi::Register<QX_Oct2Hz>::withColourTables(gmpi::MP_SUB_TYPE_GUI2, L"QX_Oct2Hz");
    gmpi::Register<QX_Hz2Oct>::withId(gmpi::MP_SUB_TYPE_GUI2, L"QX_Hz2Oct");
    return 0;
}

[[maybe_unused]] const int registered = registerOctHzConverters();

}  // namespace
