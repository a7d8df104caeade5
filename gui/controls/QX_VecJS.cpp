// A round knob drawn with vector shapes, turned by circling the pointer around its
// centre: each full circle moves the value by (maximum - minimum) / turns, clamped to the
// range unless endless. Body and indicator are drawn once into cached layers; a new value
// only moves the indicator. The displayed value follows the host's echo of the value pin.
#include <algorithm>
#include <cmath>

#include "MenuTooltipPins.h"
#include "mp_drawing.h"
#include "mp_sdk_gui_gfx.h"

using namespace GmpiDrawing;

namespace {

const Color kDefaultColour = Color::FromBytes(160, 200, 255);
const Color kClear(0.0f, 0.0f, 0.0f, 0.0f);

constexpr float kOneOverTwoPi = 0.15915494f;
constexpr float kTanPiOver8 = 0.41421357f;
constexpr float kCosPiOver8 = 0.9238795f;
constexpr float kSinPiOver8 = 0.38268343f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kThreePiOver8 = 1.1780972f;
constexpr float kPiOver8 = 0.3926991f;
constexpr float kTwoPi = 6.2831855f;

// The arctangent series to the ninth power; accurate for |g| up to tan(pi/8).
float atanSeries(float g)
{
    const float t = g * g;
    return g * (1.0f - t * (0.33333334f - t * (0.2f - t * (0.14285715f - t * 0.11111111f))));
}

}  // namespace

class QX_VecJS : public norva_gui::MenuTooltipControl {
public:
    QX_VecJS()
    {
        initializePin(pinValue, &QX_VecJS::onValueChanged);
        initializePin(pinMinimum, &QX_VecJS::onRangeChanged);
        initializePin(pinMaximum, &QX_VecJS::onRangeChanged);
        initializePin(pinTurns, &QX_VecJS::onTurnsChanged);
        initializePin(pinOffset, &QX_VecJS::onOffsetChanged);
        initializePin(pinEndless, &QX_VecJS::onEndlessChanged);
        initializePin(pinKnobColour, &QX_VecJS::onStyleChanged);
        initializePin(pinIndicatorColour, &QX_VecJS::onStyleChanged);
        initializePin(pinGloss, &QX_VecJS::onStyleChanged);
        initializePin(pinInverted, &QX_VecJS::onStyleChanged);
        initializePin(pinShade, &QX_VecJS::onStyleChanged);
        initializePin(pinRimAlpha, &QX_VecJS::onStyleChanged);
        initializePin(menuPins.toolTip);
        initializePin(menuPins.menuItems);
        initializePin(menuPins.menuSelection);
        initializePin(pinMouseDown);
        initializePin(pinChange);
    }

    int32_t OnRender(gmpi::IMpUnknown* drawingContext) override;
    int32_t onPointerDown(int32_t flags, MP1_POINT point) override;
    int32_t onPointerMove(int32_t flags, MP1_POINT point) override;
    int32_t onPointerUp(int32_t flags, MP1_POINT point) override;
    int32_t hitTest(MP1_POINT point) override;


private:
    // A NaN counts as the minimum, endless or not: shown as NaN it would hide the
    // indicator, and every drag from it would send NaN.
    float clamped(float v) const
    {
        if (v != v)
            return minimum_;
        if (endless_)
            return v;
        return v < minimum_ ? minimum_ : std::min(v, maximum_);
    }
    void show(float v)
    {
        if (v == displayed_)
            return;
        displayed_ = v;
        invalidateRect();
    }
    // The clamped value is shown; the pin keeps what it was given.
    void onValueChanged() { show(clamped(pinValue.getValue())); }
    void onRangeChanged()
    {
        minimum_ = pinMinimum.getValue();
        maximum_ = pinMaximum.getValue();
        show(clamped(pinValue.getValue()));
    }
    void onTurnsChanged()
    {
        const float t = pinTurns.getValue();
        turns_ = t <= 0.0f ? 0.001f : t;
        invalidateRect();
    }
    void onOffsetChanged()
    {
        const float x = pinOffset.getValue();
        offset_ = x - std::floor(x);
        invalidateRect();
    }
    // Takes effect at the next value or range change.
    void onEndlessChanged() { endless_ = pinEndless.getValue(); }
    void onStyleChanged()
    {
        knobColour_ = sdk::colorFromText(pinKnobColour.getValue(), kDefaultColour);
        indicatorColour_ = sdk::colorFromText(pinIndicatorColour.getValue(), knobColour_);
        knobColour_.a = 1.0f;
        indicatorColour_.a = 1.0f;
        gloss_ = pinGloss.getValue();
        inverted_ = pinInverted.getValue();
        shade_ = pinShade.getValue();
        rimAlpha_ = pinRimAlpha.getValue();
        knobLayer_.setNull();
        indicatorLayer_.setNull();
        invalidateRect();
    }

