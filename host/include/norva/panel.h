// The panel: drawn GUI parts placed on an image, arranged at their own origin, drawn
// through a context moved to their place, and given pointer events in their coordinates.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gmpi/mp_gfx_api.h"
#include "norva/draw/image_limits.h"
#include "norva/gui_graph.h"

namespace norva {

namespace draw {
class RasterTarget;
}
class PanelHost;

class Panel final : public GraphicsHosts {
public:
    // Gives the graph's drawn parts their graphics hosts, through the graph's host
    // services: create it before the graph starts. `imagePixels`: what the images the
    // parts read or make may hold together (the panel's own image aside).
    Panel(GuiGraph& gui, int width, int height, long long imagePixels = kImagePixels);
    static constexpr long long kImagePixels = draw::kImagePixelBudget;
    ~Panel();
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }

    // Places a drawn part at a rectangle of the panel; later places lie on top. The
    // rectangle lies inside the panel: a part makes its images at its own size, so one
    // reaching past the panel would cost memory for pixels no one sees.
    void place(int guiPart, GmpiDrawing_API::MP1_RECT rect);
    bool isDrawn(int guiPart) const;
    // Measures and arranges every placed part (again where a part asked for it).
    void layout();

    // Drawing passes into the panel's own off-screen image, as a live host draws its
    // window. drawAll: every placed part, bottom first (after layout, at start).
    // drawChanged: every part that asked for a redraw or a new measure since it was last
    // drawn, with what lies under and over it at its place. Both lay out first.
    void drawAll();
    void drawChanged();
    // Passes draw into a context the caller owns instead (a recording context in tests):
    // each part at its own origin, unplaced. Null goes back to the panel's image.
    void drawPassesInto(gmpi::IMpUnknown* context);
    int drawCount(int guiPart) const;  // how often passes drew the part
    // Frames a second at which a running patch draws what changed.
    double frameRate = 30.0;

    // Pointer events in panel coordinates; flags as the parts read them. What changed
    // is drawn first: a user points at what the panel shows. A press goes to the
    // top-most part under the pointer whose onPointerDown does not answer -1 (one test
    // of the part's shape per press); moves ask hitTest. A release goes to the part that
    // took the press, wherever it lands, captured or not; one with no press before it
    // asks hitTest.
    void pointerDown(float x, float y, int32_t flags);
    void pointerMove(float x, float y, int32_t flags);
    void pointerUp(float x, float y, int32_t flags);
    int captured() const { return captured_; }  // the part holding the pointer, or -1

    // The tooltip of the part under a point (UTF-8), empty when none.
    std::string toolTip(float x, float y);
    // Asks the part under a point for its context menu and chooses the item at `choice`
    // (in menu order); returns the items offered. A choice out of range chooses nothing.
    std::vector<std::pair<std::string, int32_t>> contextMenu(float x, float y, int choice);

    // Writes the panel's image after drawing what changed (everything when no pass has
    // drawn into the image yet).
    void renderPng(const std::string& path);
    // The same into an open file (which stays open); `name` is for messages.
    void renderPng(int fd, const std::string& name);
    // Draws into a context that the caller owns (a recording context in tests).
    void renderInto(gmpi::IMpUnknown* context, int guiPart);

    int redrawRequests(int guiPart) const;
    gmpi::IMpUnknown* drawingFactory();
    // Throws MemoryFailure, naming the image, when the memory for an image of a part (or
    // for drawing on one) could not be had: what the part drew is not the real panel.
    // Drawing passes and writing the image check it themselves.
    void checkImages() const;

    struct Control;

private:
    std::shared_ptr<gmpi::IMpUnknown> graphicsHostOf(int part) override;
    friend class PanelHost;
    Control* controlAt(float x, float y, size_t below = SIZE_MAX);
    Control* find(int guiPart) const;
    void draw(bool all);
    GmpiDrawing_API::MP1_RECT cluster(GmpiDrawing_API::MP1_RECT box) const;
    void drawRegion(const GmpiDrawing_API::MP1_RECT& region);
    void writeImage(const std::string& name, const std::function<bool(draw::RasterTarget*, std::string*)>& write);

    GuiGraph& gui_;
    int width_;
    int height_;
    std::vector<std::unique_ptr<Control>> controls_;  // placement order
    std::vector<std::weak_ptr<PanelHost>> hosts_;     // handed to the GUI graph, which keeps them
    int captured_ = -1;
    int pressed_ = -1;  // the part that took the last press, until its release
    gmpi::IMpUnknown* factory_ = nullptr;
    struct DrawingState;
    class OwnerScope;
    std::shared_ptr<DrawingState> drawing_;  // what the factory reports to, and who is drawing
    long long imagePixels_;
    draw::RasterTarget* image_ = nullptr;     // made by the first pass into it
    gmpi::IMpUnknown* passTarget_ = nullptr;  // the caller's, when set
};

}  // namespace norva
