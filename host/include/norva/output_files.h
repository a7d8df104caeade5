// The files a render writes. Each lands inside the output folder (links followed), none
// replaces the patch, an input or another output, and they are moved into place together
// only once every one of them was written: a render that fails leaves every earlier
// file as it was.
#pragma once

#include <atomic>
#include <string>
#include <vector>

namespace norva {

class OutputFiles {
public:
    explicit OutputFiles(std::string folder) : folder_(std::move(folder)) {}
    ~OutputFiles();  // removes what was staged and not committed
    OutputFiles(const OutputFiles&) = delete;
    OutputFiles& operator=(const OutputFiles&) = delete;

    // A file the render reads, such as the patch or an input: no output may replace it.
    void noteRead(const std::string& path, const std::string& use);
    // Claims `relative`, a path inside the output folder, for `use` (for messages, say
    // "wav-out \"mix\""); returns the output's path. Throws std::runtime_error for a path
    // that is absolute or climbs out with "..".
    std::string claim(const std::string& relative, const std::string& use);
    // Before the render: makes the outputs' folders, none of them through a link that
    // leads outside the output folder, and refuses two uses of one file. Throws
    // std::runtime_error naming both uses or the folder.
    void check();

    // A new temporary file beside the claimed `path`, created exclusively so that it
    // cannot follow a link planted there. Returns an open descriptor the caller writes
    // and closes; the file waits for commit.
    int stage(const std::string& path);
    // Moves every staged file over its output, in claim order.
    void commit();

    static bool isSafeRelativePath(const std::string& relative);

    // Removes every file staged and not yet committed or dropped, of every OutputFiles
    // of the process. Safe in a signal handler: a render that is interrupted leaves no
    // temporary file behind.
    static void removeStagedFiles();

private:
    struct Use {
        std::string path;  // as given, for messages
        std::string use;
        bool output = false;
        std::string staged;  // temporary file, once staged
        std::atomic<char*>* stagedSlot = nullptr;  // its entry for removeStagedFiles
        std::string target;  // the resolved place it goes
    };
    std::string resolvedFolder(const std::string& path, bool make) const;
    std::string folder_;
    std::vector<Use> uses_;
};

}  // namespace norva
