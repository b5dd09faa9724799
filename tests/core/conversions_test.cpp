/*
 * Checks the conversion of single-precision numbers to text, the reading of numbers back out of
 * text in double precision, and the functions that cut, join and change texts. Most tests walk a
 * table of inputs and expected results and print the failing input. Calls that must fail go
 * through one helper that turns a thrown fault into its number, so failures are compared like
 * ordinary values.
 */
#include "core/conversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>

#include "core/faults.h"

namespace qd {
namespace {

// The fault number that `action` raises, or 0 when it raises none.
template <typename F>
int FaultOf(F action) {
  // Only Fault is caught; another exception type escapes and fails the running test. A call that
  // should fail but doesn't shows up as 0 against the expected number.
  try {
    action();
  } catch (const Fault& fault) {
    return fault.number();
  }
  return 0;
}

// ---- Number texts --------------------------------------------------------------

TEST(NumberText, SignPlaceDigitsAndOneBlank) {
  struct Case {
    float value;
    const char* text;
  };
  // The first character is the sign place, blank or minus. 1234568.5f is held exactly as a float,
  // so its eighth digit is a true half and the text becomes 1234569.
  const Case cases[] = {
      // Whole numbers: plain digits, no leading zeros.
      {0, " 0 "},
      {-0.0f, " 0 "},
      {1, " 1 "},
      {12, " 12 "},
      {-3, "-3 "},
      {1000, " 1000 "},
      {1990, " 1990 "},
      {10000, " 10000 "},
      {9999999, " 9999999 "},
      {-9999999, "-9999999 "},
      // Fractions: no 0 before the point.
      {0.5f, " .5 "},
      {-0.25f, "-.25 "},
      {1000.5f, " 1000.5 "},
      {0.1f, " .1 "},
      {0.0001f, " .0001 "},
      {0.0000001f, " .0000001 "},
      {-0.0000001f, "-.0000001 "},
      // Rounding on the eighth significant digit, half rounding up.
      {1234568.5f, " 1234569 "},
      {1234567.25f, " 1234567 "},
      {2.0f / 3.0f, " .6666667 "},
      {9999999.5f, " 1E+07 "},
      {0.99999999f, " 1 "},
      // E form: more than 7 digits before the point, or below 1E-07.
      {10000000, " 1E+07 "},
      {-10000000, "-1E+07 "},
      {12345678, " 1.234568E+07 "},
      {100000000, " 1E+08 "},
      {0.000000015f, " 1.5E-08 "},
      {0.00000001f, " 1E-08 "},
      {-0.000000015f, "-1.5E-08 "},
      {3.4e38f, " 3.4E+38 "},
      {1e-20f, " 1E-20 "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NumberText(c.value), c.text) << "value " << c.value;
    // NumberToText must give the same text without the closing blank, so the table serves both
    // functions. The blank in the sign place stays.
    std::string withoutBlank(c.text);
    withoutBlank.pop_back();
    EXPECT_EQ(NumberToText(c.value), withoutBlank) << "value " << c.value;
  }
}

TEST(NumberText, EveryWholeNumberUpToSevenDigitsIsPlain) {
  // Months, days and years are turned back into texts this way to build keys.
  for (int value : {2, 7, 9, 10, 31, 99, 100, 1999, 2000, 65535, 1000000, 4194305, 8388607}) {
    // std::to_string supplies the bare digits and the test adds the sign place. A float holds
    // every whole number up to 16777216 exactly, so these casts lose nothing.
    EXPECT_EQ(NumberToText(static_cast<float>(value)), " " + std::to_string(value));
    EXPECT_EQ(NumberToText(static_cast<float>(-value)), "-" + std::to_string(value));
  }
  // Every one up to 100000, then a stride through the rest of the seven digits.
  for (int value = 0; value <= 9999999; value += value < 100000 ? 1 : 997) {
    // ASSERT stops at the first mismatch; otherwise one mistake could print many thousands of
    // failures.
    ASSERT_EQ(NumberToText(static_cast<float>(value)), " " + std::to_string(value));
  }
  // The stride of 997 last lands on 9999213, so the largest seven-digit number needs its own
  // check.
  EXPECT_EQ(NumberToText(9999999.0f), " 9999999");
  EXPECT_EQ(NumberToText(-9999990.0f), "-9999990");
}

TEST(NumberText, WholeNumbersOfEightDigitsAndMoreTakeTheEForm) {
  EXPECT_EQ(NumberToText(10000000.0f), " 1E+07");
  EXPECT_EQ(NumberToText(16777216.0f), " 1.677722E+07");
  EXPECT_EQ(NumberToText(-12345680.0f), "-1.234568E+07");
  // The nearest float is 99999992. Its eighth digit, 2, rounds down, so the text stays at 9.999999
  // and does not carry to 1E+08.
  EXPECT_EQ(NumberToText(99999990.0f), " 9.999999E+07");
}

// ---- Reading numbers -----------------------------------------------------------

TEST(TextToNumber, Values) {
  struct Case {
    std::string text;
    double value;
  };
  // Reading stops at the first character that cannot continue the number and keeps what came
  // before, so text without digits gives 0. Blanks, tabs and line ends inside a decimal number are
  // skipped, but a blank ends the digits after &H. An exponent without digits counts as 0. Hex
  // values are 16-bit signed: &H8000 is 32768 - 65536 = -32768.
  const Case cases[] = {
      {"", 0},
      {"   ", 0},
      {"-", 0},
      {"+", 0},
      {".", 0},
      {"abc", 0},
      {"07", 7},
      {"12", 12},
      {" 5", 5},
      {"\t\n5", 5},
      {"-1", -1},
      {"-25", -25},
      {"+25", 25},
      {"7-", 7},
      {"12-25-1999", 12},
      {"1 2", 12},
      {"- 1 2 . 5", -12.5},
      {"1\r2", 12},
      {"1\t2\n3", 123},
      {"1,5", 1},
      {".5", 0.5},
      {"5.", 5},
      {"2.5.1", 2.5},
      {"1e", 1},
      {"1d", 1},
      {"1E+", 1},
      {"1E-", 1},
      {"1E2", 100},
      {"1d2", 100},
      {"1.5e-1", 0.15},
      {"2E 3", 2000},
      {"1E0000000000000002", 100},
      {"1E-400", 0},
      {"1999x", 1999},
      {"5!", 5},
      {"5#", 5},
      {"2.5!", 2.5},
      {"1E2#", 100},
      {"12%", 12},
      {"-32768%", -32768},
      {"32767%", 32767},
      {"40000&", 40000},
      {"-2147483648&", -2147483648.0},
      {"&H10", 16},
      {"&h1f", 31},
      {"&HFFFF", -1},
      {"&H8000", -32768},
      {"&H7FFF", 32767},
      {"&O17", 15},
      {"&o17", 15},
      {"&17", 15},
      {"  &H10", 16},
      {"&H", 0},
      {"&", 0},
      {"&9", 0},
      {"&H1 0", 1},
      {"&H10%", 16},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(TextToNumber(c.text), c.value) << "text \"" << c.text << "\"";
  }
}

TEST(TextToNumber, ComputesInDoublePrecision) {
  // 16777217 is the first whole number a float cannot hold, so a detour through float would give
  // 16777216. The comparison is exact for that reason.
  EXPECT_EQ(TextToNumber("16777217"), 16777217.0);
  EXPECT_EQ(TextToNumber("0.1"), 0.1);
}

TEST(TextToNumber, Faults) {
  struct Case {
    std::string text;
    int fault;
  };
  // Too large a value overflows, while a value that breaks its suffix is a type mismatch. With %
  // the number must be whole, lie within -32768 to 32767 and have no exponent, so 1E2% fails
  // although 100 would fit. &H10000 needs a seventeenth bit.
  const Case cases[] = {
      {"1E400", kOverflow},
      {"-1D999", kOverflow},
      {std::string(400, '9'), kOverflow},
      {"1E99999999999", kOverflow},
      {"&H10000", kOverflow},
      {"19.5%", kTypeMismatch},
      {"40000%", kTypeMismatch},
      {"-32769%", kTypeMismatch},
      {"32768%", kTypeMismatch},
      {"1.5 %", kTypeMismatch},
      {"1E2%", kTypeMismatch},
      {"1e%", kTypeMismatch},
      {".5&", kTypeMismatch},
      {"2147483648&", kTypeMismatch},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FaultOf([&] { TextToNumber(c.text); }), c.fault) << "text \"" << c.text << "\"";
  }
}

TEST(TextToNumber, DecimalsReadAsTheCLibraryRoundsThem) {
  // Signs, digits and a point in every arrangement, up to 30 digits: the
  // value is the one strtod gives for the same literal.
  std::mt19937 random(1224);
  const std::string signs[] = {"", "-", "+"};
  for (int round = 0; round < 20000; ++round) {
    std::string literal = signs[random() % 3];
    const int digits = 1 + static_cast<int>(random() % 30);
    // The point's place runs from -1 to digits. With 3 digits, 0 gives .ddd, 2 gives dd.d and 3
    // gives ddd., which is added after the loop.
    const int point = static_cast<int>(random() % (digits + 2)) - 1;  // -1: no point
    for (int i = 0; i < digits; ++i) {
      if (i == point) literal += '.';
      literal += static_cast<char>('0' + random() % 10);
    }
    if (point == digits) literal += '.';
    ASSERT_EQ(TextToNumber(literal), std::strtod(literal.c_str(), nullptr)) << literal;
  }
  // -0.0 and 0.0 compare equal, so only the sign bit shows that the minus was kept.
  EXPECT_TRUE(std::signbit(TextToNumber("-0")));
  const std::string longest(308, '9');  // still below the largest double
  EXPECT_EQ(TextToNumber(longest), std::strtod(longest.c_str(), nullptr));
  EXPECT_EQ(TextToNumber("0." + longest), std::strtod(("0." + longest).c_str(), nullptr));
}

TEST(TextToNumber, DatePiecesOfATypedDate) {
  // A typed date is cut into month, day and year before each piece is read.
  const std::string date = "12-25-1E2%";
  EXPECT_EQ(TextToNumber(LeftText(date, 2)), 12);
  EXPECT_EQ(TextToNumber(MidText(date, 4, 2)), 25);
  // The last four characters are 1E2%, and an exponent with % faults instead of reading as 100.
  EXPECT_EQ(FaultOf([&] { TextToNumber(RightText(date, 4)); }), kTypeMismatch);
}

TEST(ScanNumber, ReportsWhereTheNumberEnds) {
  struct Case {
    std::string text;
    double value;
    std::size_t end;
    bool digits;
  };
  // The end is the index of the first character not consumed. Leading blanks count as consumed,
  // trailing ones do not: "  42  " ends at 4. A blank before a suffix is taken along with it, so
  // "12 %" ends at 4. The digits flag tells a 0 that was read from a text holding no number.
  const Case cases[] = {
      {"", 0, 0, false},      {"   ", 0, 3, false},   {"-", 0, 1, false},
      {"  -", 0, 3, false},   {"42", 42, 2, true},    {"  42  ", 42, 4, true},
      {"4 2", 42, 3, true},   {"42abc", 42, 2, true}, {"42,7", 42, 2, true},
      {"1.5.", 1.5, 3, true}, {"1E", 1, 2, true},     {"1E+5x", 100000, 4, true},
      {"12%", 12, 3, true},   {"12% ", 12, 3, true},  {"12 %", 12, 4, true},
      {"12!3", 12, 3, true},  {"&H1FZ", 31, 4, true}, {"&HZ", 0, 2, false},
  };
  for (const auto& c : cases) {
    NumberScan scan = ScanNumber(c.text);
    EXPECT_DOUBLE_EQ(scan.value, c.value) << "text \"" << c.text << "\"";
    EXPECT_EQ(scan.end, c.end) << "text \"" << c.text << "\"";
    EXPECT_EQ(scan.digits, c.digits) << "text \"" << c.text << "\"";
  }
}

// ---- Text operations -----------------------------------------------------------

TEST(TextOperations, CutAtTheirEdges) {
  EXPECT_EQ(LeftText("abc", 0), "");
  EXPECT_EQ(LeftText("abc", 2), "ab");
  EXPECT_EQ(LeftText("a", 2), "a");
  EXPECT_EQ(LeftText("", 3), "");
  EXPECT_EQ(RightText("abcd", 0), "");
  EXPECT_EQ(RightText("abcd", 3), "bcd");
  EXPECT_EQ(RightText("ab", 4), "ab");
  // Positions count from 1. A length past the end is cut short, and a start just past the end
  // gives an empty text.
  EXPECT_EQ(MidText("abcd", 4, 2), "d");
  EXPECT_EQ(MidText("abc", 4, 2), "");
  EXPECT_EQ(MidText("abcdef", 2, 3), "bcd");
  EXPECT_EQ(MidText("abc", 1, 0), "");
  EXPECT_EQ(MidText("abc", 2, 99), "bc");
}

TEST(TextOperations, KeepEveryByte) {
  // The braces list single characters, because a string built from a plain literal would end at
  // the zero byte.
  const std::string bytes{'a', '\0', '\xB4', 'z'};
  EXPECT_EQ(LeftText(bytes, 3), bytes.substr(0, 3));
  EXPECT_EQ(MidText(bytes, 2, 2), bytes.substr(1, 2));
  EXPECT_EQ(JoinText(bytes, bytes), bytes + bytes);
}

TEST(TextOperations, UpperCaseOnlyAsciiLetters) {
  EXPECT_EQ(UpperText("y"), "Y");
  // The characters @ [ ` { sit directly beside the ranges A-Z and a-z, so a bound that is off by
  // one would change one of them.
  EXPECT_EQ(UpperText("azAZ09-@[`{"), "AZAZ09-@[`{");
  // Accented letters (code page 437 e-acute 130, a-umlaut 132) stay as they are.
  EXPECT_EQ(UpperText("\x82\x84"), "\x82\x84");
}

TEST(TextOperations, CharTextGivesOneByte) {
  // The length is given explicitly, since comparing with a "\0" literal would mean comparing with
  // an empty text.
  EXPECT_EQ(CharText(0), std::string(1, '\0'));
  EXPECT_EQ(CharText(13), "\r");
  EXPECT_EQ(CharText(255), "\xFF");
}

TEST(TextOperations, JoinUpToTheLongestText) {
  std::string half(kMaxTextLength / 2, 'x');
  // Halving drops the remainder of an odd limit and the extra "y" restores it: for a limit of 7
  // this is 3 + 4. An even limit would break this sum.
  EXPECT_EQ(JoinText(half, half + "y").size(), kMaxTextLength);
  EXPECT_EQ(JoinText("", ""), "");
  // One more character than the limit is already a fault.
  EXPECT_EQ(FaultOf([&] { JoinText(half + "y", half + "y"); }), kOutOfStringSpace);
}

TEST(TextOperations, ArgumentsOutOfRangeAreFaultFive) {
  // A length of 0 is allowed but a start of 0 is not. CharText takes 0 to 255, so -1 and 256 are
  // the nearest values it refuses.
  const std::function<void()> calls[] = {
      [] { LeftText("abc", -1); },   [] { RightText("abc", -1); },  [] { MidText("abc", 0, 1); },
      [] { MidText("abc", 1, -1); }, [] { MidText("abc", -5, 1); }, [] { CharText(-1); },
      [] { CharText(256); },
  };
  for (std::size_t i = 0; i < std::size(calls); ++i) {
    // The lambdas cannot be printed, so the index tells which call failed.
    EXPECT_EQ(FaultOf(calls[i]), kIllegalFunctionCall) << "call " << i;
  }
}

}  // namespace
}  // namespace qd
