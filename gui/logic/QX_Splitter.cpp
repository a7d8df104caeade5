// A splitter joins one input to the outputs at index 3 and up (an autoduplicating pin and
// its copies), passing the bytes that arrive on as they are, in the directions its mode
// selects. It has no pin objects for the outputs: everything happens in setPin.
#include <algorithm>
#include <cstdint>

#include "mp_sdk_gui2.h"

template <typename T>
class QX_Splitter : public SeGuiInvisibleBase {
public:
    QX_Splitter()
    {
        initializePin(pinMode);
        initializePin(pinCrossOutputs);
        initializePin(pinInput);
    }

    int32_t setPin(int32_t pinId, int32_t voice, int32_t size, const void* data) override
    {
        if (pinId != 0 && pinId != 1) {
            // Mode and option as they stand before this value is stored.
            const int32_t mode = pinMode;
            const bool cross = pinCrossOutputs;
            // An index the host never gave us (negative, or past its pin count) is
            // stored as the base does but neither counted nor sent from: counting it
            // would send to thousands of millions of outputs.
            const bool output = pinId >= kFirstOutput && pinId < hostPinLimit();
            if (output)
                outputCount_ = std::max(outputCount_, pinId - (kFirstOutput - 1));
            // Bit 1 of (mode + 1) forwards: modes 1 and 2, and the like beyond.
            if (pinId == kFirstOutput - 1 && ((static_cast<int64_t>(mode) + 1) & 2) != 0)
                sendToOutputs(-1, size, data);
            if (output && !busy_) {
                if (mode % 2 == 0)
                    pinTransmit(kFirstOutput - 1, size, data);
                if (cross)
                    sendToOutputs(pinId, size, data);
            }
        }
        // Stored after the sends: the input holds a new value once its fan-out is done.
        return GuiPinOwner::setPin(pinId, voice, size, data);
    }

private:
    static constexpr int32_t kFirstOutput = 3;

    // Every output the module knows of, in ascending order, but `except`.
    void sendToOutputs(int32_t except, int32_t size, const void* data)
    {
        const sdk::EchoGuard echo(busy_);
        for (int32_t i = kFirstOutput; i < kFirstOutput + outputCount_; ++i)
            if (i != except)
                pinTransmit(i, size, data);
    }

    // One past the highest index the host gives this part, when it says.
    int32_t hostPinLimit() const
    {
        int32_t count = INT32_MAX;
        void* p = nullptr;
        if (getHost() != nullptr && getHost()->queryInterface(gmpi::MP_IID_UI_HOST, &p) == gmpi::MP_OK && p != nullptr) {
            auto* host = static_cast<gmpi::IMpUserInterfaceHost*>(p);
            int32_t n = 0;
            if (host->getPinCount(n) == gmpi::MP_OK && n >= 0)
                count = n;
            host->release();
        }
        return count;
    }

    MpGuiPin<int32_t> pinMode;
    MpGuiPin<bool> pinCrossOutputs;
    MpGuiPin<T> pinInput;
    int32_t outputCount_ = 0;
    bool busy_ = false;
};

namespace {

int registerSplitters()
{
    gmpi::Register<QX_Splitter<int32_t>>::withColourTables(gmpi::MP_SUB_TYPE_GUI2, L"QX_SplitterInt");
    gmpi::Register<QX_Splitter<float>>::withId(gmpi::MP_SUB_TYPE_GUI2, L"QX_SplitterFloat");
    gmpi::Register<QX_Splitter<std::wstring>>::withId(gmpi::MP_SUB_TYPE_GUI2, L"QX_SplitterText");
    gmpi::Register<QX_Splitter<bool>>::withId(gmpi::MP_SUB_TYPE_GUI2, L"QX_SplitterBool");
    gmpi::Register<QX_Splitter<MpBlob>>::withId(gmpi::MP_SUB_TYPE_GUI2, L"QX_SplitterBlob");
    return 0;
}

[[maybe_unused]] const int registered = registerSplitters();

}  // namespace
