// The host's file dialogs. With no user at hand, a patch answers them: each entry of its
// "dialogs" list completes the oldest dialog still open at its time, with a file
// (relative names count from the patch's folder) or a cancel. What each dialog was asked
// to show, and its answer, go into the GUI trace.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "gmpi/mp_dialog_api.h"

namespace norva {

class FileDialogError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct DialogRegistry;

// The open dialogs of one panel and the patch's timed answers.
class FileDialogs {
public:
    FileDialogs();
    ~FileDialogs();  // what is still open is let go of without completion
    FileDialogs(const FileDialogs&) = delete;
    FileDialogs& operator=(const FileDialogs&) = delete;

    // A new dialog for the part called `label` (one reference, for the part).
    gmpi_gui::IMpFileDialog* create(const std::string& label, int32_t type);

    // Reads the patch's "dialogs" list; throws FileDialogError naming a bad entry.
    void readScript(const nlohmann::json& doc, const std::string& source, double sampleRate, double maxSeconds);
    // Answers every entry due at or before `now`, in time order, ties in patch order.
    // Throws FileDialogError naming an entry that finds no dialog open.
    void runDue(int64_t now);
    int64_t nextDue() const;  // INT64_MAX when none is left
    // Completes the oldest open dialog: {"file": name} or {"cancel": true}.
    void answer(const nlohmann::json& answer, const std::string& where);
    // Every dialog still open is let go of without completion.
    void finish();
    size_t openCount() const;

    // Relative answers count from here.
    std::string patchFolder;
    // Where trace lines go ("<part> fileDialog <what>"); the runtime adds the time.
    void setTrace(std::function<void(const std::string&)> onTrace);

private:
    struct Entry {
        int64_t sample;
        nlohmann::json answer;
        std::string where;
    };
    std::shared_ptr<DialogRegistry> registry_;
    std::vector<Entry> entries_;
    size_t next_ = 0;
};

// The dialog service on one part's GUI host object.
class FileDialogHost final : public gmpi_gui::IMpDialogHost {
public:
    FileDialogHost(FileDialogs& dialogs, std::string label) : dialogs_(dialogs), label_(std::move(label)) {}

    int32_t createFileDialog(int32_t dialogType, gmpi::IMpUnknown** returnDialog) override;
    int32_t queryInterface(const gmpi::MpGuid& iid, void** returnInterface) override;
    int32_t addRef() override { return 1; }  // lives with its part in the runtime
    int32_t release() override { return 1; }

private:
    FileDialogs& dialogs_;
    std::string label_;
};

}  // namespace norva
