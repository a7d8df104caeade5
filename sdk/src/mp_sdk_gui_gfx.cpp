/*
 * MpGuiGfxBase adds drawing to MpGuiBase2: queryInterface answers the graphics interface itself
 * and passes every other request to the base class, and setHost also takes a separate graphics
 * host reference. measure accepts all available space, and arrange stores the rectangle and asks
 * that graphics host to redraw.
 */
#include "mp_sdk_gui_gfx.h"

#include <cmath>

namespace gmpi_gui {

MpGuiGfxBase::~MpGuiGfxBase()
{
    if (guiHost_ != nullptr)
        guiHost_->release();
}

int32_t MpGuiGfxBase::queryInterface(const gmpi::MpGuid& iid, void** returnInterface)
{
    const int32_t r = gmpi::answerInterface(this, iid, returnInterface,
                                            gmpi::offer<gmpi_gui_api::IMpGraphics2>(this, gmpi_gui_api::MP_IID_GUI_GRAPHICS2));
    // Only a not-found answer falls back to the base interfaces; other failures are returned as
    // they are.
    return r == gmpi::MP_NOT_FOUND ? MpGuiBase2::queryInterface(iid, returnInterface) : r;
}

int32_t MpGuiGfxBase::setHost(gmpi::IMpUnknown* host)
{
    // The result is ignored: a host without the graphics service is still accepted if the base
    // accepts it, and redraw requests then do nothing.
    sdk::exchangeInterface(guiHost_, host, SE_IID_GRAPHICS_HOST);
    return MpGuiBase2::setHost(host);
}

int32_t MpGuiGfxBase::measure(MP1_SIZE availableSize, MP1_SIZE* returnDesiredSize)
{
    if (returnDesiredSize != nullptr)
        *returnDesiredSize = availableSize;
    return gmpi::MP_OK;
}

int32_t MpGuiGfxBase::arrange(MP1_RECT finalRect)
{
    rect_ = finalRect;
    invalidateRect();
    return gmpi::MP_OK;
}

void MpGuiGfxBase::invalidateRect() const
{
    if (guiHost_ != nullptr)
        guiHost_->invalidateRect(nullptr);
}

void MpGuiGfxBase::invalidateMeasure() const
{
    if (guiHost_ != nullptr)
        guiHost_->invalidateMeasure();
}

}  // namespace gmpi_gui
