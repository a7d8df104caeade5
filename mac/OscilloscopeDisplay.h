// The GUI side both oscilloscopes share: the frame pin, five colours, the X and Y ranges,
// and the cached background and grid with centre axes. Each display draws its own trace.
#pragma once

#include <cmath>
#include <cstring>

#include "ScopeDisplay.h"

namespace scope {

class OscilloscopeDisplay : public Display {
public:
    // Background, grid, then the display's own trace.
    int32_t OnRender(gmpi::IMpUnknown* drawingContext) override
    {
        Graphics g;
        if (beginRender(drawingContext, g)) {
            drawStaticLayers(g);
            renderTrace(g);
        }
        return gmpi::MP_OK;
    }

protected:
    OscilloscopeDisplay()
    {
        initializePin(pinFrames, &OscilloscopeDisplay::onBlob);
        initializeColourPin(top_);
        initializeColourPin(bottom_);
        initializeColourPin(trace_);
        initializeColourPin(grid_);
        initializeColourPin(axis_);
    }

    virtual void onBlob() = 0;
    virtual void renderTrace(const Graphics& g) = 0;
    // A range is taken only from 0 (excluded) to 20 volts; the trace and grid are redrawn
    // either way.
    void onSetXRng() { setRange(xRange_, pinXRange.getValue()); }
    void onSetYRng() { setRange(yRange_, pinYRange.getValue()); }

    void dropStaticLayers() override
    {
        background_.setNull();
        gridLayer_.setNull();
    }
    void dropAllLayers() override
    {
        dropStaticLayers();
        traceLayer_.setNull();
    }

    // The frame in place on the pin: its points are read from the pin's current value,
    // never from an earlier one.
    int32_t pointCount() const { return pinFrames.getValue().getSize() >> 3; }
    MsgPt point(int32_t i) const
    {
        MsgPt p;
        std::memcpy(&p, pinFrames.getValue().getData() + static_cast<size_t>(i) * sizeof(MsgPt), sizeof p);
        return p;
    }
    // Sample values to volts over the range.
    float xScale() const { return (1.0f / xRange_) * 10.0f; }
    float yScale() const { return (1.0f / yRange_) * 10.0f; }

    // Background and grid, each built when missing.
    void drawStaticLayers(const Graphics& g)
    {
        const Color &top = top_.current, &bottom = bottom_.current;
        if (top.a > 0.0f || bottom.a > 0.0f) {
            if (background_.isNull())
                background_ = buildDrawnLayer(g, [&](const Graphics& layer) { fillBackground(layer, top, bottom); });
            drawLayer(g, background_);
        }
        if (grid_.current.a > 0.0f || axis_.current.a > 0.0f) {
            if (gridLayer_.isNull())
                gridLayer_ = buildDrawnLayer(g, [&](const Graphics& layer) { drawGrid(layer); });
            drawLayer(g, gridLayer_);
        }
    }

    MpGuiPin<MpBlob> pinFrames;
    ColourPin top_{Color(0.0f, 0.0f, 0.0f, 1.0f)};
    ColourPin bottom_{Color::FromBytes(112, 128, 128, 1.0f)};
    ColourPin trace_{Color::FromBytes(0, 255, 176, 1.0f)};
    ColourPin grid_{Color(0.0f, 0.0f, 0.0f, 0.250980407f)};
    ColourPin axis_{Color::FromBytes(96, 64, 64, 0.752941251f)};
    MpGuiPin<float> pinXRange;
    MpGuiPin<float> pinYRange;
    float xRange_ = 6.0f;
    float yRange_ = 6.0f;
    Bitmap background_;
    Bitmap gridLayer_;
    Bitmap traceLayer_;

private:
    void setRange(float& range, float v)
    {
        if (v > 0.0f && v <= 20.0f)
            range = v;
        traceLayer_.setNull();
        gridLayer_.setNull();
        invalidateRect();
    }

    // Centre axes, then one line per whole volt on each side of the centre.
    void drawGrid(const Graphics& g) const
    {
        using GmpiDrawing::Point;
        auto gridBrush = g.CreateSolidColorBrush(grid_.current);
        auto axisBrush = g.CreateSolidColorBrush(axis_.current);
        const auto& axes = axis_.current.a != 0.0f ? axisBrush : gridBrush;
        const float w = width_, h = height_;
        g.DrawLine(Point(0.0f, h / 2.0f), Point(w - 1.0f, h / 2.0f), axes, 1.0f);
        g.DrawLine(Point(w / 2.0f, 0.0f), Point(w / 2.0f, h - 1.0f), axes, 1.0f);
        for (int k = static_cast<int>(std::floor(yRange_)); k >= 1; --k) {
            const float t = (1.0f / yRange_) * static_cast<float>(k);
            g.DrawLine(Point(0.0f, (1.0f + t) * h / 2.0f), Point(w - 1.0f, (1.0f + t) * h / 2.0f), gridBrush, 1.0f);
            g.DrawLine(Point(0.0f, (1.0f - t) * h / 2.0f), Point(w - 1.0f, (1.0f - t) * h / 2.0f), gridBrush, 1.0f);
        }
        for (int k = static_cast<int>(std::floor(xRange_)); k >= 1; --k) {
            const float t = (1.0f / xRange_) * static_cast<float>(k);
            g.DrawLine(Point((1.0f + t) * w / 2.0f, 0.0f), Point((1.0f + t) * w / 2.0f, h - 1.0f), gridBrush, 1.0f);
            g.DrawLine(Point((1.0f - t) * w / 2.0f, 0.0f), Point((1.0f - t) * w / 2.0f, h - 1.0f), gridBrush, 1.0f);
        }
    }
};

}  // namespace scope
