/*
 * Checks the code page 437 conversions between byte codes, Unicode code points, UTF-8 bytes and
 * printable ASCII. Loops sweep ranges of codes for general properties, while tables pin chosen
 * values, so an error that two conversions share can still show. The UTF-8 sweep decodes with its
 * own small helper, which keeps it independent of the conversion under test.
 */
#include "core/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace qd {
namespace {

// Decodes one UTF-8 character that fills `bytes`, or returns U+FFFD when it does not.
char32_t DecodeWhole(std::string_view bytes) {
  if (bytes.empty()) return 0xFFFD;
  auto lead = static_cast<unsigned char>(bytes[0]);
  // 0xE0 is tested before 0xC0 because three-byte leads pass both; a stray continuation byte (0x80
  // to 0xBF) gets 0 and is refused.
  size_t length = lead < 0x80 ? 1 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || bytes.size() != length) return 0xFFFD;
  char32_t cp = length == 1 ? lead : length == 2 ? lead & 0x1F : lead & 0x0F;
  for (size_t i = 1; i < length; ++i) {
    auto next = static_cast<unsigned char>(bytes[i]);
    if ((next & 0xC0) != 0x80) return 0xFFFD;
    // Each continuation byte adds six bits: E2 98 BA goes from 0x2 to 0x98 to 0x263A (☺).
    cp = (cp << 6) | (next & 0x3F);
  }
  return cp;
}

TEST(Cp437, EveryMappedCodeRoundTripsThroughItsCodePoint) {
  for (int code = 32; code < 256; ++code) {
    // 127 has a glyph, ⌂, that must not map back, so it cannot round-trip.
    if (code == 127) continue;
    auto back = Cp437FromCodePoint(Cp437CodePoint(static_cast<uint8_t>(code)));
    ASSERT_TRUE(back.has_value()) << code;
    EXPECT_EQ(*back, code);
  }
}

TEST(Cp437, Utf8BytesEncodeTheCodePointOfEveryCode) {
  for (int code = 0; code < 256; ++code) {
    auto c = static_cast<uint8_t>(code);
    EXPECT_EQ(DecodeWhole(Cp437Utf8(c)), Cp437CodePoint(c)) << code;
  }
}

TEST(Cp437, KnownGlyphs) {
  struct Case {
    uint8_t code;
    char32_t cp;
    std::string_view utf8;
  };
  const Case cases[] = {
      {0, U' ', " "},
      {1, U'☺', "\xE2\x98\xBA"},
      {65, U'A', "A"},
      {127, U'⌂', "\xE2\x8C\x82"},
      {130, U'é', "\xC3\xA9"},
      {180, U'┤', "\xE2\x94\xA4"},
      {195, U'├', "\xE2\x94\x9C"},
      {255, U'\u00A0', "\xC2\xA0"},
  };
  for (const auto& c : cases) {
    // Widened to int because a uint8_t would print as a character.
    EXPECT_EQ(Cp437CodePoint(c.code), c.cp) << int{c.code};
    EXPECT_EQ(Cp437Utf8(c.code), c.utf8) << int{c.code};
  }
}

TEST(Cp437, CodePointsWithoutAPrintableCodeDoNotMapBack) {
  // ☺ ♥ ⌂ are the glyphs of acting codes 1, 3 and 127; € is not in the code page.
  for (char32_t cp : {U'☺', U'♥', U'⌂', U'€', char32_t{0}, char32_t{0x10FFFF}}) {
    EXPECT_FALSE(Cp437FromCodePoint(cp).has_value()) << static_cast<uint32_t>(cp);
  }
  EXPECT_EQ(Cp437FromCodePoint(U'é'), uint8_t{130});
  // Code 0 also shows as a space, but the reverse lookup must give 32.
  EXPECT_EQ(Cp437FromCodePoint(U' '), uint8_t{32});
}

TEST(Cp437, AsciiStandInsArePrintableAndKeepAscii) {
  for (int code = 0; code < 256; ++code) {
    char c = Cp437Ascii(static_cast<uint8_t>(code));
    EXPECT_GE(c, ' ') << code;
    EXPECT_LE(c, '~') << code;
    if (code >= 32 && code < 127) {
      EXPECT_EQ(c, static_cast<char>(code));
    }
  }
  struct Case {
    uint8_t code;
    char ascii;
  };
  const Case cases[] = {{0, ' '},   {130, 'e'}, {128, 'C'}, {142, 'A'}, {176, '#'},
                        {178, '#'}, {179, '|'}, {180, '+'}, {196, '-'}, {205, '-'},
                        {186, '|'}, {218, '+'}, {219, '#'}, {255, ' '}};
  for (const auto& c : cases) EXPECT_EQ(Cp437Ascii(c.code), c.ascii) << int{c.code};
}

}  // namespace
}  // namespace qd
