#include "qdical/text_conversion.h"

#include <cstdint>

#include "common/cp437.h"

namespace qd {
namespace {

// What one step through UTF-8 gives: a code point, or nothing for a byte that
// starts no valid sequence; `length` bytes are consumed either way.
struct Utf8Step {
  std::optional<char32_t> cp;
  size_t length = 1;
};

// Decodes the character at the start of `text` (not empty), refusing overlong
// forms, surrogates and values beyond U+10FFFF.
Utf8Step DecodeUtf8(std::string_view text) {
  const auto byte = [&text](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  size_t length = 0;
  char32_t cp = 0;
  char32_t least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07, least = 0x10000;
  } else {
    return {};
  }
  if (text.size() < length) return {};
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {};
    cp = (cp << 6) | (byte(i) & 0x3F);
  }
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
  return {cp, length};
}

// The code 1-255 whose glyph is `cp`, the pictures of the control codes included.
std::optional<uint8_t> CodeOfGlyph(char32_t cp) {
  if (auto code = Cp437FromCodePoint(cp)) return code;
  for (int code = 1; code < 32; ++code) {
    if (Cp437CodePoint(static_cast<uint8_t>(code)) == cp) return static_cast<uint8_t>(code);
  }
  if (Cp437CodePoint(127) == cp) return uint8_t{127};
  return std::nullopt;
}

}  // namespace

std::string Cp437ToUtf8(std::string_view text) {
  std::string utf8;
  utf8.reserve(text.size());
  for (const char byte : text) utf8 += Cp437Utf8(static_cast<uint8_t>(byte));
  return utf8;
}

std::string Utf8ToCp437(std::string_view text) {
  std::string cp437;
  while (!text.empty()) {
    const Utf8Step step = DecodeUtf8(text);
    const std::optional<uint8_t> code = step.cp ? Cp437FromCodePoint(*step.cp) : std::nullopt;
    cp437 += code ? static_cast<char>(*code) : '?';
    text.remove_prefix(step.length);
  }
  return cp437;
}

std::optional<std::string> Utf8GlyphsToCp437(std::string_view text) {
  std::string cp437;
  while (!text.empty()) {
    const Utf8Step step = DecodeUtf8(text);
    if (!step.cp) return std::nullopt;
    const std::optional<uint8_t> code = CodeOfGlyph(*step.cp);
    if (!code) return std::nullopt;
    cp437 += static_cast<char>(*code);
    text.remove_prefix(step.length);
  }
  return cp437;
}

}  // namespace qd
