// Bridges between the audio graph and the panel, one per value type. The DSP part
// forwards its input to its output while enabled and reports the input to the GUI part;
// the GUI part shows reported values on its pin and sends panel values back, which the
// DSP part puts on its output whether enabled or not.
#include <cstring>
#include <vector>

#include "mp_sdk_audio.h"
#include "mp_sdk_gui2.h"
#include "mp_utf16.h"

namespace {

// How each value type travels in messages between the two parts.
template <typename T>
struct BridgeCodec {
    // DSP to GUI, and GUI to DSP: the value's own bytes.
    static std::vector<char> toGui(const T& v) { return bytesOf(v); }
    static std::vector<char> toDsp(const T& v) { return bytesOf(v); }
    // A message from the GUI laid over the DSP output value.
    static void fromGui(T& out, int32_t size, const void* data) { sdk::PinCodec<T>::assign(out, size, data); }
    // A message from the DSP part as the bytes of the GUI pin value.
    static std::vector<char> guiPinBytes(int32_t size, const void* data)
    {
        const char* p = static_cast<const char*>(data);
        return std::vector<char>(p, p + (p ? size : 0));
    }

    static std::vector<char> bytesOf(const T& v)
    {
        const char* p = static_cast<const char*>(sdk::PinCodec<T>::data(v));
        return std::vector<char>(p, p + sdk::PinCodec<T>::size(v));
    }
};

// Text travels as UTF-16 code units, two bytes each, with no terminator.
template <>
struct BridgeCodec<std::wstring> {
    static std::vector<char> toGui(const std::wstring& v) { return utf16Bytes(v); }
    static std::vector<char> toDsp(const std::wstring& v) { return utf16Bytes(v); }
    static void fromGui(std::wstring& out, int32_t size, const void* data) { out = fromUtf16(size, data); }
    static std::vector<char> guiPinBytes(int32_t size, const void* data)
    {
        std::wstring w = fromUtf16(size, data);
        const char* p = reinterpret_cast<const char*>(w.data());
        return std::vector<char>(p, p + w.size() * sizeof(wchar_t));
    }

    static std::vector<char> utf16Bytes(const std::wstring& v)
    {
        std::u16string u = sdk::wideToUtf16(v);
        const char* p = reinterpret_cast<const char*>(u.data());
        return std::vector<char>(p, p + u.size() * 2);
    }
    // size / 2 code units; a last odd byte is ignored.
    static std::wstring fromUtf16(int32_t size, const void* data)
    {
        if (size <= 0 || data == nullptr)
            return {};
        std::u16string u(static_cast<size_t>(size) / 2, u'\0');
        std::memcpy(u.data(), data, u.size() * 2);
        return sdk::utf16ToWide(u.data(), u.size());
    }
};

// The bool bridge's GUI part sends its pin as one byte.
struct BoolGuiCodec : BridgeCodec<bool> {
    static std::vector<char> toDsp(const bool& v) { return {static_cast<char>(v ? 1 : 0)}; }
};

template <typename T, int datatype>
class DspGuiBridge : public MpBase2 {
public:
    DspGuiBridge()
    {
        initializePin(pinIn);
        initializePin(pinOut);
        initializePin(pinEnable);
    }

    void onSetPins() override
    {
        if (!pinEnable.getValue())
            return;
        if (sdk::PinCodec<T>::changed(pinOut.getValue(), pinIn.getValue())) {
            pinOut.storeValue(pinIn.getValue());
            pinOut.sendPinUpdate();
        }
        auto bytes = BridgeCodec<T>::toGui(pinIn.getValue());
        getHost()->sendMessageToGui(0, static_cast<int32_t>(bytes.size()), bytes.data());
    }

