#include "icalendar/calendar_import.h"

#include <libical/ical.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>
#include <variant>

#include "icalendar/calendar_parse.h"
#include "icalendar/exported_texts.h"
#include "icalendar/reminder_summary.h"
#include "icalendar/text_conversion.h"

namespace qd {
namespace {

// `text` without the blanks and tabs at either end, as libical reads a value.
std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Whether `time` can be read as a day of the calendar.
bool HasRealDay(const icaltimetype& time) {
  return !icaltime_is_null_time(time) && IsRealDay({time.year, time.month, time.day});
}

// Where the series of `event` starts: its DTSTART; for a to-do without one, its DUE.
icaltimetype SeriesStartOf(icalcomponent* event) {
  const icaltimetype start = icalcomponent_get_dtstart(event);
  if (icalcomponent_isa(event) != ICAL_VTODO_COMPONENT || HasRealDay(start)) return start;
  return icalcomponent_get_due(event);
}

// The instances that components of their own stand for (RECURRENCE-ID), by UID.
using ReplacedInstances = std::map<std::string, std::vector<ReplacedInstance>>;

// The events of `calendar` that replace an instance of a recurring event
// (and, for RANGE=THISANDFUTURE, move the later ones as it moved).
ReplacedInstances ReplacedIn(icalcomponent* calendar) {
  ReplacedInstances replaced;
  for (icalcomponent* event = icalcomponent_get_first_component(calendar, ICAL_ANY_COMPONENT);
       event != nullptr; event = icalcomponent_get_next_component(calendar, ICAL_ANY_COMPONENT)) {
    icalproperty* id = icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY);
    const char* uid = icalcomponent_get_uid(event);
    if (id == nullptr || uid == nullptr) continue;
    ReplacedInstance one;
    one.instance = icalproperty_get_datetime_with_component(id, event);
    if (icaltime_is_null_time(one.instance)) continue;
    icalparameter* range = icalproperty_get_first_parameter(id, ICAL_RANGE_PARAMETER);
    one.thisAndFuture =
        range != nullptr && icalparameter_get_range(range) == ICAL_RANGE_THISANDFUTURE;
    const icaltimetype start = SeriesStartOf(event);
    if (one.thisAndFuture && HasRealDay(start)) one.movedTo = start;
    replaced[uid].push_back(one);
  }
  return replaced;
}

// Whether a property of `event` names one of the time zones `refused`.
bool UsesRefusedZone(icalcomponent* event, const std::set<std::string>& refused) {
  if (refused.empty()) return false;
  for (icalproperty* property = icalcomponent_get_first_property(event, ICAL_ANY_PROPERTY);
       property != nullptr; property = icalcomponent_get_next_property(event, ICAL_ANY_PROPERTY)) {
    icalparameter* zone = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
    const char* tzid = zone != nullptr ? icalparameter_get_tzid(zone) : nullptr;
    if (tzid != nullptr && refused.count(tzid) > 0) return true;
  }
  return false;
}

// One record's start, and the occurrence of its event it stands for.
struct EventStart {
  LocalStart when;
  std::string key;  // OccurrenceKey of the instance; empty for an event that does not recur
  int days = 1;     // the local dates it lasts over, from its start's
};

// How long `event` lasts from its start `start` to its end (DTEND, or
// DURATION): in days for an event of dates, else in seconds; 0 for a to-do,
// an event without an end, or one whose end is not after its start.
long long LengthOf(icalcomponent* event, const icaltimetype& start) {
  if (icalcomponent_isa(event) != ICAL_VEVENT_COMPONENT ||
      (icalcomponent_get_first_property(event, ICAL_DTEND_PROPERTY) == nullptr &&
       icalcomponent_get_first_property(event, ICAL_DURATION_PROPERTY) == nullptr)) {
    return 0;
  }
  const icaltimetype end = icalcomponent_get_dtend(event);
  if (icaltime_is_null_time(end) || !HasRealDay(end)) return 0;
  const long long days = DaysFromCivil(end.year, end.month, end.day) -
                         DaysFromCivil(start.year, start.month, start.day);
  if (start.is_date) return std::max(0LL, days);
  const long long seconds =
      IsMoment(start) && IsMoment(end)
          ? static_cast<long long>(MomentOf(end)) - static_cast<long long>(MomentOf(start))
          : days * 86400 + (end.hour - start.hour) * 3600LL + (end.minute - start.minute) * 60LL +
                (end.second - start.second);
  return std::max(0LL, seconds);
}

// The local dates that an occurrence starting `when` and lasting `length`
// (LengthOf) lies on: one at least.
int DaysOf(const LocalStart& when, long long length, bool dates) {
  if (dates) return static_cast<int>(std::clamp(length, 1LL, 100000LL));
  if (length <= 0 || when.minutes < 0) return 1;
  CalendarDate last = when.date;
  if (when.moment != kNoMoment) {
    // By the local clock at its last second: a night's shift ends on the next day.
    const std::time_t end = static_cast<std::time_t>(when.moment + length - 1);
    std::tm local{};
    localtime_r(&end, &local);
    last = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
  } else {
    last = DaysAfter(when.date, (when.minutes * 60LL + length - 1) / 86400);
  }
  const long long days = DaysFromCivil(last.year, last.month, last.day) -
                         DaysFromCivil(when.date.year, when.date.month, when.date.day) + 1;
  return static_cast<int>(std::clamp(days, 1LL, 100000LL));
}

// When `event` gives records in `window`, or why it gives none. A to-do is
// dated by its due time: its series runs from its DTSTART when it has one.
std::variant<std::vector<EventStart>, SkipReason> StartsOfEvent(
    icalcomponent* event, const DateWindow& window, const ReplacedInstances& replaced,
    const std::set<std::string>& refusedZones) {
  if (UsesRefusedZone(event, refusedZones)) return kSkipTimeZone;
  const bool isToDo = icalcomponent_isa(event) == ICAL_VTODO_COMPONENT;
  icaltimetype start = icalcomponent_get_dtstart(event);
  icaltimetype due = icaltime_null_time();
  if (isToDo) {
    due = icalcomponent_get_due(event);
    if (!HasRealDay(due)) return kSkipNoDate;
    // A to-do with a due date alone recurs from it.
    if (!HasRealDay(start)) std::swap(start, due);
  }
  if (!HasRealDay(start)) return kSkipNoDate;
  if (icalcomponent_get_status(event) == ICAL_STATUS_CANCELLED) return kSkipCancelled;
  // A to-do done is nothing to be reminded of.
  if (isToDo && (icalcomponent_get_status(event) == ICAL_STATUS_COMPLETED ||
                 icalcomponent_get_first_property(event, ICAL_COMPLETED_PROPERTY) != nullptr)) {
    return kSkipDone;
  }
  const bool isInstance =
      icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY) != nullptr;
  std::vector<EventStart> starts;
  const long long length = LengthOf(event, start);
  if (IsRecurring(event) || isInstance) {
    // Only a whole series leaves out the instances that events of their own replace.
    const char* uid = icalcomponent_get_uid(event);
    const auto found = uid != nullptr && !isInstance ? replaced.find(uid) : replaced.end();
    const std::vector<ReplacedInstance> none;
    // An occurrence of several days that began before the window is under way in it.
    const long long before = start.is_date ? length : (length + 86399) / 86400;
    const DateWindow from{DaysAfter(window.first, -std::min<long long>(before, kMaxEventDays)),
                          window.end};
    Occurrences occurrences =
        OccurrencesOf(event, start, from, found != replaced.end() ? found->second : none, due);
    if (occurrences.tooFrequent) return kSkipTooFrequent;
    if (occurrences.starts.empty()) return kSkipNoOccurrence;
    // An event of its own for one instance stands for the instance it replaces.
    icalproperty* id = icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY);
    const std::string replacedKey =
        isInstance ? OccurrenceKey(icalproperty_get_datetime_with_component(id, event)) : "";
    for (size_t k = 0; k < occurrences.starts.size(); ++k) {
      const LocalStart& when = occurrences.starts[k];
      const int days = DaysOf(when, length, start.is_date);
      // Those that began before the window and ended before it too are not in it.
      if (DaysAfter(when.date, days - 1) < window.first) continue;
      starts.push_back(
          {when, isInstance ? replacedKey : OccurrenceKey(occurrences.instances[k]), days});
    }
    if (starts.empty()) return kSkipNoOccurrence;
  } else {
    const LocalStart when = LocalStartOf(icaltime_is_null_time(due) ? start : due);
    starts.push_back({when, "", DaysOf(when, length, start.is_date)});
  }
  std::erase_if(starts, [](const EventStart& one) {
    return !IsRealDay(one.when.date) || !InReminderYears(one.when.date);
  });
  if (starts.empty()) return kSkipOutsideYears;
  return starts;
}

