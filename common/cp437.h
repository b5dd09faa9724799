// Code page 437: the glyph of each PC character code as a Unicode code point,
// as UTF-8 bytes and as a plain ASCII stand-in, and the way back from a code point.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qd {

// The Unicode code point of the glyph that code page 437 shows for `code` (0 shows as a blank).
char32_t Cp437CodePoint(uint8_t code);

// The UTF-8 bytes of the glyph of `code`.
std::string_view Cp437Utf8(uint8_t code);

// A printable ASCII character that stands in for the glyph of `code` on a terminal without UTF-8.
char Cp437Ascii(uint8_t code);

// The code 32-126 or 128-255 whose glyph is `cp`, or nothing when no such code shows it.
std::optional<uint8_t> Cp437FromCodePoint(char32_t cp);

}  // namespace qd
