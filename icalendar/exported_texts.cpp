#include "icalendar/exported_texts.h"

#include <charconv>

#include "core/limits.h"
#include "icalendar/reminder_summary.h"
#include "icalendar/text_conversion.h"

namespace qd {
namespace {

// The longest content line before it is folded, in octets.
constexpr size_t kFoldAt = 75;

// `line` folded: each physical line at most kFoldAt octets (the blank that
// begins a continuation counts), never inside a UTF-8 character, ended by CR LF.
std::string Folded(std::string_view line) {
  std::string folded;
  size_t room = kFoldAt;
  while (line.size() > room) {
    size_t cut = room;
    // A continuation byte (10xxxxxx) belongs to the character before it.
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    folded.append(line.substr(0, cut));
    folded += "\r\n ";
    line.remove_prefix(cut);
    room = kFoldAt - 1;
  }
  folded.append(line);
  folded += "\r\n";
  return folded;
}

// The number that `text` holds in decimal digits alone, up to the longest text.
std::optional<size_t> Count(std::string_view text) {
  size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value > kMaxTextLength) {
    return std::nullopt;
  }
  return value;
}

// The blanks at the start and at the end that `parameter` ("L-T") counts.
std::optional<std::pair<size_t, size_t>> BlankCounts(std::string_view parameter) {
  const size_t dash = parameter.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto leading = Count(parameter.substr(0, dash));
  const auto trailing = Count(parameter.substr(dash + 1));
  if (!leading || !trailing) return std::nullopt;
  return std::pair{*leading, *trailing};
}

}  // namespace

std::string EscapedText(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '\\':
      case ';':
      case ',':
        escaped += '\\';
        escaped += c;
        break;
      case '\n':
        escaped += "\\n";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string ExportedTextLine(std::string_view name, std::string_view text) {
  const size_t leading = std::min(text.find_first_not_of(' '), text.size());
  const size_t trailing = leading == text.size() ? 0 : text.size() - 1 - text.find_last_not_of(' ');
  std::string line(name);
  line += ';';
  line += kBlanksParameter;
  line += '=' + std::to_string(leading) + '-' + std::to_string(trailing) + ':';
  line += EscapedText(Cp437ToExactUtf8(text));
  return Folded(line);
}

std::optional<std::string> ExportedTextOf(icalcomponent* component, std::string_view name) {
  for (icalproperty* property = icalcomponent_get_first_property(component, ICAL_X_PROPERTY);
       property != nullptr;
       property = icalcomponent_get_next_property(component, ICAL_X_PROPERTY)) {
    const char* propertyName = icalproperty_get_x_name(property);
    if (propertyName == nullptr || name != propertyName) continue;
    const char* x = icalproperty_get_x(property);
    const std::string_view value = x != nullptr ? x : "";
    const char* parameter = icalproperty_get_parameter_as_string(property, kBlanksParameter);
    if (parameter != nullptr) {
      if (const auto blanks = BlankCounts(parameter)) {
        // A value of blanks alone reaches libical as kBlankTextValue.
        const std::string_view core = value == "\n" ? std::string_view() : value;
        return std::string(blanks->first, ' ') + std::string(core) +
               std::string(blanks->second, ' ');
      }
      return std::string(value);
    }
    // The first version's form: the text between double quotes.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      return std::string(value.substr(1, value.size() - 2));
    }
    return std::string(value);
  }
  return std::nullopt;
}

}  // namespace qd
