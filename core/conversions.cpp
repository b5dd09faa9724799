#include "core/conversions.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/characters.h"
#include "core/faults.h"

namespace qd {

// ---- Number text -------------------------------------------------------------

namespace {

constexpr int kSignificantDigits = 7;

// The significant digits of a number and the power of ten of the last one.
struct Digits {
  std::string digits;  // d1 ... dk, no trailing zeros; "0" for zero
  int power = 0;       // the value is digits x 10^power
};

// Rounds `magnitude` to 7 significant digits, the eighth deciding.
Digits RoundToSignificant(double magnitude) {
  if (magnitude == 0) return {"0", 0};
  // A whole number of up to seven digits needs no rounding (and no long expansion).
  if (magnitude < 1e7 && IsWholeNumber(magnitude)) {
    auto whole = static_cast<long>(magnitude);
    int power = 0;
    for (; whole % 10 == 0; whole /= 10) ++power;
    return {std::to_string(whole), power};
  }
  // The exact decimal expansion of a float fits in this many digits, so the
  // eighth digit read here is the true one, never itself rounded.
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, "%.160e", magnitude);
  std::string text = buffer;
  std::size_t e = text.find('e');
  int exponent = std::atoi(text.c_str() + e + 1);
  std::string all;
  for (std::size_t i = 0; i < e; ++i) {
    if (text[i] != '.') all += text[i];
  }
  std::string kept = all.substr(0, kSignificantDigits);
  if (all[kSignificantDigits] >= '5') {
    int i = kSignificantDigits - 1;
    while (i >= 0 && kept[i] == '9') kept[i--] = '0';
    if (i >= 0) {
      ++kept[i];
    } else {
      // A carry out of the first digit: 1 followed by zeros, one place higher.
      kept = "1" + std::string(kSignificantDigits - 1, '0');
      ++exponent;
    }
  }
  // `exponent` is the power of d1; the power of d7 is 6 places lower.
  int power = exponent - (kSignificantDigits - 1);
  while (kept.size() > 1 && kept.back() == '0') {
    kept.pop_back();
    ++power;
  }
  return {kept, power};
}

// The digits part of the number text: plain form or E form.
std::string DigitsText(const Digits& d) {
  const int k = static_cast<int>(d.digits.size());
  const int p = d.power;
  const int n = k + p;
  if (n <= kSignificantDigits && p >= -kSignificantDigits) {
    if (n >= k) return d.digits + std::string(n - k, '0');
    if (n > 0) return d.digits.substr(0, n) + "." + d.digits.substr(n);
    return "." + std::string(-n, '0') + d.digits;
  }
  std::string text = d.digits.substr(0, 1);
  if (k > 1) text += "." + d.digits.substr(1);
  int exponent = p + k - 1;
  std::string power = std::to_string(std::abs(exponent));
  if (power.size() < 2) power.insert(0, 1, '0');
  return text + (exponent < 0 ? "E-" : "E+") + power;
}

}  // namespace

std::string NumberToText(float value) {
  if (std::isnan(value)) return " NaN";
  std::string sign = std::signbit(value) && value != 0 ? "-" : " ";
  if (std::isinf(value)) return sign + "INF";
  return sign + DigitsText(RoundToSignificant(std::fabs(static_cast<double>(value))));
}

std::string NumberText(float value) {
  return NumberToText(value) + " ";
}

// ---- Reading numbers ---------------------------------------------------------

