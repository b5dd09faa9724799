#include "icalendar/event_dates.h"

#include <algorithm>
#include <ctime>

#include "icalendar/libical_handles.h"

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

// How many seconds `later` is after `earlier` on their fields alone, as if
// both were in UTC (a date at its midnight).
long long FieldSecondsBetween(const icaltimetype& earlier, const icaltimetype& later) {
  icaltimetype a = earlier;
  icaltimetype b = later;
  a.zone = b.zone = icaltimezone_get_utc_timezone();
  a.is_date = b.is_date = 0;
  if (earlier.is_date) a.hour = a.minute = a.second = 0;
  if (later.is_date) b.hour = b.minute = b.second = 0;
  return static_cast<long long>(icaltime_as_timet_with_zone(b, b.zone)) -
         icaltime_as_timet_with_zone(a, a.zone);
}

// How many seconds `later` is after `earlier`: between the moments where both
// are moments, else between their fields (dates and floating times).
long long SecondsBetween(const icaltimetype& earlier, const icaltimetype& later) {
  if (IsMoment(earlier) && IsMoment(later)) {
    return static_cast<long long>(icaltime_as_timet_with_zone(later, later.zone)) -
           icaltime_as_timet_with_zone(earlier, earlier.zone);
  }
  return FieldSecondsBetween(earlier, later);
}

// `time` moved by `seconds`, whole days first (icaltime_adjust takes ints).
icaltimetype Adjusted(icaltimetype time, long long seconds) {
  const long long days = std::clamp<long long>(seconds / 86400, -4'000'000, 4'000'000);
  icaltime_adjust(&time, static_cast<int>(days), 0, 0, static_cast<int>(seconds % 86400));
  return time;
}

// The last step of `rule` (finer than daily), which starts at `start`, at or
// before `from`.
icaltimetype OnAStep(const icalrecurrencetype& rule, const icaltimetype& start,
                     const icaltimetype& from) {
  static constexpr long long kUnit[] = {1, 60, 3600};
  if (rule.freq < ICAL_SECONDLY_RECURRENCE || rule.freq >= ICAL_DAILY_RECURRENCE) return start;
  const long long step = kUnit[rule.freq] * std::max<short>(rule.interval, 1);
  const long long since = FieldSecondsBetween(start, from);
  if (since <= 0) return from;
  return Adjusted(start, since / step * step);
}

// A moment a little before `window` begins, in the frame of `start` (its zone,
// or a date), from which a rule's steps may start instead of from `start`;
// `lead` seconds earlier still for instances dated that much later.
icaltimetype ShortlyBefore(const DateWindow& window, const icaltimetype& start, long long lead) {
  icaltimetype from = start;
  from.year = window.first.year;
  from.month = window.first.month;
  from.day = window.first.day;
  from.hour = from.minute = from.second = 0;
  // Two days cover the widest difference between two time zones.
  const long long leadDays = lead > 0 ? lead / 86400 + 1 : 0;
  icaltime_adjust(&from, static_cast<int>(-2 - std::min<long long>(leadDays, 4'000'000)), 0, 0, 0);
  return from;
}

}  // namespace

LocalStart LocalStartOf(const icaltimetype& time) {
  if (time.is_date) return {{time.year, time.month, time.day}, -1};
  if (!IsMoment(time)) return {{time.year, time.month, time.day}, time.hour * 60 + time.minute};
  const std::time_t moment = icaltime_as_timet_with_zone(time, time.zone);
  std::tm local{};
  localtime_r(&moment, &local);
  return {{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday},
          local.tm_hour * 60 + local.tm_min,
          static_cast<long long>(moment)};
}

bool IsRecurring(icalcomponent* component) {
  return icalcomponent_get_first_property(component, ICAL_RRULE_PROPERTY) != nullptr ||
         icalcomponent_get_first_property(component, ICAL_RDATE_PROPERTY) != nullptr;
}

