// A folder listed as an enumeration list text: folders marked with "/", files filtered by
// extension, entered and left on request, the selected file known by position and path.
//
// Every file-system call here is one that reports errors rather than throwing: a folder
// that vanishes, a link that loops or leads nowhere, or an entry we may not look at must
// never unwind into the host. What cannot be read simply lists as less.
//
// Names are bytes: one that is no UTF-8 keeps each stray byte as a code point of its own
// (sdk::pathToWide), so every entry has its own item and its path names the file.
#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "file_checks.h"
#include "file_paths.h"
#include "mp_sdk_gui2.h"
#include "mp_timer.h"

class QX_FileBrowser : public SeGuiInvisibleBase, public TimerClient {
public:
    QX_FileBrowser()
    {
        TimerClient::SetDefaultTimerPeriod(10);
        initializePin(pinFolder, &QX_FileBrowser::onSetFolder);
        initializePin(pinFilter, &QX_FileBrowser::onSetFilter);
        initializePin(pinHideExtensions);
        initializePin(pinRefresh, &QX_FileBrowser::onSetRefresh);
        initializePin(pinUp, &QX_FileBrowser::onSetUp);
        initializePin(pinIndex, &QX_FileBrowser::onSetIndex);
        initializePin(pinList);
        initializePin(pinSelected, &QX_FileBrowser::onSetSelected);
    }

    bool OnTimer() override { return false; }  // never started

private:
    struct Entry {
        std::wstring path;
        bool folder = false;
    };

    void onSetFolder()
    {
        if (writingOwnPins_)
            return;
        const std::wstring& text = pinFolder.getValue();
        // Relative names follow the host's rule; a text with a zero in it names nothing.
        folder_ = text.find(L'\0') == std::wstring::npos ? hostPath(text) : text;
        sdk::FileKind kind = kindNow(folder_);
        if (kind == sdk::FileKind::Missing) {
            folder_ = filepath::append(defaultFolder(), text);
            kind = kindNow(folder_);
            if (kind == sdk::FileKind::Missing) {
                pinList = std::wstring();
                entries_.clear();
                return;
            }
        }
        if (kind != sdk::FileKind::Folder) {
            // A file: it becomes the selection, its folder is listed.
            writeOwn(pinSelected, folder_);
            folder_ = filepath::parent(folder_);
            writeOwn(pinFolder, folder_);
        }
        pinIndex = -1;
        scanFolder();
    }

    void onSetFilter()
    {
        const std::wstring& text = pinFilter.getValue();
        filter_ = text.empty() ? std::wstring() : L"." + text;
    }

    void onSetRefresh()
    {
        if (pinRefresh)
            scanFolder();
    }

    void onSetUp()
    {
        if (!pinUp)
            return;
        folder_ = filepath::parent(folder_);
        writeOwn(pinFolder, folder_);
        pinIndex = -1;
        scanFolder();
    }

    void onSetIndex()
    {
        // The listing's own index write marks the selection it found; it is no request.
        if (listing_)
            return;
        const int32_t index = pinIndex;
        if (index < 0 || static_cast<size_t>(index) >= entries_.size())
            return;
        const Entry entry = entries_[static_cast<size_t>(index)];
        if (entry.folder) {
            folder_ = entry.path;
            writeOwn(pinFolder, folder_);
            scanFolder();
        } else {
            writeOwn(pinSelected, entry.path);
        }
    }

