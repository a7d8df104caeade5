// A random number from a minimum to a maximum, with a history to step back through.
#include "random_history.h"

namespace {

struct DrawFloat {
    // u rounds to float and can reach 1.0, so the maximum itself can be drawn; a maximum
    // below the minimum is not corrected.
    static float draw(uint32_t x, float min, float max)
    {
        const auto u = static_cast<float>(static_cast<double>(x) * (1.0 / 4294967296.0));
        return (max - min) * u + min;
    }
};

}  // namespace

class QX_RndFloat : public RandomHistory<float, DrawFloat> {};

namespace {

int registerRndFloat()
{
    gmpi::Register<QX_RndFloat>::withColourTables(gmpi::MP_SUB_TYPE_GUI2, L"QX_RndFloat");
    return 0;
}

[[maybe_unused]] const int registered = registerRndFloat();

}  // namespace
