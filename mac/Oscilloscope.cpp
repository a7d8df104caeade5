// Oscilloscope with a phosphor screen: the DSP part sends frames of X/Y or sweep points,
// and a clear input empties the screen; the GUI part plots each point as one pixel into
// an image that fades with every new frame.
#include "OscilloscopeCapture.h"
#include "OscilloscopeDisplay.h"

using namespace GmpiDrawing;

class Oscilloscope : public scope::Capture {
public:
    Oscilloscope()
    {
        initializePin(pinClear);
        initializeFramesPin(pinFrames);
    }

    void onSetPins() override
    {
        // Every true value clears, repeats included.
        if (clearPending_ || (pinClear.isUpdated() && pinClear.getValue())) {
            clearPending_ = false;
            sendClear();
        }
        updateCapture();
    }

private:
    BoolInPin pinClear;
    BlobOutPin pinFrames;
    bool clearPending_ = true;
};

class OscilloscopeGUI : public scope::OscilloscopeDisplay {
public:
    OscilloscopeGUI()
    {
        initializePin(pinXRange, &OscilloscopeGUI::onSetXRng);
        initializePin(pinYRange, &OscilloscopeGUI::onSetYRng);
        initializePin(pinPersistence);
    }

private:
    void renderTrace(const Graphics& g) override
    {
        if (traceLayer_.isNull())
            traceLayer_ = createPixelLayer();
        if (newFrame_ && pointCount() > 0) {
            BitmapPixels access;
            if (uint32_t* words = lockWords(traceLayer_, access))
                plotFrame(words);
        }
        drawLayer(g, traceLayer_);
        newFrame_ = false;
    }
    void onBlob() override
    {
        if (pointCount() > 0)
            newFrame_ = true;
        else
            traceLayer_.setNull();
        invalidateRect();
    }

    void plotFrame(uint32_t* words) const;

    MpGuiPin<float> pinPersistence;
    bool newFrame_ = false;
};

// Fades the whole image by what the older points would have lost over the new frame,
// then plots the frame from its newest point back, each older point p less opaque.
void OscilloscopeGUI::plotFrame(uint32_t* words) const
{
    const int32_t n = pointCount();
    const int32_t W = pixelWidth_, H = pixelHeight_;
    // A negative or NaN persistence counts as 0: p stays within (0, 1].
    const float persistence = pinPersistence.getValue() > 0.0f ? pinPersistence.getValue() : 0.0f;
    const float p = 1.0f / (persistence * 10.0f + 1.0f);
    const float fade = static_cast<float>(n) * p * 255.0f;
    const uint8_t d = static_cast<uint8_t>(fade < 255.0f ? static_cast<int>(fade) : 255);
    if (d > 0) {
        // Byte by byte, so the loop becomes a saturating subtract.
        auto* bytes = reinterpret_cast<uint8_t*>(words);
        const size_t count = static_cast<size_t>(W) * static_cast<size_t>(H) * 4;
        for (size_t i = 0; i < count; ++i) {
            const uint8_t b = bytes[i];
            bytes[i] = static_cast<uint8_t>(b > d ? b - d : 0);
        }
    }

    const Color& c = trace_.current;
    const float xs = xScale(), ys = yScale();
    const float xSpan = 0.5f * (width_ - 1.0f), ySpan = 0.5f * (height_ - 1.0f);
    float alpha = c.a;
    for (int32_t i = n - 1; i >= 0; --i) {
        const MsgPt pt = point(i);
        const float fx = (pt.x * xs + 1.0f) * xSpan;
        const float fy = (1.0f - pt.y * ys) * ySpan;
        // Checked in float before truncating: NaN, infinite and huge points are off screen.
        if (fx > -1.0f && fx < static_cast<float>(W) && fy > -1.0f && fy < static_cast<float>(H))
            words[static_cast<size_t>(static_cast<int32_t>(fy)) * static_cast<size_t>(W) + static_cast<size_t>(static_cast<int32_t>(fx))] = scope::argb2Native(alpha, c.r, c.g, c.b);
        if (alpha > 0.0f) {
            alpha -= p;
            if (alpha < 0.0f)
                alpha = 0.0f;
        }
    }
}

namespace {
[[maybe_unused]] const int registered = scope::registerDisplay<Oscilloscope, OscilloscopeGUI>(L"Oscilloscope");
}
