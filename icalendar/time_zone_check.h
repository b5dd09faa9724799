// The time zones (VTIMEZONE) of a calendar that an import cannot follow:
// those whose changes come more often than daily or are too many. Following
// one would cost time and memory without bound, so they are taken out before
// any time is read.
#pragma once

#include <libical/ical.h>

#include <string>
#include <vector>

namespace qd {

// How many changes of its offset a time zone may have from its first
// observance on (libical follows a zone to the year 2582): twice a year from
// 1601, as some programs write every zone, is 1,964.
inline constexpr long kMaxZoneChanges = 5'000;

// The last year libical follows a rule to.
inline constexpr int kLastRuleYear = 2582;

// A time zone taken out of a calendar, and why.
struct RefusedZone {
  std::string tzid;
  std::string reason;  // "it changes more often than once a day"
};

// Takes the time zones of `calendar` that cannot be followed out of it (and
// frees them), and says which they were.
std::vector<RefusedZone> RemoveRefusedZones(icalcomponent* calendar);

}  // namespace qd
