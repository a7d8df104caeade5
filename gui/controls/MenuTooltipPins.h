// The context menu and tooltip of a drawn control, given entirely through three pins: a
// tooltip text, the menu items as an enumeration list text, and the picked item's number
// as a momentary int output (the number, then -1).
//
// A control derives from MenuTooltipControl, which holds the three pins and answers the
// drawn base's menu and tooltip members from them, and initialises the three pins among
// its own in the order its pin layout needs. The pointer position does not matter: menu
// and tooltip are the same over the whole control.
#pragma once

#include <string>

#include "mp_sdk_gui2.h"
#include "mp_sdk_gui_gfx.h"

namespace norva_gui {

// Adds the items of an enumeration list text to a host menu sink, each with its number as
// id. A sink object without the menu-sink interface gets nothing. Always 0.
int32_t populateMenuFromList(const std::wstring& items, gmpi::IMpUnknown* sink);

// Sends the picked number on a momentary selection pin: the number when it differs from
// the pin's value, then -1 when the pin does not already hold it. Always 0.
int32_t sendMenuSelection(MpGuiPin<int32_t>& selection, int32_t picked);

// Hands a text to the host as UTF-8, byte count without terminator (0 bytes for an empty
// text). Always 0.
int32_t returnToolTip(const std::wstring& text, gmpi::IString* returnString);

struct MenuTooltipPins {
    StringGuiPin toolTip;
    StringGuiPin menuItems;
    MpGuiPin<int32_t> menuSelection;

    int32_t populateContextMenu(gmpi::IMpUnknown* sink) const { return populateMenuFromList(menuItems.getValue(), sink); }
    int32_t onContextMenu(int32_t selection) { return sendMenuSelection(menuSelection, selection); }
    int32_t getToolTip(gmpi::IString* returnString) const { return returnToolTip(toolTip.getValue(), returnString); }
};

// A drawn control whose menu and tooltip are given by its MenuTooltipPins.
class MenuTooltipControl : public gmpi_gui::MpGuiGfxBase {
public:
    int32_t populateContextMenu(float, float, gmpi::IMpUnknown* sink) override { return menuPins.populateContextMenu(sink); }
    int32_t onContextMenu(int32_t selection) override { return menuPins.onContextMenu(selection); }
    using MpGuiGfxBase::getToolTip;  // the older member stays reachable beside this one
    int32_t getToolTip(MP1_POINT, gmpi::IString* text) override { return menuPins.getToolTip(text); }

protected:
    MenuTooltipPins menuPins;  // tooltip text, menu items, menu selection
};

}  // namespace norva_gui
