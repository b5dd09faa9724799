// Code page 437: the glyph of each PC character code as a Unicode code point,
// as UTF-8 bytes and as a plain ASCII stand-in, and the way back from a code
// point and from UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qd {

// The Unicode code point of the glyph that code page 437 shows for `code` (0 shows as a blank).
char32_t Cp437CodePoint(uint8_t code);

// The UTF-8 bytes of the glyph of `code`.
std::string_view Cp437Utf8(uint8_t code);

// A printable ASCII character that stands in for the glyph of `code` on a terminal without UTF-8.
char Cp437Ascii(uint8_t code);

// `text` with every byte replaced by the UTF-8 form of its glyph (codes 1-31
// and 127 by their little pictures, so no control character remains).
std::string Cp437ToUtf8(std::string_view text);

// `text` with every byte replaced by its ASCII stand-in.
std::string Cp437ToAscii(std::string_view text);

// The code 32-126 or 128-255 whose glyph is `cp`, or nothing when no such code shows it.
std::optional<uint8_t> Cp437FromCodePoint(char32_t cp);

// What the UTF-8 bytes at the start of a text hold.
struct Utf8Character {
  enum class Kind {
    kCharacter,  // a character: `cp`, in `length` bytes
    kPartial,    // the start of a character whose other bytes are still to come
    kBroken,     // `length` bytes that begin no character (overlong forms,
                 // surrogates and values beyond U+10FFFF included)
  };
  Kind kind = Kind::kBroken;
  char32_t cp = 0;
  size_t length = 1;
};

// Decodes the character at the start of `bytes` (not empty). A sequence cut
// by a byte that cannot continue it is broken up to that byte.
Utf8Character DecodeUtf8(std::string_view bytes);

}  // namespace qd
