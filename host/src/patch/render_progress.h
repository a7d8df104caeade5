// One line on a terminal that says how far a long render has come, rewritten in place and
// erased at the end; nothing at all when the standard error is a pipe or a file.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace norva {

class RenderProgress {
public:
    RenderProgress(int64_t durationSamples, double sampleRate);
    ~RenderProgress() { clear(); }
    RenderProgress(const RenderProgress&) = delete;
    RenderProgress& operator=(const RenderProgress&) = delete;

    // The render has reached `samples`: shown once it has run about a second, then a few
    // times a second.
    void reached(int64_t samples);
    // Erases the line, so a message can take its place; it comes back at the next update.
    void clear();

private:
    bool terminal_;
    int64_t duration_;
    double rate_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point nextShown_;
    size_t shownWidth_ = 0;  // of the line on the terminal, 0 when none is shown
};

}  // namespace norva
