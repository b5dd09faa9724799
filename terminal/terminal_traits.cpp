#include "terminal/terminal_traits.h"

#include <langinfo.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <string>

#include "core/conversions.h"

namespace qd {

namespace {

// True when the environment's own value `value` is set and not empty.
bool IsSet(const char* value) {
  return value != nullptr && *value != '\0';
}

}  // namespace

bool UserLocaleIsUtf8() {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = current ? current : "C";
  bool utf8;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    utf8 = CodesetIsUtf8(nl_langinfo(CODESET));
  } else {
    // The named locale is not installed: its name still says what the terminal expects.
    utf8 = LocaleNamesUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
  }
  std::setlocale(LC_CTYPE, saved.c_str());
  return utf8;
}

bool CodesetIsUtf8(std::string_view codeset) {
  const std::string lower = LowerText(codeset);
  return lower == "utf-8" || lower == "utf8";
}

bool LocaleNamesUtf8(const char* lcAll, const char* lcCtype, const char* lang) {
  const char* name = IsSet(lcAll) ? lcAll : IsSet(lcCtype) ? lcCtype : IsSet(lang) ? lang : "";
  const std::string lower = LowerText(name);
  return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

TerminalTraits TraitsFromEnvironment(int rows, int columns) {
  TerminalTraits traits;
  traits.rows = std::min(rows, kRows);
  traits.columns = columns;
  traits.utf8 = UserLocaleIsUtf8();
  const char* colorTerm = std::getenv("COLORTERM");
  const std::string colors = colorTerm ? LowerText(colorTerm) : "";
  traits.trueColor = colors == "truecolor" || colors == "24bit";
  // The no-color convention: set and not empty, whatever its value.
  traits.colors = !IsSet(std::getenv("NO_COLOR"));
  const char* term = std::getenv("TERM");
  const std::string_view termName = term ? term : "";
  // The Linux console prints DECSCUSR's parameters instead of taking them.
  traits.cursorShapes = !(termName == "linux" || termName.starts_with("linux-"));
  return traits;
}

}  // namespace qd
