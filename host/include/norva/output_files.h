// The files a render writes. Each lands inside the output folder, under a name a patch may
// write (no hidden file or folder, nothing the file system would refuse, no file of the
// skin folder), none replaces the patch, an input or another output, and they are moved
// into place together only once every one of them was written: a render that fails leaves
// every earlier file as it was.
//
// Each output's folder is opened step by step from the output folder when its name is
// claimed or saved, and held: what is made, moved and removed later goes through that
// descriptor, so a folder swapped for a link in between is never followed. What the
// folder's file system can do (swap two names, tell case apart) is found out then too, so
// the commit fails only for what could not be known before (a disk turned read-only).
//
// Every temporary file of a render is known here and carries one name pattern (see
// temporary_names.h): the staged copy of each output, the one a save is writing before it
// replaces a staged copy, and, during the commit, the old file a new one replaced, kept
// until every output is in place.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "norva/output_file_system.h"

namespace norva {

class OutputFiles {
public:
    explicit OutputFiles(std::string folder);
    ~OutputFiles();  // removes what was staged and not committed, and the folders it made for it
    OutputFiles(const OutputFiles&) = delete;
    OutputFiles& operator=(const OutputFiles&) = delete;

    const std::string& folder() const { return folder_; }

    // Where warnings go (a leftover of a stopped render, a group that could not be kept);
    // without it, to the standard error stream.
    void setWarn(std::function<void(const std::string&)> warn) { warn_ = std::move(warn); }
    // The calls that move names in a folder; tests put in one that fails.
    void useFileSystem(std::shared_ptr<OutputFileSystem> system) { system_ = std::move(system); }

    // A file the render reads, such as the patch or an input: no output may replace it.
    // Noting one path again changes nothing.
    void noteRead(const std::string& path, const std::string& use);
    // A folder the render reads from (the skin folder): no output may land in it.
    void noteReadFolder(const std::string& path, const std::string& use);
    // Claims `relative`, a path inside the output folder, for `use` (for messages, say
    // "wav-out \"mix\""); returns the output's path. Throws std::runtime_error for a name
    // a patch may not write (see nameProblem).
    std::string claim(const std::string& relative, const std::string& use);
    // Before the render: makes the outputs' folders, none of them through a link that
    // leads outside the output folder, opens and holds them, and refuses two uses of one
    // file (two spellings of one name where the folder ignores case), a folder the render
    // may not write in and a file the commit could not replace. Throws std::runtime_error
    // naming both uses or the folder.
    void check();

    // A new temporary file beside the claimed `path`, created exclusively in the held
    // folder. Returns an open descriptor the caller writes and closes; the file waits for
    // commit.
    int stage(const std::string& path);

    // A file saved while the render runs (a GUI part's text), by `use` ("the file
    // \"notes\" saves" for messages) under the name `relative`: a name a patch may write,
    // whose folder exists inside the output folder, which names no file that anything else
    // of the render reads or writes, and which the commit can replace (a writable folder,
    // a file with no other hard link, not another user's file in a sticky folder). Its
    // bytes are staged at once; each save of a file replaces its staged copy, and a save
    // that fails keeps the copy staged before. Returns why a save was refused (nothing
    // was written), or the empty text.
    std::string save(const std::string& relative, const std::string& use, const std::string& bytes);
    // The staged copy of a file this render saved, asked for by its name relative to the
    // output folder or by an absolute path to it; empty when it saved no such file. For
    // reading only: no part is ever shown this name.
    std::string savedCopy(const std::string& name) const;
    // Where a file this render saved lies, by its name relative to the output folder;
    // empty when it saved no such file.
    std::string savedTarget(const std::string& relative) const;
    // The files saved so far, as paths in the output folder, in the order first saved.
    std::vector<std::string> savedFiles() const;
    // The names in the folder `path` as the commit will leave it: the files saved into
    // `savedFrom` (by default `path` itself; the matching output folder when the output
    // folder is not the patch's) that do not exist yet are added at the end, and no
    // temporary file of any render is listed. Folders' names end in '/'. False when the
    // folder cannot be listed.
    bool listFolder(const std::string& path, std::vector<std::string>& names, const std::string& savedFrom = {}) const;

