#include "norva/panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <stdexcept>

#include "gmpi/mp_text.h"
#include "norva/draw/raster.h"
#include "norva/memory_failure.h"

namespace norva {

using GmpiDrawing_API::MP1_POINT;
using GmpiDrawing_API::MP1_RECT;
using GmpiDrawing_API::MP1_SIZE;

namespace {

// A coordinate as the patch would write it: 20, 20.5.
std::string number(float v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
    return text;
}

}  // namespace

// What the drawing factory reports to, which parts may keep past the panel: the host
// services while the panel lasts, and the first image whose memory could not be had.
struct Panel::DrawingState {
    GuiHostServices* services = nullptr;
    const GuiGraph* gui = nullptr;
    int owner = -1;             // the part a new image belongs to: the one the panel is calling
    std::string memoryFailure;  // the first image (or drawing) that ran out of memory
    std::string ownerName() const { return gui != nullptr && owner >= 0 ? "module \"" + gui->partName(owner) + "\"" : ""; }
};

// The part the panel calls into owns the images made meanwhile.
class Panel::OwnerScope {
public:
    OwnerScope(Panel& panel, int guiPart) : state_(panel.drawing_.get())
    {
        if (state_) {
            before_ = state_->owner;
            state_->owner = guiPart;
        }
    }
    ~OwnerScope()
    {
        if (state_)
            state_->owner = before_;
    }
    OwnerScope(const OwnerScope&) = delete;
    OwnerScope& operator=(const OwnerScope&) = delete;

private:
    DrawingState* state_;
    int before_ = -1;
};

struct Panel::Control {
    int part = -1;
    MP1_RECT rect{};
    gmpi_gui_api::IMpGraphics2* graphics = nullptr;
    bool needsMeasure = true;
    bool dirty = true;  // asked for a redraw or a measure since a pass last drew it
    int redraws = 0;
    int draws = 0;

    MP1_POINT local(float x, float y) const { return {x - rect.left, y - rect.top}; }
    bool contains(float x, float y) const { return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom; }
};

// The graphics host object of one GUI part.
class PanelHost final : public gmpi_gui::IMpGraphicsHost {
public:
    PanelHost(Panel& panel, int part) : panel_(&panel), part_(part) {}
    void detach() { panel_ = nullptr; }  // the panel is gone; the part may still call us

    int32_t queryInterface(const gmpi::MpGuid& iid, void** r) override
    {
        return gmpi::answerInterface(this, iid, r,
                                     gmpi::offer<gmpi_gui::IMpGraphicsHost>(this, gmpi_gui::SE_IID_GRAPHICS_HOST, gmpi::MP_IID_UNKNOWN));
    }
    int32_t addRef() override { return 1; }
    int32_t release() override { return 1; }  // owned by the panel

