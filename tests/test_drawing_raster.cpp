// Raster backend: probes pixels of small images drawn in the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include <cairo.h>
#include <unistd.h>

#include "mp_drawing.h"
#include "norva/draw/raster.h"

namespace {

using namespace GmpiDrawing;
using norva::draw::RasterTarget;

// Quiet NaN and infinity, fed to sizes, coordinates, radii, line widths and colours in the
// hostile-input tests.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Builds the word an opaque pixel is stored as: alpha in the top byte, then red, green and blue.
// For example, opaque(255, 0, 0) is 0xFFFF0000, and the pixel tests compare raw surface words
// against it.
uint32_t opaque(int r, int g, int b) { return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }
// The channel readers take the stored word as it is. Stored channels are premultiplied, so a
// half-transparent full red reads as about 128 in both alphaOf and redOf.
int alphaOf(uint32_t w) { return int(w >> 24); }
int redOf(uint32_t w) { return int(w >> 16 & 255); }
int greenOf(uint32_t w) { return int(w >> 8 & 255); }
int blueOf(uint32_t w) { return int(w & 255); }

// One transparent test image with its context.
class Canvas {
public:
    // target_ is declared above g, so it is constructed first and g wraps an already created
    // target. Swapping the two declarations would hand Graphics an uninitialised pointer. The null
    // third argument and the options go straight to createRasterTarget.
    Canvas(int w, int h, norva::draw::RasterOptions options = {})
        : target_(norva::draw::createRasterTarget(w, h, nullptr, options)), g(target_)
    {
    }
    ~Canvas()
    {
        // The context is emptied before the target is released, so nothing the context holds
        // outlives the target it points into. release is skipped if creation returned null.
        g = Graphics();
        if (target_) target_->release();
    }
    uint32_t at(int x, int y) const
    {
        // Flushing hands any pending Cairo work to memory before the word is read. The row length
        // is taken as width words, which is how every index in these tests is formed: word y *
        // width + x.
        cairo_surface_t* s = target_->surface();
        cairo_surface_flush(s);
        return reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s))[y * target_->width() + x];
    }
    // Pixels in [x0, x1) x [y0, y1) with non-zero alpha.
    int inked(int x0, int y0, int x1, int y1) const
    {
        // Counts pixels whose alpha is non-zero. Since a canvas starts fully transparent, this is
        // the number of pixels any call has touched. For example, inked(2, 4, 30, 6) spans 28 x 2
        // pixels.
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += alphaOf(at(x, y)) != 0;
        return n;
    }
    // The raw target, still owned by the Canvas. Tests reach placement, surfaces and radial
    // refusal through it.
    RasterTarget* target() const { return target_; }

private:
    // Owned. Released once in the destructor, after g has let go.
    RasterTarget* target_;

public:
    // Public so each test can draw through the context directly.
    Graphics g;
};

TEST(DrawingRaster, ContextIsReachedByItsInterfaceId)
{
    Canvas c(4, 4);
    ASSERT_FALSE(c.g.isNull());
    const Graphics fromNothing(nullptr);
    EXPECT_TRUE(fromNothing.isNull());
    void* p = nullptr;
    // Asking the target itself for the factory interface fails and leaves the out pointer null.
    // The tests get a factory through Graphics::GetFactory instead.
    EXPECT_EQ(c.target()->queryInterface(GmpiDrawing_API::SE_IID_FACTORY_MPGUI, &p), gmpi::MP_NOT_FOUND);
    EXPECT_EQ(p, nullptr);
}

TEST(DrawingRaster, FilledSrgbBytesComeBackUnchanged)
{
    // Linear colours of every sRGB byte land on that byte, so drawn and directly written pixels agree.
    Canvas c(256, 1);
    // Column i gets the bytes (i, 255 - i, i / 2). FromBytes turns them into linear light through
    // the table, and filling turns them back. For example, column 128 must read back as
    // opaque(128, 127, 64).
    for (int i = 0; i < 256; ++i) {
        const auto brush = c.g.CreateSolidColorBrush(Color::FromBytes(uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)));
        c.g.FillRectangle(Rect(float(i), 0, float(i + 1), 1), brush);
    }
    for (int i = 0; i < 256; ++i) ASSERT_EQ(c.at(i, 0), opaque(i, 255 - i, i / 2)) << i;
}