icaltimetype DueOfInstance(const icaltimetype& instance, const icaltimetype& start,
                           const icaltimetype& due) {
  const long long seconds = SecondsBetween(start, due);
  if (IsMoment(instance) && IsMoment(start) && IsMoment(due)) {
    const long long moment = icaltime_as_timet_with_zone(instance, instance.zone) + seconds;
    return icaltime_from_timet_with_zone(static_cast<std::time_t>(moment), 0,
                                         icaltimezone_get_utc_timezone());
  }
  icaltimetype dated = instance;
  dated.is_date = due.is_date;
  if (due.is_date) dated.hour = dated.minute = dated.second = 0;
  return Adjusted(dated, seconds);
}

Occurrences OccurrencesOf(icalcomponent* component, const icaltimetype& start,
                          const DateWindow& window, const std::vector<icaltimetype>& replaced,
                          const icaltimetype& due) {
  std::vector<icaltimetype> excluded = TimesOf(component, ICAL_EXDATE_PROPERTY);
  excluded.insert(excluded.end(), replaced.begin(), replaced.end());
  const bool dueLater = !icaltime_is_null_time(due);
  Occurrences result;
  long inWindow = 0;
  // Takes one instance; false once the instances have passed the window.
  const auto take = [&](icaltimetype instance) {
    if (instance.zone == nullptr && !icaltime_is_utc(instance)) instance.zone = start.zone;
    const LocalStart when = LocalStartOf(dueLater ? DueOfInstance(instance, start, due) : instance);
    if (when.date >= window.end) return false;
    const bool isExcluded = std::any_of(excluded.begin(), excluded.end(), [&](const auto& time) {
      return SameInstance(instance, time);
    });
    if (when.date >= window.first) ++inWindow;
    if (when.date >= window.first && !isExcluded) {
      result.starts.push_back(when);
      result.instances.push_back(instance);
    }
    return true;
  };
  take(start);
  // Years of past occurrences need not be stepped through, unless COUNT
  // makes them count.
  const icaltimetype from = ShortlyBefore(window, start, dueLater ? SecondsBetween(start, due) : 0);
  for (icalproperty* rule = icalcomponent_get_first_property(component, ICAL_RRULE_PROPERTY);
       rule != nullptr; rule = icalcomponent_get_next_property(component, ICAL_RRULE_PROPERTY)) {
    const icalrecurrencetype recurrence = icalproperty_get_rrule(rule);
    const bool skipPast = recurrence.count == 0 && icaltime_compare(from, start) > 0;
    // libical starts a rule finer than daily again at the time of day of its
    // start, out of step: such a rule is begun at a step of its own instead.
    const bool finerThanDaily = recurrence.freq < ICAL_DAILY_RECURRENCE;
    IcalIteratorPtr iterator(icalrecur_iterator_new(
        recurrence, skipPast && finerThanDaily ? OnAStep(recurrence, start, from) : start));
    if (!iterator) continue;
    if (skipPast && !finerThanDaily) icalrecur_iterator_set_start(iterator.get(), from);
    inWindow = 0;
    const long mostInWindow = kOccurrencesPerRule + static_cast<long>(excluded.size());
    for (long step = 0;; ++step) {
      if (step == kStepsPerRule || inWindow > mostInWindow) {
        result.tooFrequent = true;
        break;
      }
      const icaltimetype next = icalrecur_iterator_next(iterator.get());
      if (icaltime_is_null_time(next) || !take(next)) break;
    }
  }
  for (const icaltimetype& extra : TimesOf(component, ICAL_RDATE_PROPERTY)) take(extra);
  // By start, each start once (the first instance that gave it).
  std::vector<size_t> order(result.starts.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return result.starts[a] < result.starts[b]; });
  Occurrences sorted;
  sorted.tooFrequent = result.tooFrequent;
  for (const size_t k : order) {
    if (!sorted.starts.empty() && sorted.starts.back() == result.starts[k]) continue;
    sorted.starts.push_back(result.starts[k]);
    sorted.instances.push_back(result.instances[k]);
  }
  return sorted;
}

}  // namespace qd
