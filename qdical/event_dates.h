// The local dates on which a calendar event falls: its start, and for a
// recurring event its occurrences (rules, extra dates, exceptions) in a window.
#pragma once

#include <libical/ical.h>

#include <vector>

#include "qdical/calendar_date.h"

namespace qd {

// The dates from `first` up to, not including, `end`.
struct DateWindow {
  CalendarDate first;
  CalendarDate end;
};

// The occurrences of a recurring event in a window.
struct Occurrences {
  std::vector<CalendarDate> dates;  // ascending, each once
  bool tooFrequent = false;         // the rules gave more steps than are followed
};

// The date of `time` in the local time zone: a date or a floating time by
// its own fields, a time in UTC or in a time zone by the local clock.
CalendarDate LocalDateOf(const icaltimetype& time);

// Whether `component` has occurrences beyond its start (RRULE or RDATE).
bool IsRecurring(icalcomponent* component);

// How many steps through recurrence rules one import may take, and how many
// one rule may: a bound on the time a calendar of dense rules can cost.
struct RuleSteps {
  long left = 500'000;
  long perRule = 200'000;
};

// The local dates of the occurrences of `component`, starting at `start`, in
// `window`: the start, each RRULE, each RDATE, less each EXDATE and each of
// the `replaced` instances (those another component stands for). Each step
// through a rule is taken from `steps`.
Occurrences OccurrencesOf(icalcomponent* component, const icaltimetype& start,
                          const DateWindow& window, const std::vector<icaltimetype>& replaced,
                          RuleSteps& steps);

}  // namespace qd