TEST(DrawingRaster, FillsAreLimitedToTheirShapes)
{
    Canvas c(40, 40);
    const auto red = c.g.CreateSolidColorBrush(Color(1, 0, 0));
    // The corner radius is 6. Pixel (0, 0) lies outside the corner arc, while (10, 0) lies on the
    // straight top edge.
    c.g.FillRoundedRectangle(RoundedRect(Rect(0, 0, 20, 20), 6, 6), red);
    EXPECT_EQ(c.at(10, 10), opaque(255, 0, 0));
    EXPECT_EQ(c.at(10, 0), opaque(255, 0, 0));  // straight edge
    EXPECT_EQ(c.at(0, 0), 0u);                  // cut corner
    // Radii are 8 across and 4 down. The pixel centre (36.5, 30.5) is 6.5 across, inside the
    // ellipse. The centre (30.5, 35.5) is 5.5 down, past the y radius.
    c.g.FillEllipse(Ellipse(Point(30, 30), 8, 4), red);
    EXPECT_EQ(c.at(30, 30), opaque(255, 0, 0));
    EXPECT_EQ(c.at(36, 30), opaque(255, 0, 0));
    EXPECT_EQ(c.at(30, 35), 0u);  // beyond the y radius
    // SetColor changes what the same brush paints next.
    auto brush = c.g.CreateSolidColorBrush(Color(0, 0, 1));
    brush.SetColor(Color(0, 1, 0));
    c.g.FillRectangle(Rect(0, 30, 2, 32), brush);
    EXPECT_EQ(c.at(1, 31), opaque(0, 255, 0));
}

TEST(DrawingRaster, TranslucentPixelsArePremultiplied)
{
    Canvas c(4, 4);
    // Alpha 0.5 of 255 gives about 128. Premultiplying scales red 255 to alpha and green 128 to
    // about 64.
    c.g.FillRectangle(Rect(0, 0, 4, 4), c.g.CreateSolidColorBrush(Color::FromBytes(255, 128, 0, 0.5f)));
    const uint32_t w = c.at(1, 1);
    EXPECT_NEAR(alphaOf(w), 128, 1);
    EXPECT_EQ(redOf(w), alphaOf(w));
    EXPECT_NEAR(greenOf(w), 64, 1);
    EXPECT_EQ(blueOf(w), 0);
}

TEST(DrawingRaster, LinesAndHairlines)
{
    Canvas c(40, 40);
    const auto white = c.g.CreateSolidColorBrush(Color(1, 1, 1));
    // A width of 2 centred on y = 5 covers y 4 to 6. Along x 2 to 30 that is exactly 28 x 2
    // pixels, with nothing above or below.
    c.g.DrawLine(Point(2, 5), Point(30, 5), white, 2.0f);  // covers rows 4 and 5
    EXPECT_EQ(c.inked(2, 4, 30, 6), 28 * 2);
    EXPECT_EQ(c.inked(0, 0, 40, 4) + c.inked(0, 6, 40, 40), 0);

    // Width 0: one device pixel, also under a scaling transform.
    c.g.DrawLine(Point(2, 10.5f), Point(30, 10.5f), white, 0.0f);
    // A width-0 line at y = 10.5 must fill row 10 fully opaque and leave rows 9 and 11 empty.
    EXPECT_EQ(alphaOf(c.at(15, 10)), 255);
    EXPECT_EQ(c.inked(0, 9, 40, 10) + c.inked(0, 11, 40, 12), 0);
    Matrix3x2 scale;
    scale._11 = scale._22 = 4.0f;
    c.g.SetTransform(scale);
    // Under the 4x scale, x 0.5 to 7.5 becomes device 2 to 30 and y 5.125 becomes 20.5. The
    // hairline therefore stays one device row thick, row 20, instead of growing to four.
    c.g.DrawLine(Point(0.5f, 5.125f), Point(7.5f, 5.125f), white, 0.0f);  // device row 20.5
    c.g.SetTransform(Matrix3x2());
    EXPECT_EQ(alphaOf(c.at(15, 20)), 255);
    EXPECT_EQ(c.inked(0, 19, 40, 20) + c.inked(0, 21, 40, 22), 0);
}

TEST(DrawingRaster, LinearGradientRunsBetweenTheSrgbColours)
{
    Canvas c(256, 8);
    const auto stops = c.g.CreateGradientStopCollection(Color(0, 0, 0), Color(1, 1, 1));
    const auto across = c.g.CreateLinearGradientBrush(stops, Point(0, 0), Point(256, 0));
    ASSERT_FALSE(across.isNull());
    c.g.FillRectangle(Rect(0, 0, 256, 4), across);
    EXPECT_LE(redOf(c.at(0, 1)), 1);
    // The stops run from black to white over 256 pixels, so x = 128 is halfway and must read about
    // 128. The loop below also requires red never to fall from left to right.
    EXPECT_NEAR(redOf(c.at(128, 1)), 128, 2);  // midway in sRGB bytes, not in linear light (188)
    EXPECT_GE(redOf(c.at(255, 1)), 254);
    for (int x = 1; x < 256; ++x) ASSERT_GE(redOf(c.at(x, 2)), redOf(c.at(x - 1, 2)));

    // A vertical one with translucent colours, as a track or a display background uses.
    const auto down = c.g.CreateLinearGradientBrush(c.g.CreateGradientStopCollection(Color(1, 0, 0, 1), Color(0, 0, 1, 0)),
                                                    Point(0, 4), Point(0, 7));
    c.g.FillRectangle(Rect(0, 4, 256, 8), down);
    // The stops go from opaque red at y = 4 to transparent blue at y = 7. The top row must be more
    // opaque than the bottom one, and redder than it is blue.
    EXPECT_GT(alphaOf(c.at(5, 4)), alphaOf(c.at(5, 7)));
    EXPECT_GT(redOf(c.at(5, 4)), blueOf(c.at(5, 4)));
}

