// Text and number conversions: reading numbers from texts, the number text
// that printing shows, and the small text operations the programs use.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/limits.h"

namespace qd {

// The value of the number at the start of `text`, 0 when there is none.
// Raises "Overflow" (6) or "Type mismatch" (13).
double TextToNumber(std::string_view text);

// Whether `value`, which lies between -1e18 and 1e18, is a whole number.
// Told without the maths library (floor), which qdview and qddates do not link.
inline bool IsWholeNumber(double value) {
  return value == static_cast<double>(static_cast<long long>(value));
}

// How far a number read from the start of a text reached: the value and the
// position just after the number (and its type mark). Leading blanks are
// skipped; `digits` is false when no digit was found. Raises like TextToNumber.
struct NumberScan {
  double value = 0;
  std::size_t end = 0;
  bool digits = false;
};
NumberScan ScanNumber(std::string_view text);

// The number text without its last blank: sign place, then the digits
// (7 significant digits, plain or E form). 7 gives " 7", -3 gives "-3".
std::string NumberToText(float value);

// What PrintNumber writes: NumberToText and one blank.
std::string NumberText(float value);

// The text operations. Arguments out of range raise fault 5.
std::string LeftText(std::string_view text, int n);
std::string RightText(std::string_view text, int n);
std::string MidText(std::string_view text, int position, int count);
// `text` with the letters A-Z in upper case, or a-z in lower case.
std::string UpperText(std::string_view text);
std::string LowerText(std::string_view text);
std::string JoinText(std::string_view first, std::string_view second);
std::string CharText(int code);

}  // namespace qd
