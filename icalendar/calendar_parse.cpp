#include "icalendar/calendar_parse.h"

#include <strings.h>

#include <cstring>

#include "icalendar/reminder_summary.h"
#include "icalendar/shared_zones.h"

namespace qd {
namespace {

// The text being parsed, handed to libical one line at a time.
struct LineSource {
  std::string_view text;
};

// libical's line reader: the next line of the source, up to `size` - 1 bytes.
char* NextLine(char* buffer, size_t size, void* data) {
  auto* source = static_cast<LineSource*>(data);
  if (source->text.empty() || size < 2) return nullptr;
  size_t length = source->text.find('\n');
  length = length == std::string_view::npos ? source->text.size() : length + 1;
  if (length > size - 1) length = size - 1;
  std::memcpy(buffer, source->text.data(), length);
  buffer[length] = '\0';
  source->text.remove_prefix(length);
  return buffer;
}

// The first error that makes `top` (or a component inside it) unreadable:
// a line that is no content line. Errors in single values only lose that value.
// The components are walked with a list of their own, never by recursion.
std::string ContentLineError(icalcomponent* top) {
  std::vector<icalcomponent*> pending{top};
  while (!pending.empty()) {
    icalcomponent* component = pending.back();
    pending.pop_back();
    for (icalproperty* error = icalcomponent_get_first_property(component, ICAL_XLICERROR_PROPERTY);
         error != nullptr;
         error = icalcomponent_get_next_property(component, ICAL_XLICERROR_PROPERTY)) {
      icalparameter* type = icalproperty_get_first_parameter(error, ICAL_XLICERRORTYPE_PARAMETER);
      if (type != nullptr &&
          icalparameter_get_xlicerrortype(type) == ICAL_XLICERRORTYPE_COMPONENTPARSEERROR) {
        const char* text = icalproperty_get_xlicerror(error);
        return text != nullptr && *text != '\0' ? text : "a line is no iCalendar line";
      }
    }
    for (icalcomponent* inner = icalcomponent_get_first_component(component, ICAL_ANY_COMPONENT);
         inner != nullptr;
         inner = icalcomponent_get_next_component(component, ICAL_ANY_COMPONENT)) {
      pending.push_back(inner);
    }
  }
  return "";
}

// Whether `line` holds nothing but blanks and line ends (libical hands a lone
// LF line back as "\n").
bool IsBlankLine(const char* line) {
  return line[std::strspn(line, " \t\r\n")] == '\0';
}

// Whether `line` begins with `word` (a name and its colon), in any case.
bool StartsWithWord(const char* line, std::string_view word) {
  return strncasecmp(line, word.data(), word.size()) == 0;
}

// Where the value of the content line `line` begins: after the first colon
// that is not inside a quoted parameter value; npos without one.
size_t ValueStart(std::string_view line) {
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == ':' && !quoted) return i + 1;
  }
  return std::string_view::npos;
}

// `line` as libical is to read it. libical drops an X- property whose value is
// blanks alone; the texts exported in kNameProperty and kMessageProperty may be
// just that, so their value then stands as an escaped line end, which no
// exported text holds (the blank count is a parameter of the property).
std::string AsLibicalReadsIt(const char* line) {
  std::string text(line);
  const std::string_view view(text);
  // The name alone, followed by its parameters or its value.
  const auto named = [&](std::string_view name) {
    return StartsWithWord(line, name) && view.size() > name.size() &&
           (view[name.size()] == ';' || view[name.size()] == ':');
  };
  if (!named(kNameProperty) && !named(kMessageProperty)) return text;
  const size_t start = ValueStart(view);
  if (start == std::string_view::npos || !IsBlankLine(line + start)) return text;
  text.resize(start);
  text += kBlankTextValue;
  return text;
}

// Takes a finished top-level component into `calendars`, or raises why it cannot be.
void TakeTopComponent(icalcomponent* top, std::vector<IcalComponentPtr>& calendars) {
  IcalComponentPtr owned(top);
  if (icalcomponent_isa(top) != ICAL_VCALENDAR_COMPONENT) {
    const char* kind = icalcomponent_kind_to_string(icalcomponent_isa(top));
    throw CalendarError(std::string("a ") + (kind != nullptr ? kind : "component") +
                        " stands outside any VCALENDAR");
  }
  const std::string error = ContentLineError(top);
  if (!error.empty()) throw CalendarError("not an iCalendar line: " + error);
  calendars.push_back(std::move(owned));
}

}  // namespace

std::vector<IcalComponentPtr> ParseCalendars(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) {
    throw CalendarError("binary data, not an iCalendar text");
  }
  // Some programs begin their calendars with the UTF-8 byte order mark.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  icalerror_set_errors_are_fatal(0);
  // New zone objects may take the addresses of freed ones.
  ForgetZoneAddresses();
  IcalParserPtr parser(icalparser_new());
  LineSource source{text};
  icalparser_set_gen_data(parser.get(), &source);
  std::vector<IcalComponentPtr> calendars;
  // Outside every component only BEGIN lines (and blank lines) may come.
  bool outside = true;
  int depth = 0;
  for (;;) {
    char* line = icalparser_get_line(parser.get(), NextLine);
    if (line == nullptr) break;
    const bool blank = IsBlankLine(line);
    if (StartsWithWord(line, "BEGIN:") && ++depth > kMaxNesting) {
      icalmemory_free_buffer(line);
      throw CalendarError("components are nested more than " + std::to_string(kMaxNesting) +
                          " deep");
    }
    if (StartsWithWord(line, "END:") && depth > 0) --depth;
    // A blank line outside every component would leave the parser expecting
    // a component: it is skipped there.
    icalcomponent* finished = nullptr;
    if (!(outside && blank)) {
      std::string readable = AsLibicalReadsIt(line);
      finished = icalparser_add_line(parser.get(), readable.data());
    }
    icalmemory_free_buffer(line);
    const icalparser_state state = icalparser_get_state(parser.get());
    if (finished != nullptr) {
      TakeTopComponent(finished, calendars);
      outside = true;
      depth = 0;
    } else if (outside && state == ICALPARSER_BEGIN_COMP) {
      outside = false;
    } else if (outside && !blank) {
      throw CalendarError(calendars.empty() ? "not an iCalendar text (no BEGIN:VCALENDAR)"
                                            : "text after the end of the calendar");
    }
  }
  // What is still open at the end stays the parser's own.
  if (icalparser_clean(parser.get()) != nullptr) {
    throw CalendarError("the calendar is cut short: a BEGIN line has no END line");
  }
  if (calendars.empty()) throw CalendarError("not an iCalendar text (no BEGIN:VCALENDAR)");
  return calendars;
}

}  // namespace qd
