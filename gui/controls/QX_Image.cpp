// A skin image shown at the frame a position selects: a film-strip knob or animation, a
// slider or a bar graph, as the image's metadata says. The metadata's orientation value
// picks how the pointer moves the position: vertical or horizontal drag, a rotary drag
// that hands over to vertical drag, a momentary button, stepping through the frames, or
// nothing. Presses count only on pixels opaque enough.
#include <algorithm>
#include <cmath>

#include "HandleImage.h"
#include "ImageBase.h"

using GmpiDrawing_API::MP1_POINT;

namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

// ImageBase picks the frame through getAnimationPosition and setAnimationPosition, which here read
// and write pinPosition. getMouseResponse hands the metadata's orientation to the pointer
// handlers.
class QX_Image : public ImageBase {
public:
    QX_Image()
    {
        // A new position selects the frame at once, and a new file name loads the image.
        initializePin(pinPosition, &ImageBase::selectFrame);
        initializePin(pinImageFile, &ImageBase::onSetImageFile);
        initializePin(menuPins.toolTip);
        initializePin(menuPins.menuItems);
        initializePin(menuPins.menuSelection);
        initializePin(pinMouseDown);
        initializePin(pinMouseDown2);
        initializePin(pinAlphaThreshold);
        initializePin(pinCrosshairX, &QX_Image::onCrosshairChanged);
        initializePin(pinCrosshairY, &QX_Image::onCrosshairChanged);
        initializePin(pinShowCrosshair, &QX_Image::onCrosshairChanged);
        initializePin(pinFrameCount);
        initializePin(pinHit);
        initializePin(pinHitX);
        initializePin(pinHitY);
    }

    int32_t measure(MP1_SIZE availableSize, MP1_SIZE* returnDesiredSize) override;
    int32_t OnRender(gmpi::IMpUnknown* drawingContext) override;
    int32_t onPointerDown(int32_t flags, MP1_POINT point) override;
    int32_t onPointerMove(int32_t flags, MP1_POINT point) override;
    int32_t onPointerUp(int32_t flags, MP1_POINT point) override;
    int32_t hitTest(MP1_POINT point) override;

    float getAnimationPosition() override { return pinPosition.getValue(); }
    void setAnimationPosition(float position) override { pinPosition = position; }
    // Zero frames when no metadata came with the image.
    void onImageLoaded() override { pinFrameCount = bitmapMetadata_ ? bitmapMetadata_->frameCount() : 0; }
    std::wstring getToolTipText() override { return menuPins.toolTip.getValue(); }
    // With no metadata this is 0, which onPointerMove treats as a vertical drag.
    int getMouseResponse() override { return bitmapMetadata_ ? bitmapMetadata_->orientation : 0; }

private:
    void onCrosshairChanged()
    {
        // Offsets in pixels from the control's centre; rotaryStep turns about this point and
        // OnRender draws it.
        crosshairX_ = static_cast<float>(pinCrosshairX.getValue());
        crosshairY_ = static_cast<float>(pinCrosshairY.getValue());
        invalidateRect();
    }
    bool pixelHit(MP1_POINT point, bool pulse);
    void step();
    float rotaryStep(MP1_POINT point);

    MpGuiPin<float> pinPosition;
    MpGuiPin<int32_t> pinAlphaThreshold;
    MpGuiPin<int32_t> pinCrosshairX;
    MpGuiPin<int32_t> pinCrosshairY;
    MpGuiPin<bool> pinShowCrosshair;
    MpGuiPin<int32_t> pinFrameCount;
    MpGuiPin<bool> pinHit;
    MpGuiPin<float> pinHitX;
    MpGuiPin<float> pinHitY;

    float crosshairX_ = 0.0f, crosshairY_ = 0.0f;
    // The pointer point of the previous press or move; each drag step measures from it.
    MP1_POINT last_{0.0f, 0.0f};
    // A running vote between rotary and vertical dragging, reset on each press.
    float rotaryScore_ = 0.0f;
    // Where the last hit test hit (and pulsed): a host asks the hit test before it hands
    // over a press, and that press is the same click, so it does not pulse again. Every
    // other hit test is a hit of its own.
    bool pulsedHere_ = false;
    MP1_POINT pulsedAt_{0.0f, 0.0f};
};

// Size comes from the image's metadata, or is 10 by 10 while there is no image.
int32_t QX_Image::measure(MP1_SIZE, MP1_SIZE* returnDesiredSize)
{
    if (returnDesiredSize == nullptr)
        return gmpi::MP_OK;
    if (bitmap_ && bitmapMetadata_) {
        *returnDesiredSize = norva_gui::handleSize(*bitmapMetadata_);
    } else {
        *returnDesiredSize = MP1_SIZE{10.0f, 10.0f};
    }
    return gmpi::MP_OK;
}