TEST(DrawingRaster, RadialGradientIsEllipticalAndCanBeRefused)
{
    Canvas c(64, 64);
    const auto stops = c.g.CreateGradientStopCollection(Color(1, 0, 0), Color(0, 0, 1));
    // Centre (32, 32) with no origin offset, radius 20 across and 10 down, so the gradient's
    // ellipse matches the filled one.
    const auto radial = c.g.CreateRadialGradientBrush(stops, Point(32, 32), Point(0, 0), 20, 10);
    ASSERT_FALSE(radial.isNull());
    c.g.FillEllipse(Ellipse(Point(32, 32), 20, 10), radial);
    const uint32_t centre = c.at(32, 32), rimX = c.at(50, 32), rimY = c.at(32, 40);
    EXPECT_GT(redOf(centre), 240);
    EXPECT_LT(blueOf(centre), 20);
    EXPECT_GT(blueOf(rimX), 200);  // 0.9 of the x radius
    EXPECT_GT(blueOf(rimY), 200);  // 0.8 of the y radius
    // The pixel centre (32.5, 44.5) is 12.5 down, past the y radius of 10.
    EXPECT_EQ(c.at(32, 44), 0u);   // outside the ellipse

    // Once refusal is switched on, creating a radial brush yields a null brush rather than a
    // fallback. The Canvas below gets the same refusal through the first option at creation.
    c.target()->setRefuseRadialBrushes(true);
    EXPECT_TRUE(c.g.CreateRadialGradientBrush(stops, Point(32, 32), Point(0, 0), 20, 10).isNull());
    Canvas refusing(4, 4, {true});
    EXPECT_TRUE(refusing.g.CreateRadialGradientBrush(refusing.g.CreateGradientStopCollection(Color(), Color()), Point(), Point(), 2, 2).isNull());
}

TEST(DrawingRaster, NestedClipsIntersectAndPop)
{
    Canvas c(60, 60);
    const auto green = c.g.CreateSolidColorBrush(Color(0, 1, 0));
    c.g.PushAxisAlignedClip(Rect(10, 10, 50, 50));
    c.g.PushAxisAlignedClip(Rect(30, 0, 100, 40));
    // The reported clip is the intersection of both pushes. (10, 10, 50, 50) and (30, 0, 100, 40)
    // give (30, 10, 50, 40), which is 20 x 30 pixels. The whole-canvas fill below must ink exactly
    // those.
    const Rect clip = c.g.GetAxisAlignedClip();
    EXPECT_EQ(clip.left, 30);
    EXPECT_EQ(clip.top, 10);
    EXPECT_EQ(clip.right, 50);
    EXPECT_EQ(clip.bottom, 40);
    c.g.FillRectangle(Rect(0, 0, 60, 60), green);
    EXPECT_EQ(c.inked(0, 0, 60, 60), 20 * 30);
    EXPECT_EQ(c.inked(30, 10, 50, 40), 20 * 30);
    c.g.PopAxisAlignedClip();
    // Rows 50 and below lie outside the outer clip's bottom of 50, so this fill inks nothing.
    c.g.FillRectangle(Rect(10, 50, 60, 60), green);  // outer clip still holds: only rows 50.. are outside it
    EXPECT_EQ(c.at(20, 45), 0u);
    c.g.FillRectangle(Rect(12, 12, 14, 14), green);
    EXPECT_EQ(c.at(12, 12), opaque(0, 255, 0));
    c.g.PopAxisAlignedClip();
    // The third pop has nothing to remove. The unclipped fill after it shows the context still
    // draws.
    c.g.PopAxisAlignedClip();  // one too many is ignored
    c.g.FillRectangle(Rect(0, 55, 2, 57), green);
    EXPECT_EQ(c.at(1, 56), opaque(0, 255, 0));
}

