/*
 * Joins texts into one line of tab-separated fields, splits such a line again, and checks the form
 * of a checksum. Escaping comes before joining and splitting before unescaping, so a raw tab in a
 * line is a separator and not part of a field's text.
 */
#include "sync/record_lines.h"

#include <cctype>

namespace qd {
namespace {

// `text` with backslashes, tabs and line ends escaped.
std::string Escaped(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      // Without this, a text of a backslash and a "t" would read back as a tab.
      case '\\':
        escaped += "\\\\";
        break;
      case '\t':
        escaped += "\\t";
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '\r':
        escaped += "\\r";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

// The text that `field` escapes; nothing for an escape that Escaped never writes.
std::optional<std::string> Unescaped(std::string_view field) {
  std::string text;
  text.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\') {
      text += field[i];
      continue;
    }
    // A backslash that ends the field has no letter after it, so the field is refused before the
    // index passes its end.
    if (++i == field.size()) return std::nullopt;
    switch (field[i]) {
      case '\\':
        text += '\\';
        break;
      case 't':
        text += '\t';
        break;
      case 'n':
        text += '\n';
        break;
      case 'r':
        text += '\r';
        break;
      default:
        return std::nullopt;
    }
  }
  return text;
}

}  // namespace

std::optional<std::vector<std::string>> RecordFields(std::string_view line) {
  std::vector<std::string> fields;
  for (;;) {
    const size_t tab = line.find('\t');
    // With no tab left, substr takes the whole rest: "a\t" gives "a" and an empty field, an empty
    // line one empty field.
    auto field = Unescaped(line.substr(0, tab));
    if (!field) return std::nullopt;
    fields.push_back(std::move(*field));
    if (tab == std::string_view::npos) return fields;
    line.remove_prefix(tab + 1);
  }
}

std::string RecordLine(std::initializer_list<std::string_view> fields) {
  std::string line;
  for (const std::string_view field : fields) {
    if (!line.empty()) line += '\t';
    line += Escaped(field);
  }
  return line + "\n";
}

bool IsChecksumText(std::string_view checksum) {
  if (checksum.size() != 64) return false;
  for (const char c : checksum) {
    // The cast keeps negative chars out of isxdigit, where they are undefined; isxdigit also takes
    // A to F, which ItemChecksum never writes.
    if (!std::isxdigit(static_cast<unsigned char>(c)) ||
        std::isupper(static_cast<unsigned char>(c)))
      return false;
  }
  return true;
}

}  // namespace qd