int32_t QX_Image::OnRender(gmpi::IMpUnknown* drawingContext)
{
    // The frame is drawn first, and the crosshair over it.
    ImageBase::OnRender(drawingContext);
    if (!pinShowCrosshair.getValue())
        return gmpi::MP_OK;
    norva_gui::drawCrosshair(GmpiDrawing::Graphics(drawingContext), getRect(), crosshairX_, crosshairY_);
    return gmpi::MP_OK;
}

int32_t QX_Image::hitTest(MP1_POINT point)
{
    // Every opaque hit pulses pinHit; the point is kept so that a press at the same spot does not
    // pulse twice.
    const bool hit = pixelHit(point, true);
    pulsedHere_ = hit;
    pulsedAt_ = point;
    return hit ? gmpi::MP_OK : gmpi::MP_FAIL;
}

bool QX_Image::pixelHit(MP1_POINT point, bool pulse)
{
    if (!bitmap_ || !bitmapMetadata_)
        return false;
    const auto& m = *bitmapMetadata_;
    // A bar graph counts every point as hit: no alpha test, no hit position and no pulse.
    if (m.type == sdk::ImageMetadata::BarGraph)
        return true;
    int64_t px = 0, py = 0;
    // Maps the point to a pixel of the current frame; a point outside the frame misses.
    const bool inside = norva_gui::imagePixelAt(m, currentFrame_, point.x, point.y, px, py);
    if (!inside)
        return false;
    const auto size = bitmap_.GetSize();
    // Keeps the pixel read below inside the bitmap.
    if (px < 0 || py < 0 || px >= static_cast<int64_t>(size.width) || py >= static_cast<int64_t>(size.height))
        return false;

    // The position is published before the alpha test, so it is written even for a pixel too clear
    // to count.
    pinHitX = point.x;
    pinHitY = point.y;

    uint32_t pixel = 0;
    {
        auto pixels = bitmap_.lockPixels(GmpiDrawing_API::MP1_BITMAP_LOCK_READ);
        const uint32_t* words = pixels.getWords();
        // Stride in 32-bit words; a row shorter than the width makes the point miss, not read past
        // the row.
        const int64_t stride = pixels.getBytesPerRow() / 4;
        if (words == nullptr || stride < static_cast<int64_t>(size.width))
            return false;
        pixel = words[py * stride + px];
    }
    // The top byte is alpha, 0 to 255: with a threshold of 128, alpha 127 misses.
    const uint32_t alpha = pixel >> 24;
    if (alpha < static_cast<uint32_t>(pinAlphaThreshold.getValue()))
        return false;

    if (pulse) {
        pinHit = true;  // a pulse: already true from outside, only the fall is sent
        pinHit = false;
    }
    return true;
}

void QX_Image::step()
{
    // The index of the last frame; below 0 means there are no frames to step through.
    const int32_t n = lastFrameIndex_;
    if (n < 0)
        return;
    const int32_t before = currentFrame_;
    // Each try moves to the next of the positions k/n and stops at the first frame change, at most
    // n + 1 tries. With n = 4 and position 0.5, raw is 2.5, k is 3, and the position becomes 0.75.
    // At 1.0, k is 5, which is past n, so the position wraps to 0.
    for (int64_t i = 0; i <= n; ++i) {
        const float p = getAnimationPosition();
        const float raw = p * static_cast<float>(n) + 0.5f;
        // raw == raw is false only for NaN, which gives k = 1, as does a value outside the int
        // range.
        const int64_t k = (raw == raw && raw < 2147483647.0f && raw > -2147483648.0f ? static_cast<int64_t>(raw) : 0) + 1;
        setAnimationPosition(k <= n ? static_cast<float>(k) / static_cast<float>(n) : 0.0f);
        selectFrame();
        if (currentFrame_ != before)
            break;
    }
}

int32_t QX_Image::onPointerDown(int32_t flags, MP1_POINT point)
{
    // True when the press lands where the last hit test already pulsed.
    const bool tested = pulsedHere_ && pulsedAt_.x == point.x && pulsedAt_.y == point.y;
    pulsedHere_ = false;
    if (!pixelHit(point, !tested))
        return gmpi::MP_FAIL;
    // Other buttons count as a hit but do not move the position.
    if ((flags & gmpi_gui::POINTER_FLAG_PRIMARY) == 0)
        return gmpi::MP_OK;
    last_ = point;
    // -1 ignores the press with no capture. 2 flips between 0 and 1 on the press and goes back to
    // 0 on release. 4 steps one frame. All others start a drag with a fresh vote.
    switch (getMouseResponse()) {
    case -1:
        return gmpi::MP_OK;
    case 2:
        setAnimationPosition(getAnimationPosition() == 0.0f ? 1.0f : 0.0f);
        selectFrame();
        break;
    case 4:
        step();
        break;
    default:
        rotaryScore_ = 0.0f;
    }
    pinMouseDown = true;
    if (getGuiHost() != nullptr)
        getGuiHost()->setCapture();
    return gmpi::MP_OK;
}

