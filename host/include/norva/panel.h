// The panel: drawn GUI parts placed on an image, arranged at their own origin, drawn
// through a context moved to their place, and given pointer events in their coordinates.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gmpi/mp_gfx_api.h"
#include "norva/gui_graph.h"

namespace norva {

class PanelHost;

class Panel {
public:
    // Becomes the graphics host of the graph's drawn parts: create it before the graph starts.
    Panel(GuiGraph& gui, int width, int height);
    ~Panel();
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }

    // Places a drawn part at a rectangle of the panel; later places lie on top.
    void place(int guiPart, GmpiDrawing_API::MP1_RECT rect);
    bool isDrawn(int guiPart) const;
    // Measures and arranges every placed part (again where a part asked for it).
    void layout();

    // Pointer events in panel coordinates; flags as the parts read them.
    void pointerDown(float x, float y, int32_t flags);
    void pointerMove(float x, float y, int32_t flags);
    void pointerUp(float x, float y, int32_t flags);
    int captured() const { return captured_; }  // the part holding the pointer, or -1

    // The tooltip of the part under a point (UTF-8), empty when none.
    std::string toolTip(float x, float y);
    // Asks the part under a point for its context menu and chooses the item at `choice`
    // (in menu order); returns the items offered. A choice out of range chooses nothing.
    std::vector<std::pair<std::string, int32_t>> contextMenu(float x, float y, int choice);

    // Draws every placed part, bottom first, onto a new panel image.
    void renderPng(const std::string& path);
    // Draws into a context that the caller owns (a recording context in tests).
    void renderInto(gmpi::IMpUnknown* context, int guiPart);

    int redrawRequests(int guiPart) const;
    gmpi::IMpUnknown* drawingFactory();

    struct Control;

private:
    friend class PanelHost;
    Control* controlAt(float x, float y, size_t below = SIZE_MAX);
    Control* find(int guiPart) const;

    GuiGraph& gui_;
    int width_;
    int height_;
    std::vector<std::unique_ptr<Control>> controls_;  // placement order
    std::vector<std::weak_ptr<PanelHost>> hosts_;     // handed to the GUI graph, which keeps them
    int captured_ = -1;
    gmpi::IMpUnknown* factory_ = nullptr;
    std::shared_ptr<GuiGraph*> refusalsTo_;  // where the factory reports refused images
};

}  // namespace norva
