// Files written whole or not at all: the bytes go into a temporary file beside the final
// place, which is moved over it only once complete, so a reader finds the old file or the
// whole new one, never a part. Used by the host library and by the raster backend, which
// links this alone (it is kept free of everything else of the host).
#pragma once

#include <functional>
#include <string>

namespace norva {

// A temporary file of our own, created exclusively (no link planted under its name is
// followed). Closed and removed when it goes out of scope, unless moved into place or
// kept.
class TemporaryFile {
public:
    TemporaryFile() = default;
    ~TemporaryFile() { discard(); }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // `pattern` ends in "XXXXXX", which becomes a fresh name. false and errno when no file
    // could be made; a file held before is discarded first.
    bool create(std::string pattern);
    // `path` + ".XXXXXX": beside the file it will replace.
    static std::string besidePattern(const std::string& path);
    // "." + the target's file name + ".XXXXXX" in `folder`: hidden, the name cut so it
    // stays within the longest name a folder takes.
    static std::string hiddenPattern(const std::string& folder, const std::string& target);

    bool created() const { return !name_.empty(); }
    int fd() const { return fd_; }
    const std::string& name() const { return name_; }

    // The permissions a plainly created file would have (0666 less the umask); false and
    // errno on failure.
    bool setCreatedMode();
    // Closes the descriptor (the file stays); false and errno when what was written did not
    // reach the file.
    bool close();
    // Renames the file over `target`; false and errno on failure, the file still held.
    bool moveTo(const std::string& target);
    // Closes and removes the file now.
    void discard();
    // The file is left to the caller, open or not: its descriptor (-1 once closed).
    int keep();

private:
    int fd_ = -1;
    std::string name_;
};

// Which step of replaceFile failed, with errno at that step (0 for a writer that said no).
struct ReplaceFailure {
    enum Step { None, Create, Write, Close, Move };
    Step step = None;
    int error = 0;
    explicit operator bool() const { return step != None; }
};

// Writes `path` whole or not at all: `write(fd)` fills a temporary file beside it (see
// TemporaryFile::besidePattern) and says whether it succeeded; the file then takes the
// permissions a plainly created file has, is closed and renamed over `path`. On any
// failure, a writer's exception too, the temporary file is removed.
ReplaceFailure replaceFile(const std::string& path, const std::function<bool(int fd)>& write);

}  // namespace norva
