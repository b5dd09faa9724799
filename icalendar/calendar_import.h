// The records that the events and dated to-dos of an iCalendar text make.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "icalendar/calendar_parse.h"
#include "icalendar/date_text.h"
#include "icalendar/event_dates.h"
#include "icalendar/time_zone_check.h"
#include "store/dates_file.h"

namespace qd {

// The version of the rules by which a calendar's events become records:
// what was read under other rules (a sync's cache of its reads) is read again.
inline constexpr int kCalendarReadingVersion = 3;

// Why an event gives no record.
enum SkipReason {
  kSkipNoDate,        // no start (nor due date) that can be read
  kSkipCancelled,     // STATUS:CANCELLED
  kSkipDone,          // a to-do done: STATUS:COMPLETED, or a COMPLETED time
  kSkipOutsideYears,  // its date lies before 1989 or after 9999
  kSkipNoOccurrence,  // recurring, with no occurrence in the window
  kSkipTooFrequent,   // recurring more often than can be followed
  kSkipTimeZone,      // in a time zone that cannot be followed
  kSkipReasonCount
};

// How a reason reads in the summary line ("3 cancelled").
std::string_view SkipReasonText(SkipReason reason);

// The window of an import on `today`: the `days` days from today on, today
// included; without `days`, up to (not including) the same day next year.
DateWindow ImportWindow(const CalendarDate& today, std::optional<int> days = std::nullopt);

// What the way from an event's texts to a record's changed.
struct TextChanges {
  bool shortened = false;  // the message was cut to 70 characters
  int replaced = 0;        // characters that code page 437 lacks became "?"
};

struct CalendarRecords {
  std::vector<Reminder> records;     // in calendar order, occurrences by date
  std::vector<TextChanges> changes;  // of each record, in the same order
  // Which occurrence of its event each record is (OccurrenceKey), in the same
  // order; empty for the record of an event that does not recur; for the
  // later days of an event of several days, DayKey of its occurrence's.
  std::vector<std::string> occurrenceKeys;
  // The moment (LocalStart::moment) of each record's time of day, in the same
  // order; kNoMoment for a record without one (a date, a floating time, a to-do).
  std::vector<long long> moments;
  std::array<int, kSkipReasonCount> skipped{};
  std::vector<RefusedZone> refusedZones;
};

// The records of every event of `text` that fall in `window`. Raises
// CalendarError when the text is no calendar or holds no event.
CalendarRecords ReadCalendarRecords(std::string_view text, const DateWindow& window);

// As above, for calendars parsed already (ParseCalendars); time zones that
// cannot be followed are taken out of them.
CalendarRecords ReadCalendarRecords(const std::vector<IcalComponentPtr>& calendars,
                                    const DateWindow& window);

// The most days an event is shown on each of: a longer one (a semester, a
// year abroad) is a reminder on its first day alone.
inline constexpr int kMaxEventDays = 31;

// The key of day `day` (counted from 0, its first) of the occurrence `key`
// of an event of several days: "KEY/DAY". The first day's is the
// occurrence's own key.
std::string DayKey(const std::string& key, int day);

// The occurrence a day's key (DayKey) belongs to: the key itself for a first day.
std::string_view OccurrenceOfDay(std::string_view key);

// The name of one instance of a recurring event, as an exception (EXDATE)
// names it: "D:yyyymmdd" for a date, "U:yyyymmddThhmmssZ" for a moment (in
// UTC, whatever its zone, at MomentOf), "F:yyyymmddThhmmss" for a floating
// time. An instance that a THISANDFUTURE replacement moved keeps the name of
// where its series put it.
std::string OccurrenceKey(const icaltimetype& instance);

// A record's name and message, and what changed on the way.
struct EventTexts {
  std::string name;
  std::string message;
  TextChanges changes;
};

// The name and message an event's texts give: those of the reminder the event
// was exported from (its X- properties, as UTF-8 glyphs), when its SUMMARY
// still agrees with them; else the SUMMARY split at " - " after a name of at
// most 10 characters, in code page 437, with `timePrefix` in front of the
// message and the message then cut to 70 characters.
EventTexts TextsOfEvent(const char* summary, const std::optional<std::string>& exportedName,
                        const std::optional<std::string>& exportedMessage,
                        std::string_view timePrefix = {});

// The prefix of the message of an event at `minutes` after midnight: "HH:MM ".
std::string TimePrefix(int minutes);

}  // namespace qd
