// Joins any number of text inputs (autoduplicated, without pin objects) into one text.
#include <cstring>
#include <map>

#include "mp_sdk_gui2.h"

class ZJ_GUIStringAppend : public SeGuiInvisibleBase {
public:
    ZJ_GUIStringAppend() { initializePin(pinOut); }

    int32_t setPin(int32_t pinIndex, int32_t voice, int32_t size, const void* data) override
    {
        if (pinIndex > 0) {
            std::wstring text;
            if (size > 0 && data != nullptr) {
                // The host's bytes need not be aligned for wchar_t.
                text.resize(static_cast<size_t>(size) / sizeof(wchar_t));
                std::memcpy(text.data(), data, text.size() * sizeof(wchar_t));
            }
            if (text.empty())
                inputs_.erase(pinIndex);
            else
                inputs_[pinIndex] = std::move(text);
            joined_.clear();
            for (const auto& [pin, t] : inputs_)
                joined_ += t;
            pinOut = joined_;
        }
        return SeGuiInvisibleBase::setPin(pinIndex, voice, size, data);
    }

private:
    StringGuiPin pinOut;
    // The texts of the inputs by pin, in pin order; an input not listed is empty. Kept
    // sparse: an input at index 2^31 - 1 must not cost a list of that length.
    std::map<int32_t, std::wstring> inputs_;
    std::wstring joined_;               // reused between joins
};

namespace {

int registerStringAppend()
{
    gmpi::Register<ZJ_GUIStringAppend>::withColourTables(gmpi::MP_SUB_TYPE_GUI2, L"ZJ_GUIStringAppend");
    return 0;
}

[[maybe_unused]] const int registered = registerStringAppend();

}  // namespace