    float pointerAngle(MP1_POINT point) const;
    Color shaded(const Color& c) const { return Color(c.r * shade_, c.g * shade_, c.b * shade_, 1.0f); }
    void drawKnobLayer(const Graphics& g, float s, float k);
    void drawIndicatorLayer(const Graphics& g, float y);

    MpGuiPin<float> pinValue;
    MpGuiPin<float> pinMinimum;
    MpGuiPin<float> pinMaximum;
    MpGuiPin<float> pinTurns;
    MpGuiPin<float> pinOffset;
    MpGuiPin<bool> pinEndless;
    StringGuiPin pinKnobColour;
    StringGuiPin pinIndicatorColour;
    MpGuiPin<bool> pinGloss;
    MpGuiPin<bool> pinInverted;
    MpGuiPin<float> pinShade;
    MpGuiPin<float> pinRimAlpha;
    MpGuiPin<bool> pinMouseDown;
    MpGuiPin<float> pinChange;

    float displayed_ = 0.0f;
    float minimum_ = 0.0f, maximum_ = 10.0f;
    float turns_ = 10.0f;
    float offset_ = 0.0f;
    bool endless_ = false;
    Color knobColour_ = kDefaultColour;
    Color indicatorColour_ = kDefaultColour;
    bool gloss_ = false, inverted_ = true;
    float shade_ = 0.4f;
    float rimAlpha_ = 0.5f;
    float width_ = 0.0f, height_ = 0.0f;
    float drawnSize_ = 0.0f;
    float lastAngle_ = 0.0f;
    Bitmap knobLayer_;
    Bitmap indicatorLayer_;
};

// Turns clockwise from the top: right 0.25, bottom 0.5, left 0.75.
float QX_VecJS::pointerAngle(MP1_POINT point) const
{
    const float dx = point.x - width_ / 2;
    const float dy = height_ / 2 - point.y;
    if (dx == 0.0f && dy == 0.0f)
        return 0.0f;
    float s, b;
    if (dy >= 0.0f) {
        s = dx >= 0.0f ? kOneOverTwoPi : -kOneOverTwoPi;
        b = dx >= 0.0f ? 0.0f : 1.0f;
    } else {
        s = dx >= 0.0f ? -kOneOverTwoPi : kOneOverTwoPi;
        b = 0.5f;
    }
    // phi: the angle of (ax, ay) from the vertical axis. Past tan(pi/8) the vector is
    // turned by pi/8 first, so the series only sees small arguments.
    const float ax = std::fabs(dx), ay = std::fabs(dy);
    float phi;
    if (ax > ay) {
        const float r = ay / ax;
        if (r < kTanPiOver8)
            phi = kHalfPi - atanSeries(r);
        else
            phi = kThreePiOver8 - atanSeries((ay * kCosPiOver8 - ax * kSinPiOver8) / (ax * kCosPiOver8 + ay * kSinPiOver8));
    } else {
        const float r = ax / ay;
        if (r < kTanPiOver8)
            phi = atanSeries(r);
        else
            phi = atanSeries((ax * kCosPiOver8 - ay * kSinPiOver8) / (ay * kCosPiOver8 + ax * kSinPiOver8)) + kPiOver8;
    }
    return b + s * phi;
}

