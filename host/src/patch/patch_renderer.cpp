#include "patch_renderer.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include "norva/builtin_nodes.h"
#include "norva/gui_trace.h"
#include "norva/memory_ceiling.h"
#include "norva/output_files.h"
#include "norva/shown_text.h"
#include "norva/wav.h"

namespace norva {

namespace {

constexpr size_t kTraceBufferBytes = size_t(64) << 10;

// Writes all of `text` to an open file; the reason it could not, or empty.
std::string writeAll(int fd, const std::string& name, const std::string& text)
{
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return name + ": cannot write the file: " + std::strerror(n < 0 ? errno : EIO);
        data += n;
        left -= static_cast<size_t>(n);
    }
    return {};
}

std::string sizeInUnits(size_t bytes)
{
    if (bytes >= (size_t(1) << 30) && bytes % (size_t(1) << 30) == 0)
        return std::to_string(bytes >> 30) + " GiB";
    if (bytes >= (size_t(1) << 20) && bytes % (size_t(1) << 20) == 0)
        return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

// The patch's answers to editors and dialogs due by `now`.
void answerHostObjects(GuiGraph& gui, int64_t now)
{
    try {
        gui.asyncObjects().runDue(now);
    } catch (const AsyncError& e) {
        throw PatchError(e.what());
    }
}

// Warnings of the GUI runtime, and through it of the engine, for the user: to the patch's
// own hook, else to the standard error. Values refused for their size or the budget may
// come from thousands of pins: the first few of each kind are told in full, the rest in
// one line at the end.
class RenderWarnings final : public GuiListener {
public:
    RenderWarnings(const std::string& source, const PatchOptions& options, RenderProgress& progress)
        : source_(source), options_(options), progress_(progress)
    {
    }
    ~RenderWarnings() override { summarize(); }
    void warned(const std::string& message) override
    {
        const std::string kind = refusalKind(message);
        if (!kind.empty() && ++refusals_[kind] > kShownInFull)
            return;
        tell(message);
    }
    // One line for each kind of refusal that had more than were told.
    void summarize()
    {
        for (const auto& [kind, count] : refusals_)
            if (count > kShownInFull)
                tell(std::to_string(count - kShownInFull) + " more pins sent a value that was not delivered for the same reason (" +
                     kind + ")");
        refusals_.clear();
    }

private:
    static constexpr size_t kShownInFull = 5;
    // A refused value reads `"PIN" (was) sent a value of N bytes, WHY; it was not
    // delivered`: its kind is WHY, the same for every pin.
    static std::string refusalKind(const std::string& message)
    {
        static const std::string tail = "; it was not delivered";
        const size_t sent = message.find(" sent a value of ");
        if (message.empty() || message[0] != '"' || sent == std::string::npos || message.size() < tail.size() ||
            message.compare(message.size() - tail.size(), tail.size(), tail) != 0)
            return {};
        const size_t why = message.find(" bytes, ", sent);
        if (why == std::string::npos)
            return {};
        return message.substr(why + 8, message.size() - tail.size() - why - 8);
    }
    void tell(const std::string& message)
    {
        const std::string text = source_ + ": " + message;
        if (options_.warn) {
            options_.warn(text);
        } else {
            progress_.clear();
            printLine(stderr, "norva: warning: " + clippedText(text, 50 * kShownCharacters));
        }
    }

    const std::string& source_;
    const PatchOptions& options_;
    RenderProgress& progress_;
    std::map<std::string, size_t> refusals_;  // by kind
};

std::string quotedNames(const std::vector<std::string>& names)
{
    constexpr size_t kNamed = 8;
    std::string list;
    for (size_t i = 0; i < names.size() && i < kNamed; ++i)
        list += std::string(i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + "\"" + shownText(names[i]) + "\"";
    if (names.size() > kNamed)
        list += " and " + std::to_string(names.size() - kNamed) + " more";
    return list;
}

}  // namespace

std::vector<std::string> Patch::render() { return PatchRenderer(built_).run(); }

void PatchRenderer::writeFailed(const std::string& what) const
{
    throw PatchError(patch_.source + ": " + what + "; nothing was written");
}

int64_t PatchRenderer::nextTimerSample() const
{
    // advanceClocks runs a tick due at t ms once floor(sample x 1000 / rate) reaches t.
    const double rate = graph_.sampleRate();
    const int64_t now = graph_.samplePosition();
    int64_t next = INT64_MAX;
    for (size_t i = 0; i < patch_.plugins.size(); ++i) {
        const int64_t due = patch_.plugins[i]->nextTimerDue();
        if (due < 0)
            continue;
        const int64_t ms = due - clockStart_[i];
        auto reached = [&](int64_t sample) { return static_cast<int64_t>(static_cast<double>(sample) * 1000.0 / rate) >= ms; };
        auto sample = static_cast<int64_t>(std::ceil(static_cast<double>(ms) * rate / 1000.0));
        while (!reached(sample))
            ++sample;
        while (sample > 0 && reached(sample - 1))
            --sample;
        next = std::min(next, std::max(sample, now + 1));
    }
    return next;
}

void PatchRenderer::advanceClocks()
{
    // A file loaded twice shares one timer clock: run each from where it stood at our start.
    const auto elapsedMs = static_cast<int64_t>(static_cast<double>(graph_.samplePosition()) * 1000.0 / graph_.sampleRate());
    for (size_t i = 0; i < patch_.plugins.size(); ++i)
        patch_.plugins[i]->advanceTimers(clockStart_[i] + elapsedMs);
}

PatchRenderer::~PatchRenderer()
{
    trace_.reset();  // its writer goes with us
    if (warnings_) {
        gui_.removeListener(warnings_.get());
        warnings_.reset();  // tells what it held back while the progress line may still be erased
    }
    progress_.reset();
    if (traceFd_ >= 0)
        ::close(traceFd_);
    for (auto& r : recordings_) {
        r.sink->setWriter(nullptr);
        r.wav.reset();
        if (r.fd >= 0)
            ::close(r.fd);
    }
}

void PatchRenderer::startOutputs()
{
    try {
        patch_.files->check();
    } catch (const std::exception& e) {
        passOnMemoryFailure(e);
        throw PatchError(patch_.source + ": " + e.what());
    }
    checkDiskSpace();
    // Each WAV goes to a fresh temporary file as the patch runs; all outputs are moved
    // into place only once every one was written.
    for (const auto& out : patch_.outputs) {
        try {
            recordings_.push_back({out.sink, patch_.files->stage(out.path), nullptr});
            recordings_.back().wav = std::make_unique<WavStream>(recordings_.back().fd, out.path,
                                                                 static_cast<int>(graph_.sampleRate()),
                                                                 out.sink->channelCount(), patch_.durationSamples);
        } catch (const std::exception& e) {
            passOnMemoryFailure(e);
            writeFailed("wav-out \"" + shownText(out.module) + "\": " + e.what());
        }
        WavStream* wav = recordings_.back().wav.get();
        out.sink->setWriter([wav](const float* const* channels, int frames) { wav->write(channels, static_cast<size_t>(frames)); });
    }
    // The trace grows with the render's length: it goes to its file as it is made, never
    // held.
    if (!patch_.guiTraceFile.empty()) {
        try {
            traceFd_ = patch_.files->stage(patch_.guiTraceFile);
        } catch (const std::exception& e) {
            passOnMemoryFailure(e);
            writeFailed(e.what());
        }
        trace_ = std::make_unique<GuiTrace>(
            gui_, [graph = &graph_] { return static_cast<double>(graph->samplePosition()) / graph->sampleRate(); },
            [this](const std::string& line) { traceLine(line); });
    }
}

// A WAV's size is known before it is written: outputs that could not fit on their file
// system are refused at the start, not once they have filled it for every other program.
void PatchRenderer::checkDiskSpace() const
{
    struct FileSystem {
        std::string folder;  // the first output folder on it
        uint64_t bytes = 0;
        std::vector<std::string> modules;
    };
    std::map<dev_t, FileSystem> systems;
    for (const auto& out : patch_.outputs) {
        std::string folder = std::filesystem::path(out.path).parent_path().string();
        if (folder.empty())
            folder = ".";
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0)
            continue;  // staging the file names what is wrong with its folder
        FileSystem& fs = systems[st.st_dev];
        if (fs.folder.empty())
            fs.folder = folder;
        fs.bytes += wavFileBytes(patch_.durationSamples, out.sink->channelCount());
        fs.modules.push_back(out.module);
    }
    for (const auto& [device, fs] : systems) {
        struct statvfs space {};
        if (::statvfs(fs.folder.c_str(), &space) != 0)
            continue;
        const uint64_t free = static_cast<uint64_t>(space.f_bavail) * space.f_frsize;
        if (fs.bytes > free)
            throw PatchError(patch_.source + ": wav-out " + quotedNames(fs.modules) + " would write " +
                             std::to_string(fs.bytes) + " bytes to the file system of " + shownText(fs.folder) +
                             ", which has " + std::to_string(free) + " bytes free; nothing was written");
    }
}

void PatchRenderer::traceLine(const std::string& line)
{
    if (!traceError_.empty())
        return;
    // A timer into many copies can trace a line for each every millisecond: the trace is
    // bounded like the other outputs, and stops the render when it would pass its limit.
    const size_t limit = patch_.options.limits.guiTraceBytes;
    if (line.size() > limit - traceBytes_) {
        traceError_ = patch_.guiTraceFile + ": the GUI trace would pass " + sizeInUnits(limit) + ", the most it may hold";
        traceBuffer_.clear();
        return;
    }
    traceBytes_ += line.size();
    traceBuffer_ += line;
    if (traceBuffer_.size() >= kTraceBufferBytes)
        flushTrace();
}

void PatchRenderer::flushTrace()
{
    if (traceError_.empty() && traceFd_ >= 0)
        traceError_ = writeAll(traceFd_, patch_.guiTraceFile, traceBuffer_);  // reported after the block, not through the part that sent
    traceBuffer_.clear();
}

void PatchRenderer::checkOutputs() const
{
    for (size_t i = 0; i < recordings_.size(); ++i)
        if (!recordings_[i].wav->error().empty())
            writeFailed("wav-out \"" + shownText(patch_.outputs[i].module) + "\": " + recordings_[i].wav->error());
    if (!traceError_.empty())
        writeFailed(traceError_);
    for (const auto& in : patch_.inputs)
        if (!in.source->error().empty())
            throw PatchError(in.where + ": " + in.source->error());
}

void PatchRenderer::writeOutputs(std::vector<std::string>& written)
{
    const MemoryUse use("writing the outputs");
    OutputFiles& files = *patch_.files;
    for (size_t i = 0; i < recordings_.size(); ++i) {
        Recording& r = recordings_[i];
        const std::string& path = patch_.outputs[i].path;
        const std::string module = "wav-out \"" + shownText(patch_.outputs[i].module) + "\": ";
        r.sink->setWriter(nullptr);
        try {
            r.wav->finish();
        } catch (const std::exception& e) {
            passOnMemoryFailure(e);
            writeFailed(module + e.what());
        }
        const int fd = r.fd;
        r.fd = -1;
        if (::close(fd) != 0)
            writeFailed(module + path + ": cannot write the file: " + std::strerror(errno));
        written.push_back(path);
    }
    auto staged = [&](const std::string& path, const std::function<void(int)>& write) {
        int fd = -1;
        try {
            fd = files.stage(path);
            write(fd);
        } catch (const std::exception& e) {
            if (fd >= 0) ::close(fd);
            passOnMemoryFailure(e);
            writeFailed(e.what());
        }
        if (::close(fd) != 0)
            writeFailed(path + ": cannot write the file: " + std::strerror(errno));
        written.push_back(path);
    };
    if (traceFd_ >= 0) {
        flushTrace();
        if (!traceError_.empty())
            writeFailed(traceError_);
        const int fd = traceFd_;
        traceFd_ = -1;
        if (::close(fd) != 0)
            writeFailed(patch_.guiTraceFile + ": cannot write the file: " + std::strerror(errno));
        written.push_back(patch_.guiTraceFile);
    }
    if (panel_ && !patch_.panelFile.empty()) {
        staged(patch_.panelFile, [&](int fd) { panel_->renderPng(fd, patch_.panelFile); });
        if (!patch_.services->fileError().empty())
            throw PatchError(patch_.source + ": " + patch_.services->fileError());
    }
    try {
        files.commit();
    } catch (const OutputFiles::PartlyWritten& e) {
        throw PatchError(patch_.source + ": " + e.what());  // some outputs are new: not "nothing was written"
    } catch (const std::exception& e) {
        passOnMemoryFailure(e);
        writeFailed(e.what());
    }
    for (const auto& path : files.savedFiles())
        written.push_back(path);
}

void PatchRenderer::play(const TimedEvent& event)
{
    struct Player {
        PatchRenderer& r;
        void operator()(const TimedEvent::GuiValue& v) const { r.gui_.setPinFromOutside(v.pin, v.bytes); }
        void operator()(const TimedEvent::Pointer& p) const
        {
            switch (p.action) {
            case PointerAction::Down: r.panel_->pointerDown(p.x, p.y, p.flags); break;
            case PointerAction::Move: r.panel_->pointerMove(p.x, p.y, p.flags); break;
            case PointerAction::Up: r.panel_->pointerUp(p.x, p.y, p.flags); break;
            }
        }
        void operator()(const TimedEvent::MenuChoice& m) const { r.panel_->contextMenu(m.x, m.y, m.choice); }
    };
    std::visit(Player{*this}, event.payload);
}

std::vector<std::string> PatchRenderer::run()
{
    startOutputs();
    clockStart_.clear();
    for (auto& plugin : patch_.plugins)
        clockStart_.push_back(plugin->timerTime());
    const std::string& source = patch_.source;
    const PatchOptions& options = patch_.options;
    progress_ = std::make_unique<RenderProgress>(patch_.durationSamples, graph_.sampleRate());
    if (!warnings_) {
        warnings_ = std::make_unique<RenderWarnings>(source, options, *progress_);
        gui_.addListener(warnings_.get());
    }
    gui_.start();
    if (panel_) {
        const MemoryUse use("drawing the panel");
        panel_->drawAll();  // lays out first
    }
    // Frames of the panel, in samples: what changed is drawn at each.
    const double frameSamples = panel_ ? graph_.sampleRate() / panel_->frameRate : 0.0;
    double nextFrame = frameSamples;
    const int64_t duration = patch_.durationSamples;
    const std::vector<TimedEvent>& events = patch_.events;
    size_t next = 0;
    // A patch that is all audio runs every block with denormals off, set once here; GUI
    // parts and a panel run between blocks with the thread's own flags.
    std::optional<DenormalsOff> audioOnly;
    if (panel_ == nullptr && gui_.partCount() == 0)
        audioOnly.emplace();
    while (graph_.samplePosition() < duration) {
        // The panel acts at its own samples: a block ends where a GUI value, a pointer
        // event, a menu choice, a timer tick or a frame is due, so what the panel sends
        // to the audio arrives at that sample, whatever the block size.
        const int64_t now = graph_.samplePosition();
        for (; next < events.size() && events[next].sample <= now; ++next)
            play(events[next]);
        answerHostObjects(gui_, now);
        int64_t end = std::min<int64_t>(now + graph_.blockSize(), duration);
        if (next < events.size())
            end = std::min(end, events[next].sample);
        // Compared as a double first: a frame past the end has no integer sample to be.
        if (panel_ && nextFrame < static_cast<double>(end))
            end = std::min(end, static_cast<int64_t>(std::ceil(nextFrame)));
        end = std::min(end, nextTimerSample());
        end = std::min(end, gui_.asyncObjects().nextDue());
        graph_.runBlock(static_cast<int>(std::max<int64_t>(1, end - now)));
        gui_.afterBlock();
        advanceClocks();
        if (panel_ && static_cast<double>(graph_.samplePosition()) >= nextFrame) {
            const MemoryUse use("drawing the panel");
            panel_->drawChanged();
            while (nextFrame <= static_cast<double>(graph_.samplePosition()))
                nextFrame += frameSamples;
        }
        if (!patch_.services->fileError().empty())
            throw PatchError(source + ": " + patch_.services->fileError());
        if (panel_)
            panel_->checkImages();  // a part's image that ran out of memory, made between frames
        checkOutputs();
        progress_->reached(graph_.samplePosition());
    }
    answerHostObjects(gui_, graph_.samplePosition());  // due at the very end
    gui_.asyncObjects().finish();
    progress_->clear();
    static_cast<RenderWarnings*>(warnings_.get())->summarize();
    std::vector<std::string> written;
    writeOutputs(written);
    return written;
}

}  // namespace norva