TEST(DrawingRaster, CachedLayerIsDrawnWithSourceAndDestination)
{
    Canvas c(100, 30);
    auto layer = c.g.CreateCompatibleRenderTarget(Size(20, 10));
    ASSERT_FALSE(layer.isNull());
    layer.BeginDraw();
    layer.Clear(Color(0, 0, 0, 0));
    layer.FillRectangle(Rect(0, 0, 10, 10), layer.CreateSolidColorBrush(Color(1, 0, 0)));
    layer.FillRectangle(Rect(10, 0, 20, 10), layer.CreateSolidColorBrush(Color(0, 1, 0)));
    EXPECT_EQ(layer.EndDraw(), gmpi::MP_OK);
    Bitmap bitmap = layer.GetBitmap();
    layer = BitmapRenderTarget();  // the bitmap outlives its target
    ASSERT_FALSE(bitmap.isNull());
    EXPECT_EQ(bitmap.GetSize().width, 20u);
    EXPECT_EQ(bitmap.GetSize().height, 10u);

    // Source and destination are both 20 x 10, so the layer is copied one to one. The red left
    // half lands at 5 to 15 and the green right half at 15 to 25, 200 pixels in all.
    c.g.DrawBitmap(bitmap, Rect(5, 5, 25, 15), Rect(0, 0, 20, 10));
    EXPECT_EQ(c.at(5, 5), opaque(255, 0, 0));
    EXPECT_EQ(c.at(24, 14), opaque(0, 255, 0));
    EXPECT_EQ(c.inked(0, 0, 100, 30), 20 * 10);

    // Right half only, same size: all green.
    c.g.DrawBitmap(bitmap, Rect(40, 5, 50, 15), Rect(10, 0, 20, 10));
    EXPECT_EQ(c.at(40, 5), opaque(0, 255, 0));
    EXPECT_EQ(c.inked(40, 0, 60, 30), 10 * 10);

    // Stretched to twice the size.
    c.g.DrawBitmap(bitmap, Rect(60, 0, 100, 20), Rect(0, 0, 20, 10), 1.0f, 0);
    EXPECT_EQ(c.at(61, 1), opaque(255, 0, 0));
    EXPECT_EQ(c.at(98, 18), opaque(0, 255, 0));
    EXPECT_EQ(c.inked(60, 0, 100, 30), 40 * 20);

    // Half opacity.
    Canvas faded(4, 4);
    // The source 0 to 4 lies in the red half. Opacity 0.5 leaves alpha at about 128.
    faded.g.DrawBitmap(bitmap, Rect(0, 0, 4, 4), Rect(0, 0, 4, 4), 0.5f);
    EXPECT_NEAR(alphaOf(faded.at(1, 1)), 128, 1);
}

TEST(DrawingRaster, LockedPixelsAreRowsOfPremultipliedWords)
{
    Canvas c(8, 8);
    const Factory factory = c.g.GetFactory();
    ASSERT_FALSE(factory.isNull());
    Bitmap image = factory.CreateImage(5, 3);
    ASSERT_FALSE(image.isNull());
    {
        BitmapPixels px = image.lockPixels(GmpiDrawing_API::MP1_BITMAP_LOCK_READ_WRITE);
        ASSERT_FALSE(px.isNull());
        // Rows are packed with no padding: 5 words per row, 20 bytes. So (x, y) is word y * 5 + x.
        EXPECT_EQ(px.getBytesPerRow(), 5 * 4);
        uint32_t* words = px.getWords();
        for (int i = 0; i < 15; ++i) ASSERT_EQ(words[i], 0u);  // starts fully transparent
        // 0x80402010 is a valid premultiplied word because each colour byte is at most alpha 0x80.
        // Drawn one to one with mode 0, it must reach the canvas unchanged.
        words[2 * 5 + 3] = 0x80402010u;                          // (3, 2), half-transparent, premultiplied
        words[0 * 5 + 4] = 0xFF0000FFu;                          // (4, 0), opaque blue
    }
    c.g.DrawBitmap(image, Rect(0, 0, 5, 3), Rect(0, 0, 5, 3), 1.0f, 0);
    EXPECT_EQ(c.at(3, 2), 0x80402010u);
    EXPECT_EQ(c.at(4, 0), 0xFF0000FFu);
    EXPECT_EQ(c.inked(0, 0, 8, 8), 2);

    // Drawing shows up at word y x width + x of the layer's pixels.
    auto layer = c.g.CreateCompatibleRenderTarget(Size(7, 3));
    layer.BeginDraw();
    layer.FillRectangle(Rect(6, 1, 7, 2), layer.CreateSolidColorBrush(Color(1, 1, 1, 0.5f)));
    layer.EndDraw();
    const Bitmap drawn = layer.GetBitmap();
    BitmapPixels px = drawn.lockPixels(GmpiDrawing_API::MP1_BITMAP_LOCK_READ);
    ASSERT_FALSE(px.isNull());
    EXPECT_EQ(px.getBytesPerRow(), 7 * 4);
    // The half-white pixel at (6, 1) is word 1 * 7 + 6. Premultiplied, its red equals its alpha,
    // and the neighbour word at (5, 1) stays zero.
    const uint32_t w = px.getWords()[1 * 7 + 6];
    EXPECT_NEAR(alphaOf(w), 128, 1);
    EXPECT_EQ(redOf(w), alphaOf(w));
    EXPECT_EQ(px.getWords()[1 * 7 + 5], 0u);
}

