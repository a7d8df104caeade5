// What the files of the output layer share among themselves (not part of the host's
// interface): the registry of temporary files a signal handler walks, what is known of a
// held folder, the place a name was found, and small text and path helpers.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "norva/output_files.h"

namespace norva {

// A temporary file of the render: its held folder and its name there, and a descriptor
// that holds a lock on it for as long as the render may use it (see temporary_names.h).
// Fixed size, so a signal handler can use it as it is.
struct OutputFiles::Temporary {
    int folderFd = -1;
    int lockFd = -1;
    char name[256] = {};
};

// What a held folder's file system does, found once for each distinct folder.
struct OutputFiles::FolderFacts {
    dev_t dev = 0;
    ino_t ino = 0;
    bool exchange = false;   // two names can be swapped in one step
    bool foldsCase = false;  // "Mix.wav" and "mix.wav" name one file
};

// A place found for a name: its held folder (owned by whoever takes it) and the file's
// name there, with the real path from the output folder.
struct OutputFiles::Place {
    int folderFd = -1;
    std::string leaf;
    std::string real;
    bool followedLink = false;
    ~Place();
    int take()
    {
        const int fd = folderFd;
        folderFd = -1;
        return fd;
    }
};

namespace output {

using Slot = std::atomic<OutputFiles::Temporary*>;

std::string quoted(const std::string& s);  // in quotes, as shown on a terminal
std::string errorText(int error);
std::vector<std::string> components(const std::filesystem::path& path);
std::string joined(const std::vector<std::string>& parts, size_t count);
bool writeAll(int fd, const char* data, size_t size);

// Notes the temporary `name` in `folderFd` (with the descriptor that locks it, or -1) for
// the signal handler; the slot it holds.
Slot* remember(int folderFd, const std::string& name, int lockFd);
// Clears `slot`: its file is gone, or is no longer ours to remove. With `remove`, the file
// is removed first.
void forget(Slot*& slot, bool remove);
// The slot now names `name` (the file was renamed to it).
void renamed(Slot* slot, const std::string& name);

// The name `leaf` compared where case is not told apart: as one spelling.
std::u32string foldedName(const std::string& leaf);

}  // namespace output
}  // namespace norva

namespace norva::output {

// The ending signals wait from holdSignals on; endOfMoves lets them through at once
// unless one came, which then waits for OutputFiles::releaseSignals.
void holdSignals();
void endOfMoves();

// Holds the ending signals back for as long as it lives: a temporary file is created and
// noted for the signal handler in one step.
class SignalsBlocked {
public:
    SignalsBlocked();
    ~SignalsBlocked();
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t before_;
};

}  // namespace norva::output
