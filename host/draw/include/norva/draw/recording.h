// Recording drawing context: draws nothing, logs every call with its arguments, so tests
// can check what a control draws without looking at pixels.
//
// Every object of the session (its own context is #1; then brushes, stop collections, render
// targets, bitmaps, text formats) gets a number #n in creation order; calls name their
// objects by number. Calls on a render target carry that target's number (0 for the
// context the session started with).
#pragma once

#include <string>
#include <vector>

#include "gmpi/mp_drawing_api.h"

namespace norva::draw {

struct RecordedCall {
    int target = 0;             // 0: the session's own context; else the render target's number
    std::string name;           // the interface member, e.g. "FillEllipse"
    std::vector<float> values;  // numeric arguments in the order of the line
    std::vector<int> objects;   // numbers of the objects it uses, then of what it creates (0: none)
    std::string text;           // DrawText text, CreateTextFormat family
    std::string line;           // the call as one line, e.g. "FillRectangle (0,0,99,19) #3"
};

struct RecordingOptions {
    bool refuseRadialBrushes = false;
};

class RecordingContext : public GmpiDrawing_API::IMpBitmapRenderTarget {
public:
    virtual const std::vector<RecordedCall>& calls() = 0;
    virtual std::vector<std::string> lines() = 0;  // "#target " prefix for render targets
    virtual void clearLog() = 0;
    virtual void setRefuseRadialBrushes(bool refuse) = 0;

protected:
    ~RecordingContext() = default;
};

// A new session whose own context stands for an area of width x height; one reference.
// Text formats of the session report metrics of 0.8, 0.2 and 0 times the font size and
// extents of 0.5 x size per byte, so layouts are predictable.
RecordingContext* createRecordingContext(float width, float height, const RecordingOptions& options = {});

}  // namespace norva::draw