TEST(DrawingRaster, HostileSizesAndCoordinates)
{
    Canvas c(16, 16);
    struct Case {
        float w, h;
        bool made;
        uint32_t pw, ph;
    };
    // Sides round up (2.25 becomes 3, 0.5 becomes 1). Negative or NaN sides become 0, and infinite
    // or huge sides are clamped to 16384. A target is refused when its area grows too large: 16384
    // x 2 is made, but 16384 x 8192 and 1e30 x 1e30 are not.
    const Case cases[] = {
        {0, 0, true, 0, 0},           {-5, 3, true, 0, 3},        {kNaN, 4, true, 0, 4},
        {2.25f, 0.5f, true, 3, 1},    {kInf, 1, true, 16384, 1},  {1e30f, 2, true, 16384, 2},
        {1e30f, 1e30f, false, 0, 0},  {16384, 8192, false, 0, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.w << " x " << k.h);
        auto t = c.g.CreateCompatibleRenderTarget(Size(k.w, k.h));
        ASSERT_EQ(!t.isNull(), k.made);
        if (!k.made) continue;
        t.BeginDraw();
        // Both fills reach far past the target and one has a NaN top. Neither may disturb it: even
        // the zero-area targets must end EndDraw with the expected bitmap size.
        t.FillRectangle(Rect(-1e30f, kNaN, 1e30f, 5), t.CreateSolidColorBrush(Color(1, 0, 0)));
        t.FillRectangle(Rect(0, 0, 1e30f, 1e30f), t.CreateSolidColorBrush(Color(1, 0, 0)));
        t.EndDraw();
        const auto size = t.GetBitmap().GetSize();
        EXPECT_EQ(size.width, k.pw);
        EXPECT_EQ(size.height, k.ph);
        // Locking the pixels of a target with a zero side yields null pixels, as nothing can be
        // addressed.
        EXPECT_EQ(t.GetBitmap().lockPixels().isNull(), k.pw == 0 || k.ph == 0);
    }
    EXPECT_TRUE(c.g.GetFactory().CreateImage(-3, 7).lockPixels().isNull());
    // A 20000 x 20000 image is refused outright, not clamped.
    EXPECT_TRUE(c.g.GetFactory().CreateImage(20000, 20000).isNull());

    // Nonsense arguments draw nothing and leave the context working.
    const auto red = c.g.CreateSolidColorBrush(Color(1, 0, 0));
    // Each call below has a NaN, infinite, negative or zero argument where a size, position or
    // bitmap is needed. The inked check after them requires all of them together to leave the
    // canvas untouched.
    c.g.FillRectangle(Rect(kNaN, 0, 4, 4), red);
    c.g.FillEllipse(Ellipse(Point(8, 8), kInf, 2), red);
    c.g.DrawLine(Point(0, 0), Point(kNaN, 3), red, 1e30f);
    c.g.FillRoundedRectangle(RoundedRect(Rect(0, 0, 4, 4), -3, kNaN), red);
    c.g.PushAxisAlignedClip(Rect(kNaN, 0, 1, 1));
    // A clip with a NaN edge cannot be placed, so it blocks this fill completely instead of being
    // ignored.
    c.g.FillRectangle(Rect(0, 0, 16, 16), red);  // nothing passes an unplaceable clip
    c.g.PopAxisAlignedClip();
    const auto stops = c.g.CreateGradientStopCollection(Color(kNaN, 0, 0), Color(0, 0, 1, kInf));
    c.g.FillRectangle(Rect(0, 0, 16, 16), c.g.CreateRadialGradientBrush(stops, Point(kNaN, 0), Point(), 1, 1));
    Matrix3x2 singular;
    singular._11 = 0;
    // Zeroing _11 makes the transform singular, which flattens the fill to nothing.
    c.g.SetTransform(singular);
    c.g.FillRectangle(Rect(0, 0, 16, 16), red);
    c.g.SetTransform(Matrix3x2());
    c.g.DrawBitmap(Bitmap(), Rect(0, 0, 4, 4), Rect(0, 0, 4, 4));
    c.g.DrawBitmap(c.g.GetFactory().CreateImage(4, 4), Rect(0, 0, 4, 4), Rect(0, 0, 0, 4));
    // A default TextFormat is null, so no text is drawn.
    c.g.DrawText("x", TextFormat(), Rect(0, 0, 4, 4), red);
    EXPECT_EQ(c.inked(0, 0, 16, 16), 0);

    // Extreme but finite values draw something sensible.
    c.g.DrawLine(Point(-1e30f, 8.5f), Point(1e30f, 8.5f), red, kNaN);  // a hairline across
    EXPECT_EQ(c.inked(0, 8, 16, 9), 16);
    EXPECT_EQ(c.inked(0, 0, 16, 8) + c.inked(0, 9, 16, 16), 0);
    // A zero-length linear gradient and a zero-radius radial gradient made from non-finite stops.
    // The red fill after them checks that the context still paints.
    c.g.FillRectangle(Rect(0, 0, 16, 16), c.g.CreateLinearGradientBrush(stops, Point(), Point()));
    c.g.FillRectangle(Rect(0, 0, 16, 16), c.g.CreateRadialGradientBrush(stops, Point(4, 4), Point(1e30f, 0), 0, 3));
    c.g.FillRectangle(Rect(14, 14, 15, 15), red);
    EXPECT_EQ(c.at(14, 14), opaque(255, 0, 0));
}

