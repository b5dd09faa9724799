// The local dates and times at which a calendar event falls: its start, and
// for a recurring event its occurrences (rules, extra dates, exceptions) in a
// window.
#pragma once

#include <libical/ical.h>

#include <compare>
#include <vector>

#include "icalendar/date_text.h"

namespace qd {

// The dates from `first` up to, not including, `end`.
struct DateWindow {
  CalendarDate first;
  CalendarDate end;
};

// What LocalStart::moment holds for a date or a floating time, which fall at
// no one moment.
inline constexpr long long kNoMoment = -(1LL << 62);

// When an occurrence falls by the local clock: its date, and for a time of
// day the minutes after local midnight (-1 for a date without a time); for a
// time in UTC or in a time zone also the moment itself, in seconds since
// 1970 (UTC), which stays the same in every zone.
struct LocalStart {
  CalendarDate date;
  int minutes = -1;
  long long moment = kNoMoment;
  auto operator<=>(const LocalStart&) const = default;
};

// The occurrences of a recurring event in a window.
struct Occurrences {
  std::vector<LocalStart> starts;  // ascending, each once
  // The instance of the series that each start is, in the series' own terms
  // (its start's zone, or a date), in the same order.
  std::vector<icaltimetype> instances;
  bool tooFrequent = false;  // a rule took more steps, or gave more occurrences,
                             // than are followed
};

// When `time` falls in the local time zone: a date by its own fields, a
// floating time by its own fields and clock, a time in UTC or in a time zone
// by the local clock.
LocalStart LocalStartOf(const icaltimetype& time);

// Whether `component` has occurrences beyond its start (RRULE or RDATE).
bool IsRecurring(icalcomponent* component);

// How many steps one recurrence rule may take: a bound on the time that a
// rule of dense occurrences can cost, the same for every rule of an import.
// Daily steps of a year, counted (COUNT) from 1975, fit.
inline constexpr long kStepsPerRule = 20'000;

// How many occurrences in the window one rule may give beyond those left out:
// more than the dates file holds could never be saved.
inline constexpr long kOccurrencesPerRule = 1000;

// The occurrences of `component`, whose recurrence set starts at `start`, in
// `window`: the start, each RRULE, each RDATE, less each EXDATE and each of
// the `replaced` instances (those another component stands for). With a
// `due` time (a to-do's DUE beside its DTSTART), each instance is dated by
// its due time, as far after it as `due` is after `start`.
Occurrences OccurrencesOf(icalcomponent* component, const icaltimetype& start,
                          const DateWindow& window, const std::vector<icaltimetype>& replaced,
                          const icaltimetype& due = icaltime_null_time());

// When the instance of `start`'s series at `instance` is due, for a series
// whose instance at `start` is due at `due`.
icaltimetype DueOfInstance(const icaltimetype& instance, const icaltimetype& start,
                           const icaltimetype& due);

}  // namespace qd
