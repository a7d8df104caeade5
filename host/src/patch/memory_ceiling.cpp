#include "norva/memory_ceiling.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "norva/output_files.h"
#include "norva/shown_text.h"

#if defined(__SANITIZE_ADDRESS__)
#define NORVA_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NORVA_ADDRESS_SANITIZER 1
#endif
#endif

namespace norva {

namespace {

thread_local MemoryUse* innermost = nullptr;

// What an unwound MemoryUse said, kept without allocating: the memory may be gone.
char failedDuring[400];

// The whole message of endRenderOnMemoryFailure, but for what ran: made when it is set.
std::string* messageStart = nullptr;

// `module` as messages show names: control bytes escaped, clipped, no allocation.
size_t describe(char* out, size_t room, const char* what, const std::string* module)
{
    size_t n = 0;
    auto put = [&](char c) {
        if (n + 1 < room)
            out[n++] = c;
    };
    for (const char* w = what; *w; ++w)
        put(*w);
    if (module == nullptr) {
        out[n] = '\0';
        return n;
    }
    for (const char* w = " module \""; *w; ++w)
        put(*w);
    constexpr size_t kShown = 200;
    for (size_t i = 0; i < module->size() && i < kShown; ++i) {
        const auto c = static_cast<unsigned char>((*module)[i]);
        if (c < 0x20 || c == 0x7F) {
            const char* hex = "0123456789ABCDEF";
            for (char h : {'\\', 'x', hex[c >> 4], hex[c & 15]})
                put(h);
        } else {
            put(static_cast<char>(c));
        }
    }
    if (module->size() > kShown)
        for (const char* w = "..."; *w; ++w)
            put(*w);
    put('"');
    out[n] = '\0';
    return n;
}

void writeAll(const char* text, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(STDERR_FILENO, text, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text += n;
        size -= static_cast<size_t>(n);
    }
}

[[noreturn]] void outOfMemory()
{
    // Nothing here allocates: the message was made in advance, what ran goes to a buffer.
    const std::string& start = *messageStart;
    writeAll(start.data(), start.size());
    char during[400];
    const size_t size = MemoryUse::describeCurrent(during, sizeof during);
    if (size > 0) {
        writeAll(" (", 2);
        writeAll(during, size);
        writeAll(")", 1);
    }
    const char* end = "; nothing was written\n";
    writeAll(end, std::strlen(end));
    OutputFiles::removeStagedFiles();
    ::_exit(1);
}

}  // namespace

std::string setMemoryCeiling(size_t bytes)
{
#ifdef NORVA_ADDRESS_SANITIZER
    // The address sanitizer reserves terabytes of address space for its shadow memory, so
    // no address-space limit can hold it: its allocator's own limits stand in (past them
    // it ends the process with its own report), and the tests check the ceiling without it.
    (void)bytes;
    return {};
#else
    // The address space bounds everything the process maps (the host, plug-ins, the
    // drawing and sound-file libraries, their threads' stacks), so what stays resident
    // never passes it either.
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) != 0)
        return std::strerror(errno);
    const auto wanted = static_cast<rlim_t>(bytes);
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur <= wanted)
        return {};
    limit.rlim_cur = (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) ? limit.rlim_max : wanted;
    if (::setrlimit(RLIMIT_AS, &limit) != 0)
        return std::strerror(errno);
    return {};
#endif
}

std::string outOfMemoryMessage(const std::string& source, const std::string& during)
{
    return shownText(source) + ": not enough memory to render this patch" + (during.empty() ? "" : " (" + during + ")") +
           "; nothing was written";
}

void endRenderOnMemoryFailure(const std::string& source)
{
    static std::string start;
    start = "norva: " + shownText(source) + ": not enough memory to render this patch";
    messageStart = &start;
    std::set_new_handler(outOfMemory);
}

MemoryUse::MemoryUse(const char* what, const std::string& module) noexcept
    : what_(what), module_(&module), outer_(innermost), exceptions_(std::uncaught_exceptions())
{
    if (outer_ == nullptr)
        failedDuring[0] = '\0';
    innermost = this;
}

MemoryUse::MemoryUse(const char* what) noexcept
    : what_(what), module_(nullptr), outer_(innermost), exceptions_(std::uncaught_exceptions())
{
    if (outer_ == nullptr)
        failedDuring[0] = '\0';
    innermost = this;
}

MemoryUse::~MemoryUse()
{
    if (std::uncaught_exceptions() > exceptions_ && failedDuring[0] == '\0')
        describe(failedDuring, sizeof failedDuring, what_, module_);
    innermost = outer_;
}

size_t MemoryUse::describeCurrent(char* out, size_t room) noexcept
{
    if (innermost != nullptr)
        return describe(out, room, innermost->what_, innermost->module_);
    const size_t n = std::min(std::strlen(failedDuring), room - 1);
    std::memcpy(out, failedDuring, n);
    out[n] = '\0';
    return n;
}

std::string MemoryUse::current()
{
    char what[400];
    return std::string(what, describeCurrent(what, sizeof what));
}

}  // namespace norva
