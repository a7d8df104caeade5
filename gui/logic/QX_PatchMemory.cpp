// Patch-memory pins, one pair of parts per value type. The DSP part passes its input (the
// value the host keeps for the patch) to its output; the GUI part keeps two groups of
// pins in step, each pin copied to its partner in fixed directions. Which pins share the
// stored value is the description's business: the code only copies.
#include <cstdint>
#include <string>

#include "mp_sdk_audio.h"
#include "mp_sdk_gui2.h"

namespace {

// A pin copied to its partner: stored there and sent only when the values differ (a NaN
// always differs), so a copy that the host echoes back goes no further.
template <typename Pin>
void copyPin(const Pin& from, Pin& to)
{
    to = from.getValue();
}

template <typename T, int datatype>
class PatchMemoryDsp : public MpBase2 {
public:
    PatchMemoryDsp()
    {
        initializePin(pinIn);
        initializePin(pinOut);
    }

    void onSetPins() override { pinOut = pinIn.getValue(); }  // sent only when it changed

private:
    MpControlPin<T, gmpi::MP_IN, datatype> pinIn;
    MpControlPin<T, gmpi::MP_OUT, datatype> pinOut;
};

// INT, FLOAT and BOOL: two groups of six pins.
template <typename T>
class PatchMemoryGui : public SeGuiInvisibleBase {
public:
    PatchMemoryGui()
    {
        initializePin(text1, &PatchMemoryGui::onText1);
        initializePin(value1, &PatchMemoryGui::onValue1);
        initializePin(float1, &PatchMemoryGui::onFloat1);
        initializePin(list1, &PatchMemoryGui::onList1);
        initializePin(int1);
        initializePin(bool1);
        initializePin(text2, &PatchMemoryGui::onText2);
        initializePin(value2, &PatchMemoryGui::onValue2);
        initializePin(float2, &PatchMemoryGui::onFloat2);
        initializePin(list2);
        initializePin(int2, &PatchMemoryGui::onInt2);
        initializePin(bool2, &PatchMemoryGui::onBool2);
    }

private:
    void onText1() { copyPin(text1, text2); }
    void onValue1() { copyPin(value1, value2); }
    void onFloat1()
    {
        if (!echo_)
            copyPin(float1, float2);
    }
    void onList1() { copyPin(list1, list2); }
    void onText2() { copyPin(text2, text1); }
    void onValue2() { copyPin(value2, value1); }
    // The host may notify pin 2 with the copy while it is being sent: not copied back.
    void onFloat2()
    {
        const sdk::EchoGuard echo(echo_);
        copyPin(float2, float1);
    }
    void onInt2() { copyPin(int2, int1); }
    void onBool2() { copyPin(bool2, bool1); }

    StringGuiPin text1;
    MpGuiPin<T> value1;
    MpGuiPin<float> float1;
    StringGuiPin list1;
    MpGuiPin<int32_t> int1;
    MpGuiPin<bool> bool1;
    StringGuiPin text2;
    MpGuiPin<T> value2;
    MpGuiPin<float> float2;
    StringGuiPin list2;
    MpGuiPin<int32_t> int2;
    MpGuiPin<bool> bool2;
    bool echo_ = false;
};

// TEXT and BLOB: a text pin and a value pin in each group.
template <typename T>
class PatchMemoryPairGui : public SeGuiInvisibleBase {
public:
    PatchMemoryPairGui()
    {
        initializePin(text1, &PatchMemoryPairGui::onText1);
        initializePin(value1, &PatchMemoryPairGui::onValue1);
        initializePin(text2, &PatchMemoryPairGui::onText2);
        initializePin(value2, &PatchMemoryPairGui::onValue2);
    }

private:
    void onText1() { copyPin(text1, text2); }
    void onValue1()
    {
        if (!echo_)
            copyPin(value1, value2);
    }
    void onText2() { copyPin(text2, text1); }
    void onValue2()
    {
        const sdk::EchoGuard echo(echo_);
        copyPin(value2, value1);
    }

