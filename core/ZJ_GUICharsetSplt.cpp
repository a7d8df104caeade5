// Splits a text into its UTF-8 bytes and sends each, scaled to 0..1, to one of any number
// of float outputs (autoduplicated, without pin objects). "\HH" with two upper-case hex
// digits stands for the byte HH; outputs past the end of the text get a space.
#include <string>

#include "mp_sdk_gui2.h"

namespace {

constexpr int kBackslash = 92;
constexpr float kSpace = 32.0f / 255.0f;

int hexDigit(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

class ZJ_GUICharsetSplt : public SeGuiInvisibleBase {
public:
    ZJ_GUICharsetSplt() { initializePin(pinText, &ZJ_GUICharsetSplt::onSetText); }

    int32_t initialize() override
    {
        void* p = nullptr;
        if (getHost() != nullptr && getHost()->queryInterface(gmpi::MP_IID_UI_HOST, &p) == gmpi::MP_OK && p != nullptr) {
            auto* host = static_cast<gmpi::IMpUserInterfaceHost*>(p);
            int32_t count = 0;
            if (host->getPinCount(count) == gmpi::MP_OK)
                outputCount_ = count - kFirstOutput;
            host->release();
        }
        split();
        return gmpi::MP_OK;
    }

    void onSetText() { split(); }

private:
    static constexpr int32_t kFirstOutput = 1;

    // Every output is sent on every split, changed or not.
    void split()
    {
        if (outputCount_ <= 0)
            return;
        const std::string bytes = sdk::wideToUtf8(pinText.getValue());
        if (bytes.empty()) {
            for (int32_t k = 0; k < outputCount_; ++k)
                send(k, kSpace);
            return;
        }
        // L counts values still to come from the text, so each escape takes 2 off it.
        auto L = static_cast<int64_t>(bytes.size());
        size_t j = 0;
        for (int32_t k = 0; k < outputCount_; ++k) {
            float value = kSpace;
            if (k < L) {
                const auto c = static_cast<unsigned char>(bytes[j]);
                value = static_cast<float>(c) / 255.0f;
                if (c == kBackslash && k + 2 < L) {
                    const int hi = hexDigit(static_cast<unsigned char>(bytes[j + 1]));
                    const int lo = hexDigit(static_cast<unsigned char>(bytes[j + 2]));
                    if (hi >= 0 && lo >= 0) {
                        value = static_cast<float>(16 * hi + lo) / 255.0f;
                        j += 2;
                        L -= 2;
                    }
                }
            }
            send(k, value);
            ++j;
        }
    }

    void send(int32_t k, float value) { pinTransmit(kFirstOutput + k, sizeof value, &value); }

    StringGuiPin pinText;
    int32_t outputCount_ = 0;
};

namespace {

int registerCharsetSplt()
{
    gmpi::Register<ZJ_GUICharsetSplt>::withColourTables(gmpi::MP_SUB_TYPE_GUI2, L"ZJ_GUICharsetSplt");
    return 0;
}

[[maybe_unused]] const int registered = registerCharsetSplt();

}  // namespace
