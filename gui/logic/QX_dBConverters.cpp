// Voltage and level in decibels (10 volts is 0 dB), both ways, in two pin orders.
#include "two_way_converter.h"

namespace {

// 0 V gives minus infinity, a negative voltage not-a-number, as the logarithm does.
float voltsToDb(float volts) { return 20.0f * static_cast<float>(std::log10(static_cast<double>(0.1f * volts))); }

float dbToVolts(float db) { return static_cast<float>(std::pow(10.0, static_cast<double>(0.05f * db))) * 10.0f; }

}  // namespace

class QX_V2dB : public TwoWayConverter<float, float, voltsToDb, dbToVolts> {};
class QX_dB2V : public TwoWayConverter<float, float, dbToVolts, voltsToDb> {};

namespace {

int registerDbConverters()
{
    gmpi::Register<QX_V2dB>::withColourTables(gmpi::MP_SUB_TYPE_GUI2, L"QX_V2dB");
    gmpi::Register<QX_dB2V>::withId(gmpi::MP_SUB_TYPE_GUI2, L"QX_dB2V");
    return 0;
}

[[maybe_unused]] const int registered = registerDbConverters();

}  // namespace
