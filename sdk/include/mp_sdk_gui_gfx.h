// Module SDK: the drawn GUI module base.
#pragma once

#include "gmpi/mp_gfx_api.h"
#include "mp_sdk_gui2.h"

namespace gmpi_gui {

class MpGuiGfxBase : public MpGuiBase2, public gmpi_gui_api::IMpGraphics2 {
public:
    using MP1_POINT = GmpiDrawing_API::MP1_POINT;
    using MP1_RECT = GmpiDrawing_API::MP1_RECT;
    using MP1_SIZE = GmpiDrawing_API::MP1_SIZE;

    ~MpGuiGfxBase() override;

    int32_t queryInterface(const gmpi::MpGuid& iid, void** returnInterface) override;
    int32_t addRef() override { return MpGuiBase2::addRef(); }
    int32_t release() override { return MpGuiBase2::release(); }
    int32_t setHost(gmpi::IMpUnknown* host) override;

    // Takes the available size.
    int32_t measure(MP1_SIZE availableSize, MP1_SIZE* returnDesiredSize) override;
    // Keeps the rectangle as the drawing area and asks for a redraw.
    int32_t arrange(MP1_RECT finalRect) override;
    int32_t OnRender(gmpi::IMpUnknown* /*drawingContext*/) override { return gmpi::MP_OK; }
    // The base pointer members answer what hitTest answers.
    int32_t onPointerDown(int32_t /*flags*/, MP1_POINT point) override { return hitTest(point); }
    int32_t onPointerMove(int32_t /*flags*/, MP1_POINT point) override { return hitTest(point); }
    int32_t onPointerUp(int32_t /*flags*/, MP1_POINT point) override { return hitTest(point); }
    // The whole control takes the pointer.
    int32_t hitTest(MP1_POINT /*point*/) override { return gmpi::MP_OK; }
    int32_t getToolTip(MP1_POINT /*point*/, gmpi::IString* /*returnString*/) override { return gmpi::MP_FAIL; }
    using MpGuiBase2::getToolTip;  // the older member stays reachable beside this one
    int32_t populateContextMenu(float /*x*/, float /*y*/, gmpi::IMpUnknown* /*sink*/) override { return gmpi::MP_OK; }
    int32_t onContextMenu(int32_t /*selection*/) override { return gmpi::MP_OK; }

    const MP1_RECT& getRect() const { return rect_; }
    IMpGraphicsHost* getGuiHost() const { return guiHost_; }
    // Whether the host's pointer capture is ours (never without a host).
    bool holdsCapture() const
    {
        int32_t captured = 0;
        if (guiHost_ != nullptr)
            guiHost_->getCapture(captured);
        return captured != 0;
    }
    void invalidateRect() const;
    void invalidateMeasure() const;

private:
    IMpGraphicsHost* guiHost_ = nullptr;
    MP1_RECT rect_{0.0f, 0.0f, 0.0f, 0.0f};
};

}  // namespace gmpi_gui
