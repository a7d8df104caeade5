// What `norva list` prints of a plug-in file: each module with its display name and, for
// a GUI part, whether it is drawn (and so may go on a panel); each pin with its
// direction, type and name, an input's value before anything sets it, an enum pin's
// items, and what the description says besides (autoduplicating, a parameter).
#pragma once

#include <string>
#include <vector>

#include "norva/plugin_file.h"

namespace norva {

// A pin value as a patch would write it: 0.5, 3, true, "text", or a blob's size.
std::string listedValue(int datatype, const std::vector<char>& bytes);

// "0 Low-pass, 1 High-pass" for an enumeration list text; a range as "range 0,127".
std::string listedItems(const std::string& enumList);

// True when the module's GUI part draws itself: only such a part may go on a panel.
bool isDrawnControl(const PluginFile& plugin, const std::string& id);

std::string moduleListing(const PluginFile& plugin);

}  // namespace norva
