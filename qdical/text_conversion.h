// The texts of the dates file, bytes of code page 437, as UTF-8 and back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qd {

// `text` with every byte replaced by the UTF-8 form of its code page 437 glyph
// (codes 1-31 and 127 by their little pictures, so no control character remains).
std::string Cp437ToUtf8(std::string_view text);

// `text` in code page 437: each character that has a printable code (32-126,
// 128-255) becomes that code, every other character and every byte that is not
// part of valid UTF-8 becomes "?".
std::string Utf8ToCp437(std::string_view text);

// The exact way back from Cp437ToUtf8: every character must be the glyph of a
// code 1-255 (the pictures of 1-31 and 127 included); nothing when one is not.
std::optional<std::string> Utf8GlyphsToCp437(std::string_view text);

}  // namespace qd