// Reads one calendar's events into `result`; returns how many events it held.
int ReadEvents(icalcomponent* calendar, const DateWindow& window, CalendarRecords& result) {
  std::set<std::string> refusedZones;
  for (RefusedZone& zone : RemoveRefusedZones(calendar)) {
    refusedZones.insert(zone.tzid);
    result.refusedZones.push_back(std::move(zone));
  }
  const ReplacedInstances replaced = ReplacedIn(calendar);
  int events = 0;
  for (icalcomponent* event = icalcomponent_get_first_component(calendar, ICAL_ANY_COMPONENT);
       event != nullptr; event = icalcomponent_get_next_component(calendar, ICAL_ANY_COMPONENT)) {
    const icalcomponent_kind kind = icalcomponent_isa(event);
    if (kind != ICAL_VEVENT_COMPONENT && kind != ICAL_VTODO_COMPONENT) continue;
    // A to-do without a due date is no event; it counts only beside events.
    if (kind == ICAL_VEVENT_COMPONENT ||
        icalcomponent_get_first_property(event, ICAL_DUE_PROPERTY) != nullptr) {
      ++events;
    }
    const auto starts = StartsOfEvent(event, window, replaced, refusedZones);
    if (const auto* reason = std::get_if<SkipReason>(&starts)) {
      ++result.skipped[*reason];
      continue;
    }
    const char* summary = icalcomponent_get_summary(event);
    const std::optional<std::string> name = ExportedTextOf(event, kNameProperty);
    const std::optional<std::string> message = ExportedTextOf(event, kMessageProperty);
    for (const EventStart& start : std::get<std::vector<EventStart>>(starts)) {
      const LocalStart& when = start.when;
      // Only an event's time of day has no other place in a record; a to-do's does not count.
      const bool timed = kind == ICAL_VEVENT_COMPONENT && when.minutes >= 0;
      // An event of several days is on each of them, its time of day on the
      // first; one of more than kMaxEventDays on its first day alone.
      const int days = start.days <= kMaxEventDays ? start.days : 1;
      const bool series = !start.key.empty();
      for (int day = 0; day < days; ++day) {
        const CalendarDate date = DaysAfter(when.date, day);
        // A series' occurrences count in the window, also the days of one under way.
        if ((series && date < window.first) || !InReminderYears(date)) continue;
        const EventTexts texts =
            TextsOfEvent(summary, name, message, timed && day == 0 ? TimePrefix(when.minutes) : "");
        result.records.push_back(Reminder{DateText(date), texts.name, texts.message});
        result.changes.push_back(texts.changes);
        result.occurrenceKeys.push_back(day == 0 ? start.key : DayKey(start.key, day));
        result.moments.push_back(timed && day == 0 ? when.moment : kNoMoment);
      }
    }
  }
  return events;
}

}  // namespace

