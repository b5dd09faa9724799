// The texts of the keys of the PC keyboard, as the keyboard hands them out
// and the programs compare them: one character, or code 0 and a scan code.
#pragma once

#include <cstdint>
#include <string>

namespace qd {

// The text of a key that gives no character: code 0 followed by its scan code.
inline std::string ScanKey(uint8_t scan) {
  return std::string{'\0', static_cast<char>(scan)};
}

// What the keyboard reports for a typed character that has no code page 437
// code: refused with the bell wherever a key is typed (PollKey, line entry).
inline const std::string kUnmappableKey = ScanKey(0xFF);

}  // namespace qd
