// The texts of the dates file, bytes of code page 437, as UTF-8 and back.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cp437.h"

namespace qd {

// As Cp437ToUtf8 (core/cp437.h), but byte 0 (shown as a blank) as U+2400, so that every byte
// has a glyph of its own and the text can be read back exactly.
std::string Cp437ToExactUtf8(std::string_view text);

// `text` in code page 437, composed first (NFC: "e" and a combining diaeresis
// are the "ë" that code page 437 has): each character that has a printable
// code (32-126, 128-255) becomes that code, every other character and every
// byte that is not part of valid UTF-8 becomes "?". The places of those "?"
// in the result go to `*replacedAt` when it is given.
std::string Utf8ToCp437(std::string_view text, std::vector<size_t>* replacedAt = nullptr);

// The exact way back from Cp437ToExactUtf8 (and Cp437ToUtf8): every character
// must be the glyph of a code 0-255 (the pictures of 1-31 and 127 and U+2400
// for 0 included); nothing when one is not.
std::optional<std::string> Utf8GlyphsToCp437(std::string_view text);

}  // namespace qd