    void onSetSelected()
    {
        if (writingOwnPins_)
            return;
        const std::wstring& text = pinSelected.getValue();
        if (text.empty())
            return;
        for (size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].path == text && static_cast<int32_t>(i) != pinIndex) {
                pinIndex = static_cast<int32_t>(i);
                return;
            }
    }

    void scanFolder()
    {
        const std::wstring selection = pinSelected.getValue();
        const bool hideExtensions = pinHideExtensions;
        entries_.clear();
        std::wstring list;
        listing_ = true;
        // A folder we may not open, or one that went away, lists as empty.
        for (const std::string& raw : folderNames()) {
            const bool folder = !raw.empty() && raw.back() == '/';
            const std::wstring name = sdk::pathToWide(folder ? raw.substr(0, raw.size() - 1) : raw);
            Entry entry{filepath::append(folder_, name), folder};
            if (!entry.folder && !filter_.empty() && filepath::extension(name) != filter_)
                continue;
            std::wstring item = hideExtensions ? filepath::withoutExtension(name) : name;
            for (auto& c : item)
                if (c == L',')
                    c = L'_';
            if (!entries_.empty())
                list += L',';
            list += item;
            entries_.push_back(entry);
            if (entry.folder)
                list += L'/';
            const auto position = static_cast<int32_t>(entries_.size() - 1);
            if (!selection.empty() && selection == entry.path && pinIndex != position)
                pinIndex = position;
        }
        listing_ = false;
        pinList = list;
    }

    // The names in our folder, a folder's ending in '/'. The host lists it as it will
    // leave it (files saved under their own names); without that service, as it is now.
    std::vector<std::string> folderNames()
    {
        std::vector<std::string> names;
        if (kindOf(folder_) == sdk::FileKind::Missing)
            return names;
        const std::string path = sdk::wideToPath(folder_);
        gmpi::IMpFolderHost* host = nullptr;
        if (getHost() != nullptr &&
            getHost()->queryInterface(gmpi::MP_IID_FOLDER_HOST, reinterpret_cast<void**>(&host)) == gmpi::MP_OK && host != nullptr) {
            gmpi_sdk::MpString entries;
            const bool listed = host->listFolder(path.c_str(), &entries) == gmpi::MP_OK;
            host->release();
            if (!listed)
                return names;
            const std::string& all = entries.str();
            for (size_t from = 0; from < all.size();) {
                const size_t end = all.find('\0', from);
                names.push_back(all.substr(from, end - from));
                from = end == std::string::npos ? all.size() : end + 1;
            }
            return names;
        }
        DIR* dir = ::opendir(path.c_str());
        while (dir != nullptr) {
            const dirent* d = ::readdir(dir);
            if (d == nullptr)
                break;
            if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0)
                continue;
            bool folder = d->d_type == DT_DIR;
            if (d->d_type == DT_UNKNOWN || d->d_type == DT_LNK)
                folder = kindOf(filepath::append(folder_, sdk::pathToWide(d->d_name))) == sdk::FileKind::Folder;  // what a link leads to
            names.push_back(std::string(d->d_name) + (folder ? "/" : ""));
        }
        if (dir != nullptr)
            ::closedir(dir);
        return names;
    }

    std::wstring defaultFolder() { return hostPath(std::wstring()); }

    // The host's full path for a name (an empty one: its default folder). Without the
    // host's service a name counts from the process's current folder.
    std::wstring hostPath(const std::wstring& name)
    {
        gmpi::IMpUserInterfaceHost* host = nullptr;
        if (getHost() == nullptr ||
            getHost()->queryInterface(gmpi::MP_IID_UI_HOST, reinterpret_cast<void**>(&host)) != gmpi::MP_OK || host == nullptr)
            return name.empty() ? L"." : name;
        wchar_t full[500 + 1] = {};
        host->resolveFilename(name.c_str(), 500, full);
        host->release();
        full[500] = 0;
        return full;
    }

    // What `path` is as the render will leave it: a file the host holds for the render (one
    // the panel saved) counts as the file it will be.
    sdk::FileKind kindNow(const std::wstring& path)
    {
        const sdk::FileKind kind = kindOf(path);
        if (kind != sdk::FileKind::Missing || path.find(L'\0') != std::wstring::npos)
            return kind;
        gmpi::IMpFolderHost* host = nullptr;
        if (getHost() == nullptr ||
            getHost()->queryInterface(gmpi::MP_IID_FOLDER_HOST, reinterpret_cast<void**>(&host)) != gmpi::MP_OK || host == nullptr)
            return kind;
        gmpi_sdk::MpString readable;
        const std::string name = sdk::wideToPath(path);
        const bool found = host->readablePath(name.c_str(), &readable) == gmpi::MP_OK;
        host->release();
        return found && !readable.str().empty() && readable.str() != name ? sdk::fileKind(readable.str()) : kind;
    }

    static sdk::FileKind kindOf(const std::wstring& path)
    {
        if (path.find(L'\0') != std::wstring::npos)
            return sdk::FileKind::Missing;  // no file has such a name
        return sdk::fileKind(sdk::wideToPath(path));
    }

    // The host echoes what we write; our own folder and selection are no new requests.
    void writeOwn(StringGuiPin& pin, const std::wstring& value)
    {
        const bool was = writingOwnPins_;
        writingOwnPins_ = true;
        pin = value;
        writingOwnPins_ = was;
    }

    StringGuiPin pinFolder;
    StringGuiPin pinFilter;
    MpGuiPin<bool> pinHideExtensions;
    MpGuiPin<bool> pinRefresh;
    MpGuiPin<bool> pinUp;
    MpGuiPin<int32_t> pinIndex;
    StringGuiPin pinList;
    StringGuiPin pinSelected;

    std::wstring folder_;
    std::vector<Entry> entries_;
    std::wstring filter_;
    bool listing_ = false;
    bool writingOwnPins_ = false;
};

namespace {

int registerFileBrowser()
{
    gmpi::Register<QX_FileBrowser>::withColourTables(gmpi::MP_SUB_TYPE_GUI2, L"QX_FileBrowser");
    return 0;
}

[[maybe_unused]] const int registered = registerFileBrowser();

}  // namespace
