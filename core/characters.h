// The classes of characters that texts are read by, and the case of letters:
// only A-Z and a-z have a case here (code page 437's other letters keep theirs).
#pragma once

namespace qd {

constexpr bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

constexpr char UpperCase(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr char LowerCase(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The blanks between the words of a command: space and tab.
constexpr bool IsSpaceOrTab(char c) {
  return c == ' ' || c == '\t';
}

// The blanks that reading a typed item or a number passes over before it
// (and a typed item after it): space, tab and line feed.
constexpr bool IsItemBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

// The blanks that reading a decimal number passes over inside it, and that
// may stand around a stored number: space, tab, line feed and carriage return.
constexpr bool IsBlankOrLineEnd(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace qd
