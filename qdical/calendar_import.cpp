/*
 * Turns the events and dated to-dos of an iCalendar text into reminder records, counting by reason
 * those that give none. ReadCalendarRecords parses the text and hands each calendar to ReadEvents,
 * which first gathers the replaced instances, then asks DatesOfEvent for an event's dates or its
 * skip reason and TextsOfEvent for its name and message, and adds one record per date. The date
 * window, the rule steps and the result are shared by all calendars of the text, so the state of
 * the steps carries over from one to the next.
 */
#include "qdical/calendar_import.h"

#include <libical/ical.h>

#include <map>
#include <variant>

#include "qdical/calendar_parse.h"
#include "qdical/event_dates.h"
#include "qdical/reminder_summary.h"
#include "qdical/text_conversion.h"

namespace qd {
namespace {

// The text of the exported X- property `name` of `component` without the
// double quotes around it, or nothing without one.
std::optional<std::string> ExportedText(icalcomponent* component, std::string_view name) {
  for (icalproperty* property = icalcomponent_get_first_property(component, ICAL_X_PROPERTY);
       property != nullptr;
       property = icalcomponent_get_next_property(component, ICAL_X_PROPERTY)) {
    const char* propertyName = icalproperty_get_x_name(property);
    if (propertyName != nullptr && name == propertyName) {
      const std::string_view value =
          icalproperty_get_x(property) ? icalproperty_get_x(property) : "";
      // At least two characters, or a lone quote would pass as both the opening and the closing
      // one. `"Ann"` has 5 characters, so 3 are kept from position 1.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        return std::string(value.substr(1, value.size() - 2));
      }
      return std::string(value);
    }
  }
  return std::nullopt;
}

// `text` without the blanks and tabs at either end, as libical reads a value.
std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The instances that components of their own stand for (RECURRENCE-ID), by UID.
using ReplacedInstances = std::map<std::string, std::vector<icaltimetype>>;

// The events of `calendar` that replace one instance of a recurring event.
ReplacedInstances ReplacedIn(icalcomponent* calendar) {
  ReplacedInstances replaced;
  for (icalcomponent* event = icalcomponent_get_first_component(calendar, ICAL_ANY_COMPONENT);
       event != nullptr; event = icalcomponent_get_next_component(calendar, ICAL_ANY_COMPONENT)) {
    icalproperty* id = icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY);
    const char* uid = icalcomponent_get_uid(event);
    if (id == nullptr || uid == nullptr) continue;
    const icaltimetype instance = icalproperty_get_datetime_with_component(id, event);
    if (!icaltime_is_null_time(instance)) replaced[uid].push_back(instance);
  }
  return replaced;
}

// The dates on which `event`, starting at `start`, gives records, or why it gives none.
std::variant<std::vector<CalendarDate>, SkipReason> DatesOfEvent(icalcomponent* event,
                                                                 const icaltimetype& start,
                                                                 const DateWindow& window,
                                                                 const ReplacedInstances& replaced,
                                                                 RuleSteps& steps) {
  if (icaltime_is_null_time(start) || !IsRealDay({start.year, start.month, start.day})) {
    return kSkipNoDate;
  }
  if (icalcomponent_get_status(event) == ICAL_STATUS_CANCELLED) return kSkipCancelled;
  const bool isInstance =
      icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY) != nullptr;
  std::vector<CalendarDate> dates;
  // An event that replaces one instance takes this path too and so can end in kSkipNoOccurrence; a
  // plain event is taken at its own date without a look at `window`.
  if (IsRecurring(event) || isInstance) {
    // Only a whole series leaves out the instances that events of their own replace.
    const char* uid = icalcomponent_get_uid(event);
    const auto found = uid != nullptr && !isInstance ? replaced.find(uid) : replaced.end();
    const std::vector<icaltimetype> none;
    Occurrences occurrences =
        OccurrencesOf(event, start, window, found != replaced.end() ? found->second : none, steps);
    // Tested before the dates, so whatever was found up to then is dropped rather than imported as
    // a part of the series.
    if (occurrences.tooFrequent) return kSkipTooFrequent;
    if (occurrences.dates.empty()) return kSkipNoOccurrence;
    dates = std::move(occurrences.dates);
  } else {
    dates.push_back(LocalDateOf(start));
  }
  // Takes out single dates, not the event: a series with some dates out of range keeps the others,
  // and the event is skipped when none are left.
  std::erase_if(
      dates, [](const CalendarDate& date) { return !IsRealDay(date) || !InReminderYears(date); });
  if (dates.empty()) return kSkipOutsideYears;
  return dates;
}