float QX_Image::rotaryStep(MP1_POINT point)
{
    const auto& r = getRect();
    const float w = r.right - r.left, h = r.bottom - r.top;
    // The centre is the middle of the rectangle, moved by the crosshair offsets.
    const float cx = w * 0.5f + crosshairX_, cy = h * 0.5f + crosshairY_;
    const float dx = point.x - cx, dy = point.y - cy;
    // Distance from the centre, measured along the axes and scaled by half the perimeter: on a 100
    // by 100 box, a point 50 to the right gives 0.5.
    const float reach = 2.0f * (std::fabs(dx) + std::fabs(dy)) / (w + h);
    const float radius = reach < 1.0f ? reach : 1.0f;  // NaN (no size) counts as 1
    // The angle turned since the last point, brought into -pi..pi across the seam.
    float d = std::atan2(dy, dx) - std::atan2(last_.y - cy, last_.x - cx);
    if (static_cast<double>(d) < -kPi)
        d += 6.2831855f;
    if (static_cast<double>(d) > kPi)
        d -= 6.2831855f;
    // A radius of 0.5 turning 0.1 radians gives 1.0.
    const float rotary = 20.0f * radius * d;
    // The vertical move weighs fully on the centre column and not at all from 10 pixels off: |dx|
    // of 4.7 truncates to 4 and gives a weight of 0.6.
    const float near = std::fabs(dx) < 10.0f ? std::trunc(std::fabs(dx)) : 10.0f;  // NaN gives 10
    const float weight = std::max(0.0f, 1.0f - near / 10.0f);
    const float vertical = point.y - last_.y;
    // Decay then a vote of 0.1, so the score stays within -1 to 1 and its sign picks the mode.
    rotaryScore_ = 0.9f * rotaryScore_;
    if (std::fabs(rotary) > std::fabs(weight * vertical))
        rotaryScore_ += 0.1f;
    else
        rotaryScore_ -= 0.1f;
    // In vertical mode, moving up (y falling) gives a positive step.
    return rotaryScore_ > 0.0f ? rotary : -vertical;
}

int32_t QX_Image::onPointerMove(int32_t flags, MP1_POINT point)
{
    pulsedHere_ = false;  // that hit test was for this move, not for a press
    if (!holdsCapture())
        return gmpi::MP_FAIL;
    // 0.005 per pixel needs 200 pixels for the full range; fine needs 1000.
    const bool fine = (flags & gmpi_gui::POINTER_FLAG_FINE) != 0;
    const float k = fine ? 0.001f : 0.005f;
    float p = getAnimationPosition();
    switch (getMouseResponse()) {
    // Dragging up 20 pixels raises the position by 0.1 (0.02 when fine).
    case 0:
        p = p - k * (point.y - last_.y);
        break;
    // Momentary and stepping set the position at the press; a drag leaves it alone.
    case 2:
    case 4:
        break;
    // The rotary step is scaled by 0.01, and by a further tenth when fine.
    case 3: {
        float s = rotaryStep(point);
        if (fine)
            s = s * 0.1f;
        p = p + s * 0.01f;
        break;
    }
    // Any other value drags horizontally; rightward raises the position.
    default:
        p = p + k * (point.x - last_.x);
    }
    // The position is held to 0..1 before it is stored.
    if (p < 0.0f)
        p = 0.0f;
    if (p > 1.0f)
        p = 1.0f;
    setAnimationPosition(p);
    last_ = point;
    selectFrame();
    return gmpi::MP_OK;
}

int32_t QX_Image::onPointerUp(int32_t flags, MP1_POINT point)
{
    pulsedHere_ = false;
    // ImageBase handles the release and its capture first; its failure is passed on.
    if (ImageBase::onPointerUp(flags, point) != gmpi::MP_OK)
        return gmpi::MP_FAIL;
    // A momentary button goes back to 0 when the pointer is released.
    if (getMouseResponse() == 2) {
        setAnimationPosition(0.0f);
        selectFrame();
    }
    return gmpi::MP_OK;
}

namespace {
int registerImage()
{
    return gmpi::Register<QX_Image>::withColourTables(gmpi::MP_SUB_TYPE_GUI2, L"QX_Image");
}
[[maybe_unused]] const int registered = registerImage();
}  // namespace
