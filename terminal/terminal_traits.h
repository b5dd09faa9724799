// What the terminal can do and how large it is, as the environment and the
// user's locale describe it.
#pragma once

#include <string_view>

#include "console/cells.h"

namespace qd {

// What the terminal can do and how large it is.
struct TerminalTraits {
  int rows = kRows;          // 24 hides row 25; more rows than 25 are left alone
  int columns = kColumns;    // more columns than 80 are left alone
  bool utf8 = true;          // glyphs as UTF-8, else as ASCII stand-ins
  bool colors = true;        // false (NO_COLOR): no colour sequences, blink alone shows
  bool trueColor = false;    // the exact VGA palette through 24-bit colour
  bool cursorShapes = true;  // DECSCUSR is understood
};

// True when a locale's character set name (as nl_langinfo(CODESET) gives it) is UTF-8.
bool CodesetIsUtf8(std::string_view codeset);

// True when the first set of LC_ALL, LC_CTYPE, LANG names a UTF-8 locale.
bool LocaleNamesUtf8(const char* lcAll, const char* lcCtype, const char* lang);

// True when the user's locale (from the environment) uses UTF-8; leaves the
// program's own locale as it was.
bool UserLocaleIsUtf8();

// The traits of the terminal described by the environment and the current locale.
TerminalTraits TraitsFromEnvironment(int rows, int columns);

}  // namespace qd
