#include "sync/item_meaning.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "icalendar/reminder_summary.h"
#include "sync/sync_checksum.h"

namespace qd {
namespace {

// The properties of an event or to-do whose values a record is made from.
constexpr std::array<std::string_view, 15> kRecordProperties = {
    "UID",     "RECURRENCE-ID", "DTSTART",   "DTEND",       "DURATION",
    "DUE",     "RRULE",         "RDATE",     "EXRULE",      "EXDATE",
    "SUMMARY", "STATUS",        "COMPLETED", kNameProperty, kMessageProperty};

// The properties of a time zone's observances that move its clock.
constexpr std::array<std::string_view, 5> kZoneProperties = {"DTSTART", "TZOFFSETFROM",
                                                             "TZOFFSETTO", "RRULE", "RDATE"};

template <size_t N>
bool Named(icalproperty* property, const std::array<std::string_view, N>& names) {
  const char* name = icalproperty_get_property_name(property);
  return name != nullptr && std::find(names.begin(), names.end(), name) != names.end();
}

// The lines of the properties of `component` that `names` lists, in a fixed
// order, so that a program that writes them in another order means the same.
template <size_t N>
std::string PropertyLines(icalcomponent* component, const std::array<std::string_view, N>& names) {
  std::vector<std::string> lines;
  for (icalproperty* property = icalcomponent_get_first_property(component, ICAL_ANY_PROPERTY);
       property != nullptr;
       property = icalcomponent_get_next_property(component, ICAL_ANY_PROPERTY)) {
    if (!Named(property, names)) continue;
    char* text = icalproperty_as_ical_string_r(property);
    lines.emplace_back(text != nullptr ? text : "");
    icalmemory_free_buffer(text);
  }
  std::sort(lines.begin(), lines.end());
  std::string joined;
  for (const std::string& line : lines) joined += line;
  return joined;
}

std::string ZoneMeaning(icalcomponent* zone) {
  std::string text = "BEGIN:VTIMEZONE\n";
  icalproperty* tzid = icalcomponent_get_first_property(zone, ICAL_TZID_PROPERTY);
  if (tzid != nullptr && icalproperty_get_tzid(tzid) != nullptr)
    text += icalproperty_get_tzid(tzid);
  std::vector<std::string> observances;
  for (icalcomponent* part = icalcomponent_get_first_component(zone, ICAL_ANY_COMPONENT);
       part != nullptr; part = icalcomponent_get_next_component(zone, ICAL_ANY_COMPONENT)) {
    observances.push_back(std::string(icalcomponent_kind_to_string(icalcomponent_isa(part))) +
                          "\n" + PropertyLines(part, kZoneProperties));
  }
  std::sort(observances.begin(), observances.end());
  for (const std::string& observance : observances) text += "\n" + observance;
  return text + "\n";
}

}  // namespace

std::string MeaningChecksum(const std::vector<IcalComponentPtr>& calendars) {
  std::string meaning;
  std::vector<std::string> zones;
  for (const IcalComponentPtr& calendar : calendars) {
    for (icalcomponent* part =
             icalcomponent_get_first_component(calendar.get(), ICAL_ANY_COMPONENT);
         part != nullptr;
         part = icalcomponent_get_next_component(calendar.get(), ICAL_ANY_COMPONENT)) {
      const icalcomponent_kind kind = icalcomponent_isa(part);
      if (kind == ICAL_VTIMEZONE_COMPONENT) {
        zones.push_back(ZoneMeaning(part));
      } else if (kind == ICAL_VEVENT_COMPONENT || kind == ICAL_VTODO_COMPONENT) {
        meaning += std::string("BEGIN:") + icalcomponent_kind_to_string(kind) + "\n" +
                   PropertyLines(part, kRecordProperties);
      }
    }
  }
  // The zones are where a program puts them; only which zones there are counts.
  std::sort(zones.begin(), zones.end());
  for (const std::string& zone : zones) meaning += zone;
  return ItemChecksum(meaning);
}

}  // namespace qd
