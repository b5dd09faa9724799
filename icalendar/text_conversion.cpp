#include "icalendar/text_conversion.h"

#include <utf8proc.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "core/cp437.h"

namespace qd {
namespace {

// What one step through UTF-8 gives: a code point, or nothing for a byte that
// starts no whole, valid character (only that byte is then consumed).
struct Utf8Step {
  std::optional<char32_t> cp;
  size_t length = 1;
};

Utf8Step StepUtf8(std::string_view text) {
  const Utf8Character character = DecodeUtf8(text);
  if (character.kind != Utf8Character::Kind::kCharacter) return {};
  return {character.cp, character.length};
}

// The glyph that stands for byte 0 where a text must be read back exactly.
constexpr char32_t kZeroGlyph = 0x2400;  // SYMBOL FOR NULL
constexpr std::string_view kZeroGlyphUtf8 = "\u2400";

// The code 0-255 whose glyph is `cp`, the pictures of the control codes included.
std::optional<uint8_t> CodeOfGlyph(char32_t cp) {
  if (auto code = Cp437FromCodePoint(cp)) return code;
  if (cp == kZeroGlyph) return uint8_t{0};
  for (int code = 1; code < 32; ++code) {
    if (Cp437CodePoint(static_cast<uint8_t>(code)) == cp) return static_cast<uint8_t>(code);
  }
  if (Cp437CodePoint(127) == cp) return uint8_t{127};
  return std::nullopt;
}

}  // namespace

std::string Cp437ToExactUtf8(std::string_view text) {
  std::string utf8;
  utf8.reserve(text.size());
  for (const char byte : text) {
    if (byte == 0) {
      utf8 += kZeroGlyphUtf8;
    } else {
      utf8 += Cp437Utf8(static_cast<uint8_t>(byte));
    }
  }
  return utf8;
}

std::string Utf8ToCp437(std::string_view text, std::vector<size_t>* replacedAt) {
  // Text that is no valid UTF-8 is taken as it stands: its broken bytes become "?".
  utf8proc_uint8_t* composed = nullptr;
  const utf8proc_ssize_t length =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                   static_cast<utf8proc_ssize_t>(text.size()), &composed,
                   static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(composed, &std::free);
  if (length >= 0) text = std::string_view(reinterpret_cast<const char*>(composed), length);
  std::string cp437;
  while (!text.empty()) {
    const Utf8Step step = StepUtf8(text);
    const std::optional<uint8_t> code = step.cp ? Cp437FromCodePoint(*step.cp) : std::nullopt;
    cp437 += code ? static_cast<char>(*code) : '?';
    if (!code && replacedAt != nullptr) replacedAt->push_back(cp437.size() - 1);
    text.remove_prefix(step.length);
  }
  return cp437;
}

std::optional<std::string> Utf8GlyphsToCp437(std::string_view text) {
  std::string cp437;
  while (!text.empty()) {
    const Utf8Step step = StepUtf8(text);
    if (!step.cp) return std::nullopt;
    const std::optional<uint8_t> code = CodeOfGlyph(*step.cp);
    if (!code) return std::nullopt;
    cp437 += static_cast<char>(*code);
    text.remove_prefix(step.length);
  }
  return cp437;
}

}  // namespace qd