TEST(DrawingRaster, TextMetricsAndPlacement)
{
    Canvas c(120, 40);
    const Factory factory = c.g.GetFactory();
    TextFormat format = factory.CreateTextFormat(16.0f, "DejaVu Sans");
    ASSERT_FALSE(format.isNull());
    const auto m = format.GetFontMetrics();
    EXPECT_GT(m.ascent, 10.0f);
    EXPECT_GT(m.descent, 2.0f);
    EXPECT_GE(m.lineGap, 0.0f);
    // For a 16 px font, ascent, descent and gap together must stay under 25.6 px, that is 1.6
    // times the size.
    EXPECT_LT(m.ascent + m.descent + m.lineGap, 16.0f * 1.6f);
    EXPECT_GT(m.capHeight, 0.0f);

    // An unknown family still gives usable metrics, while a size of 0 or NaN yields no format at
    // all.
    const auto fallback = factory.CreateTextFormat(16.0f, "No Such Family Anywhere").GetFontMetrics();
    EXPECT_GT(fallback.ascent, 0.0f);
    EXPECT_TRUE(factory.CreateTextFormat(0.0f).isNull());
    EXPECT_TRUE(factory.CreateTextFormat(kNaN).isNull());

    // The word wrapping values read back as numbers: 0 by default, and 1 after NO_WRAP.
    EXPECT_EQ(format.GetWordWrapping(), 0);
    format.SetWordWrapping(GmpiDrawing_API::MP1_WORD_WRAPPING_NO_WRAP);
    EXPECT_EQ(format.GetWordWrapping(), 1);
    EXPECT_GT(format.GetTextExtentU("Hello").width, format.GetTextExtentU("Hi").width);

    // Trailing alignment puts the ink at the right end of the layout rectangle.
    format.SetTextAlignment(GmpiDrawing_API::MP1_TEXT_ALIGNMENT_TRAILING);
    const auto white = c.g.CreateSolidColorBrush(Color(1, 1, 1));
    c.g.DrawText("Hi", format, Rect(0, 0, 120, 20), white);
    // "Hi" set trailing in a 120 px box must ink somewhere in x 90 to 120, and nowhere in x 0 to
    // 80 over the whole height.
    EXPECT_GT(c.inked(90, 0, 120, 20), 0);
    EXPECT_EQ(c.inked(0, 0, 80, 40), 0);

    // Option 2 clips to the layout rectangle; invalid UTF-8 is drawn, not rejected.
    format.SetTextAlignment(GmpiDrawing_API::MP1_TEXT_ALIGNMENT_LEADING);
    // Eight W glyphs are far wider than the 20 x 8 box. With the clip option, ink must appear
    // inside the box and nowhere to its right or below it.
    c.g.DrawText("WWWWWWWW\xff", format, Rect(0, 22, 20, 30), white, GmpiDrawing_API::MP1_DRAW_TEXT_OPTIONS_CLIP);
    EXPECT_GT(c.inked(0, 22, 20, 30), 0);
    EXPECT_EQ(c.inked(20, 20, 90, 40) + c.inked(0, 30, 20, 40), 0);
}

TEST(DrawingRaster, PlacementMovesAndClipsAControl)
{
    Canvas c(40, 40);
    const auto blue = c.g.CreateSolidColorBrush(Color(0, 0, 1));
    // This stray clip covers only pixel (0, 0). setPlacement must replace it, or the fill below
    // would ink one pixel at most.
    c.g.PushAxisAlignedClip(Rect(0, 0, 1, 1));  // left behind by a previous control
    c.target()->setPlacement(10, 20, GmpiDrawing_API::MP1_RECT{10, 20, 30, 30});
    // The placement clip (10, 20, 30, 30) holds exactly 20 x 10 pixels, so the oversized fill inks
    // those and nothing else.
    c.g.FillRectangle(Rect(-100, -100, 100, 100), blue);
    EXPECT_EQ(c.inked(0, 0, 40, 40), 20 * 10);
    EXPECT_EQ(c.inked(10, 20, 30, 30), 20 * 10);

    Canvas d(40, 40);
    d.target()->setPlacement(10, 20, GmpiDrawing_API::MP1_RECT{10, 20, 30, 30});
    // The placement offset (10, 20) moves local (0, 0) to device (10, 20). After clearPlacement
    // the same fill lands at (0, 0) again.
    d.g.FillRectangle(Rect(0, 0, 1, 1), d.g.CreateSolidColorBrush(Color(0, 0, 1)));
    EXPECT_EQ(d.at(10, 20), opaque(0, 0, 255));
    EXPECT_EQ(d.inked(0, 0, 40, 40), 1);
    d.target()->clearPlacement();
    d.g.FillRectangle(Rect(0, 0, 1, 1), d.g.CreateSolidColorBrush(Color(0, 0, 1)));
    EXPECT_EQ(d.at(0, 0), opaque(0, 0, 255));
}

