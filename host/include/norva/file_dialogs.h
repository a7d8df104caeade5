// The host's file dialogs, one kind of the host objects a patch answers: each entry of
// its "dialogs" list completes the oldest dialog still open at its time, with a file
// (relative names count from the patch's folder) or a cancel. What each dialog was asked
// to show, and its answer, go into the GUI trace.
#pragma once

#include <cstdint>
#include <string>

#include "gmpi/mp_dialog_api.h"
#include "norva/async_objects.h"

namespace norva {

// A new dialog for the part called `label`, reference count 1 (for the part).
gmpi_gui::IMpFileDialog* createFileDialog(AsyncObjects& objects, const std::string& label, int32_t type,
                                          const std::string& patchFolder);

// The dialog service on one part's GUI host object. Relative answers count from
// `patchFolder` as it is when a dialog is created.
class FileDialogHost final : public gmpi_gui::IMpDialogHost {
public:
    FileDialogHost(AsyncObjects& objects, std::string label, const std::string& patchFolder)
        : objects_(objects), label_(std::move(label)), patchFolder_(patchFolder)
    {
    }

    int32_t createFileDialog(int32_t dialogType, gmpi::IMpUnknown** returnDialog) override;
    int32_t queryInterface(const gmpi::MpGuid& iid, void** returnInterface) override;
    int32_t addRef() override { return 1; }  // lives with its part in the runtime
    int32_t release() override { return 1; }

private:
    AsyncObjects& objects_;
    std::string label_;
    const std::string& patchFolder_;
};

}  // namespace norva
