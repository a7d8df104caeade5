// Oscilloscope with a line trace: the same capture without a clear input; the GUI part
// draws each frame anew as line segments whose opacity falls from the newest point to
// the oldest.
#include <algorithm>

#include "OscilloscopeCapture.h"
#include "OscilloscopeDisplay.h"

using namespace GmpiDrawing;

class Oscilloscope2 : public scope::Capture {
public:
    Oscilloscope2() { initializeFramesPin(pinFrames); }

    void onSetPins() override { updateCapture(); }

private:
    BlobOutPin pinFrames;
};

class Oscilloscope2GUI : public scope::OscilloscopeDisplay {
public:
    Oscilloscope2GUI()
    {
        initializePin(pinLineWidth);
        initializePin(pinDrawAll);
        initializePin(pinPersistence);
        initializePin(pinXRange, &Oscilloscope2GUI::onSetXRng);
        initializePin(pinYRange, &Oscilloscope2GUI::onSetYRng);
    }

private:
    void renderTrace(const Graphics& g) override
    {
        if (traceLayer_.isNull())
            traceLayer_ = buildDrawnLayer(g, [&](const Graphics& layer) { drawTrace(layer); });
        drawLayer(g, traceLayer_);
    }
    void onBlob() override
    {
        traceLayer_.setNull();
        invalidateRect();
    }

    // From the newest point back; without draw-all only segments whose older end lies to
    // the left, which leaves out the sweep's retrace. A segment that would not show (left
    // out, not finite, or faded to nothing) costs no brush and no stroke.
    void drawTrace(const Graphics& g) const
    {
        const int32_t n = pointCount();
        if (n < 2)
            return;
        const Color& c = trace_.current;
        const float stroke = static_cast<float>(pinLineWidth.getValue());
        const float xs = xScale(), ys = yScale();
        const float persistence = pinPersistence.getValue() == pinPersistence.getValue() ? pinPersistence.getValue() : 0.0f;
        const float persist = persistence < 1.0f ? persistence : 1.0f;
        const float span = std::max(1.0f, static_cast<float>(n - 1) * persist);
        const float step = 1.0f / span;
        const bool drawAll = pinDrawAll.getValue();
        auto at = [&](int32_t i) {
            const MsgPt pt = point(i);
            return Point((pt.x * xs + 1.0f) * width_ / 2.0f, (1.0f - pt.y * ys) * height_ / 2.0f);
        };
        Point prev = at(n - 1);
        float alpha = c.a;
        // Once faded to 0 the opacity stays there: the older segments would draw nothing.
        for (int32_t k = n - 2; k >= 0 && alpha > 0.0f; --k) {
            const Point cur = at(k);
            const bool finite = std::isfinite(prev.x) && std::isfinite(prev.y) && std::isfinite(cur.x) && std::isfinite(cur.y);
            if (finite && (drawAll || prev.x > cur.x))
                g.DrawLine(prev, cur, g.CreateSolidColorBrush(Color(c.r, c.g, c.b, alpha)), stroke);
            alpha -= step;
            if (alpha < 0.0f)
                alpha = 0.0f;
            prev = cur;
        }
    }

    MpGuiPin<int32_t> pinLineWidth;
    MpGuiPin<bool> pinDrawAll;
    MpGuiPin<float> pinPersistence;
};

namespace {
[[maybe_unused]] const int registered = scope::registerDisplay<Oscilloscope2, Oscilloscope2GUI>(L"Oscilloscope2");
}
