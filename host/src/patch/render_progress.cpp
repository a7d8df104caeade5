/*
 * Shows render progress as one line on the standard error, rewritten in place with a carriage
 * return. It appears only when that stream is a terminal, first after a quiet second and then at
 * most every 250 ms; clear() blanks the line with spaces and returns the cursor to its start.
 */
#include "render_progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace norva {

namespace {

constexpr auto kQuietFor = std::chrono::seconds(1);
constexpr auto kEvery = std::chrono::milliseconds(250);

}  // namespace

RenderProgress::RenderProgress(int64_t durationSamples, double sampleRate)
    : terminal_(::isatty(STDERR_FILENO) == 1), duration_(durationSamples), rate_(sampleRate),
      start_(std::chrono::steady_clock::now()), nextShown_(start_ + kQuietFor)
{
}

void RenderProgress::reached(int64_t samples)
{
    if (!terminal_)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now < nextShown_)
        return;
    nextShown_ = now + kEvery;
    char line[96];
    const int n = std::snprintf(line, sizeof line, "\rnorva: rendered %.1f of %.1f seconds", static_cast<double>(samples) / rate_,
                                static_cast<double>(duration_) / rate_);
    if (n <= 0)
        return;
    std::fputs(line, stderr);
    // The count from snprintf includes the leading carriage return, which takes no column, so the
    // width is one less. Spaces then pad over the tail of a longer line shown before, e.g. a
    // 40-column line after a 42-column one gets 2 spaces.
    const auto width = static_cast<size_t>(n) - 1;
    for (size_t i = width; i < shownWidth_; ++i)
        std::fputc(' ', stderr);
    shownWidth_ = std::max(shownWidth_, width);
    std::fflush(stderr);
}

void RenderProgress::clear()
{
    if (shownWidth_ == 0)
        return;
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(shownWidth_), "");
    std::fflush(stderr);
    shownWidth_ = 0;
}

}  // namespace norva
