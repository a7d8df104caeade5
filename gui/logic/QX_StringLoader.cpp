// A whole text file into a text pin: each byte one character (0 to 255), CR LF read as LF.
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>

#include "file_checks.h"
#include "mp_sdk_gui2.h"

class QX_StringLoader : public SeGuiInvisibleBase {
public:
    QX_StringLoader()
    {
        initializePin(pinText);
        initializePin(pinLoad, &QX_StringLoader::onSetLoad);
        initializePin(pinAutoLoad);
        initializePin(pinName, &QX_StringLoader::onSetName);
        initializePin(pinName2, &QX_StringLoader::onSetName2);
    }

    // The most a text value holds, in characters after CR LF folds to one. A file is read
    // only as far as can fold into it (every byte pair a CR LF), so a longer file is
    // refused by its size before a byte of it is read.
    static constexpr size_t kMaxChars = size_t(4) << 20;
    static constexpr size_t kMaxBytes = 2 * kMaxChars;

private:
    // The name is resolved when the file is read, not when it arrives: a file that the
    // panel saved in between is then found as saved.
    void onSetName() { setName(pinName); }
    void onSetName2() { setName(pinName2); }
    void setName(const std::wstring& name)
    {
        name_ = name;
        named_ = true;
        if (pinAutoLoad)
            loadFile();
    }
    void onSetLoad()
    {
        if (pinLoad)
            loadFile();
    }

    void report(const std::string& text)
    {
        gmpi::IMpFileHost* files = nullptr;
        if (getHost() != nullptr &&
            getHost()->queryInterface(gmpi::MP_IID_FILE_HOST, reinterpret_cast<void**>(&files)) == gmpi::MP_OK &&
            files != nullptr) {
            files->reportFileProblem(text.c_str());
            files->release();
        }
    }

    std::wstring resolveFileName(const std::wstring& name)
    {
        gmpi::IMpUserInterfaceHost* host = nullptr;
        if (getHost() == nullptr ||
            getHost()->queryInterface(gmpi::MP_IID_UI_HOST, reinterpret_cast<void**>(&host)) != gmpi::MP_OK || host == nullptr)
            return name;
        wchar_t full[500 + 1] = {};
        host->resolveFilename(name.c_str(), 500, full);
        host->release();
        full[500] = 0;
        return full;
    }

    // Where the newest bytes of `path` are: a file the panel saved waits with the host
    // until the render ends.
    std::string readablePath(const std::string& path)
    {
        gmpi::IMpFolderHost* host = nullptr;
        if (getHost() == nullptr ||
            getHost()->queryInterface(gmpi::MP_IID_FOLDER_HOST, reinterpret_cast<void**>(&host)) != gmpi::MP_OK || host == nullptr)
            return path;
        gmpi_sdk::MpString readable;
        const bool found = host->readablePath(path.c_str(), &readable) == gmpi::MP_OK;
        host->release();
        return found && !readable.str().empty() ? readable.str() : path;
    }

    // Only regular files are read (a pipe would block for ever, a device may never end);
    // anything that cannot be read whole leaves the text as it was. A file unchanged since
    // it was read, while the text still holds what it gave, is not read again.
    void loadFile()
    {
        if (!named_ || name_.find(L'\0') != std::wstring::npos)
            return;  // a text with a zero in it would name another file
        const std::wstring path = resolveFileName(name_);
        if (path.empty())
            return;
        const int fd = sdk::openRegularFile(readablePath(sdk::wideToPath(path)));
        if (fd < 0)
            return;
        sdk::FileStamp stamp;
        const bool stamped = sdk::fileStamp(fd, stamp);
        if (stamped && stamp.size > static_cast<long long>(kMaxBytes)) {
            ::close(fd);
            report("\"" + sdk::wideToPath(name_) + "\" is " + std::to_string(stamp.size) + " bytes, more than the " +
                   std::to_string(kMaxBytes) + " a text loader reads (" + std::to_string(kMaxChars) +
                   " characters, each CR LF one); it was not read and the text was kept as it was");
            return;
        }
        if (stamped && path == loadedPath_ && stamp == loadedStamp_ && loadedHash_ == textHash(pinText)) {
            ::close(fd);
            return;
        }
        std::string bytes;
        bool longer = false;
        const bool read = sdk::readOpenFile(fd, kMaxBytes, bytes, nullptr, &longer);
        ::close(fd);
        if (!read)
            return;
        if (longer) {  // it grew since its size was taken
            report("\"" + sdk::wideToPath(name_) + "\" is more than the " + std::to_string(kMaxBytes) +
                   " bytes a text loader reads; the text was kept as it was");
            return;
        }
        auto foldsAway = [&](size_t i) { return bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n'; };
        size_t characters = bytes.size();
        for (size_t i = 0; i < bytes.size(); ++i)
            characters -= foldsAway(i) ? 1 : 0;
        if (characters > kMaxChars) {
            report("\"" + sdk::wideToPath(name_) + "\" holds " + std::to_string(characters) + " characters (each CR LF one), more than the " +
                   std::to_string(kMaxChars) + " a text holds; the text was kept as it was");
            return;
        }
        std::wstring text;
        text.reserve(characters);
        for (size_t i = 0; i < bytes.size(); ++i)
            if (!foldsAway(i))
                text += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]));
        bytes = std::string();
        pinText = text;
        loadedPath_ = stamped ? path : std::wstring();
        loadedStamp_ = stamp;
        loadedHash_ = textHash(pinText);
    }

    static size_t textHash(const std::wstring& text) { return std::hash<std::wstring>()(text); }

    StringGuiPin pinText;
    MpGuiPin<bool> pinLoad;
    MpGuiPin<bool> pinAutoLoad;
    StringGuiPin pinName;
    StringGuiPin pinName2;
    std::wstring name_;  // the last name that arrived on either name pin
    bool named_ = false;
    // The file last read, as it was then, and the text it gave (by its hash).
    std::wstring loadedPath_;
    sdk::FileStamp loadedStamp_;
    size_t loadedHash_ = 0;
};

namespace {

int registerStringLoader()
{
    gmpi::Register<QX_StringLoader>::withColourTables(gmpi::MP_SUB_TYPE_GUI2, L"QX_StringLoader");
    return 0;
}

[[maybe_unused]] const int registered = registerStringLoader();

}  // namespace