std::string_view SkipReasonText(SkipReason reason) {
  static constexpr std::array<std::string_view, kSkipReasonCount> kTexts = {
      "without a date",
      "cancelled",
      "to-dos done",
      "outside the years 1989-9999",
      "recurring with no date in the window",
      "recurring too often to follow",
      "in a time zone that cannot be followed"};
  return kTexts[reason];
}

DateWindow ImportWindow(const CalendarDate& today, std::optional<int> days) {
  if (!days) return {today, OneYearLater(today)};
  return {today, DaysAfter(today, *days)};
}

std::string TimePrefix(int minutes) {
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%02d:%02d ", minutes / 60 % 24, minutes % 60);
  return prefix;
}

EventTexts TextsOfEvent(const char* summary, const std::optional<std::string>& exportedName,
                        const std::optional<std::string>& exportedMessage,
                        std::string_view timePrefix) {
  const std::string_view shown = summary != nullptr ? summary : "";
  // A missing one of the two stands for an empty text.
  if (exportedName || exportedMessage) {
    const auto exactName = Utf8GlyphsToCp437(exportedName.value_or(""));
    const auto exactMessage = Utf8GlyphsToCp437(exportedMessage.value_or(""));
    if (exactName && exactMessage &&
        Trimmed(Cp437ToUtf8(SummaryOf(*exactName, *exactMessage))) == Trimmed(shown)) {
      return {*exactName, *exactMessage, {}};
    }
  }
  EventTexts texts;
  std::vector<size_t> replacedAt;
  std::string converted = Utf8ToCp437(shown, &replacedAt);
  size_t messageFrom = 0;
  const size_t separator = converted.find(kSummarySeparator);
  if (separator != std::string::npos && separator <= kMaxNameLength) {
    texts.name = converted.substr(0, separator);
    messageFrom = separator + kSummarySeparator.size();
  }
  const size_t room = kMaxMessageLength - std::min(timePrefix.size(), kMaxMessageLength);
  const size_t kept = std::min(converted.size() - messageFrom, room);
  texts.changes.shortened = converted.size() - messageFrom > room;
  texts.message =
      std::string(timePrefix.substr(0, kMaxMessageLength)) + converted.substr(messageFrom, kept);
  // Only what the record keeps counts: the name, and the message up to the cut.
  for (const size_t at : replacedAt) {
    if (at < texts.name.size() || (at >= messageFrom && at < messageFrom + kept)) {
      ++texts.changes.replaced;
    }
  }
  return texts;
}

