// Module SDK: the completion handler a part hands the host with a dialog it shows. It
// holds a function that the host's completion calls.
#pragma once

#include <functional>

#include "gmpi/mp_dialog_api.h"

namespace gmpi_gui {

class MpCompletionHandler final : public ICompletionCallback {
public:
    MpCompletionHandler() = default;
    MpCompletionHandler(const MpCompletionHandler&) = delete;
    MpCompletionHandler& operator=(const MpCompletionHandler&) = delete;

    // Replaces the function; an empty one makes completions do nothing.
    void set(std::function<void(int32_t)> onComplete) { onComplete_ = std::move(onComplete); }

    void onComplete(int32_t result) override
    {
        if (onComplete_) {
            auto call = onComplete_;  // the function may replace itself
            call(result);
        }
    }

    int32_t queryInterface(const gmpi::MpGuid& iid, void** returnInterface) override
    {
        if (returnInterface == nullptr)
            return gmpi::MP_FAIL;
        *returnInterface = nullptr;
        if (iid != SE_IID_COMPLETION_CALLBACK && iid != gmpi::MP_IID_UNKNOWN)
            return gmpi::MP_NOT_FOUND;
        *returnInterface = static_cast<ICompletionCallback*>(this);
        addRef();
        return gmpi::MP_OK;
    }
    // Lives inside its part: the part releases the dialog it showed before the handler
    // goes, so no host reference outlives it.
    int32_t addRef() override { return ++refCount_; }
    int32_t release() override { return --refCount_; }

private:
    std::function<void(int32_t)> onComplete_;
    int32_t refCount_ = 1;
};

}  // namespace gmpi_gui
