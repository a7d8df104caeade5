// Names and texts in the host's messages: a file name is any bytes, and printed as they
// are, a newline would forge a line and an escape sequence would drive the terminal. A
// name or value a patch gives may be as long as the patch: a message shows its start.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace norva {

// The characters of an authored name or value a message shows; the rest is counted.
constexpr size_t kShownCharacters = 200;

// `text` with control characters (0x00-0x1F, 0x7F) and bytes that are no UTF-8 shown as
// \xHH, C1 controls (U+0080-U+009F) and the characters that reorder text on a terminal
// (U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069) as \u{HHHH}; everything else as
// it is. The result holds no zero byte and nothing a terminal acts on.
std::string shownText(const std::string& text);

// As shownText, but past `characters` characters (a byte that is no UTF-8 counts as
// one) the rest is left out and the length said: `abc... (10000000 characters)`.
std::string clippedText(const std::string& text, size_t characters = kShownCharacters);

// clippedText in double quotes, for a name or a text value in a message:
// "name", or "start..." (10000000 characters).
std::string quotedText(const std::string& text);

// Writes a message line whole, zero bytes and all (it is shown text already).
void printLine(std::FILE* stream, const std::string& line);

}  // namespace norva
