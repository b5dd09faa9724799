// How an export keeps a reminder's name and message exactly, in X- properties
// of TEXT: escaped as TEXT is (\\ \; \, \n), each code page 437 byte as its
// glyph (byte 0, which shows as a blank, as U+2400), and with a parameter
// X-QUILL-DAYSTONE-BLANKS=L-T that counts the blanks at either end, which
// libical drops from a value. Exports of the first version kept the texts
// between double quotes instead, without the parameter; they are read too.
#pragma once

#include <libical/ical.h>

#include <optional>
#include <string>
#include <string_view>

namespace qd {

// The parameter that counts the blanks at the start and at the end of a text.
inline constexpr char kBlanksParameter[] = "X-QUILL-DAYSTONE-BLANKS";

// The content line, folded at 75 octets and ended by CR LF, of the X- property
// `name` that keeps `text` (code page 437).
std::string ExportedTextLine(std::string_view name, std::string_view text);

// The text that the X- property `name` of `component` keeps, as UTF-8 glyphs
// (Utf8GlyphsToCp437 gives its bytes); nothing when it has no such property.
std::optional<std::string> ExportedTextOf(icalcomponent* component, std::string_view name);

// `text` escaped as an iCalendar TEXT value.
std::string EscapedText(std::string_view text);

}  // namespace qd