    int32_t receiveMessageFromGui(int32_t /*id*/, int32_t size, const void* data) override
    {
        T value = pinOut.getValue();
        BridgeCodec<T>::fromGui(value, size, data);
        pinOut.storeValue(value);
        pinOut.sendPinUpdate();
        return gmpi::MP_OK;
    }

private:
    MpControlPin<T, gmpi::MP_IN, datatype> pinIn;
    MpControlPin<T, gmpi::MP_OUT, datatype> pinOut;
    BoolInPin pinEnable;
};

template <typename T, typename Codec = BridgeCodec<T>>
class DspGuiBridgeGUI : public SeGuiInvisibleBase {
public:
    DspGuiBridgeGUI() { initializePin(pinValue, &DspGuiBridgeGUI::onValueChanged); }

    int32_t receiveMessageFromAudio(int32_t /*id*/, int32_t size, const void* data) override
    {
        auto bytes = Codec::guiPinBytes(size, data);
        const sdk::EchoGuard echo(busy_);  // the host may notify our pin with this value while it is sent
        pinTransmit(0, static_cast<int32_t>(bytes.size()), bytes.data());
        return gmpi::MP_OK;
    }

private:
    void onValueChanged()
    {
        if (busy_)
            return;
        auto bytes = Codec::toDsp(pinValue.getValue());
        sendMessageToAudio(0, static_cast<int32_t>(bytes.size()), bytes.data());
    }

    MpGuiPin<T> pinValue;
    bool busy_ = false;
};

}  // namespace

class QX_IntDspGuiBridge : public DspGuiBridge<int32_t, gmpi::MP_INT32> {};
class QX_FloatDspGuiBridge : public DspGuiBridge<float, gmpi::MP_FLOAT32> {};
class QX_BoolDspGuiBridge : public DspGuiBridge<int32_t, gmpi::MP_INT32> {};  // integer pins on the DSP side
class QX_TextDspGuiBridge : public DspGuiBridge<std::wstring, gmpi::MP_STRING> {};
class QX_BlobDspGuiBridge : public DspGuiBridge<MpBlob, gmpi::MP_BLOB> {};

class QX_IntDspGuiBridgeGUI : public DspGuiBridgeGUI<int32_t> {};
class QX_FloatDspGuiBridgeGUI : public DspGuiBridgeGUI<float> {};
class QX_BoolDspGuiBridgeGUI : public DspGuiBridgeGUI<bool, BoolGuiCodec> {};
class QX_TextDspGuiBridgeGUI : public DspGuiBridgeGUI<std::wstring> {};
class QX_BlobDspGuiBridgeGUI : public DspGuiBridgeGUI<MpBlob> {};

namespace {

int registerBridges()
{
    sdk::gammaLookupTables();
    using gmpi::Register;
    const int dsp = gmpi::MP_SUB_TYPE_AUDIO, gui = gmpi::MP_SUB_TYPE_GUI2;
    for (const wchar_t* suffix : {L"", L"2"}) {
        std::wstring s(suffix);
        Register<QX_IntDspGuiBridge>::withId(dsp, (L"QX_IntDspGuiBridge" + s).c_str());
        Register<QX_IntDspGuiBridgeGUI>::withId(gui, (L"QX_IntDspGuiBridge" + s).c_str());
        Register<QX_FloatDspGuiBridge>::withId(dsp, (L"QX_FloatDspGuiBridge" + s).c_str());
        Register<QX_FloatDspGuiBridgeGUI>::withId(gui, (L"QX_FloatDspGuiBridge" + s).c_str());
        Register<QX_BoolDspGuiBridge>::withId(dsp, (L"QX_BoolDspGuiBridge" + s).c_str());
        Register<QX_BoolDspGuiBridgeGUI>::withId(gui, (L"QX_BoolDspGuiBridge" + s).c_str());
        Register<QX_TextDspGuiBridge>::withId(dsp, (L"QX_TextDspGuiBridge" + s).c_str());
        Register<QX_TextDspGuiBridgeGUI>::withId(gui, (L"QX_TextDspGuiBridge" + s).c_str());
        Register<QX_BlobDspGuiBridge>::withId(dsp, (L"QX_BlobDspGuiBridge" + s).c_str());
        Register<QX_BlobDspGuiBridgeGUI>::withId(gui, (L"QX_BlobDspGuiBridge" + s).c_str());
    }
    return 0;
}

[[maybe_unused]] const int registered = registerBridges();

}  // namespace
