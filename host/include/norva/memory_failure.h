// A failure to allocate that knows what the memory was for: the host reports it as not
// enough memory to render, naming it.
#pragma once

#include <new>
#include <string>
#include <utility>

namespace norva {

class MemoryFailure : public std::bad_alloc {
public:
    // `what`: the allocation, as a message names it ("a 4096 x 4096 image of module "scope"").
    explicit MemoryFailure(std::string what) : what_(std::move(what)) {}
    const char* what() const noexcept override { return what_.c_str(); }

private:
    std::string what_;
};

}  // namespace norva