TEST(DrawingRaster, PngIsWrittenWholeOrNotAtAll)
{
    Canvas c(6, 4);
    c.g.FillRectangle(Rect(2, 1, 3, 2), c.g.CreateSolidColorBrush(Color(0, 1, 0)));
    const auto dir = std::filesystem::temp_directory_path() / ("norva-draw-png-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "panel.png").string();
    std::string error;
    ASSERT_TRUE(norva::draw::writePng(c.target()->surface(), path, &error)) << error;

    cairo_surface_t* back = cairo_image_surface_create_from_png(path.c_str());
    ASSERT_EQ(cairo_surface_status(back), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(back), 6);
    EXPECT_EQ(cairo_image_surface_get_height(back), 4);
    // Row 1 starts one stride into the decoded image. Pixel 2 there is the green fill, and its
    // neighbour must be transparent.
    const auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(back) + cairo_image_surface_get_stride(back));
    EXPECT_EQ(row[2], opaque(0, 255, 0));
    EXPECT_EQ(row[1] >> 24, 0u);
    cairo_surface_destroy(back);
    // Exactly one entry is left in the folder, so no temporary file survives a successful write.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);

    // The target folder does not exist, so the write fails and must fill in the error text.
    EXPECT_FALSE(norva::draw::writePng(c.target()->surface(), (dir / "missing" / "x.png").string(), &error));
    EXPECT_FALSE(error.empty());
    std::filesystem::remove_all(dir);
}

// The temporary file is made afresh, never opened through a name someone placed beside the
// image: a link there must not carry the image into the file it points to.
TEST(DrawingRaster, PngFollowsNoLinkBesideTheImage)
{
    namespace fs = std::filesystem;
    Canvas c(3, 2);
    const auto dir = fs::temp_directory_path() / ("norva-draw-link-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path victim = dir / "victim.txt";
    { std::ofstream(victim) << "keep me"; }
    const std::string path = (dir / "panel.png").string();
    // Links to the victim file are placed at three temporary-looking names beside panel.png:
    // ".tmp" with the process id, plain ".tmp", and ".XXXXXX".
    for (const std::string& suffix : {".tmp" + std::to_string(::getpid()), std::string(".tmp"), std::string(".XXXXXX")})
        fs::create_symlink(victim, path + suffix);

    std::string error;
    ASSERT_TRUE(norva::draw::writePng(c.target()->surface(), path, &error)) << error;
    std::ifstream in(victim);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "keep me");
    // symlink_status does not follow links, so this proves panel.png is a fresh regular file and
    // not a link.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
    fs::remove_all(dir);
}

}  // namespace

// Drawing is rasterised only when pixels are read; whatever is read must show every call
// made before it, in order, as if each had drawn at once.

// Fills a locked image with one word.
void fillWords(const Bitmap& image, uint32_t word)
{
    // A write lock. The words are handed back when pixels goes out of scope at the end of the
    // function.
    auto pixels = image.lockPixels(GmpiDrawing_API::MP1_BITMAP_LOCK_WRITE);
    ASSERT_FALSE(pixels.isNull());
    const auto size = image.GetSize();
    // Rows are packed as in the locked-pixels test, so width * height words cover the whole image.
    std::fill_n(pixels.getWords(), size.width * size.height, word);
}

TEST(DrawingRaster, AnImageDrawnAndThenChangedShowsWhereItWasDrawnAsItWasThen)
{
    Canvas c(40, 10);
    // A layer drawn, redrawn in another colour, drawn again.
    auto layer = c.g.CreateCompatibleRenderTarget(Size(10, 10));
    layer.BeginDraw();
    layer.Clear(Color(1, 0, 0));
    layer.EndDraw();
    // The layer is red at this call. Even though nothing is rasterised until the reads below, this
    // copy must stay red after the layer is cleared to green.
    c.g.DrawBitmap(layer.GetBitmap(), Rect(0, 0, 10, 10), Rect(0, 0, 10, 10));
    layer.BeginDraw();
    layer.Clear(Color(0, 1, 0));
    layer.EndDraw();
    c.g.DrawBitmap(layer.GetBitmap(), Rect(10, 0, 20, 10), Rect(0, 0, 10, 10));
    // An image written through its pixels, drawn, written again, drawn again.
    Bitmap image = c.g.GetFactory().CreateImage(10, 10);
    fillWords(image, opaque(0, 0, 255));
    // The image is blue at this call and must stay blue at 20 to 30, although the next fill turns
    // it yellow before any pixel is read.
    c.g.DrawBitmap(image, Rect(20, 0, 30, 10), Rect(0, 0, 10, 10));
    fillWords(image, opaque(255, 255, 0));
    c.g.DrawBitmap(image, Rect(30, 0, 40, 10), Rect(0, 0, 10, 10));

    EXPECT_EQ(c.at(5, 5), opaque(255, 0, 0));
    EXPECT_EQ(c.at(15, 5), opaque(0, 255, 0));
    EXPECT_EQ(c.at(25, 5), opaque(0, 0, 255));
    EXPECT_EQ(c.at(35, 5), opaque(255, 255, 0));
    // The layer and the image themselves keep their latest content: green and yellow.
    EXPECT_EQ(layer.GetBitmap().lockPixels(GmpiDrawing_API::MP1_BITMAP_LOCK_READ).getWords()[0], opaque(0, 255, 0));
    EXPECT_EQ(image.lockPixels(GmpiDrawing_API::MP1_BITMAP_LOCK_READ).getWords()[0], opaque(255, 255, 0));
}

