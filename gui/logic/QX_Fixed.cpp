// A fixed value: the value goes to the second output, then from there to the first; while
// hold is set, an output written from outside snaps back to the value.
#include <cstring>
#include <type_traits>

#include "mp_sdk_gui2.h"

template <typename T>
class FixedValue : public SeGuiInvisibleBase {
public:
    FixedValue()
    {
        initializePin(pinValue, &FixedValue::onValue);
        initializePin(pinHold);
        initializePin(pinOutput1, &FixedValue::onOutput1);
        initializePin(pinOutput2, &FixedValue::onOutput2);
    }

private:
    void onValue()
    {
        write(pinOutput2, pinValue.getValue());
        // Read again: a value the host wrote into it during that send counts.
        write(pinOutput1, pinOutput2.getValue());
    }
    void onOutput1() { snapBack(pinOutput1); }
    void onOutput2() { snapBack(pinOutput2); }

    void snapBack(MpGuiPin<T>& output)
    {
        if (!pinHold || isOwnEcho(output))
            return;
        write(output, pinValue.getValue());
    }

    // The host echoes every write to its sender. Answering the echo of our own write
    // would send a NaN again and again, since NaN never equals itself.
    void write(MpGuiPin<T>& output, const T& value)
    {
        const T copy = value;  // `value` may be a pin that the send changes
        MpGuiPin<T>* const outerPin = writingPin_;
        const T outerValue = written_;
        writingPin_ = &output;
        written_ = copy;
        output = copy;
        writingPin_ = outerPin;
        written_ = outerValue;
    }
    bool isOwnEcho(const MpGuiPin<T>& output) const
    {
        if (writingPin_ != &output)
            return false;
        if constexpr (std::is_same_v<T, float>)
            return std::memcmp(&written_, &output.getValue(), sizeof(float)) == 0;
        else
            return written_ == output.getValue();
    }

    MpGuiPin<T> pinValue;
    MpGuiPin<bool> pinHold;
    MpGuiPin<T> pinOutput1;
    MpGuiPin<T> pinOutput2;
    MpGuiPin<T>* writingPin_ = nullptr;
    T written_{};
};

class QX_Fixed_Int : public FixedValue<int32_t> {};
class QX_Fixed_Float : public FixedValue<float> {};
class QX_Fixed_String : public FixedValue<std::wstring> {};
class QX_Fixed_Bool : public FixedValue<bool> {};

namespace {

int registerFixedValues()
{
    gmpi::Register<QX_Fixed_Int>::withColourTables(gmpi::MP_SUB_TYPE_GUI2, L"QX_Fixed_Int");
    gmpi::Register<QX_Fixed_Float>::withId(gmpi::MP_SUB_TYPE_GUI2, L"QX_Fixed_Float");
    gmpi::Register<QX_Fixed_String>::withId(gmpi::MP_SUB_TYPE_GUI2, L"QX_Fixed_String");
    gmpi::Register<QX_Fixed_Bool>::withId(gmpi::MP_SUB_TYPE_GUI2, L"QX_Fixed_Bool");
    return 0;
}

[[maybe_unused]] const int registered = registerFixedValues();

}  // namespace
