// A scrolling strip chart: the DSP part reduces the signal to the minimum and maximum of
// each time window and sends the pair to the GUI part, which moves its image one pixel
// to the left per pair and draws the pair as a bar in the last column, over a cached
// gradient and 21 grid lines.
#include <cstring>

#include "ScopeDisplay.h"

using namespace GmpiDrawing;

class Plotter : public MpBase2 {
public:
    Plotter()
    {
        initializePin(pinSignal);
        initializePin(pinWindow);
        initializePin(pinRange);
        setSubProcess(&Plotter::subProcess);
        setSleep(false);
    }

    void onSetPins() override
    {
        if (pinWindow.isUpdated()) {
            const float ms = pinWindow.getValue() >= 10.0f ? pinWindow.getValue() : 10.0f;  // NaN: 10
            const float samples = ms * getSampleRate() * 0.001f;
            // Held in float first: a huge or non-finite length must not overflow the count.
            window_ = samples >= 2147483520.0f ? 2147483520 : samples >= 1.0f ? static_cast<int32_t>(samples) : 1;
            count_ = 0;
        }
        if (pinRange.isUpdated()) {
            const float scaled = 0.1f * pinRange.getValue();
            gain_ = 1.0f / (scaled > 0.00001f ? scaled : 0.00001f);
        }
    }

    void subProcess(int sampleFrames)
    {
        const float* in = pinSignal.getBuffer();
        float lo = minimum_, hi = maximum_;
        for (int i = 0; i < sampleFrames; ++i) {
            const float x = in[i] * gain_;
            lo = x < lo ? x : lo;
            hi = x > hi ? x : hi;
            if (++count_ == window_) {
                const float pair[2] = {lo, hi};
                getHost()->sendMessageToGui(0, static_cast<int32_t>(sizeof pair), pair);
                count_ = 0;
                lo = 1.0e30f;
                hi = -1.0e30f;
            }
        }
        minimum_ = lo;
        maximum_ = hi;
    }

private:
    AudioInPin pinSignal;
    FloatInPin pinWindow;
    FloatInPin pinRange;

    float gain_ = 1.0f;
    int32_t window_ = 1000;
    int32_t count_ = 0;
    float minimum_ = 1.0e30f;
    float maximum_ = -1.0e30f;
};

class PlotterGUI : public scope::Display {
public:
    PlotterGUI()
    {
        initializePin(pinHold, &PlotterGUI::onSetHold);
        initializeColourPin(top_);
        initializeColourPin(bottom_);
        initializeColourPin(trace_);
        initializeColourPin(grid_);
    }

    int32_t receiveMessageFromAudio(int32_t /*id*/, int32_t size, const void* data) override
    {
        // Anything shorter than the pair is not one.
        if (size >= 8 && data != nullptr) {
            std::memcpy(&latestMin_, data, 4);
            std::memcpy(&latestMax_, static_cast<const char*>(data) + 4, 4);
            newPair_ = true;
            invalidateRect();
        }
        return gmpi::MP_FAIL;
    }

    int32_t OnRender(gmpi::IMpUnknown* drawingContext) override;

private:
    void onSetHold() { hold_ = pinHold.getValue(); }
    void dropStaticLayers() override { staticLayer_.setNull(); }
    void dropAllLayers() override
    {
        staticLayer_.setNull();
        traceLayer_.setNull();
    }
    void drawColumn(uint32_t* words) const;

    MpGuiPin<bool> pinHold;
    ColourPin top_{Color::FromBytes(208, 224, 255, 1.0f)};
    ColourPin bottom_{Color::FromBytes(32, 96, 160, 1.0f)};
    ColourPin trace_{Color::FromBytes(0, 0, 0, 0.501960814f)};
    ColourPin grid_{Color::FromBytes(0, 0, 0, 0.250980407f)};

    bool hold_ = false;
    bool newPair_ = false;
    float latestMin_ = 0.0f;
    float latestMax_ = 0.0f;
    Bitmap staticLayer_;
    Bitmap traceLayer_;
};

