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

// Whether `time` names a moment (UTC or a zone) rather than a date or a floating time.
bool IsMoment(const icaltimetype& time);

// The moment that `time` names, in seconds since 1970 (UTC); kNoMoment for a
// date or a floating time. A local time in a zone counts at the offset the
// zone has then, and across a change of the clocks as RFC 5545 3.3.5 reads
// it: a time that comes twice, when the clocks go back, is the first of the
// two (01:30 on the morning New York goes from 02:00 EDT to 01:00 EST is
// 01:30 EDT); a time that never comes, when they go forward, counts at the
// offset before the change (02:30 on the morning New York goes from 02:00
// EST to 03:00 EDT is 03:30 EDT). The same whether the zone is a VTIMEZONE
// of the calendar or one that libical knows by its TZID.
long long MomentOf(const icaltimetype& time);

// When `time` falls in the local time zone: a date by its own fields, a
// floating time by its own fields and clock, a time in UTC or in a time zone
// by the local clock (at MomentOf).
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

// An instance of a series that a component of its own stands for (its
// RECURRENCE-ID). With RANGE=THISANDFUTURE that component moves every later
// instance of the series as well (RFC 5545 3.8.4.4): each by the same
// difference on the series' calendar and clock as from `instance` to
// `movedTo` (its start), later being by the instances' own identity, not by
// where they were moved. The later instances stay the series' own otherwise
// (its texts): the range carries over the move, and a changed duration,
// which records do not have.
struct ReplacedInstance {
  icaltimetype instance = icaltime_null_time();
  bool thisAndFuture = false;
  icaltimetype movedTo = icaltime_null_time();  // null: the later ones stay
};

// The occurrences of `component`, whose recurrence set starts at `start`, in
// `window`: the start, each RRULE, each RDATE, less each EXDATE and each of
// the `replaced` instances (those another component stands for), the later
// ones of a THISANDFUTURE replacement moved with it (with the latest one
// before them). A series in a time zone keeps its time of day on the zone's
// clock: its rules step through local times, each of which is then read as
// MomentOf reads a time, and so are its RDATEs, EXDATEs and replaced
// instances, which name an instance by that moment. With a `due` time (a
// to-do's DUE beside its DTSTART), each instance is dated by its due time, as
// far after it as `due` is after `start`.
Occurrences OccurrencesOf(icalcomponent* component, const icaltimetype& start,
                          const DateWindow& window, const std::vector<ReplacedInstance>& replaced,
                          const icaltimetype& due = icaltime_null_time());

// When the instance of `start`'s series at `instance` is due, for a series
// whose instance at `start` is due at `due`.
icaltimetype DueOfInstance(const icaltimetype& instance, const icaltimetype& start,
                           const icaltimetype& due);

}  // namespace qd