// Reads one calendar's events into `result`, stepping through rules within
// `steps`; returns how many events it held.
int ReadEvents(icalcomponent* calendar, const DateWindow& window, RuleSteps& steps,
               CalendarRecords& result) {
  // Has to be complete before the loop starts: a replacing event may stand after its series, and
  // libical keeps the position of a walk inside the component, so two walks over `calendar` cannot
  // be interleaved.
  const ReplacedInstances replaced = ReplacedIn(calendar);
  int events = 0;
  for (icalcomponent* event = icalcomponent_get_first_component(calendar, ICAL_ANY_COMPONENT);
       event != nullptr; event = icalcomponent_get_next_component(calendar, ICAL_ANY_COMPONENT)) {
    const icalcomponent_kind kind = icalcomponent_isa(event);
    if (kind != ICAL_VEVENT_COMPONENT && kind != ICAL_VTODO_COMPONENT) continue;
    const icaltimetype start = kind == ICAL_VEVENT_COMPONENT ? icalcomponent_get_dtstart(event)
                                                             : icalcomponent_get_due(event);
    // A to-do without a due date is no event; it counts only beside events.
    if (kind == ICAL_VEVENT_COMPONENT || !icaltime_is_null_time(start)) ++events;
    const auto dates = DatesOfEvent(event, start, window, replaced, steps);
    if (const auto* reason = std::get_if<SkipReason>(&dates)) {
      ++result.skipped[*reason];
      continue;
    }
    const Reminder texts =
        TextsOfEvent(icalcomponent_get_summary(event), ExportedText(event, kNameProperty),
                     ExportedText(event, kMessageProperty));
    for (const CalendarDate& date : std::get<std::vector<CalendarDate>>(dates)) {
      result.records.push_back(Reminder{DateText(date), texts.name, texts.message});
    }
  }
  return events;
}

}  // namespace

std::string_view SkipReasonText(SkipReason reason) {
  // In the order of SkipReason, whose value is the index. A reason added there without a text here
  // would read as empty, as the array's size grows with kSkipReasonCount.
  static constexpr std::array<std::string_view, kSkipReasonCount> kTexts = {
      "without a date", "cancelled", "outside the years 1989-9999",
      "recurring with no date in the coming year", "recurring too often to follow"};
  return kTexts[reason];
}

Reminder TextsOfEvent(const char* summary, const std::optional<std::string>& exportedName,
                      const std::optional<std::string>& exportedMessage) {
  const std::string_view shown = summary != nullptr ? summary : "";
  // A missing one of the two stands for an empty text.
  if (exportedName || exportedMessage) {
    const std::string name = exportedName.value_or("");
    const std::string message = exportedMessage.value_or("");
    // The exported texts hold as long as SUMMARY still is what they would give, blanks at the ends
    // aside; once it has been edited elsewhere, SUMMARY wins. It also wins when either text has no
    // exact form in code page 437.
    if (Trimmed(SummaryOf(name, message)) == Trimmed(shown)) {
      const auto exactName = Utf8GlyphsToCp437(name);
      const auto exactMessage = Utf8GlyphsToCp437(message);
      if (exactName && exactMessage) return Reminder{"", *exactName, *exactMessage};
    }
  }
  Reminder texts;
  // Converted before it is split and cut, so that the limits count characters of one byte each,
  // not UTF-8 bytes.
  texts.message = Utf8ToCp437(shown);
  const size_t separator = texts.message.find(kSummarySeparator);
  // With "Ann - Birthday" the separator is at 3, so the name is "Ann" and the 6 characters before
  // the message go. Just the first separator counts: if it lies too far in, the whole text stays
  // the message.
  if (separator != std::string::npos && separator <= kMaxNameLength) {
    texts.name = texts.message.substr(0, separator);
    texts.message.erase(0, separator + kSummarySeparator.size());
  }
  if (texts.message.size() > kMaxMessageLength) texts.message.resize(kMaxMessageLength);
  return texts;
}

CalendarRecords ReadCalendarRecords(std::string_view text, const CalendarDate& today) {
  const std::vector<IcalComponentPtr> calendars = ParseCalendars(text);
  const DateWindow window{today, OneYearLater(today)};
  CalendarRecords result;
  RuleSteps steps;
  int events = 0;
  for (const IcalComponentPtr& calendar : calendars)
    events += ReadEvents(calendar.get(), window, steps, result);
  // Skipped events count as well, so a calendar of nothing but cancelled ones returns no records
  // and raises nothing.
  if (events == 0) throw CalendarError("the calendar holds no events");
  return result;
}

}  // namespace qd
