// Recording context: the log a control's drawing leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mp_drawing.h"
#include "norva/draw/recording.h"

namespace {

using namespace GmpiDrawing;

// Each test gets its own recording context and a Graphics wrapping it, so the object numbers and
// the log start fresh in every test.
class DrawingRecording : public testing::Test {
protected:
    ~DrawingRecording() override
    {
        // The Graphics is emptied before the fixture releases its own reference, so it no longer
        // refers to the context once that reference is gone.
        g = Graphics();
        context->release();
    }
    norva::draw::RecordingContext* context = norva::draw::createRecordingContext(100, 50);
    Graphics g{context};
};

TEST_F(DrawingRecording, LogsCallsWithArgumentsAndObjectNumbers)
{
    ASSERT_FALSE(g.isNull());
    {
        const auto brush = g.CreateSolidColorBrush(Color(1, 0.5f, 0, 0.25f));
        g.FillRectangle(Rect(0, 0, 99, 19), brush);
        g.DrawLine(Point(1, 2), Point(3, 4), brush, 0.0f);
        g.PushAxisAlignedClip(Rect(0, 0, 10, 10));
        g.PopAxisAlignedClip();
        const auto stops = g.CreateGradientStopCollection(Color(0, 0, 0), Color(1, 1, 1, 0.5f));
        const auto linear = g.CreateLinearGradientBrush(stops, Point(0, 0), Point(0, 49));
        g.FillEllipse(Ellipse(Point(5, 6), 7, 8), linear);
    }
    // Objects are numbered in creation order from #2. A creating call ends with "-> #n", and a
    // call that uses an object cites its number. A colour given without alpha is logged with alpha
    // 1, and the linear brush shows its default opacity 1.
    const std::vector<std::string> expected = {
        "CreateSolidColorBrush (1,0.5,0,0.25) -> #2",
        "FillRectangle (0,0,99,19) #2",
        "DrawLine (1,2) (3,4) #2 width 0",
        "PushAxisAlignedClip (0,0,10,10)",
        "PopAxisAlignedClip",
        "CreateGradientStopCollection at 0 (0,0,0,1) at 1 (1,1,1,0.5) -> #3",
        "CreateLinearGradientBrush (0,0) (0,49) opacity 1 #3 -> #4",
        "FillEllipse (5,6) radii 7 (8) #4",
    };
    EXPECT_EQ(context->lines(), expected);
    // The same calls are also kept in structured form. Entry 1 is the FillRectangle, with its
    // rectangle as four floats and the brush's number as its one object.
    const auto& fill = context->calls()[1];
    EXPECT_EQ(fill.name, "FillRectangle");
    EXPECT_EQ(fill.values, (std::vector<float>{0, 0, 99, 19}));
    EXPECT_EQ(fill.objects, std::vector<int>{2});
}

TEST_F(DrawingRecording, RenderTargetsAndBitmapsCarryTheirNumbers)
{
    {
        // Calls made on the compatible render target are logged with its number, #2, as a prefix.
        auto layer = g.CreateCompatibleRenderTarget(Size(20, 10));
        layer.BeginDraw();
        layer.Clear(Color(0, 0, 0, 0));
        layer.EndDraw();
        const Bitmap bitmap = layer.GetBitmap();
        EXPECT_EQ(bitmap.GetSize().width, 20u);
        g.DrawBitmap(bitmap, Rect(0, 0, 19, 9), Rect(0, 0, 19, 9));
        TextFormat format = g.GetFactory().CreateTextFormat(10.0f, "DejaVu Sans");
        EXPECT_EQ(format.GetFontMetrics().ascent, 8.0f);
        g.DrawText("row", format, Rect(0, 0, 50, 12), g.CreateSolidColorBrush(Color()), 2);
    }
    const std::vector<std::string> expected = {
        "CreateCompatibleRenderTarget (20,10) -> #2",
        "#2 BeginDraw",
        "#2 Clear (0,0,0,0)",
        "#2 EndDraw",
        "#2 GetBitmap -> #3",
        "DrawBitmap #3 (0,0,19,9) opacity 1 mode 1 from (0,0,19,9)",
        "CreateTextFormat \"DejaVu Sans\" (400,0,5,10) -> #4",
        "CreateSolidColorBrush (0,0,0,1) -> #5",
        "DrawText \"row\" #4 (0,0,50,12) #5 options 2",
    };
    EXPECT_EQ(context->lines(), expected);
    // Entry 1 is "#2 BeginDraw", so its target field holds the render target's number.
    EXPECT_EQ(context->calls()[1].target, 2);
}

TEST_F(DrawingRecording, RadialBrushesCanBeRefused)
{
    // The stop collection is this test's first object, #2, and the refused call below cites it.
    const auto stops = g.CreateGradientStopCollection(Color(1, 1, 1, 0.4392157f), Color(1, 1, 1, 0));
    EXPECT_FALSE(g.CreateRadialGradientBrush(stops, Point(5, 5), Point(0, 0), 3, 3).isNull());
    context->setRefuseRadialBrushes(true);
    // With the log cleared, the refused request is the only line: it ends in "-> refused" and
    // gives a null brush.
    context->clearLog();
    EXPECT_TRUE(g.CreateRadialGradientBrush(stops, Point(5, 5), Point(0, 0), 3, 3).isNull());
    ASSERT_EQ(context->lines().size(), 1u);
    EXPECT_EQ(context->lines()[0], "CreateRadialGradientBrush (5,5) (0,0) (3,3) opacity 1 #2 -> refused");
}

TEST_F(DrawingRecording, ImagesHaveRealPixels)
{
    // A 3 by 2 image with 4-byte pixels has 12 bytes per row, so word 5 is row 1, column 2.
    const Bitmap image = g.GetFactory().CreateImage(3, 2);
    BitmapPixels px = image.lockPixels();
    ASSERT_FALSE(px.isNull());
    EXPECT_EQ(px.getBytesPerRow(), 12);
    px.getWords()[5] = 0xFF00FF00u;
    // The write survives dropping this lock and locking the image again.
    px.setNull();
    EXPECT_EQ(image.lockPixels(1).getWords()[5], 0xFF00FF00u);
    // An image with zero width gives null pixels when locked.
    EXPECT_TRUE(g.GetFactory().CreateImage(0, 5).lockPixels().isNull());
}

}  // namespace
