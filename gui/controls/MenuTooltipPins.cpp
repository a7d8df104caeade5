/*
 * Serves the pin-driven menu and tooltip. Items parsed from an enumeration list text go to the
 * host's menu sink, the picked number is pulsed on the selection pin, and the tooltip text is
 * handed over as UTF-8.
 */
#include "MenuTooltipPins.h"

#include "gmpi/mp_gfx_api.h"
#include "it_enum_list.h"

namespace norva_gui {

int32_t populateMenuFromList(const std::wstring& items, gmpi::IMpUnknown* sink)
{
    if (sink == nullptr)
        return gmpi::MP_OK;
    void* p = nullptr;
    if (sink->queryInterface(gmpi::MP_IID_MENUITEMSINK, &p) != gmpi::MP_OK || p == nullptr)
        return gmpi::MP_OK;
    auto* menu = static_cast<gmpi::IMpMenuItemSink*>(p);
    it_enum_list list(items);
    // Each entry's value becomes its menu id, with flags 0, in list order.
    for (list.First(); !list.IsDone(); list.Next()) {
        const auto* entry = list.CurrentItem();
        const std::string text = sdk::wideToUtf8(entry->text);
        menu->addItem(text.c_str(), entry->value, 0);
    }
    // This releases the reference that queryInterface added.
    menu->release();
    return gmpi::MP_OK;
}

int32_t sendMenuSelection(MpGuiPin<int32_t>& selection, int32_t picked)
{
    // The two assignments pulse the pin. Picking 3 sends 3 and then -1. Picking -1 while the pin
    // already holds -1 sends nothing.
    selection = picked;  // sent only when it differs
    if (selection.getValue() != -1)
        selection = -1;
    return gmpi::MP_OK;
}

int32_t returnToolTip(const std::wstring& text, gmpi::IString* returnString)
{
    if (returnString == nullptr)
        return gmpi::MP_OK;
    const std::string utf8 = sdk::wideToUtf8(text);
    returnString->setData(utf8.data(), static_cast<int32_t>(utf8.size()));
    return gmpi::MP_OK;
}

}  // namespace norva_gui
