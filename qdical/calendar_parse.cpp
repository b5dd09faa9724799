#include "qdical/calendar_parse.h"

#include <cstring>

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

// The first error that makes `component` (or a component inside it) unreadable:
// a line that is no content line. Errors in single values only lose that value.
std::string ContentLineError(icalcomponent* component) {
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
       inner != nullptr; inner = icalcomponent_get_next_component(component, ICAL_ANY_COMPONENT)) {
    std::string found = ContentLineError(inner);
    if (!found.empty()) return found;
  }
  return "";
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
  IcalParserPtr parser(icalparser_new());
  LineSource source{text};
  icalparser_set_gen_data(parser.get(), &source);
  std::vector<IcalComponentPtr> calendars;
  // Outside every component only BEGIN lines (and blank lines) may come.
  bool outside = true;
  for (;;) {
    char* line = icalparser_get_line(parser.get(), NextLine);
    if (line == nullptr) break;
    const bool blank = line[0] == '\0';
    icalcomponent* finished = icalparser_add_line(parser.get(), line);
    icalmemory_free_buffer(line);
    const icalparser_state state = icalparser_get_state(parser.get());
    if (finished != nullptr) {
      TakeTopComponent(finished, calendars);
      outside = true;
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