int32_t QX_VecJS::hitTest(MP1_POINT point)
{
    const float dx = point.x - width_ / 2;
    const float dy = point.y - height_ / 2;
    return drawnSize_ * drawnSize_ * 0.25f > dx * dx + dy * dy ? gmpi::MP_OK : gmpi::MP_FAIL;
}

int32_t QX_VecJS::onPointerDown(int32_t /*flags*/, MP1_POINT point)
{
    // A press is also the shape test on the panel: outside the knob it goes to what lies below.
    if (hitTest(point) != gmpi::MP_OK)
        return gmpi::MP_FAIL;
    lastAngle_ = pointerAngle(point);
    if (getGuiHost() != nullptr)
        getGuiHost()->setCapture();
    if (!pinMouseDown.getValue())
        pinMouseDown = true;
    return gmpi::MP_OK;
}

int32_t QX_VecJS::onPointerMove(int32_t /*flags*/, MP1_POINT point)
{
    if (!holdsCapture())
        return gmpi::MP_OK;
    const float a = pointerAngle(point);
    float d = a - lastAngle_;
    lastAngle_ = a;
    if (d == 0.0f)
        return gmpi::MP_HANDLED;
    // Crossing the top is a small step, not almost a whole turn back.
    if (d > 0.5f)
        d -= 1.0f;
    else if (d < -0.5f)
        d += 1.0f;
    const float n = clamped((maximum_ - minimum_) * d / turns_ + displayed_);
    // The change goes to 0 first, so a wired module hears two equal changes in a row.
    pinChange = 0.0f;
    pinChange = n - displayed_;
    // The displayed value follows when the host echoes the pin.
    pinValue = n;
    return gmpi::MP_HANDLED;
}

int32_t QX_VecJS::onPointerUp(int32_t /*flags*/, MP1_POINT /*point*/)
{
    if (!holdsCapture())
        return gmpi::MP_OK;
    getGuiHost()->releaseCapture();
    pinChange = 0.0f;
    if (pinMouseDown.getValue())
        pinMouseDown = false;
    return gmpi::MP_OK;
}

void QX_VecJS::drawKnobLayer(const Graphics& g, float s, float k)
{
    BitmapRenderTarget layer = g.CreateCompatibleRenderTarget(Size(s, s));
    layer.BeginDraw();
    layer.Clear(kClear);
    const float rim = 0.48f * s - 1.0f;
    layer.FillEllipse(Ellipse(Point(0.48f * s, 0.48f * s), rim), layer.CreateSolidColorBrush(Color(0.0f, 0.0f, 0.0f, rimAlpha_)));
    layer.FillEllipse(Ellipse(Point(0.52f * s, 0.52f * s), rim), layer.CreateSolidColorBrush(Color(1.0f, 1.0f, 1.0f, rimAlpha_)));
    layer.FillEllipse(Ellipse(Point(0.5f * s, 0.5f * s), rim), layer.CreateSolidColorBrush(Color(0.0f, 0.0f, 0.0f, 1.0f)));
    {
        auto stops = layer.CreateGradientStopCollection(knobColour_, shaded(knobColour_));
        auto face = layer.CreateLinearGradientBrush(stops, Point(0.0f, 0.0f), Point(s, s));
        layer.FillEllipse(Ellipse(Point(0.5f * s, 0.5f * s), 0.48f * k * s), face);
    }
    if (gloss_) {
        auto stops = layer.CreateGradientStopCollection(Color(1.0f, 1.0f, 1.0f, 0.0f), Color(1.0f, 1.0f, 1.0f, 1.0f));
        auto gloss = layer.CreateLinearGradientBrush(stops, Point(0.0f, 0.0f), Point(0.0f, k * s));
        layer.FillEllipse(Ellipse(Point(0.5f * s, 0.25f * s), 0.3f * k * s, 0.18f * k * s), gloss);
    }
    layer.EndDraw();
    knobLayer_ = layer.GetBitmap();
}

