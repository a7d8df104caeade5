// The base of the skinnable bitmap controls: a skin image named on a text pin, drawn at the
// frame that a position between 0 and 1 selects, with the pin-given menu and tooltip, and
// pointer release. Derived controls say where the position comes from and how the pointer
// moves it; they create the pins below among their own, in their own order.
#pragma once

#include <string>

#include "MenuTooltipPins.h"
#include "image_cache.h"
#include "mp_sdk_gui_gfx.h"

class ImageBase : public norva_gui::MenuTooltipControl, public skinBitmap {
public:
    using MenuTooltipControl::getToolTip;
    // The older tooltip entry: -2 without a text or without a text object to fill.
    int32_t getToolTip(float x, float y, gmpi::IMpUnknown* returnString) override;
    int32_t OnRender(gmpi::IMpUnknown* drawingContext) override;
    int32_t onPointerUp(int32_t flags, MP1_POINT point) override;

    virtual float getAnimationPosition() = 0;
    // Stores the position and transmits it when it changed.
    virtual void setAnimationPosition(float position) = 0;
    // Publishes what follows from a new image.
    virtual void onImageLoaded() = 0;
    virtual std::wstring getToolTipText() = 0;
    // The metadata's orientation value; 0 without an image.
    virtual int getMouseResponse();

    // Recomputes the frame from the position; redraws when it changed.
    void selectFrame();
    void loadImage(const char* utf8FileName);
    void onSetImageFile();
    void invalidate() { invalidateRect(); }

    // The frame value of a position (clamped to 0..1; a NaN position counts as 0).
    static int32_t frameValueOf(const sdk::ImageMetadata& meta, float position, int32_t lastFrameIndex);

protected:
    StringGuiPin pinImageFile;
    MpGuiPin<bool> pinMouseDown;
    MpGuiPin<bool> pinMouseDown2;
};
