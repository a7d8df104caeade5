// Comparisons of two ints, floats or texts into a bool. Silent until each of the three
// inputs has been notified once; the result is sent only when it changes.
#include <type_traits>

#include "mp_sdk_gui2.h"

template <typename T>
class Comparison : public SeGuiInvisibleBase {
public:
    Comparison()
    {
        initializePin(pinA, &Comparison::onA);
        initializePin(pinB, &Comparison::onB);
        initializePin(pinOperator, &Comparison::onOperator);
        initializePin(pinResult);
    }

private:
    void onA() { received(0); }
    void onB() { received(1); }
    void onOperator() { received(2); }

    void received(int input)
    {
        heard_[input] = true;
        if (!heard_[0] || !heard_[1] || !heard_[2])
            return;
        const T& a = pinA.getValue();
        const T& b = pinB.getValue();
        const int32_t op = pinOperator;
        bool result = false;
        if constexpr (std::is_same_v<T, std::wstring>) {
            result = op == 0 ? a == b : a != b;  // every other operator means unequal
        } else {
            switch (op) {
            case 0: result = a > b; break;
            case 1: result = a >= b; break;
            case 2: result = a == b; break;
            case 3: result = a != b; break;
            case 4: result = a <= b; break;
            case 5: result = a < b; break;
            default: return;  // no result: the last one stays
            }
        }
        pinResult = result;
    }

    MpGuiPin<T> pinA;
    MpGuiPin<T> pinB;
    MpGuiPin<int32_t> pinOperator;
    MpGuiPin<bool> pinResult;
    bool heard_[3] = {false, false, false};
};

class QX_CmpInt : public Comparison<int32_t> {};
class QX_CmpFloat : public Comparison<float> {};
class QX_CmpString : public Comparison<std::wstring> {};

namespace {

int registerComparisons()
{
    gmpi::Register<QX_CmpInt>::withColourTables(gmpi::MP_SUB_TYPE_GUI2, L"QX_CmpInt");
    gmpi::Register<QX_CmpFloat>::withId(gmpi::MP_SUB_TYPE_GUI2, L"QX_CmpFloat");
    gmpi::Register<QX_CmpString>::withId(gmpi::MP_SUB_TYPE_GUI2, L"QX_CmpString");
    return 0;
}

[[maybe_unused]] const int registered = registerComparisons();

}  // namespace