std::string DayKey(const std::string& key, int day) {
  return key + "/" + std::to_string(day);
}

std::string_view OccurrenceOfDay(std::string_view key) {
  return key.substr(0, key.find('/'));
}

std::string OccurrenceKey(const icaltimetype& instance) {
  char key[32];
  if (instance.is_date) {
    std::snprintf(key, sizeof key, "D:%04d%02d%02d", instance.year, instance.month, instance.day);
    return key;
  }
  icaltimetype time = instance;
  const bool moment = IsMoment(time);
  if (moment) {
    // A moment is named in UTC, whatever zone the item writes it in, and a
    // local time at a change of the clocks as MomentOf reads it.
    time = icaltime_from_timet_with_zone(static_cast<std::time_t>(MomentOf(instance)), 0,
                                         icaltimezone_get_utc_timezone());
  }
  std::snprintf(key, sizeof key, "%c:%04d%02d%02dT%02d%02d%02d%s", moment ? 'U' : 'F', time.year,
                time.month, time.day, time.hour, time.minute, time.second, moment ? "Z" : "");
  return key;
}

CalendarRecords ReadCalendarRecords(std::string_view text, const DateWindow& window) {
  return ReadCalendarRecords(ParseCalendars(text), window);
}

CalendarRecords ReadCalendarRecords(const std::vector<IcalComponentPtr>& calendars,
                                    const DateWindow& window) {
  CalendarRecords result;
  int events = 0;
  for (const IcalComponentPtr& calendar : calendars)
    events += ReadEvents(calendar.get(), window, result);
  if (events == 0) throw CalendarError("the calendar holds no events");
  return result;
}

}  // namespace qd