    // Moves every staged file over its output, in claim order. Each file was flushed to
    // disk first, each folder is flushed once after; a file replaced keeps its
    // permissions (and its owner and group where the process may set them, else a
    // warning). The file it replaces is kept under a temporary name until every output
    // is in place. Signals that end a render wait until the moves are done (see
    // releaseSignals). When a move fails the files already moved are put back; a
    // PartlyWritten names what is new and where old content was left if that too failed.
    void commit();
    // Thrown by commit() when a put-back failed too: some outputs are new.
    struct PartlyWritten : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    static bool isSafeRelativePath(const std::string& relative);
    // Why a patch may not write the relative name `relative` in the output folder, or the
    // empty text: absolute, climbing out, hidden, too long, control or bidirectional
    // formatting characters, no file.
    std::string nameProblem(const std::string& relative) const;

    // Removes every file staged and not yet committed or dropped, of every OutputFiles
    // of the process. Safe in a signal handler: a render that is interrupted leaves no
    // temporary file behind.
    static void removeStagedFiles();
    // The signals after which removeStagedFiles must run, held back during a commit:
    // every one that ends a process by default and may be caught, but for the faults of
    // the process itself and the two norva ignores (a closed pipe, a file-size limit).
    static const std::vector<int>& endingSignals();
    // Makes each ending signal that was not ignored when the process started run
    // removeStagedFiles and then end the process as it would have.
    static void handleEndingSignals();
    // A signal that arrived during a commit's moves is held until this is called (after
    // the caller said what was written); then it ends the process. Does nothing when
    // none came.
    static void releaseSignals();

    struct Temporary;  // a temporary file's folder and name, for the signal handler
    struct FolderFacts;

private:
    struct Use {
        Use() = default;
        ~Use();  // removes its temporaries, lets its folder go
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
        std::string path;  // as given, for messages
        std::string use;
        bool output = false;
        bool saved = false;  // written by save() while the render runs
        std::string target;  // the real place, as a path (messages, reading)
        int folderFd = -1;   // the output's held folder
        std::string leaf;    // its name in that folder
        dev_t folderDev = 0;
        ino_t folderIno = 0;
        const FolderFacts* facts = nullptr;  // what its folder's file system does
        // For a read file (or an output that exists): which file it is now.
        bool exists = false;
        dev_t dev = 0;
        ino_t ino = 0;
        std::atomic<Temporary*>* staged = nullptr;   // the copy that waits for commit
        std::atomic<Temporary*>* pending = nullptr;  // a save's new copy, before it replaces `staged`
    };
    struct Place;
    bool openRoot(bool make, std::string* why);
    void settle(Use& u, Place& p) const;
    std::string inReadFolder(const std::string& target) const;
    bool place(const std::string& relative, bool followLast, Place& out, std::string* why, bool make) const;
    bool sameFile(const Use& a, const Use& b) const;
    std::string replaceProblem(const Use& u) const;
    const FolderFacts* learnFolder(const Use& u, std::string* why);
    void stageInto(Use& u, std::atomic<Temporary*>*& slot, int* fd, std::string* why);
    const Use* savedUse(const std::string& target) const;
    void warn(const std::string& message) const;
    void removeMadeFolders();
    std::string folder_;
    std::string root_;     // the output folder, canonical, once opened
    int rootFd_ = -1;
    std::vector<std::pair<std::string, std::string>> readFolders_;  // canonical path, use
    std::vector<std::unique_ptr<Use>> uses_;
    std::vector<std::unique_ptr<FolderFacts>> folders_;  // one for each distinct folder held
    std::vector<std::string> madeRoots_;    // folders made on the way to the output folder
    mutable std::vector<std::string> madeFolders_;  // folders made inside it, relative to it
    bool committed_ = false;
    std::function<void(const std::string&)> warn_;
    std::shared_ptr<OutputFileSystem> system_;
};

}  // namespace norva