    StringGuiPin text1;
    MpGuiPin<T> value1;
    StringGuiPin text2;
    MpGuiPin<T> value2;
    bool echo_ = false;
};

// LIST: the list value, its texts, and the item list that arrives on pin 3.
class PatchMemoryListGui : public SeGuiInvisibleBase {
public:
    PatchMemoryListGui()
    {
        initializePin(text1, &PatchMemoryListGui::onText1);
        initializePin(value1, &PatchMemoryListGui::onValue1);
        initializePin(items1);
        initializePin(itemsIn, &PatchMemoryListGui::onItemsIn);
        initializePin(text2, &PatchMemoryListGui::onText2);
        initializePin(value2, &PatchMemoryListGui::onValue2);
        initializePin(items2);
    }

private:
    void onText1() { copyPin(text1, text2); }
    void onValue1() { copyPin(value1, value2); }
    void onText2() { copyPin(text2, text1); }
    void onValue2() { copyPin(value2, value1); }
    // Pin 6 catches up with pin 2 even when pin 3 brought nothing new.
    void onItemsIn()
    {
        copyPin(itemsIn, items1);
        copyPin(items1, items2);
    }

    StringGuiPin text1;
    MpGuiPin<int32_t> value1;
    StringGuiPin items1;
    StringGuiPin itemsIn;
    StringGuiPin text2;
    MpGuiPin<int32_t> value2;
    StringGuiPin items2;
};

}  // namespace

class QX_PM_INT_DSP : public PatchMemoryDsp<int32_t, gmpi::MP_INT32> {};
class QX_PM_FLOAT_DSP : public PatchMemoryDsp<float, gmpi::MP_FLOAT32> {};
class QX_PM_BOOL_DSP : public PatchMemoryDsp<bool, gmpi::MP_BOOL> {};
class QX_PM_TEXT_DSP : public PatchMemoryDsp<std::wstring, gmpi::MP_STRING> {};
class QX_PM_BLOB_DSP : public PatchMemoryDsp<MpBlob, gmpi::MP_BLOB> {};
class QX_PM_LIST_DSP : public PatchMemoryDsp<int32_t, gmpi::MP_ENUM> {};

class QX_PM_INT_GUI : public PatchMemoryGui<int32_t> {};
class QX_PM_FLOAT_GUI : public PatchMemoryGui<float> {};
class QX_PM_BOOL_GUI : public PatchMemoryGui<bool> {};
class QX_PM_TEXT_GUI : public PatchMemoryPairGui<std::wstring> {};
class QX_PM_BLOB_GUI : public PatchMemoryPairGui<MpBlob> {};
class QX_PM_LIST_GUI : public PatchMemoryListGui {};

namespace {

template <class Dsp, class Gui>
void registerPair(const std::wstring& type)
{
    // The second identifier differs only in its description.
    for (const wchar_t* suffix : {L"_NAC", L"_NAC_VOL"}) {
        const std::wstring id = L"QX_PM_" + type + suffix;
        gmpi::Register<Dsp>::withId(gmpi::MP_SUB_TYPE_AUDIO, id.c_str());
        gmpi::Register<Gui>::withId(gmpi::MP_SUB_TYPE_GUI2, id.c_str());
    }
}

int registerPatchMemory()
{
    sdk::gammaLookupTables();
    registerPair<QX_PM_INT_DSP, QX_PM_INT_GUI>(L"INT");
    registerPair<QX_PM_FLOAT_DSP, QX_PM_FLOAT_GUI>(L"FLOAT");
    registerPair<QX_PM_BOOL_DSP, QX_PM_BOOL_GUI>(L"BOOL");
    registerPair<QX_PM_TEXT_DSP, QX_PM_TEXT_GUI>(L"TEXT");
    registerPair<QX_PM_BLOB_DSP, QX_PM_BLOB_GUI>(L"BLOB");
    registerPair<QX_PM_LIST_DSP, QX_PM_LIST_GUI>(L"LIST");
    return 0;
}

[[maybe_unused]] const int registered = registerPatchMemory();

}  // namespace
