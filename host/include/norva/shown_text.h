// Names and texts in the host's messages: a file name is any bytes, and printed as they
// are, a newline would forge a line and an escape sequence would drive the terminal.
#pragma once

#include <string>

namespace norva {

// `text` with control characters (0x01-0x1F, 0x7F) and bytes that are no UTF-8 shown as
// \xHH; everything else as it is.
std::string shownText(const std::string& text);

}  // namespace norva
