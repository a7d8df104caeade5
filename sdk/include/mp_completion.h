// Module SDK: the completion handler a part gives the host when it shows a platform text
// editor or a file dialog. It holds a function that the host's completion calls.
#pragma once

#include <functional>

#include "gmpi/mp_async_api.h"

namespace gmpi_gui {

class MpCompletionHandler final : public ICompletionCallback {
public:
    MpCompletionHandler() = default;
    explicit MpCompletionHandler(std::function<void(int32_t)> onComplete) : onComplete_(std::move(onComplete)) {}
    MpCompletionHandler(const MpCompletionHandler&) = delete;
    MpCompletionHandler& operator=(const MpCompletionHandler&) = delete;

    // Replaces the function; an empty one makes completions do nothing.
    void set(std::function<void(int32_t)> onComplete) { onComplete_ = std::move(onComplete); }

    void onComplete(int32_t result) override;

    int32_t queryInterface(const gmpi::MpGuid& iid, void** returnInterface) override;
    // Lives inside its part: the host's references never free it. The part releases the
    // object it showed before the handler goes, so no host call can outlive it.
    int32_t addRef() override { return ++refCount_; }
    int32_t release() override { return --refCount_; }

private:
    std::function<void(int32_t)> onComplete_;
    int32_t refCount_ = 1;
};

}  // namespace gmpi_gui
