#include "mp_completion.h"

namespace gmpi_gui {

void MpCompletionHandler::onComplete(int32_t result)
{
    // A copy: the function may replace itself (a part that shows a new object from its completion).
    if (auto f = onComplete_)
        f(result);
}

int32_t MpCompletionHandler::queryInterface(const gmpi::MpGuid& iid, void** returnInterface)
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

}  // namespace gmpi_gui
