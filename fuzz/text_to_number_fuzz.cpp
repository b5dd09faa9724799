// Reads numbers from any text and prints any float: reading either gives a
// finite value or raises Overflow or Type mismatch, the scan ends within the
// text and the text up to its end reads the same; a printed number is short,
// has at most 7 significant digits and reads back within half a unit of its
// seventh digit.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "core/conversions.h"
#include "core/faults.h"

namespace {

[[noreturn]] void Broken(const char* what, std::string_view text, double detail = 0) {
  std::fprintf(stderr, "conversions: %s: \"%.*s\" (%.17g)\n", what, static_cast<int>(text.size()),
               text.data(), detail);
  std::abort();
}

// Reads `text` (with ScanNumber when `scan` is given); false for one of the two conversion faults.
bool Read(std::string_view text, double& value, qd::NumberScan* scan) {
  try {
    if (scan != nullptr) {
      *scan = qd::ScanNumber(text);
      value = scan->value;
    } else {
      value = qd::TextToNumber(text);
    }
    return true;
  } catch (const qd::Fault& fault) {
    if (fault.number() != qd::kOverflow && fault.number() != qd::kTypeMismatch) {
      Broken("unexpected fault", text, fault.number());
    }
    return false;
  }
}

// Checks the readers on `text`.
void CheckReading(std::string_view text) {
  double value = 0;
  const bool read = Read(text, value, nullptr);
  qd::NumberScan scan;
  double scanned = 0;
  const bool scanRead = Read(text, scanned, &scan);
  if (read != scanRead) Broken("TextToNumber and ScanNumber disagree on a fault", text);
  if (!read) return;
  if (!std::isfinite(value)) Broken("value not finite", text, value);
  if (scanned != value && !(std::isnan(scanned) && std::isnan(value))) {
    Broken("ScanNumber value differs", text, scanned);
  }
  if (scan.end > text.size()) Broken("scan ends beyond the text", text, double(scan.end));
  if (!scan.digits && value != 0) Broken("a value without digits", text, value);
  // What follows the number does not change it.
  double prefix = 0;
  if (!Read(text.substr(0, scan.end), prefix, nullptr)) {
    Broken("the number alone faults", text.substr(0, scan.end));
  }
  if (prefix != value) Broken("the number alone reads differently", text, prefix);
}

// The power of ten of the seventh significant digit of `magnitude` (> 0).
int SeventhDigitPower(double magnitude) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.6e", magnitude);
  // A value that rounds up into the next decade counts by its own decade.
  const int exponent = static_cast<int>(std::floor(std::log10(magnitude)));
  const int printed = std::atoi(std::strchr(buffer, 'e') + 1);
  return std::min(exponent, printed) - 6;
}

// The count of significant digits in the mantissa of a number text.
int SignificantDigits(std::string_view text) {
  std::string digits;
  for (char c : text.substr(0, text.find('E'))) {
    if (c >= '0' && c <= '9') digits += c;
  }
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return 0;
  return static_cast<int>(digits.find_last_not_of('0') - first + 1);
}

// Checks the number text of `value`.
void CheckPrinting(float value) {
  const std::string text = qd::NumberToText(value);
  if (qd::NumberText(value) != text + " ")
    Broken("NumberText is not NumberToText and a blank", text);
  if (!std::isfinite(value)) return;
  if (text.empty() || text.size() > 14) Broken("number text length", text, value);
  const char sign = value < 0 ? '-' : ' ';
  if (text[0] != sign) Broken("sign place", text, value);
  if (SignificantDigits(text) > 7) Broken("more than 7 significant digits", text, value);
  double back = 0;
  if (!Read(text, back, nullptr)) Broken("number text does not read back", text, value);
  const double exact = value;
  if (exact == 0) {
    if (back != 0) Broken("zero reads back as non-zero", text, back);
    return;
  }
  const double unit = std::pow(10.0, SeventhDigitPower(std::fabs(exact)));
  // Half a unit of the seventh digit (a tie may go either way), and the rounding
  // error of reading the decimal text back in double precision.
  const double slack = 16 * std::numeric_limits<double>::epsilon() * std::fabs(exact);
  if (std::fabs(back - exact) > 0.5 * unit + slack) {
    Broken("number text is not the value to 7 digits", text, value);
  }
}

// Whole numbers of up to 7 digits print as their plain digits.
void CheckWhole(int32_t n) {
  const std::string text = qd::NumberToText(static_cast<float>(n));
  const std::string wanted = (n < 0 ? "-" : " ") + std::to_string(n < 0 ? -int64_t{n} : n);
  if (text != wanted) Broken("whole number text", text, n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckReading(text);

  // Any four bytes as a float, and the whole number they give.
  if (size >= 4) {
    float value;
    std::memcpy(&value, data, sizeof value);
    CheckPrinting(value);
    int32_t bits;
    std::memcpy(&bits, data, sizeof bits);
    CheckWhole(bits % 10'000'000);
  }
  // The value the text reads as, printed.
  double read = 0;
  if (Read(text, read, nullptr) && std::fabs(read) <= std::numeric_limits<float>::max()) {
    CheckPrinting(static_cast<float>(read));
  }
  return 0;
}
