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
    return gmpi::answerInterface(this, iid, returnInterface,
                                 gmpi::offer<ICompletionCallback>(this, SE_IID_COMPLETION_CALLBACK, gmpi::MP_IID_UNKNOWN));
}

}  // namespace gmpi_gui
