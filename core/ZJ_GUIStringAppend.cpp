// Joins any number of text inputs (autoduplicated, without pin objects) into one text.
#include <cstring>
#include <vector>

#include "mp_sdk_gui2.h"

class ZJ_GUIStringAppend : public SeGuiInvisibleBase {
public:
    ZJ_GUIStringAppend() { initializePin(pinOut); }

    int32_t setPin(int32_t pinIndex, int32_t voice, int32_t size, const void* data) override
    {
        if (pinIndex > 0) {
            const auto entry = static_cast<size_t>(pinIndex) - 1;
            if (entry >= inputs_.size())
                inputs_.resize(entry + 1);
            std::wstring& text = inputs_[entry];
            text.clear();
            if (size > 0 && data != nullptr) {
                // The host's bytes need not be aligned for wchar_t.
                text.resize(static_cast<size_t>(size) / sizeof(wchar_t));
                std::memcpy(text.data(), data, text.size() * sizeof(wchar_t));
            }
            joined_.clear();
            for (const auto& t : inputs_)
                joined_ += t;
            pinOut = joined_;
        }
        return SeGuiInvisibleBase::setPin(pinIndex, voice, size, data);
    }

private:
    StringGuiPin pinOut;
    std::vector<std::wstring> inputs_;  // entry k holds input pin k + 1
    std::wstring joined_;               // reused between joins
};

namespace {

int registerStringAppend()
{
    sdk::gammaLookupTables();
    gmpi::Register<ZJ_GUIStringAppend>::withId(gmpi::MP_SUB_TYPE_GUI2, L"ZJ_GUIStringAppend");
    return 0;
}

[[maybe_unused]] const int registered = registerStringAppend();

}  // namespace
