// Running a built patch: the loop that plays its timed events, the panel's frames and the
// plug-in files' timers, and the output files written at the end. It takes the patch as
// the builder left it, and knows nothing of how it was made.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "norva/gui_trace.h"
#include "norva/patch.h"
#include "norva/wav.h"
#include "render_progress.h"

namespace norva {

class PatchRenderer {
public:
    explicit PatchRenderer(BuiltPatch& patch) : patch_(patch), graph_(*patch.graph), gui_(*patch.gui), panel_(patch.panel.get()) {}
    ~PatchRenderer();
    PatchRenderer(const PatchRenderer&) = delete;
    PatchRenderer& operator=(const PatchRenderer&) = delete;
    // Runs the patch for its duration and writes its outputs; returns their paths.
    std::vector<std::string> run();

private:
    void play(const TimedEvent& event);
    void startOutputs();
    void checkOutputs() const;
    void checkDiskSpace() const;
    void writeOutputs(std::vector<std::string>& written);
    void advanceClocks();
    int64_t nextTimerSample() const;
    // A write that failed, or an output past its limit: the render stops, naming the patch.
    [[noreturn]] void writeFailed(const std::string& what) const;  // where the next timer tick of any plug-in file is due

    BuiltPatch& patch_;
    DspGraph& graph_;
    GuiGraph& gui_;
    Panel* panel_;
    // A WAV output, written to its temporary file while the patch runs.
    struct Recording {
        SignalSink* sink;
        int fd;
        std::unique_ptr<WavStream> wav;
    };
    std::vector<Recording> recordings_;
    // The GUI trace, written to its temporary file as the render runs.
    void traceLine(const std::string& line);
    void flushTrace();
    std::unique_ptr<GuiTrace> trace_;
    std::unique_ptr<RenderProgress> progress_;
    std::unique_ptr<GuiListener> warnings_;
    int traceFd_ = -1;
    std::string traceBuffer_;
    std::string traceError_;
    size_t traceBytes_ = 0;  // written to the trace so far, buffered or not
    std::vector<int64_t> clockStart_;  // each plug-in file's timer clock when the run began
};

}  // namespace norva
