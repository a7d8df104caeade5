// The files a render writes. Each lands inside the output folder (links followed), none
// replaces the patch, an input or another output, and they are moved into place together
// only once every one of them was written: a render that fails leaves every earlier
// file as it was.
//
// Every temporary file of a render is known here, in `uses_`: the staged copy of each
// output, and the one a save is writing before it replaces a staged copy.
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

    const std::string& folder() const { return folder_; }

    // A file the render reads, such as the patch or an input: no output may replace it.
    // Noting one path again changes nothing.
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

    // A file saved while the render runs (a GUI part's text), by `use` ("\"notes\"" for
    // messages) under the name `relative`: a plain relative path whose folder exists inside
    // the output folder, which names no file that anything else of the render reads or
    // writes. Its bytes are staged at once; each save of a file replaces its staged copy,
    // and a save that fails keeps the copy staged before. Returns why a save was refused
    // (nothing was written), or the empty text.
    std::string save(const std::string& relative, const std::string& use, const std::string& bytes);
    // The staged copy of a file this render saved, asked for by its name relative to the
    // output folder or by an absolute path to it; empty when it saved no such file.
    std::string savedCopy(const std::string& name) const;
    // Where a file this render saved lies, by its name relative to the output folder;
    // empty when it saved no such file.
    std::string savedTarget(const std::string& relative) const;
    // The files saved so far, as paths in the output folder, in the order first saved.
    std::vector<std::string> savedFiles() const;

    // Moves every staged file over its output, in claim order. A saved file that exists
    // is written in place, so it keeps its owner, permissions and hard links.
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
        bool saved = false;  // written by save() while the render runs
        std::string pending;  // a save's new copy, before it replaces `staged`
        std::atomic<char*>* pendingSlot = nullptr;  // its entry for removeStagedFiles
    };
    // The real folder `path` (inside the output folder) goes into; empty and the reason
    // when a step leads outside, is no folder, or (without `make`) is missing.
    std::string resolvedFolder(const std::string& path, bool make, std::string* why) const;
    // The real file a relative name names inside the output folder, a link in its last
    // step followed; empty and the reason when it cannot be inside.
    std::string placeInside(const std::string& relative, std::string* why) const;
    const Use* savedUse(const std::string& target) const;
    void commitSaved(Use& u);
    std::string folder_;
    std::vector<Use> uses_;
};

}  // namespace norva
