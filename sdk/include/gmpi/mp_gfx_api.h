// Plug-in boundary for drawn GUI parts: the part's drawing and pointer members, the
// host's graphics services, and the host's context-menu sink.
#pragma once

#include "gmpi/mp_async_api.h"
#include "gmpi/mp_drawing_api.h"
#include "gmpi/mp_gui_api.h"

namespace gmpi {

// Receives the items of a context menu.
class IMpMenuItemSink : public IMpUnknown {
public:
    virtual int32_t addItem(const char* utf8Text, int32_t id, int32_t flags) = 0;
};

// {BC152E7E-7FB8-4921-84EE-BED7CFD9A897}
inline constexpr MpGuid MP_IID_MENUITEMSINK = {0xBC152E7E, 0x7FB8, 0x4921, {0x84, 0xEE, 0xBE, 0xD7, 0xCF, 0xD9, 0xA8, 0x97}};

}  // namespace gmpi

namespace gmpi_gui_api {

using GmpiDrawing_API::MP1_POINT;
using GmpiDrawing_API::MP1_RECT;
using GmpiDrawing_API::MP1_SIZE;

// A drawn GUI part's layout, drawing and pointer members.
class IMpGraphics2 : public gmpi::IMpUnknown {
public:
    virtual int32_t measure(MP1_SIZE availableSize, MP1_SIZE* returnDesiredSize) = 0;
    virtual int32_t arrange(MP1_RECT finalRect) = 0;
    virtual int32_t OnRender(gmpi::IMpUnknown* drawingContext) = 0;
    // 0 or 1 when handled, -1 to let the pointer pass to the controls below.
    virtual int32_t onPointerDown(int32_t flags, MP1_POINT point) = 0;
    virtual int32_t onPointerMove(int32_t flags, MP1_POINT point) = 0;
    virtual int32_t onPointerUp(int32_t flags, MP1_POINT point) = 0;
    // 0 when the point hits the control, -1 when it does not.
    virtual int32_t hitTest(MP1_POINT point) = 0;
    virtual int32_t getToolTip(MP1_POINT point, gmpi::IString* returnString) = 0;
    virtual int32_t populateContextMenu(float x, float y, gmpi::IMpUnknown* contextMenuItemsSink) = 0;
    virtual int32_t onContextMenu(int32_t selection) = 0;
};

// {E2E914D0-326C-4565-907D-6EFD3974F2B6}
inline constexpr gmpi::MpGuid MP_IID_GUI_GRAPHICS2 = {0xE2E914D0, 0x326C, 0x4565, {0x90, 0x7D, 0x6E, 0xFD, 0x39, 0x74, 0xF2, 0xB6}};

}  // namespace gmpi_gui_api

namespace gmpi_gui {

enum : int32_t {
    POINTER_FLAG_PRIMARY = 0x10,   // the main button
    POINTER_FLAG_FINE = 0x20000,   // fine adjustment while dragging
};

// The host's graphics services for a drawn part, reached by queryInterface on the GUI host.
class IMpGraphicsHost : public gmpi::IMpUnknown {
public:
    virtual void invalidateRect(const GmpiDrawing_API::MP1_RECT* invalidRect) = 0;  // GUI thread, after setHost; null: all of it
    virtual void invalidateMeasure() = 0;                                  // GUI thread, after setHost
    virtual int32_t setCapture() = 0;                                      // GUI thread, from a pointer handler
    virtual int32_t getCapture(int32_t& returnValue) = 0;  // GUI thread; non-zero when this part holds the pointer
    virtual int32_t releaseCapture() = 0;                                  // GUI thread, from a pointer handler
    virtual int32_t getDrawingFactory(gmpi::IMpUnknown** returnFactory) = 0;  // GUI thread, after setHost; add-ref'ed
    virtual int32_t createPlatformTextEdit(GmpiDrawing_API::MP1_RECT* rect, gmpi::IMpUnknown** returnTextEdit) = 0;  // GUI thread, after setHost
};

// {293A8820-E9CC-44C7-99AB-D383E3D9AC4B}
inline constexpr gmpi::MpGuid SE_IID_GRAPHICS_HOST = {0x293A8820, 0xE9CC, 0x44C7, {0x99, 0xAB, 0xD3, 0x83, 0xE3, 0xD9, 0xAC, 0x4B}};

// The host's own text editor over a rectangle of a part, from createPlatformTextEdit.
// Shown with showAsync; the completion's result is 0 when the user accepted.
class IMpPlatformTextEdit : public gmpi::IMpUnknown {
public:
    virtual int32_t setText(const char* utf8Text) = 0;
    // The edited text, through a gmpi::IString queried from `returnString`.
    virtual int32_t getText(gmpi::IMpUnknown* returnString) = 0;
    virtual int32_t showAsync(ICompletionCallback* completion) = 0;
    // 0 left, 1 right, 2 centre; 0x10000 added for several lines.
    virtual int32_t setAlignment(int32_t alignment) = 0;
    virtual int32_t setTextSize(float height) = 0;
};

// {5F0C3E72-8D14-4B2A-9E63-A1F7C0D48B25}
inline constexpr gmpi::MpGuid SE_IID_GRAPHICS_PLATFORM_TEXT_EDIT = {0x5F0C3E72, 0x8D14, 0x4B2A, {0x9E, 0x63, 0xA1, 0xF7, 0xC0, 0xD4, 0x8B, 0x25}};

}  // namespace gmpi_gui

namespace gmpi {

// SDK-private: the plug-in file's shared timers, driven by the host's clock. Reached by
// queryInterface on the file's factory.
class IMpTimerDriver : public IMpUnknown {
public:
    // Runs every tick due up to `nowMs`, in time order. The clock never runs backwards.
    virtual int32_t advanceTo(int64_t nowMs) = 0;
    virtual int64_t getTime() = 0;
    virtual int32_t getDefaultPeriod() = 0;
    virtual int32_t getTimerCount() = 0;  // shared timers running
    virtual int64_t getNextDue() = 0;     // when the next tick is due, -1 with no timer running
};

// {DF11EEEE-645A-4DFE-A79D-0DB9C0994AAA}
inline constexpr MpGuid MP_IID_TIMER_DRIVER = {0xDF11EEEE, 0x645A, 0x4DFE, {0xA7, 0x9D, 0x0D, 0xB9, 0xC0, 0x99, 0x4A, 0xAA}};

}  // namespace gmpi
