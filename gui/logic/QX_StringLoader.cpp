// A whole text file into a text pin: each byte one character (0 to 255), CR LF read as LF.
#include <cstdint>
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

    // The longest file read into a text; a longer one is refused like an unreadable one.
    static constexpr size_t kMaxBytes = size_t(16) << 20;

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
    // anything that cannot be read whole leaves the text as it was.
    void loadFile()
    {
        if (!named_ || name_.find(L'\0') != std::wstring::npos)
            return;  // a text with a zero in it would name another file
        const std::wstring path = resolveFileName(name_);
        if (path.empty())
            return;
        std::string bytes;
        bool longer = false;
        if (!sdk::readRegularFile(readablePath(sdk::wideToPath(path)), kMaxBytes, bytes, nullptr, &longer))
            return;
        if (longer) {
            report("\"" + sdk::wideToPath(name_) + "\" is larger than 16 MiB, the most a text loader reads; the text was kept as it was");
            return;
        }
        std::wstring text;
        text.reserve(bytes.size());
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                continue;
            text += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]));
        }
        pinText = text;
    }

    StringGuiPin pinText;
    MpGuiPin<bool> pinLoad;
    MpGuiPin<bool> pinAutoLoad;
    StringGuiPin pinName;
    StringGuiPin pinName2;
    std::wstring name_;  // the last name that arrived on either name pin
    bool named_ = false;
};

namespace {

int registerStringLoader()
{
    gmpi::Register<QX_StringLoader>::withColourTables(gmpi::MP_SUB_TYPE_GUI2, L"QX_StringLoader");
    return 0;
}

[[maybe_unused]] const int registered = registerStringLoader();

}  // namespace
