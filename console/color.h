// The sixteen colours of the PC text screen by their names, as SetColor
// takes them (a foreground 16 higher blinks; backgrounds are 0-7, 8-15
// showing as 0-7).
#pragma once

namespace qd {

enum class Color : int {
  kBlack = 0,
  kBlue = 1,
  kGreen = 2,
  kCyan = 3,
  kRed = 4,
  kMagenta = 5,
  kBrown = 6,
  kLightGrey = 7,
  kDarkGrey = 8,
  kLightBlue = 9,
  kLightGreen = 10,
  kLightCyan = 11,
  kLightRed = 12,
  kLightMagenta = 13,
  kYellow = 14,
  kBrightWhite = 15,
};

}  // namespace qd