namespace {

constexpr std::string_view kWhere = "TextToNumber";

// The range of a number with the integer type mark (%): sixteen bits, signed.
constexpr double kSmallestInteger = -32768;
constexpr double kLargestInteger = 32767;

// The value of `c` as a digit of `base`, or -1.
int DigitValue(char c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  return v < base ? v : -1;
}

// Takes a type mark after a number, checking that it fits; returns the new position.
std::size_t TakeTypeMark(std::string_view text, std::size_t pos, double value, bool whole) {
  if (pos >= text.size()) return pos;
  char mark = text[pos];
  if (mark == '!' || mark == '#') return pos + 1;
  if (mark == '%') {
    if (!whole || value < kSmallestInteger || value > kLargestInteger) {
      RaiseFault(kTypeMismatch, kWhere);
    }
    return pos + 1;
  }
  if (mark == '&') {
    if (!whole || value < -2147483648.0 || value > 2147483647.0) {
      RaiseFault(kTypeMismatch, kWhere);
    }
    return pos + 1;
  }
  return pos;
}

// Reads a hexadecimal or octal number; `pos` stands after the ampersand.
NumberScan ScanBased(std::string_view text, std::size_t pos) {
  int base = 8;
  if (pos < text.size() && (text[pos] == 'H' || text[pos] == 'h')) {
    base = 16;
    ++pos;
  } else if (pos < text.size() && (text[pos] == 'O' || text[pos] == 'o')) {
    ++pos;
  }
  NumberScan scan;
  long value = 0;
  while (pos < text.size()) {
    int digit = DigitValue(text[pos], base);
    if (digit < 0) break;
    value = value * base + digit;
    if (value > 0xFFFF) RaiseFault(kOverflow, kWhere);
    scan.digits = true;
    ++pos;
  }
  // Sixteen bits read as a signed number: &HFFFF is -1.
  scan.value = static_cast<double>(value >= 0x8000 ? value - 0x10000 : value);
  scan.end = scan.digits ? TakeTypeMark(text, pos, scan.value, true) : pos;
  return scan;
}

// Skips blanks inside a decimal number from `pos`.
std::size_t SkipBlanks(std::string_view text, std::size_t pos) {
  while (pos < text.size() && IsBlankOrLineEnd(text[pos])) ++pos;
  return pos;
}

// The value of a decimal literal (sign, digits, point, exponent), rounded as strtod rounds.
double LiteralValue(const std::string& literal) {
  // A whole number of up to 15 digits is exact in a double: summed at once, as
  // strtod would give it, at a fraction of its cost (every date piece read
  // comes here). Everything else goes to strtod.
  const std::size_t sign = !literal.empty() && (literal[0] == '-' || literal[0] == '+') ? 1 : 0;
  if (literal.size() - sign <= 15 && literal.size() > sign) {
    double value = 0;
    bool whole = true;
    for (std::size_t i = sign; i < literal.size() && whole; ++i) {
      whole = IsDigit(literal[i]);
      value = value * 10 + (literal[i] - '0');
    }
    if (whole) return literal[0] == '-' ? -value : value;
  }
  return std::strtod(literal.c_str(), nullptr);
}

// Reads a decimal number from `pos`, blanks anywhere inside it ignored.
NumberScan ScanDecimal(std::string_view text, std::size_t pos) {
  NumberScan scan;
  std::string literal;  // sign, digits, point and exponent, blanks removed
  bool whole = true;

  pos = SkipBlanks(text, pos);
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    literal += text[pos++];
    scan.end = pos;
  }
  bool point = false;
  for (pos = SkipBlanks(text, pos); pos < text.size(); pos = SkipBlanks(text, pos)) {
    char c = text[pos];
    if (IsDigit(c)) {
      scan.digits = true;
    } else if (c == '.' && !point) {
      point = true;
      whole = false;
    } else {
      break;
    }
    literal += c;
    scan.end = ++pos;
  }
  if (!scan.digits) {
    scan.value = 0;
    return scan;
  }

  // The exponent: a letter with no digits after it counts as exponent 0.
  if (pos < text.size() &&
      (text[pos] == 'E' || text[pos] == 'e' || text[pos] == 'D' || text[pos] == 'd')) {
    whole = false;
    scan.end = ++pos;
    std::string exponent;
    pos = SkipBlanks(text, pos);
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
      exponent += text[pos];
      scan.end = ++pos;
    }
    bool exponentDigits = false;  // a digit other than a leading zero
    for (pos = SkipBlanks(text, pos); pos < text.size() && IsDigit(text[pos]);
         pos = SkipBlanks(text, pos)) {
      // Leading zeros dropped and the length capped: strtod then sees a huge
      // exponent as overflow or underflow, as it should.
      if (!(text[pos] == '0' && !exponentDigits) && exponent.size() < 8) exponent += text[pos];
      exponentDigits = exponentDigits || text[pos] != '0';
      scan.end = ++pos;
    }
    if (exponentDigits) literal += "e" + exponent;
  }

  scan.value = LiteralValue(literal);
  if (std::isinf(scan.value)) RaiseFault(kOverflow, kWhere);

  // A type mark may follow after blanks, which are ignored like any others.
  std::size_t markPos = SkipBlanks(text, scan.end);
  std::size_t afterMark = TakeTypeMark(text, markPos, scan.value, whole);
  if (afterMark != markPos) scan.end = afterMark;
  return scan;
}

}  // namespace

NumberScan ScanNumber(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size() && IsItemBlank(text[pos])) ++pos;
  if (pos < text.size() && text[pos] == '&') return ScanBased(text, pos + 1);
  NumberScan scan = ScanDecimal(text, pos);
  if (scan.end < pos) scan.end = pos;
  return scan;
}

double TextToNumber(std::string_view text) {
  return ScanNumber(text).value;
}

// ---- Text operations ---------------------------------------------------------

std::string LeftText(std::string_view text, int n) {
  if (n < 0) RaiseFault(kIllegalFunctionCall, "LeftText");
  return std::string(text.substr(0, static_cast<std::size_t>(n)));
}

std::string RightText(std::string_view text, int n) {
  if (n < 0) RaiseFault(kIllegalFunctionCall, "RightText");
  auto count = static_cast<std::size_t>(n);
  if (count >= text.size()) return std::string(text);
  return std::string(text.substr(text.size() - count));
}

std::string MidText(std::string_view text, int position, int count) {
  if (position < 1 || count < 0) RaiseFault(kIllegalFunctionCall, "MidText");
  auto start = static_cast<std::size_t>(position - 1);
  if (start >= text.size()) return "";
  return std::string(text.substr(start, static_cast<std::size_t>(count)));
}

std::string UpperText(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = UpperCase(c);
  return upper;
}

std::string LowerText(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = LowerCase(c);
  return lower;
}

std::string JoinText(std::string_view first, std::string_view second) {
  if (first.size() + second.size() > kMaxTextLength) RaiseFault(kOutOfStringSpace, "JoinText");
  std::string joined;
  joined.reserve(first.size() + second.size());
  joined.append(first).append(second);
  return joined;
}

std::string CharText(int code) {
  if (code < 0 || code > 255) RaiseFault(kIllegalFunctionCall, "CharText");
  return std::string(1, static_cast<char>(code));
}

}  // namespace qd
