#include "qdical/event_dates.h"

#include <algorithm>
#include <ctime>

#include "qdical/libical_handles.h"

namespace qd {
namespace {

// Whether `time` names a moment (UTC or a zone) rather than a date or a floating time.
bool IsMoment(const icaltimetype& time) {
  return !time.is_date && (time.zone != nullptr || icaltime_is_utc(time));
}

// Whether instance `instance` of an event is the one `excluded` names: the
// same moment, or the same date where either is a date, or the same fields
// where either is a floating time.
bool SameInstance(const icaltimetype& instance, const icaltimetype& excluded) {
  const bool sameDate = instance.year == excluded.year && instance.month == excluded.month &&
                        instance.day == excluded.day;
  if (instance.is_date || excluded.is_date) return sameDate;
  if (IsMoment(instance) && IsMoment(excluded)) {
    return icaltime_as_timet_with_zone(instance, instance.zone) ==
           icaltime_as_timet_with_zone(excluded, excluded.zone);
  }
  return sameDate && instance.hour == excluded.hour && instance.minute == excluded.minute &&
         instance.second == excluded.second;
}

// The values of every property of `kind` in `component`, each with its time zone resolved.
std::vector<icaltimetype> TimesOf(icalcomponent* component, icalproperty_kind kind) {
  std::vector<icaltimetype> times;
  for (icalproperty* property = icalcomponent_get_first_property(component, kind);
       property != nullptr; property = icalcomponent_get_next_property(component, kind)) {
    icaltimetype time = icalproperty_get_datetime_with_component(property, component);
    if (icaltime_is_null_time(time) && kind == ICAL_RDATE_PROPERTY) {
      time = icalproperty_get_rdate(property).period.start;
    }
    if (!icaltime_is_null_time(time)) times.push_back(time);
  }
  return times;
}

// A moment a little before `window` begins, in the frame of `start` (its zone,
// or a date), from which a rule's steps may start instead of from `start`.
icaltimetype ShortlyBefore(const DateWindow& window, const icaltimetype& start) {
  icaltimetype from = start;
  from.year = window.first.year;
  from.month = window.first.month;
  from.day = window.first.day;
  from.hour = from.minute = from.second = 0;
  // Two days cover the widest difference between two time zones.
  icaltime_adjust(&from, -2, 0, 0, 0);
  return from;
}

}  // namespace

CalendarDate LocalDateOf(const icaltimetype& time) {
  if (!IsMoment(time)) return {time.year, time.month, time.day};
  const std::time_t moment = icaltime_as_timet_with_zone(time, time.zone);
  std::tm local{};
  localtime_r(&moment, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

bool IsRecurring(icalcomponent* component) {
  return icalcomponent_get_first_property(component, ICAL_RRULE_PROPERTY) != nullptr ||
         icalcomponent_get_first_property(component, ICAL_RDATE_PROPERTY) != nullptr;
}

Occurrences OccurrencesOf(icalcomponent* component, const icaltimetype& start,
                          const DateWindow& window, const std::vector<icaltimetype>& replaced,
                          RuleSteps& steps) {
  std::vector<icaltimetype> excluded = TimesOf(component, ICAL_EXDATE_PROPERTY);
  excluded.insert(excluded.end(), replaced.begin(), replaced.end());
  Occurrences result;
  // Takes one instance; false once the instances have passed the window.
  const auto take = [&](icaltimetype instance) {
    if (instance.zone == nullptr && !icaltime_is_utc(instance)) instance.zone = start.zone;
    const CalendarDate date = LocalDateOf(instance);
    if (date >= window.end) return false;
    const bool isExcluded = std::any_of(excluded.begin(), excluded.end(), [&](const auto& time) {
      return SameInstance(instance, time);
    });
    if (date >= window.first && !isExcluded) result.dates.push_back(date);
    return true;
  };
  take(start);
  // Years of past occurrences need not be stepped through, unless COUNT
  // makes them count.
  const icaltimetype from = ShortlyBefore(window, start);
  for (icalproperty* rule = icalcomponent_get_first_property(component, ICAL_RRULE_PROPERTY);
       rule != nullptr; rule = icalcomponent_get_next_property(component, ICAL_RRULE_PROPERTY)) {
    const icalrecurrencetype recurrence = icalproperty_get_rrule(rule);
    IcalIteratorPtr iterator(icalrecur_iterator_new(recurrence, start));
    if (!iterator) continue;
    if (recurrence.count == 0 && icaltime_compare(from, start) > 0) {
      icalrecur_iterator_set_start(iterator.get(), from);
    }
    for (long step = 0;; ++step) {
      if (step == steps.perRule || steps.left <= 0) {
        result.tooFrequent = true;
        break;
      }
      --steps.left;
      const icaltimetype next = icalrecur_iterator_next(iterator.get());
      if (icaltime_is_null_time(next) || !take(next)) break;
    }
  }
  for (const icaltimetype& extra : TimesOf(component, ICAL_RDATE_PROPERTY)) take(extra);
  std::sort(result.dates.begin(), result.dates.end());
  result.dates.erase(std::unique(result.dates.begin(), result.dates.end()), result.dates.end());
  return result;
}

}  // namespace qd