void QX_VecJS::drawIndicatorLayer(const Graphics& g, float y)
{
    BitmapRenderTarget layer = g.CreateCompatibleRenderTarget(Size(y, y));
    layer.BeginDraw();
    layer.Clear(kClear);
    {
        const Color lit = indicatorColour_, dark = shaded(indicatorColour_);
        auto stops = inverted_ ? layer.CreateGradientStopCollection(dark, lit) : layer.CreateGradientStopCollection(lit, dark);
        auto body = layer.CreateLinearGradientBrush(stops, Point(0.0f, 0.0f), Point(y, y));
        layer.FillEllipse(Ellipse(Point(y / 2, y / 2), y / 2 - 1.0f), body);
    }
    // The highlight sits towards the light: top-left, or bottom-right when inverted.
    const float h = inverted_ ? y / 2 + 0.165f * y : y / 2 - 0.165f * y;
    const float highlight = 0.4392157f;  // 112 / 255
    if (!gloss_) {
        const float r = 0.225f * y;
        auto stops = layer.CreateGradientStopCollection(Color(1.0f, 1.0f, 1.0f, highlight), Color(1.0f, 1.0f, 1.0f, 0.0f));
        auto glow = layer.CreateRadialGradientBrush(stops, Point(h, h), Point(0.0f, 0.0f), r, r);
        layer.FillEllipse(Ellipse(Point(h, h), r), glow);
    } else {
        layer.FillEllipse(Ellipse(Point(h, h), 0.1125f * y), layer.CreateSolidColorBrush(Color(1.0f, 1.0f, 1.0f, highlight)));
    }
    layer.EndDraw();
    indicatorLayer_ = layer.GetBitmap();
}

int32_t QX_VecJS::OnRender(gmpi::IMpUnknown* drawingContext)
{
    Graphics g(drawingContext);
    if (!g)
        return gmpi::MP_FAIL;
    const MP1_RECT& r = getRect();
    width_ = r.right - r.left;
    height_ = r.bottom - r.top;
    const float s = std::min(width_, height_);
    const float k = s >= 80.0f ? 0.95f : 1.0f - 4.000001f / s;
    const float y = 0.3f * s;

    // Too small for a knob (a size of 0 even makes k infinite): nothing to draw, but the
    // size still counts for the hit test.
    if (!(k * s > 0.0f)) {
        drawnSize_ = s;
        knobLayer_.setNull();
        indicatorLayer_.setNull();
        return gmpi::MP_OK;
    }
    if (s != drawnSize_ || knobLayer_.isNull() || indicatorLayer_.isNull()) {
        drawnSize_ = s;
        knobLayer_.setNull();
        indicatorLayer_.setNull();
        drawKnobLayer(g, s, k);
        drawIndicatorLayer(g, y);
    }

    const float x0 = width_ > height_ ? (width_ - s) / 2 : 0.0f;
    const float y0 = width_ > height_ ? 0.0f : (height_ - s) / 2;
    g.DrawBitmap(knobLayer_, Rect(x0, y0, x0 + s - 1.0f, y0 + s - 1.0f), Rect(0.0f, 0.0f, s - 1.0f, s - 1.0f), 1.0f, 1);

    // One turn of the indicator is (maximum - minimum) / turns of value, as for the drag.
    float p = offset_;
    if (maximum_ > minimum_)
        p += (displayed_ - minimum_) * turns_ / (maximum_ - minimum_);
    const float f = p - std::trunc(p);
    float a = 0.25f - f;
    if (a < -0.5f)
        a += 1.0f;
    const float theta = kTwoPi * a;
    const float cx = width_ / 2 + 0.27f * s * std::cos(theta);
    const float cy = height_ / 2 - 0.27f * s * std::sin(theta);
    const float left = cx - 0.15f * s, top = cy - 0.15f * s;
    g.DrawBitmap(indicatorLayer_, Rect(left, top, left + y - 1.0f, top + y - 1.0f), Rect(0.0f, 0.0f, y - 1.0f, y - 1.0f), 1.0f, 1);
    return gmpi::MP_OK;
}

namespace {
int registerVecJS()
{
    return gmpi::Register<QX_VecJS>::withColourTables(gmpi::MP_SUB_TYPE_GUI2, L"QX_VecJS");
}
[[maybe_unused]] const int registered = registerVecJS();
}  // namespace
