// A random whole number from a minimum to a maximum, with a history to step back through.
#include "random_history.h"

namespace {

struct DrawInt {
    // The span is counted in unsigned 32 bits, so a range wider than INT32_MAX works; the
    // full int32 range (a span of 2^32, which wraps to 0) takes x whole.
    static int32_t draw(uint32_t x, int32_t min, int32_t max)
    {
        if (!(min < max))
            return max;
        const uint32_t span = static_cast<uint32_t>(max) - static_cast<uint32_t>(min) + 1u;
        const uint32_t offset = span == 0 ? x : x % span;
        return static_cast<int32_t>(static_cast<uint32_t>(min) + offset);
    }
};

}  // namespace

class QX_RndInt : public RandomHistory<int32_t, DrawInt> {};

namespace {

int registerRndInt()
{
    gmpi::Register<QX_RndInt>::withColourTables(gmpi::MP_SUB_TYPE_GUI2, L"QX_RndInt");
    return 0;
}

[[maybe_unused]] const int registered = registerRndInt();

}  // namespace
