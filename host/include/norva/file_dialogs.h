// The host's file dialogs, one kind of the host objects a patch answers: each entry of
// its "dialogs" list completes the oldest dialog still open at its time, with a file
// (relative names resolved by the host's rule for file names) or a cancel. What each
// dialog was asked to show, and its answer, go into the GUI trace.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "gmpi/mp_dialog_api.h"
#include "norva/async_objects.h"

namespace norva {

// Where an answer's file is: its name made a full path.
using ResolveName = std::function<std::string(const std::string& name)>;

// A new dialog for the part called `label`, reference count 1 (for the part).
gmpi_gui::IMpFileDialog* createFileDialog(AsyncObjects& objects, const std::string& label, int32_t type,
                                          ResolveName resolve);

// The dialog service on one part's GUI host object.
class FileDialogHost final : public gmpi_gui::IMpDialogHost {
public:
    FileDialogHost(AsyncObjects& objects, std::string label, ResolveName resolve)
        : objects_(objects), label_(std::move(label)), resolve_(std::move(resolve))
    {
    }

    int32_t createFileDialog(int32_t dialogType, gmpi::IMpUnknown** returnDialog) override;
    int32_t queryInterface(const gmpi::MpGuid& iid, void** returnInterface) override;
    int32_t addRef() override { return 1; }  // lives with its part in the runtime
    int32_t release() override { return 1; }

private:
    AsyncObjects& objects_;
    std::string label_;
    ResolveName resolve_;
};

}  // namespace norva
