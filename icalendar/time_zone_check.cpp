#include "icalendar/time_zone_check.h"

#include <unordered_map>

#include "icalendar/libical_handles.h"
#include "icalendar/shared_zones.h"

namespace qd {
namespace {

constexpr char kTooOften[] = "it changes more often than once a day";

// Why the observances of `zone` cannot be followed, or "" when they can.
std::string WhyRefused(icalcomponent* zone) {
  // Shared by all observances of the zone: 3,000 changes in one and 2,001 in another refuse it,
  // while exactly 5,000 in all pass.
  long changes = 0;
  std::string tooMany = "it changes more than " + std::to_string(kMaxZoneChanges) + " times";
  for (icalcomponent* observance = icalcomponent_get_first_component(zone, ICAL_ANY_COMPONENT);
       observance != nullptr;
       observance = icalcomponent_get_next_component(zone, ICAL_ANY_COMPONENT)) {
    const icalcomponent_kind kind = icalcomponent_isa(observance);
    if (kind != ICAL_XSTANDARD_COMPONENT && kind != ICAL_XDAYLIGHT_COMPONENT) continue;
    changes += icalcomponent_count_properties(observance, ICAL_RDATE_PROPERTY);
    if (changes > kMaxZoneChanges) return tooMany;
    const icaltimetype start = icalcomponent_get_dtstart(observance);
    for (icalproperty* rule = icalcomponent_get_first_property(observance, ICAL_RRULE_PROPERTY);
         rule != nullptr; rule = icalcomponent_get_next_property(observance, ICAL_RRULE_PROPERTY)) {
      const icalrecurrencetype recurrence = icalproperty_get_rrule(rule);
      // libical numbers its frequencies from secondly upwards, so a smaller value than daily means
      // hourly or finer. Tested before the start is looked at, so it refuses a zone without one
      // too.
      if (recurrence.freq < ICAL_DAILY_RECURRENCE) return kTooOften;
      if (icaltime_is_null_time(start)) continue;
      IcalIteratorPtr iterator(icalrecur_iterator_new(recurrence, start));
      if (!iterator) continue;
      for (;;) {
        const icaltimetype next = icalrecur_iterator_next(iterator.get());
        if (icaltime_is_null_time(next) || next.year > kLastRuleYear) break;
        // Stopping here bounds the work: an endless daily rule is given up after some 14 years of
        // changes, not followed to 2582.
        if (++changes > kMaxZoneChanges) return tooMany;
      }
    }
  }
  return "";
}

}  // namespace

std::vector<RefusedZone> RemoveRefusedZones(icalcomponent* calendar) {
  // Each phone writes the zone into every item: the same text is judged once
  // a run, not once an item (following its rules to the last year is the
  // costly part of reading a timed item).
  static std::unordered_map<std::string, std::string> judged;
  std::vector<RefusedZone> refused;
  std::vector<icalcomponent*> taken;
  for (icalcomponent* zone = icalcomponent_get_first_component(calendar, ICAL_VTIMEZONE_COMPONENT);
       zone != nullptr;
       zone = icalcomponent_get_next_component(calendar, ICAL_VTIMEZONE_COMPONENT)) {
    std::string text = IcalText(zone);
    auto found = judged.find(text);
    if (found == judged.end()) found = judged.emplace(std::move(text), WhyRefused(zone)).first;
    std::string reason = found->second;
    if (reason.empty()) continue;
    icalproperty* id = icalcomponent_get_first_property(zone, ICAL_TZID_PROPERTY);
    const char* tzid = id != nullptr ? icalproperty_get_tzid(id) : nullptr;
    refused.push_back({tzid != nullptr ? tzid : "", std::move(reason)});
    taken.push_back(zone);
  }
  // Taken out after the walk, which removing would disturb.
  for (icalcomponent* zone : taken) {
    icalcomponent_remove_component(calendar, zone);
    icalcomponent_free(zone);
  }
  if (!taken.empty()) ForgetZoneAddresses();
  return refused;
}

}  // namespace qd
