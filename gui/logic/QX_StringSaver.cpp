// A text pin written into a file, replacing its content: each character 0 to 255 one
// byte, LF written as CR LF, no byte-order mark.
//
// The file is never opened with truncation: the bytes go to a temporary file beside it,
// every write and the close are checked, and only then is it renamed over the old one.
// So a full disk or a size limit leaves the old content as it was, never emptied or cut.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <optional>
#include <string>

#include "mp_sdk_gui2.h"

namespace {

// The bytes of a text, or nothing when a character has no byte: the whole save is refused
// rather than writing a file that says something else.
std::optional<std::string> textBytes(const std::wstring& text)
{
    std::string bytes;
    bytes.reserve(text.size() + text.size() / 16);
    for (wchar_t c : text) {
        const auto code = static_cast<uint32_t>(c);
        if (code > 255)
            return std::nullopt;
        if (c == L'\n')
            bytes += '\r';
        bytes += static_cast<char>(code);
    }
    return bytes;
}

// Where writing `path` lands: a symbolic link is followed to the file it leads to, which
// is replaced in place of the link. Empty for a link loop.
std::string linkTarget(std::string path)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<size_t>(n) >= target.size())
            return std::string();
        target.resize(static_cast<size_t>(n));
        if (target[0] != '/') {
            const size_t slash = path.rfind('/');
            if (slash != std::string::npos)
                target = path.substr(0, slash + 1) + target;
        }
        path = target;
    }
    return std::string();
}

bool writeAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// True when `bytes` replaced the content of `path`; on false nothing changed.
bool replaceFile(const std::string& name, const std::string& bytes)
{
    if (name.find('\0') != std::string::npos)
        return false;  // would name another file than the text says
    const std::string path = linkTarget(name);
    if (path.empty() || path.back() == '/')
        return false;
    mode_t mode = 0;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return false;  // a folder, a pipe, a device: nothing to replace
        // A file we may not write keeps its content: renaming over it would not ask.
        const int probe = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (probe < 0)
            return false;
        ::close(probe);
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;  // what creating the file would have given it
    }
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // Cut so the temporary name stays within the longest name a folder takes.
    std::string temp = folder + "." + base.substr(0, 200) + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return false;  // a missing folder or one we may not write in
    bool ok = writeAll(fd, bytes) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok)
        ok = std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

}  // namespace

class QX_StringSaver : public SeGuiInvisibleBase {
public:
    QX_StringSaver()
    {
        initializePin(pinText, &QX_StringSaver::onSetText);
        initializePin(pinSave, &QX_StringSaver::onSetSave);
        initializePin(pinAutoSave, &QX_StringSaver::onSetAutoSave);
        initializePin(pinName, &QX_StringSaver::onSetName);
        initializePin(pinName2, &QX_StringSaver::onSetName2);
    }

private:
    void onSetText() { text_ = pinText; }
    void onSetSave()
    {
        if (pinSave)
            saveFile();
    }
    void onSetAutoSave()
    {
        if (pinAutoSave && !path_.empty())
            saveFile();
    }
    void onSetName() { setName(pinName); }
    void onSetName2() { setName(pinName2); }
    void setName(const std::wstring& name)
    {
        path_ = name;  // as given: a relative name counts from the current folder
        if (pinAutoSave)
            saveFile();
    }

    // An empty text never reaches the file: the module cannot empty one.
    void saveFile()
    {
        if (path_.empty() || text_.empty())
            return;
        if (auto bytes = textBytes(text_))
            replaceFile(sdk::wideToUtf8(path_), *bytes);
    }

    StringGuiPin pinText;
    MpGuiPin<bool> pinSave;
    MpGuiPin<bool> pinAutoSave;
    StringGuiPin pinName;
    StringGuiPin pinName2;
    std::wstring path_;
    std::wstring text_;
};

namespace {

int registerStringSaver()
{
    sdk::gammaLookupTables();
    gmpi::Register<QX_StringSaver>::withId(gmpi::MP_SUB_TYPE_GUI2, L"QX_StringSaver");
    return 0;
}

[[maybe_unused]] const int registered = registerStringSaver();

}  // namespace