    void invalidateRect(const MP1_RECT*) override
    {
        if (auto* c = panel_ ? panel_->find(part_) : nullptr) {
            ++c->redraws;
            c->dirty = true;
        }
    }
    void invalidateMeasure() override
    {
        if (auto* c = panel_ ? panel_->find(part_) : nullptr) {
            c->needsMeasure = true;
            c->dirty = true;
        }
    }
    int32_t setCapture() override
    {
        if (panel_ == nullptr)
            return gmpi::MP_FAIL;
        panel_->captured_ = part_;
        return gmpi::MP_OK;
    }
    int32_t getCapture(int32_t& returnValue) override
    {
        returnValue = panel_ != nullptr && panel_->captured_ == part_ ? 1 : 0;
        return gmpi::MP_OK;
    }
    int32_t releaseCapture() override
    {
        if (panel_ != nullptr && panel_->captured_ == part_)
            panel_->captured_ = -1;
        return gmpi::MP_OK;
    }
    int32_t getDrawingFactory(gmpi::IMpUnknown** returnFactory) override
    {
        if (returnFactory == nullptr || panel_ == nullptr)
            return gmpi::MP_FAIL;
        *returnFactory = panel_->drawingFactory();
        if (*returnFactory == nullptr)
            return gmpi::MP_FAIL;
        // A part asks for the factory to make or read an image with it, often while the
        // GUI runtime (not the panel) calls it: the images it makes next are its own.
        panel_->drawing_->owner = part_;
        (*returnFactory)->addRef();
        return gmpi::MP_OK;
    }
    int32_t createPlatformTextEdit(MP1_RECT* rect, gmpi::IMpUnknown** returnTextEdit) override
    {
        if (returnTextEdit == nullptr)
            return gmpi::MP_FAIL;
        *returnTextEdit = nullptr;
        if (rect == nullptr || panel_ == nullptr)
            return gmpi::MP_FAIL;
        auto& gui = panel_->gui_;
        *returnTextEdit = gui.services().textEditor(gui.partName(part_), *rect);
        return gmpi::MP_OK;
    }

private:
    Panel* panel_;
    int part_;
};

Panel::Panel(GuiGraph& gui, int width, int height, long long imagePixels)
    : gui_(gui), width_(width), height_(height), imagePixels_(imagePixels)
{
    if (width < 1 || height < 1 || width > draw::kMaxImageSide || height > draw::kMaxImageSide)
        throw std::runtime_error("panel size must be 1 to " + std::to_string(draw::kMaxImageSide) + " pixels a side");
    // The panel draws into an image of its own while it runs.
    if (static_cast<long long>(width) * height > draw::kMaxImagePixels)
        throw std::runtime_error("a panel of " + std::to_string(width) + " x " + std::to_string(height) +
                                 " pixels is too big (at most " + std::to_string(draw::kMaxImagePixels) + " pixels)");
    gui_.services().drawWith(this);
}

std::shared_ptr<gmpi::IMpUnknown> Panel::graphicsHostOf(int part)
{
    auto host = std::make_shared<PanelHost>(*this, part);
    hosts_.push_back(host);
    return host;
}

Panel::~Panel()
{
    gui_.services().drawWith(nullptr);
    for (auto& h : hosts_)
        if (auto host = h.lock())
            host->detach();
    for (auto& c : controls_)
        if (c->graphics != nullptr)
            c->graphics->release();
    if (drawing_) {
        drawing_->services = nullptr;
        drawing_->gui = nullptr;
    }
    if (image_ != nullptr)
        image_->release();
    if (passTarget_ != nullptr)
        passTarget_->release();
    if (factory_ != nullptr)
        factory_->release();
}

gmpi::IMpUnknown* Panel::drawingFactory()
{
    if (factory_ == nullptr) {
        // Parts may keep the factory past the panel: refusals reach the graph only while it lasts.
        drawing_ = std::make_shared<DrawingState>();
        drawing_->services = &gui_.services();
        drawing_->gui = &gui_;
        draw::RasterOptions options;
        options.pixelBudget = imagePixels_;
        // A refused image stops the render as a refused skin file does.
        options.onImageRefused = [state = drawing_](const std::string& message) {
            if (state->services != nullptr)
                state->services->reportFileError(message + "; nothing was written");
        };
        options.imageOwner = [state = drawing_] { return state->ownerName(); };
        options.onOutOfMemory = [state = drawing_](const std::string& what) {
            if (state->memoryFailure.empty())
                state->memoryFailure = what;
        };
        factory_ = draw::createRasterFactory(options);
    }
    return factory_;
}

void Panel::checkImages() const
{
    if (drawing_ && !drawing_->memoryFailure.empty())
        throw MemoryFailure(drawing_->memoryFailure);
}

void Panel::place(int guiPart, MP1_RECT rect)
{
    if (!(rect.right > rect.left) || !(rect.bottom > rect.top) || !std::isfinite(rect.left) || !std::isfinite(rect.top) ||
        !std::isfinite(rect.right) || !std::isfinite(rect.bottom))
        throw std::runtime_error("a control's rectangle needs a positive, finite size");
    if (rect.left < 0.0f || rect.top < 0.0f || rect.right > static_cast<float>(width_) || rect.bottom > static_cast<float>(height_))
        throw std::runtime_error("its rect [" + number(rect.left) + ", " + number(rect.top) + ", " + number(rect.right) + ", " +
                                 number(rect.bottom) + "] reaches past the panel of " + std::to_string(width_) + " x " +
                                 std::to_string(height_) + " pixels: a control lies inside it");
    void* p = nullptr;
    if (gui_.part(guiPart)->queryInterface(gmpi_gui_api::MP_IID_GUI_GRAPHICS2, &p) != gmpi::MP_OK || p == nullptr)
        throw std::runtime_error("not a drawn control: its GUI part draws nothing, so it cannot go on a panel");
    auto c = std::make_unique<Control>();
    c->part = guiPart;
    c->rect = rect;
    c->graphics = static_cast<gmpi_gui_api::IMpGraphics2*>(p);
    controls_.push_back(std::move(c));
}

bool Panel::isDrawn(int guiPart) const
{
    void* p = nullptr;
    if (gui_.part(guiPart)->queryInterface(gmpi_gui_api::MP_IID_GUI_GRAPHICS2, &p) != gmpi::MP_OK || p == nullptr)
        return false;
    static_cast<gmpi::IMpUnknown*>(p)->release();
    return true;
}

Panel::Control* Panel::find(int guiPart) const
{
    for (auto& c : controls_)
        if (c->part == guiPart)
            return c.get();
    return nullptr;
}

void Panel::layout()
{
    // A part may ask to be measured again while it is arranged; a few rounds settle it.
    for (int round = 0; round < 4; ++round) {
        bool any = false;
        for (auto& c : controls_) {
            if (!c->needsMeasure)
                continue;
            any = true;
            c->needsMeasure = false;
            MP1_SIZE available{c->rect.right - c->rect.left, c->rect.bottom - c->rect.top};
            MP1_SIZE desired{0.0f, 0.0f};
            OwnerScope owner(*this, c->part);
            c->graphics->measure(available, &desired);
            // The patch says where a control goes: it is arranged at its place's size, at origin.
            c->graphics->arrange(MP1_RECT{0.0f, 0.0f, available.width, available.height});
        }
        if (!any)
            break;
    }
}

Panel::Control* Panel::controlAt(float x, float y, size_t below)
{
    size_t end = std::min(below, controls_.size());
    for (size_t i = end; i-- > 0;) {
        Control* c = controls_[i].get();
        if (c->contains(x, y) && c->graphics->hitTest(c->local(x, y)) == gmpi::MP_OK)
            return c;
    }
    return nullptr;
}

void Panel::pointerDown(float x, float y, int32_t flags)
{
    drawChanged();
    pressed_ = -1;
    if (captured_ >= 0) {
        if (Control* c = find(captured_)) {
            pressed_ = c->part;
            OwnerScope owner(*this, c->part);
            c->graphics->onPointerDown(flags, c->local(x, y));
            return;
        }
    }
    // As a live host does: the top-most part whose hitTest answers 0 gets the press, and
    // a part whose press still answers -1 lets it reach the parts below.
    for (size_t i = controls_.size(); i-- > 0;) {
        Control* c = controls_[i].get();
        if (!c->contains(x, y))
            continue;
        OwnerScope owner(*this, c->part);
        if (c->graphics->hitTest(c->local(x, y)) != gmpi::MP_OK)
            continue;
        if (c->graphics->onPointerDown(flags, c->local(x, y)) != gmpi::MP_FAIL) {
            pressed_ = c->part;
            return;
        }
    }
}

void Panel::pointerMove(float x, float y, int32_t flags)
{
    drawChanged();
    if (captured_ >= 0) {
        if (Control* c = find(captured_)) {
            OwnerScope owner(*this, c->part);
            c->graphics->onPointerMove(flags, c->local(x, y));
            return;
        }
    }
    if (Control* c = controlAt(x, y)) {  // hovering asks hitTest too
        OwnerScope owner(*this, c->part);
        c->graphics->onPointerMove(flags, c->local(x, y));
    }
}

void Panel::pointerUp(float x, float y, int32_t flags)
{
    drawChanged();
    // The press ends wherever the release lands: a part that took it without capture
    // still learns that it is over.
    const int pressed = pressed_;
    pressed_ = -1;
    for (const int part : {captured_, pressed}) {
        if (Control* c = part >= 0 ? find(part) : nullptr) {
            OwnerScope owner(*this, c->part);
            c->graphics->onPointerUp(flags, c->local(x, y));
            return;
        }
    }
    if (Control* c = controlAt(x, y)) {
        OwnerScope owner(*this, c->part);
        c->graphics->onPointerUp(flags, c->local(x, y));
    }
}

std::string Panel::toolTip(float x, float y)
{
    layout();
    Control* c = controlAt(x, y);
    if (c == nullptr)
        return {};
    gmpi_sdk::MpString text;
    const MP1_POINT p = c->local(x, y);
    if (c->graphics->getToolTip(p, &text) == gmpi::MP_OK)
        return text.str();
    // The older member, on the GUI part itself.
    if (gui_.part(c->part)->getToolTip(p.x, p.y, &text) == gmpi::MP_OK)
        return text.str();
    return {};
}

namespace {

// The host's menu sink: collects items, counts its references.
class MenuSink final : public gmpi::IMpMenuItemSink {
public:
    std::vector<std::pair<std::string, int32_t>> items;
    int references = 1;
    int32_t queryInterface(const gmpi::MpGuid& iid, void** r) override
    {
        return gmpi::answerInterface(this, iid, r,
                                     gmpi::offer<gmpi::IMpMenuItemSink>(this, gmpi::MP_IID_MENUITEMSINK, gmpi::MP_IID_UNKNOWN));
    }
    int32_t addRef() override { return ++references; }
    int32_t release() override { return --references; }
    int32_t addItem(const char* text, int32_t id, int32_t) override
    {
        items.emplace_back(text ? text : "", id);
        return gmpi::MP_OK;
    }
};

}  // namespace

std::vector<std::pair<std::string, int32_t>> Panel::contextMenu(float x, float y, int choice)
{
    drawChanged();
    Control* c = controlAt(x, y);
    if (c == nullptr)
        return {};
    MenuSink sink;
    OwnerScope owner(*this, c->part);
    MP1_POINT p = c->local(x, y);
    c->graphics->populateContextMenu(p.x, p.y, &sink);
    if (sink.references != 1)
        throw std::runtime_error("a control kept or over-released the context menu sink");
    if (choice >= 0 && static_cast<size_t>(choice) < sink.items.size())
        c->graphics->onContextMenu(sink.items[static_cast<size_t>(choice)].second);
    return sink.items;
}

void Panel::renderInto(gmpi::IMpUnknown* context, int guiPart)
{
    layout();
    if (Control* c = find(guiPart)) {
        OwnerScope owner(*this, c->part);
        c->graphics->OnRender(context);
    }
}

namespace {

const GmpiDrawing_API::MP1_COLOR kBackground{0.02f, 0.02f, 0.025f, 1.0f};

bool overlaps(const MP1_RECT& a, const MP1_RECT& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

MP1_RECT intersection(const MP1_RECT& a, const MP1_RECT& b)
{
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// The pixels a control's place touches, its fractional edges rounded out.
MP1_RECT wholePixels(const MP1_RECT& r)
{
    return {std::floor(r.left), std::floor(r.top), std::ceil(r.right), std::ceil(r.bottom)};
}

bool encloses(const MP1_RECT& outer, const MP1_RECT& inner)
{
    return outer.left <= inner.left && outer.top <= inner.top && inner.right <= outer.right && inner.bottom <= outer.bottom;
}

}  // namespace

void Panel::drawAll() { draw(true); }
void Panel::drawChanged() { draw(false); }

void Panel::drawPassesInto(gmpi::IMpUnknown* context)
{
    if (context != nullptr)
        context->addRef();
    if (passTarget_ != nullptr)
        passTarget_->release();
    passTarget_ = context;
}

int Panel::drawCount(int guiPart) const
{
    Control* c = find(guiPart);
    return c ? c->draws : 0;
}

void Panel::draw(bool all)
{
    layout();
    if (passTarget_ != nullptr) {
        for (auto& c : controls_)
            if (all || c->dirty) {
                c->dirty = false;  // a part that asks again while it draws is drawn next time
                ++c->draws;
                OwnerScope owner(*this, c->part);
                c->graphics->OnRender(passTarget_);
            }
        return;
    }
    if (image_ == nullptr) {
        image_ = draw::createRasterTarget(width_, height_, static_cast<GmpiDrawing_API::IMpFactory*>(drawingFactory()));
        if (image_ == nullptr)  // every size it may have is allowed: the memory is what failed
            throw MemoryFailure("the panel's " + std::to_string(width_) + " x " + std::to_string(height_) + " image");
        all = true;
    }
    std::vector<MP1_RECT> regions;
    if (all)
        regions.push_back(MP1_RECT{0.0f, 0.0f, static_cast<float>(width_), static_cast<float>(height_)});
    for (auto& c : controls_) {
        if (!all && c->dirty) {
            const MP1_RECT box = wholePixels(c->rect);
            if (std::none_of(regions.begin(), regions.end(), [&](const MP1_RECT& r) { return encloses(r, box); }))
                regions.push_back(cluster(box));
        }
        c->dirty = false;
    }
    if (regions.empty())
        return;
    image_->BeginDraw();
    for (const MP1_RECT& r : regions)
        drawRegion(r);
    image_->clearPlacement();
    image_->EndDraw();
    checkImages();
}

// The whole pixels to repaint for a change within `box`: grown until every control that
// touches them lies inside. A control is then always drawn whole, clipped to its own
// place only, and every pixel it touches is repainted from the background up. Drawn
// clipped to a part of its place, or over a pixel partly repainted, it would give pixels
// that depend on which frames drew it, and the panel at the end on the frame rate.
MP1_RECT Panel::cluster(MP1_RECT box) const
{
    for (bool grown = true; grown;) {
        grown = false;
        for (auto& c : controls_) {
            const MP1_RECT touched = wholePixels(c->rect);
            if (overlaps(touched, box) && !encloses(box, touched)) {
                box = {std::min(box.left, touched.left), std::min(box.top, touched.top), std::max(box.right, touched.right),
                       std::max(box.bottom, touched.bottom)};
                grown = true;
            }
        }
    }
    return box;
}

// Repaints one region of the image: the background, then every part that touches it,
// bottom first, each limited to its own place on the panel.
void Panel::drawRegion(const MP1_RECT& region)
{
    const MP1_RECT panel{0.0f, 0.0f, static_cast<float>(width_), static_cast<float>(height_)};
    image_->setPlacement(0.0f, 0.0f, intersection(region, panel));
    image_->Clear(&kBackground);
    for (auto& c : controls_) {
        if (!overlaps(wholePixels(c->rect), region))
            continue;
        image_->setPlacement(c->rect.left, c->rect.top, intersection(c->rect, panel));
        ++c->draws;
        OwnerScope owner(*this, c->part);
        c->graphics->OnRender(image_);
    }
}

void Panel::renderPng(const std::string& path)
{
    writeImage(path, [&](draw::RasterTarget* target, std::string* error) { return draw::writePng(target->surface(), path, error); });
}

void Panel::renderPng(int fd, const std::string& name)
{
    writeImage(name, [&](draw::RasterTarget* target, std::string* error) { return draw::writePng(target->surface(), fd, name, error); });
}

void Panel::writeImage(const std::string& name, const std::function<bool(draw::RasterTarget*, std::string*)>& write)
{
    draw::RasterTarget* target = nullptr;
    if (passTarget_ == nullptr) {
        drawChanged();
        target = image_;
    } else {
        // Passes go elsewhere: draw the whole panel afresh for the file.
        layout();
        target = draw::createRasterTarget(width_, height_, static_cast<GmpiDrawing_API::IMpFactory*>(drawingFactory()));
        if (target == nullptr)
            throw MemoryFailure("the panel's " + std::to_string(width_) + " x " + std::to_string(height_) + " image");
        target->BeginDraw();
        target->Clear(&kBackground);
        for (auto& c : controls_) {
            target->setPlacement(c->rect.left, c->rect.top, c->rect);
            OwnerScope owner(*this, c->part);
            c->graphics->OnRender(target);
        }
        target->clearPlacement();
        target->EndDraw();
    }
    std::string error;
    // Reading the pixels rasterises what was drawn: only then has every image its memory.
    cairo_surface_t* pixels = target->surface();
    (void)pixels;
    try {
        checkImages();
    } catch (...) {
        if (target != image_)
            target->release();
        throw;
    }
    bool ok = write(target, &error);
    if (target != image_)
        target->release();
    if (!ok)
        throw std::runtime_error(name + ": " + error);
}

int Panel::redrawRequests(int guiPart) const
{
    Control* c = find(guiPart);
    return c ? c->redraws : 0;
}

}  // namespace norva
