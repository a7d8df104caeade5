// A value in two units on two pins, each converted into the other when it changes.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "mp_sdk_gui2.h"

namespace convert {

// A whole number as int32: beyond its range it saturates, not-a-number counts as 0.
using sdk::saturatingInt;

inline int32_t saturatingInt(int64_t v)
{
    if (v < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    if (v > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v);
}

}  // namespace convert

// The host echoes every write to the writer's own pin. The echo is not answered: the two
// conversions seldom round-trip exactly, so answering would move the value the user set
// (a note coming back one lower, a pitch snapped to its note) or bounce a not-a-number
// between the pins for ever.
template <typename A, typename B, B (*forward)(A), A (*reverse)(B)>
class TwoWayConverter : public SeGuiInvisibleBase {
public:
    TwoWayConverter()
    {
        initializePin(pinA_, &TwoWayConverter::onA);
        initializePin(pinB_, &TwoWayConverter::onB);
    }

private:
    void onA()
    {
        if (busy_)
            return;
        const sdk::EchoGuard echo(busy_);
        pinB_ = forward(pinA_.getValue());
    }

    void onB()
    {
        if (busy_)
            return;
        const sdk::EchoGuard echo(busy_);
        pinA_ = reverse(pinB_.getValue());
    }

    MpGuiPin<A> pinA_;
    MpGuiPin<B> pinB_;
    bool busy_ = false;
};
