/*
 * Loads the skin image through the image cache and turns a position between 0 and 1 into the frame
 * value that drawing and hit tests use. It also answers the older tooltip call and ends a press on
 * pointer release. loadImage clears the old image first, then fetches the bitmap and metadata. It
 * calls the derived onImageLoaded before selectFrame, so whatever the derived control takes from
 * the image exists before the first frame value is computed.
 */
#include "ImageBase.h"

#include <cmath>

#include "mp_sdk_common.h"

namespace {

// This clamps a 64-bit value to the int32 range, so large frame values stop at the bounds instead
// of wrapping.
int32_t saturated(int64_t v)
{
    return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}

}  // namespace

int32_t ImageBase::getToolTip(float, float, gmpi::IMpUnknown* returnString)
{
    const std::wstring text = getToolTipText();
    if (text.empty() || returnString == nullptr)
        return -2;
    void* p = nullptr;
    // The text object must offer the return-string interface. The reference that queryInterface
    // adds is the one released below.
    if (returnString->queryInterface(gmpi::MP_IID_RETURNSTRING, &p) != gmpi::MP_OK || p == nullptr)
        return -2;
    auto* out = static_cast<gmpi::IString*>(p);
    const std::string utf8 = sdk::wideToUtf8(text);
    out->setData(utf8.data(), static_cast<int32_t>(utf8.size()));
    out->release();
    return gmpi::MP_OK;
}

int ImageBase::getMouseResponse()
{
    return bitmapMetadata_ ? bitmapMetadata_->orientation : 0;
}

void ImageBase::onSetImageFile()
{
    loadImage(sdk::wideToUtf8(pinImageFile.getValue()).c_str());
}

void ImageBase::loadImage(const char* utf8FileName)
{
    // State is reset before anything can fail, so an empty name or a failed load leaves no image
    // and a last frame index of 0.
    lastFrameIndex_ = 0;
    bitmapMetadata_.reset();
    bitmap_.setNull();
    if (utf8FileName == nullptr || *utf8FileName == 0)
        return;
    bitmap_ = ImageCache::instance()->GetImage(getHost(), getGuiHost(), utf8FileName, &bitmapMetadata_);
    if (!bitmap_ || !bitmapMetadata_) {
        bitmap_.setNull();
        bitmapMetadata_.reset();
        return;
    }
    // Unsigned division in effect: an image shorter than one frame has no whole frame
    // (-1), and so has a frame height of 0, which must not divide.
    lastFrameIndex_ = bitmapMetadata_->frameCount() - 1;
    onImageLoaded();
    invalidateMeasure();
    selectFrame();
    invalidateRect();
}

// Slider: offset = position × (end − start), and orientations 0 and 5 count down from end. For
// example, with start 0, end 100 and position 0.25, the offset is 25, giving 75 for orientation 0
// and 25 otherwise. BarGraph: lit = position × (segmentCount + 1), and the value is lit × end +
// start − 1. Film strip: position 0.5 with lastFrameIndex 9 gives 4.5 + 0.5 = 5, so frame 5, at
// row 5 × frameHeight.
int32_t ImageBase::frameValueOf(const sdk::ImageMetadata& meta, float position, int32_t lastFrameIndex)
{
    if (!(position >= 0.0f))  // below 0, or NaN
        position = 0.0f;
    if (position > 1.0f)
        position = 1.0f;
    const int64_t start = meta.handleRangeStart, end = meta.handleRangeEnd;
    switch (meta.type) {
    case sdk::ImageMetadata::Slider: {
        const int64_t offset = sdk::saturatingInt(static_cast<double>(position * static_cast<float>(end - start)));
        return saturated(meta.orientation == 0 || meta.orientation == 5 ? end - offset : start + offset);
    }
    case sdk::ImageMetadata::BarGraph: {
        const int64_t lit = sdk::saturatingInt(static_cast<double>(position * (meta.segmentCount + 1.0f)));
        return saturated(lit * end + start - 1);
    }
    default: {
        const int64_t frame = sdk::saturatingInt(static_cast<double>(position * static_cast<float>(lastFrameIndex) + 0.5f));
        return saturated(frame * meta.frameHeight);
    }
    }
}

void ImageBase::selectFrame()
{
    // The position is read before the image check, so it is fetched even when there is nothing to
    // show.
    const float position = getAnimationPosition();
    if (!bitmap_ || !bitmapMetadata_)
        return;
    const int32_t v = frameValueOf(*bitmapMetadata_, position, lastFrameIndex_);
    // A redraw is requested only when the frame value actually changed.
    if (v != currentFrame_) {
        currentFrame_ = v;
        invalidateRect();
    }
}

int32_t ImageBase::OnRender(gmpi::IMpUnknown* drawingContext)
{
    void* p = nullptr;
    // Without a device context the call still reports success but draws nothing.
    if (drawingContext == nullptr ||
        drawingContext->queryInterface(GmpiDrawing_API::SE_IID_DEVICECONTEXT_MPGUI, &p) != gmpi::MP_OK || p == nullptr)
        return gmpi::MP_OK;
    auto* context = static_cast<GmpiDrawing_API::IMpDeviceContext*>(p);
    renderBitmap(context, MP1_POINT{0.0f, 0.0f});
    context->release();
    return gmpi::MP_OK;
}

int32_t ImageBase::onPointerUp(int32_t, MP1_POINT)
{
    // The call returns -1 when this control does not hold the capture. The mouse-down pins are
    // cleared only when it did.
    if (!holdsCapture())
        return -1;
    if (getGuiHost() != nullptr)
        getGuiHost()->releaseCapture();
    pinMouseDown = false;
    pinMouseDown2 = false;
    return gmpi::MP_OK;
}
