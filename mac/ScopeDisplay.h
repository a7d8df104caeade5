// What the plotter and the two oscilloscope displays share: colour pins with a default
// each, colours packed into premultiplied pixel words, and cached layers (drawn layers
// built in an off-screen target, pixel layers written word by word) dropped when what
// they show changes.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "mp_drawing.h"
#include "mp_sdk_audio.h"
#include "mp_sdk_gui_gfx.h"

namespace scope {

using GmpiDrawing::Bitmap;
using GmpiDrawing::BitmapPixels;
using GmpiDrawing::Color;
using GmpiDrawing::Graphics;

// The colour of a colour text. Alpha is the byte times the float nearest 1/255, which for
// some bytes differs in the last bit from byte / 255.
inline Color hexStringToColor(const std::wstring& text)
{
    const uint32_t v = sdk::argbFromColorText(text);
    const auto& t = sdk::gammaLookupTables();
    return Color(t.toLinear[(v >> 16) & 255u], t.toLinear[(v >> 8) & 255u], t.toLinear[v & 255u],
                 static_cast<float>((v >> 24) & 255u) * 0.00392156886f);
}

// A premultiplied pixel word of a straight alpha and a linear colour. Alpha is held to
// 0..1 (NaN 0) so its byte always fits.
inline uint32_t argb2Native(float alpha, float r, float g, float b)
{
    const float a = alpha > 0.0f ? (alpha < 1.0f ? alpha : 1.0f) : 0.0f;
    const uint32_t A = static_cast<uint32_t>(a * 255.0f);
    const uint32_t R = (sdk::linearToSrgbByte(r) * A >> 8) & 255u;
    const uint32_t G = (sdk::linearToSrgbByte(g) * A >> 8) & 255u;
    const uint32_t B = sdk::linearToSrgbByte(b) * A >> 8;
    return A << 24 | R << 16 | G << 8 | B;
}

// Registers a display module's two parts under one identifier, the colour tables first.
template <class Dsp, class Gui>
int registerDisplay(const wchar_t* id)
{
    sdk::gammaLookupTables();
    gmpi::Register<Dsp>::withId(gmpi::MP_SUB_TYPE_AUDIO, id);
    return gmpi::Register<Gui>::withId(gmpi::MP_SUB_TYPE_GUI2, id);
}

// The common part of the three displays.
class Display : public gmpi_gui::MpGuiGfxBase {
protected:
    struct ColourPin {
        explicit ColourPin(Color fallback) : fallback(fallback), current(fallback) {}
        StringGuiPin pin;
        Color fallback;
        Color current;
    };

    // The next pin: a colour pin whose callback re-reads every colour pin.
    void initializeColourPin(ColourPin& c)
    {
        colours_.push_back(&c);
        initializePin(c.pin, &Display::onSetColors);
    }
    void onSetColors()
    {
        for (ColourPin* c : colours_)
            c->current = c->pin.getValue().empty() ? c->fallback : hexStringToColor(c->pin.getValue());
        dropStaticLayers();
        invalidateRect();
    }
    virtual void dropStaticLayers() = 0;
    virtual void dropAllLayers() = 0;

    // The start of every render: the drawing context and the size of the arranged
    // rectangle. A change of the integer size drops every layer.
    bool beginRender(gmpi::IMpUnknown* drawingContext, Graphics& g)
    {
        g = Graphics(drawingContext);
        if (!g)
            return false;
        const auto& r = getRect();
        width_ = r.right - r.left;
        height_ = r.bottom - r.top;
        const int32_t w = pixels(width_), h = pixels(height_);
        if (w != pixelWidth_ || h != pixelHeight_) {
            pixelWidth_ = w;
            pixelHeight_ = h;
            dropAllLayers();
        }
        return true;
    }

    void drawLayer(const Graphics& g, const Bitmap& layer) const
    {
        if (layer.isNull())
            return;
        const auto& r = getRect();
        g.DrawBitmap(layer, GmpiDrawing::Rect(0.0f, 0.0f, width_, height_), GmpiDrawing::Rect(r.left, r.top, r.right, r.bottom),
                     1.0f, GmpiDrawing_API::MP1_BITMAP_INTERPOLATION_MODE_LINEAR);
    }

    // A drawn layer: an off-screen target of the control's size, cleared, then `content`.
    template <class Content>
    Bitmap buildDrawnLayer(const Graphics& g, Content&& content) const
    {
        GmpiDrawing::BitmapRenderTarget target = g.CreateCompatibleRenderTarget(GmpiDrawing::Size(width_, height_));
        if (target.isNull())
            return Bitmap();
        target.BeginDraw();
        target.Clear(Color(0.0f, 0.0f, 0.0f, 0.0f));
        content(static_cast<const Graphics&>(target));
        target.EndDraw();
        return target.GetBitmap();
    }

    // The vertical background gradient from `top` at row 0 to `bottom` at the last row.
    void fillBackground(const Graphics& g, const Color& top, const Color& bottom) const
    {
        auto stops = g.CreateGradientStopCollection(top, bottom);
        auto brush = g.CreateLinearGradientBrush(stops, GmpiDrawing::Point(0.0f, 0.0f), GmpiDrawing::Point(0.0f, height_ - 1.0f));
        g.FillRectangle(GmpiDrawing::Rect(0.0f, 0.0f, width_ - 1.0f, height_ - 1.0f), brush);
    }

    // A fully transparent image of the integer size, from the host's drawing factory;
    // none for a display smaller than one pixel.
    Bitmap createPixelLayer() const
    {
        if (pixelWidth_ <= 0 || pixelHeight_ <= 0 || getGuiHost() == nullptr)
            return Bitmap();
        gmpi::IMpUnknown* unknown = nullptr;
        getGuiHost()->getDrawingFactory(&unknown);
        auto factory = GmpiDrawing::queryAs<GmpiDrawing_API::IMpFactory>(unknown, GmpiDrawing_API::SE_IID_FACTORY_MPGUI);
        if (unknown != nullptr)
            unknown->release();
        return factory ? GmpiDrawing::Factory(factory.get()).CreateImage(pixelWidth_, pixelHeight_) : Bitmap();
    }

    // The words of a pixel layer, row by row, or null when they cannot be reached (or the
    // image is not of the integer size). `access` holds the access until it goes.
    uint32_t* lockWords(const Bitmap& layer, BitmapPixels& access) const
    {
        if (layer.isNull())
            return nullptr;
        const auto size = layer.GetSize();
        if (static_cast<int64_t>(size.width) != pixelWidth_ || static_cast<int64_t>(size.height) != pixelHeight_)
            return nullptr;
        access = layer.lockPixels(GmpiDrawing_API::MP1_BITMAP_LOCK_READ_WRITE);
        if (access.isNull() || access.getBytesPerRow() != pixelWidth_ * 4)
            return nullptr;
        return access.getWords();
    }

    // A size truncated to whole pixels; anything not from 1 to a billion is 0.
    static int32_t pixels(float v) { return v >= 1.0f && v < 1e9f ? static_cast<int32_t>(v) : 0; }

    std::vector<ColourPin*> colours_;
    float width_ = 0.0f;
    float height_ = 0.0f;
    int32_t pixelWidth_ = 0;
    int32_t pixelHeight_ = 0;
};

}  // namespace scope
