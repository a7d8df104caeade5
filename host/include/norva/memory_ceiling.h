// The most memory a render may take, and what happens when an allocation fails: the
// render ends with one message naming the patch and, where the host knows it, what was
// running when the memory ran out; nothing is written.
#pragma once

#include <cstddef>
#include <string>

namespace norva {

constexpr size_t kDefaultMemoryLimitMiB = 2048;

// Caps the memory the process may take at `bytes`; a limit already lower stays. Returns
// an empty text, or why the cap could not be set.
std::string setMemoryCeiling(size_t bytes);

// The message for a render of `source` that ran out of memory; `during` (may be empty)
// says what was running.
std::string outOfMemoryMessage(const std::string& source, const std::string& during);

// From here on, an allocation that fails anywhere in the process (host or plug-in code)
// ends it at once: the message for `source` on the standard error, the render's
// temporary files removed, exit status 1. A part that catches every exception cannot
// swallow the failure and let the render write what it made without that memory.
void endRenderOnMemoryFailure(const std::string& source);

// What runs while one lives, for the message: "running the DSP part of", "drawing" and
// the module's name (which must outlive it). Nested ones name the innermost. It costs two
// stores, so it may wrap every call into a part.
class MemoryUse {
public:
    MemoryUse(const char* what, const std::string& module) noexcept;
    // The host's own work: "opening the audio engine".
    explicit MemoryUse(const char* what) noexcept;
    ~MemoryUse();
    MemoryUse(const MemoryUse&) = delete;
    MemoryUse& operator=(const MemoryUse&) = delete;

    // Names another module, for a long-lived one over a loop of parts: one store, where a
    // new one for each part would cost the audio loop two runtime calls a part a block.
    void naming(const std::string& module) noexcept { module_ = &module; }

    // What the innermost one says ("running the DSP part of module "lp""), or empty. Once
    // an exception left one, that one, until a new outermost one begins: the top of the
    // render still knows where a failure it catches came from.
    static std::string current();
    // The same into `out` (`room` bytes, at least one) without allocating; its length.
    static size_t describeCurrent(char* out, size_t room) noexcept;

private:
    const char* what_;
    const std::string* module_;
    MemoryUse* outer_;
    int exceptions_;
};

}  // namespace norva