int32_t PlotterGUI::OnRender(gmpi::IMpUnknown* drawingContext)
{
    Graphics g;
    if (!beginRender(drawingContext, g))
        return gmpi::MP_OK;

    const Color& top = top_.current;
    const Color& bottom = bottom_.current;
    const Color& grid = grid_.current;
    if (top.a > 0.0f || bottom.a > 0.0f || grid.a > 0.0f) {
        if (staticLayer_.isNull()) {
            staticLayer_ = buildDrawnLayer(g, [&](const Graphics& layer) {
                if (top.a > 0.0f || bottom.a > 0.0f)
                    fillBackground(layer, top, bottom);
                if (grid.a > 0.0f) {
                    auto brush = layer.CreateSolidColorBrush(grid);
                    for (int i = 0; i <= 20; ++i) {
                        const float y = static_cast<float>(i) * 0.05f * height_ - 1.0f;
                        layer.DrawLine(Point(0.0f, y), Point(width_ - 1.0f, y), brush, 1.0f);
                    }
                }
            });
        }
        drawLayer(g, staticLayer_);
    }

    if (trace_.current.a > 0.0f) {
        if (traceLayer_.isNull())
            traceLayer_ = createPixelLayer();
        if (newPair_ && !hold_) {
            BitmapPixels access;
            if (uint32_t* words = lockWords(traceLayer_, access))
                drawColumn(words);
        }
        drawLayer(g, traceLayer_);
    }
    newPair_ = false;
    return gmpi::MP_OK;
}

// Scrolls the chart one pixel to the left and draws the latest pair in the last column,
// with a partly covered pixel at each end of the bar.
void PlotterGUI::drawColumn(uint32_t* words) const
{
    const int32_t W = pixelWidth_, H = pixelHeight_;
    for (int32_t y = 0; y < H; ++y) {
        uint32_t* row = words + static_cast<size_t>(y) * static_cast<size_t>(W);
        std::memmove(row, row + 1, static_cast<size_t>(W - 1) * sizeof(uint32_t));
        row[W - 1] = 0;
    }
    // A pair with a NaN, or an empty window (minimum above maximum), leaves the column empty.
    if (!(latestMin_ <= latestMax_))
        return;

    const Color& c = trace_.current;
    const uint32_t P = scope::argb2Native(c.a, c.r, c.g, c.b);
    const float half = 0.5f * height_;
    float yLow = half - latestMin_ * half;
    float yHigh = half - latestMax_ * half;
    if (yLow >= height_)
        yLow = height_ - 1.0f;
    else if (yLow < 0.0f)
        yLow = 0.0f;
    if (yHigh < 0.0f)
        yHigh = 0.0f;
    else if (yHigh >= height_)
        yHigh = height_ - 1.0f;
    if (!(yLow == yLow && yHigh == yHigh))  // inf - inf on a huge pair
        return;
    const int32_t bottom = static_cast<int32_t>(yLow);
    const int32_t top = static_cast<int32_t>(yHigh);

    uint32_t* column = words + (W - 1);
    for (int32_t y = top > 0 ? top : 0; y <= bottom && y < H; ++y)
        column[static_cast<size_t>(y) * static_cast<size_t>(W)] = P;
    if (top > 0 && top - 1 < H)
        column[static_cast<size_t>(top - 1) * static_cast<size_t>(W)] =
            scope::argb2Native((static_cast<float>(top + 1) - yHigh) * c.a, c.r, c.g, c.b);
    if (bottom < H - 1)
        column[static_cast<size_t>(bottom + 1) * static_cast<size_t>(W)] =
            scope::argb2Native((yLow - static_cast<float>(bottom)) * c.a, c.r, c.g, c.b);
}

namespace {
[[maybe_unused]] const int registered = scope::registerDisplay<Plotter, PlotterGUI>(L"Plotter");
}
