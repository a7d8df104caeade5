/*
 * Lets a hosted part open file dialogs that a script answers instead of a person. The part creates
 * a dialog through FileDialogHost and FileDialogs::create, configures it and calls showAsync,
 * which puts the dialog on the shared open list. A script read by readScript schedules answers at
 * sample times, and runDue hands each one in time order to the oldest open dialog. Dialogs may
 * outlive FileDialogs, so the list, trace sink and patch folder live in a shared DialogRegistry,
 * and each dialog takes itself off the list when it completes, is let go or is destroyed.
 */
#include "norva/file_dialogs.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>

namespace fs = std::filesystem;

namespace norva {

class FileDialog;

// Shared by the list and its dialogs: a part may release a dialog after the runtime is gone.
struct DialogRegistry {
    // Pointers here hold no reference; a dialog erases itself before it is deleted, so no entry
    // outlives its dialog. FileDialogs::answer always completes the front entry.
    std::vector<FileDialog*> open;  // oldest first
    std::function<void(const std::string&)> onTrace;
    // Copied from FileDialogs::patchFolder on every create, so relative answers resolve against
    // the folder current when the dialog was made.
    std::string patchFolder;
};

namespace {

// Quotes text as a JSON string for trace lines; invalid UTF-8 is replaced rather than thrown, so
// any name can be traced.
std::string jsonQuoted(const std::string& text)
{
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

// One dialog: what the part set up, and the file the patch chose.
class FileDialog final : public gmpi_gui::IMpFileDialog {
public:
    // Starts with one reference, which belongs to whoever receives the new dialog.
    FileDialog(std::shared_ptr<DialogRegistry> registry, std::string label, int32_t type)
        : registry_(std::move(registry)), label_(std::move(label)), type_(type)
    {
    }
    ~FileDialog()
    {
        // A dialog that was shown but never answered releases its completion without calling it.
        if (completion_ != nullptr)
            letGo("released unanswered");
    }

    // The description argument is ignored; a null extension is kept as an empty one.
    int32_t addExtension(const char* extension, const char*) override
    {
        extensions_.push_back(extension ? extension : "");
        return gmpi::MP_OK;
    }
    int32_t setInitialFilename(const char* name) override
    {
        name_ = name ? name : "";
        return gmpi::MP_OK;
    }
    int32_t setInitialDirectory(const char* folder) override
    {
        folder_ = folder ? folder : "";
        return gmpi::MP_OK;
    }
    // The completion gets its own reference, which complete or letGo later drops. The open list
    // takes no reference to the dialog.
    int32_t showAsync(gmpi_gui::ICompletionCallback* completion) override
    {
        if (completion == nullptr || completion_ != nullptr)
            return gmpi::MP_FAIL;  // shown once, completed once
        std::string text = "shown: type " + std::to_string(type_) + ", extensions";
        for (const auto& e : extensions_)
            text += " " + jsonQuoted(e);
        trace(text + ", name " + jsonQuoted(name_) + ", folder " + jsonQuoted(folder_));
        completion->addRef();
        completion_ = completion;
        registry_->open.push_back(this);
        return gmpi::MP_OK;
    }
    // Gives an empty string until a script answer chooses a file.
    int32_t getSelectedFilename(gmpi::IString* returnFilename) override
    {
        if (returnFilename == nullptr)
            return gmpi::MP_FAIL;
        returnFilename->setData(selected_.data(), static_cast<int32_t>(selected_.size()));
        return gmpi::MP_OK;
    }

    int32_t queryInterface(const gmpi::MpGuid& iid, void** r) override
    {
        if (r == nullptr)
            return gmpi::MP_FAIL;
        *r = nullptr;
        // Both interface ids give the same pointer, and each success adds a reference the caller
        // must release.
        if (iid != gmpi_gui::SE_IID_FILE_DIALOG && iid != gmpi::MP_IID_UNKNOWN)
            return gmpi::MP_NOT_FOUND;
        *r = static_cast<gmpi_gui::IMpFileDialog*>(this);
        addRef();
        return gmpi::MP_OK;
    }
    int32_t addRef() override { return ++references_; }
    int32_t release() override
    {
        const int32_t left = --references_;
        if (left == 0)
            delete this;
        return left;
    }

    // Out of the open list before the part hears of it: its completion may release
    // this dialog or show another.
    void complete(const nlohmann::json& answer)
    {
        // The part gets 0 for a chosen file and 1 for a cancel.
        int32_t result = 1;
        if (answer.value("cancel", false)) {
            trace("cancelled");
        } else {
            const fs::path file(answer["file"].get<std::string>());
            // A relative answer is joined to the patch folder and normalized, so patch folder "/p"
            // and file "a/../b.wav" give "/p/b.wav"; an absolute file is only normalized.
            selected_ = (file.is_absolute() ? file : fs::path(registry_->patchFolder) / file).lexically_normal().string();
            trace("chose " + jsonQuoted(selected_));
            result = 0;
        }
        removeFromOpen();
        gmpi_gui::ICompletionCallback* completion = completion_;
        completion_ = nullptr;
        addRef();  // alive until the completion has returned
        completion->onComplete(result);
        completion->release();
        release();
    }

    // Ends the dialog without telling the part: the completion is released uncalled and the dialog
    // leaves the open list, but it stays alive until its own references are released.
    void letGo(const char* why)
    {
        removeFromOpen();
        if (completion_ != nullptr)
            completion_->release();
        completion_ = nullptr;
        trace(why);
    }

private:
    void removeFromOpen()
    {
        auto& open = registry_->open;
        open.erase(std::remove(open.begin(), open.end(), this), open.end());
    }
    void trace(const std::string& text) const
    {
        if (registry_->onTrace)
            registry_->onTrace(label_ + " fileDialog " + text);
    }

    std::shared_ptr<DialogRegistry> registry_;
    std::string label_;
    int32_t type_;
    std::vector<std::string> extensions_;
    std::string name_, folder_, selected_;
    gmpi_gui::ICompletionCallback* completion_ = nullptr;
    int32_t references_ = 1;
};

// The registry is shared with every dialog made here, so it lives until the last dialog goes.
FileDialogs::FileDialogs() : registry_(std::make_shared<DialogRegistry>()) {}

FileDialogs::~FileDialogs()
{
    // Clearing the sink first keeps dialogs released later from calling into it, and makes the
    // closing traces from finish silent.
    registry_->onTrace = nullptr;
    finish();
}

gmpi_gui::IMpFileDialog* FileDialogs::create(const std::string& label, int32_t type)
{
    registry_->patchFolder = patchFolder;
    return new FileDialog(registry_, label, type);
}

void FileDialogs::setTrace(std::function<void(const std::string&)> onTrace) { registry_->onTrace = std::move(onTrace); }

// Each entry needs a time from 0 to maxSeconds and exactly one of a non-empty "file" or "cancel":
// true. The negated range test also rejects NaN. Times become sample positions, so 1.5 s at 48000
// Hz is sample 72000; the stable sort keeps script order among entries on the same sample.
void FileDialogs::readScript(const nlohmann::json& doc, const std::string& source, double sampleRate, double maxSeconds)
{
    if (!doc.contains("dialogs"))
        return;
    const auto& list = doc["dialogs"];
    if (!list.is_array())
        throw FileDialogError(source + ": dialogs: expected a list of {\"time\": seconds, \"file\": name} or "
                                       "{\"time\": seconds, \"cancel\": true}");
    size_t index = 0;
    for (const auto& e : list) {
        const std::string where = source + ": dialogs[" + std::to_string(index++) + "]";
        if (!e.is_object() || !e.contains("time") || !e["time"].is_number())
            throw FileDialogError(where + ": expected {\"time\": seconds, ...}");
        const double t = e["time"].get<double>();
        if (!(t >= 0.0 && t <= maxSeconds))
            throw FileDialogError(where + ": time must be from 0 to the patch's duration");
        const bool cancel = e.contains("cancel") && e["cancel"].is_boolean() && e["cancel"].get<bool>();
        const bool file = e.contains("file") && e["file"].is_string() && !e["file"].get<std::string>().empty();
        if (cancel == file)
            throw FileDialogError(where + ": expected {\"time\": seconds, \"file\": name} or {\"time\": seconds, \"cancel\": true}");
        entries_.push_back({static_cast<int64_t>(std::llround(t * sampleRate)), e, where});
    }
    std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.sample < b.sample; });
}

void FileDialogs::runDue(int64_t now)
{
    // Every entry due at or before now is answered in turn. next_ moves on before the answer, so
    // an entry that throws because no dialog is open is not tried again.
    while (next_ < entries_.size() && entries_[next_].sample <= now) {
        const Entry e = entries_[next_++];  // a copy: the completion may run anything
        answer(e.answer, e.where);
    }
}

// INT64_MAX when no entry is left, so a caller taking the earliest deadline passes over it.
int64_t FileDialogs::nextDue() const { return next_ < entries_.size() ? entries_[next_].sample : INT64_MAX; }

void FileDialogs::answer(const nlohmann::json& answer, const std::string& where)
{
    if (registry_->open.empty())
        throw FileDialogError(where + ": no file dialog is open to answer");
    registry_->open.front()->complete(answer);
}

void FileDialogs::finish()
{
    // letGo takes the front dialog off the list, so this loop ends once every open dialog is let
    // go.
    while (!registry_->open.empty())
        registry_->open.front()->letGo("closed at the end, unanswered");
}

size_t FileDialogs::openCount() const { return registry_->open.size(); }

// The dialog goes to the caller with its single reference; FileDialogs keeps none.
int32_t FileDialogHost::createFileDialog(int32_t dialogType, gmpi::IMpUnknown** returnDialog)
{
    if (returnDialog == nullptr)
        return gmpi::MP_FAIL;
    *returnDialog = dialogs_.create(label_, dialogType);
    return gmpi::MP_OK;
}

int32_t FileDialogHost::queryInterface(const gmpi::MpGuid& iid, void** r)
{
    if (r == nullptr)
        return gmpi::MP_FAIL;
    *r = nullptr;
    if (iid != gmpi_gui::SE_IID_DIALOG_HOST && iid != gmpi::MP_IID_UNKNOWN)
        return gmpi::MP_NOT_FOUND;
    *r = static_cast<gmpi_gui::IMpDialogHost*>(this);
    return gmpi::MP_OK;
}

}  // namespace norva