TEST(DrawingRaster, ALockSeesWhatWasDrawnBeforeItAndDrawingWhileLockedShowsAtOnce)
{
    Canvas c(10, 10);
    auto layer = c.g.CreateCompatibleRenderTarget(Size(10, 10));
    layer.BeginDraw();
    // Drawing happens while BeginDraw is open, and the lock is taken before EndDraw.
    layer.FillRectangle(Rect(0, 0, 5, 10), layer.CreateSolidColorBrush(Color(1, 0, 0)));
    Bitmap bitmap = layer.GetBitmap();
    {
        auto pixels = bitmap.lockPixels(GmpiDrawing_API::MP1_BITMAP_LOCK_READ);
        // Word 2 lies in the red left half drawn before the lock. Word 7 is in the right half, not
        // yet drawn.
        EXPECT_EQ(pixels.getWords()[2], opaque(255, 0, 0));
        EXPECT_EQ(pixels.getWords()[7], 0u);
        layer.FillRectangle(Rect(5, 0, 10, 10), layer.CreateSolidColorBrush(Color(0, 1, 0)));
        // The green fill made while the read lock is held must show through the same pixels at
        // once.
        EXPECT_EQ(pixels.getWords()[7], opaque(0, 255, 0));
    }
    layer.EndDraw();
    // An image held open while it is drawn elsewhere is drawn as it is at that moment.
    Bitmap image = c.g.GetFactory().CreateImage(10, 10);
    {
        auto pixels = image.lockPixels(GmpiDrawing_API::MP1_BITMAP_LOCK_WRITE);
        std::fill_n(pixels.getWords(), 100, opaque(0, 0, 255));
        // Drawn while the write lock holds blue words. Zeroing them afterwards must not change
        // what this call painted.
        c.g.DrawBitmap(image, Rect(0, 0, 10, 10), Rect(0, 0, 10, 10));
        std::fill_n(pixels.getWords(), 100, 0u);
    }
    EXPECT_EQ(c.at(3, 3), opaque(0, 0, 255));
}

TEST(DrawingRaster, RepaintingAPlaceFromScratchLeavesEverythingElseAsDrawn)
{
    Canvas c(30, 10);
    auto placeAt = [&](float left, float right) { c.target()->setPlacement(0, 0, GmpiDrawing_API::MP1_RECT{left, 0, right, 10}); };
    placeAt(0, 30);
    // The whole strip is green first, so any region not repainted later stays green.
    c.g.FillRectangle(Rect(0, 0, 30, 10), c.g.CreateSolidColorBrush(Color(0, 1, 0)));
    placeAt(0, 10);
    c.g.FillRectangle(Rect(0, 0, 10, 10), c.g.CreateSolidColorBrush(Color(1, 0, 0)));
    // The image copies its left part beside it before that part is repainted.
    c.target()->clearPlacement();
    GmpiDrawing_API::IMpBitmap* itself = nullptr;
    // GetBitmap hands out a reference to the target's own pixels, released just after the copy.
    ASSERT_EQ(c.target()->GetBitmap(&itself), gmpi::MP_OK);
    const GmpiDrawing_API::MP1_RECT from{0, 0, 10, 10}, to{10, 0, 20, 10};
    // Copies the target's own left third, red at this point, into the middle third. The copy must
    // read the pixels as they are now, before the left third is cleared below.
    c.target()->DrawBitmap(itself, &to, 1.0f, 0, &from);
    itself->release();
    placeAt(0, 10);
    // Clear under a placement clears only the placed 0 to 10 region to blue.
    c.g.Clear(Color(0, 0, 1));
    // The placement runs from 20 to 29.5, so pixel 29 is only half inside.
    placeAt(20, 29.5f);  // off the pixel edges: the last pixel blends with what was there
    c.g.FillRectangle(Rect(0, 0, 30, 10), c.g.CreateSolidColorBrush(Color(1, 1, 0)));
    // The clear repaints the placed region to blue, but only half of pixel 29's area. That pixel
    // keeps some of the yellow beneath, so it must show both red and blue.
    c.g.Clear(Color(0, 0, 1));
    c.target()->clearPlacement();

    EXPECT_EQ(c.at(5, 5), opaque(0, 0, 255));
    // The middle third holds the red copied from the left third before that third was cleared.
    EXPECT_EQ(c.at(15, 5), opaque(255, 0, 0));
    EXPECT_EQ(c.at(25, 5), opaque(0, 0, 255));
    EXPECT_GT(redOf(c.at(29, 5)), 30);  // the yellow beneath
    EXPECT_GT(blueOf(c.at(29, 5)), 100);
}
