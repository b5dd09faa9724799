// Code page 437 texts to UTF-8 and back, as export and import convert them.
#include "icalendar/text_conversion.h"

#include <gtest/gtest.h>

namespace qd {
namespace {

TEST(IcalTextConversion, Cp437LettersBecomeTheirUtf8Glyphs) {
  EXPECT_EQ(Cp437ToUtf8("Caf\x82 \x94l \xe1"), "Café öl ß");
  EXPECT_EQ(Cp437ToUtf8("a, b; \"c\" \\"), "a, b; \"c\" \\");
  // The control codes show as the PC's pictures, so no control character reaches a calendar.
  EXPECT_EQ(Cp437ToUtf8("\x01\x09\x0a\x0d\x7f"), "☺○◙♪⌂");
  EXPECT_EQ(Cp437ToUtf8(""), "");
}

TEST(IcalTextConversion, Utf8WithoutACodeBecomesAQuestionMark) {
  struct Case {
    std::string utf8;
    std::string cp437;
  } cases[] = {
      {"Café öl ß", "Caf\x82 \x94l \xe1"},
      {"price 5 €", "price 5 ?"},            // no euro sign in code page 437
      {"日本", "??"},                        // one "?" a character, not a byte
      {"tab\there", "tab?here"},             // control characters have no printable code
      {"☺ face", "? face"},                  // a picture of a control code is no printable code
      {"bad \xff\xfe end", "bad ?? end"},    // bytes that are no UTF-8
      {"cut \xe2\x82", "cut ??"},            // a sequence cut short
      {"overlong \xc0\xaf", "overlong ??"},  // an overlong "/"
      {"surrogate \xed\xa0\x80", "surrogate ???"},
      {"emoji 😀", "emoji ?"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToCp437(c.utf8), c.cp437) << c.utf8;
}

TEST(IcalTextConversion, GlyphsGoBackExactlyForEveryCodeButZero) {
  std::string all;
  for (int code = 1; code < 256; ++code) all += static_cast<char>(code);
  const auto back = Utf8GlyphsToCp437(Cp437ToUtf8(all));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, all);
}

TEST(IcalTextConversion, GlyphsWithoutACodeGiveNothing) {
  EXPECT_FALSE(Utf8GlyphsToCp437("price 5 €").has_value());
  EXPECT_FALSE(Utf8GlyphsToCp437("bad \xff").has_value());
  EXPECT_EQ(Utf8GlyphsToCp437(""), std::optional<std::string>(""));
}

}  // namespace
}  // namespace qd
