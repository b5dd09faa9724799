#include "icalendar/event_dates.h"

#include <algorithm>
#include <ctime>
#include <optional>

#include "icalendar/libical_handles.h"
#include "icalendar/shared_zones.h"

namespace qd {
namespace {

constexpr long long kDaySeconds = 86400;

// The seconds since 1970 that the fields of `time` make, read as UTC (a
// date at its midnight).
long long FieldSeconds(const icaltimetype& time) {
  icaltimetype fields = time;
  fields.zone = icaltimezone_get_utc_timezone();
  fields.is_date = 0;
  fields.is_daylight = 0;
  if (time.is_date) fields.hour = fields.minute = fields.second = 0;
  return static_cast<long long>(icaltime_as_timet_with_zone(fields, fields.zone));
}

// The fields of the moment `seconds` (since 1970) in UTC.
icaltimetype UtcFields(long long seconds) {
  return icaltime_from_timet_with_zone(static_cast<std::time_t>(seconds), 0,
                                       icaltimezone_get_utc_timezone());
}

// The offset from UTC, in seconds, that `zone` has at the moment `utc`.
int OffsetAt(const icaltimezone* zone, long long utc) {
  icaltimetype at = UtcFields(utc);
  int daylight = 0;
  return icaltimezone_get_utc_offset_of_utc_time(const_cast<icaltimezone*>(SharedZone(zone)), &at,
                                                 &daylight);
}

// The local time of the moment `utc` on the clock of `zone`, in that zone.
icaltimetype WallTimeIn(const icaltimezone* zone, long long utc) {
  icaltimetype wall = UtcFields(utc + OffsetAt(zone, utc));
  wall.zone = zone;
  wall.is_daylight = 0;
  return wall;
}

// An instance left out of a series (an EXDATE, or one that a component of
// its own stands for), with its moment read once.
struct LeftOut {
  icaltimetype time;
  long long moment = kNoMoment;
};

// Whether instance `instance` of an event, at `moment`, is the one `excluded`
// names: the same moment, or the same date where either is a date, or the
// same fields where either is a floating time.
bool SameInstance(const icaltimetype& instance, long long moment, const LeftOut& excluded) {
  const icaltimetype& other = excluded.time;
  const bool sameDate =
      instance.year == other.year && instance.month == other.month && instance.day == other.day;
  if (instance.is_date || other.is_date) return sameDate;
  if (moment != kNoMoment && excluded.moment != kNoMoment) return moment == excluded.moment;
  return sameDate && instance.hour == other.hour && instance.minute == other.minute &&
         instance.second == other.second;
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
  return FieldSeconds(later) - FieldSeconds(earlier);
}

// How many seconds `later` is after `earlier`: between the moments where both
// are moments, else between their fields (dates and floating times).
long long SecondsBetween(const icaltimetype& earlier, const icaltimetype& later) {
  if (IsMoment(earlier) && IsMoment(later)) return MomentOf(later) - MomentOf(earlier);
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

// `time` in the frame of a series that starts at `start`: as it stands in
// the series' own zone (a local time the clocks skip included), else a moment
// on the clock of the series' zone (or in UTC) where both are moments, else
// as it stands.
icaltimetype InFrameOf(const icaltimetype& time, const icaltimetype& start) {
  if (time.zone == start.zone || !IsMoment(time) || !IsMoment(start)) return time;
  if (icaltime_is_utc(start)) return UtcFields(MomentOf(time));
  return WallTimeIn(start.zone, MomentOf(time));
}

// Whether instance `a` (at `aMoment`) comes before instance `b` (at
// `bMoment`) of one series: by their moments where both have one, else by
// their fields.
bool Earlier(const icaltimetype& a, long long aMoment, const icaltimetype& b, long long bMoment) {
  if (aMoment != kNoMoment && bMoment != kNoMoment) return aMoment < bMoment;
  return FieldSeconds(a) < FieldSeconds(b);
}

// The instances of a series moved by a THISANDFUTURE replacement: those
// after `from`, each to as far after `to` as it is after `from` on the
// series' clock.
struct LaterMove {
  icaltimetype from;  // in the series' frame
  long long fromMoment = kNoMoment;
  icaltimetype to;        // in the series' frame
  long long seconds = 0;  // from `from` to `to`, on the fields
};

// The moves of the THISANDFUTURE replacements among `replaced`, for a series
// that starts at `start`, in the order of the instances they move from.
std::vector<LaterMove> LaterMovesOf(const std::vector<ReplacedInstance>& replaced,
                                    const icaltimetype& start) {
  std::vector<LaterMove> moves;
  for (const ReplacedInstance& one : replaced) {
    if (!one.thisAndFuture || icaltime_is_null_time(one.movedTo)) continue;
    LaterMove move;
    move.from = InFrameOf(one.instance, start);
    move.fromMoment = MomentOf(move.from);
    move.to = InFrameOf(one.movedTo, start);
    move.seconds = FieldSecondsBetween(move.from, move.to);
    moves.push_back(move);
  }
  std::stable_sort(moves.begin(), moves.end(), [](const LaterMove& a, const LaterMove& b) {
    return Earlier(a.from, a.fromMoment, b.from, b.fromMoment);
  });
  return moves;
}

// Where `instance` (at `moment`) of the series that starts at `start` goes
// when the latest of `moves` that moves from an instance before it moves it;
// nothing when none does.
std::optional<icaltimetype> MovedInstance(const icaltimetype& instance, long long moment,
                                          const std::vector<LaterMove>& moves,
                                          const icaltimetype& start) {
  for (auto move = moves.rbegin(); move != moves.rend(); ++move) {
    if (Earlier(move->from, move->fromMoment, instance, moment)) {
      return Adjusted(move->to, FieldSecondsBetween(move->from, InFrameOf(instance, start)));
    }
  }
  return std::nullopt;
}

}  // namespace

bool IsMoment(const icaltimetype& time) {
  return !time.is_date && (time.zone != nullptr || icaltime_is_utc(time));
}

long long MomentOf(const icaltimetype& time) {
  if (!IsMoment(time)) return kNoMoment;
  const long long wall = FieldSeconds(time);
  if (icaltime_is_utc(time)) return wall;
  const icaltimezone* zone = time.zone;
  // No offset reaches a day, so the moment lies within a day either side of
  // the local time read as UTC. The offsets the zone has then: those at
  // every 12 hours of those two days (every one, unless two changes of the
  // clocks come less than 12 hours apart), and those at the moments that
  // each of them makes of the local time. `at[k]` is the offset at the
  // moment that `offsets[k]` makes.
  std::vector<int> offsets;
  for (const long long hours : {-24, -12, 0, 12, 24}) {
    const int offset = OffsetAt(zone, wall + hours * 3600);
    if (std::find(offsets.begin(), offsets.end(), offset) == offsets.end()) {
      offsets.push_back(offset);
    }
  }
  std::vector<int> at;
  for (size_t k = 0; k < offsets.size(); ++k) {
    at.push_back(OffsetAt(zone, wall - offsets[k]));
    if (std::find(offsets.begin(), offsets.end(), at[k]) == offsets.end()) {
      offsets.push_back(at[k]);
    }
  }
  // A moment whose own offset makes this local time; the first of two.
  long long first = kNoMoment;
  for (size_t k = 0; k < offsets.size(); ++k) {
    const long long moment = wall - offsets[k];
    if (at[k] == offsets[k] && (first == kNoMoment || moment < first)) first = moment;
  }
  if (first != kNoMoment) return first;
  // None: the clocks skipped this time, going forward from an offset whose
  // moment lies after the change to one whose moment lies before it. The
  // time counts at the offset before.
  const auto index = [&](int offset) {
    return static_cast<size_t>(std::find(offsets.begin(), offsets.end(), offset) - offsets.begin());
  };
  for (size_t k = 0; k < offsets.size(); ++k) {
    if (at[k] > offsets[k] && at[index(at[k])] == offsets[k]) return wall - offsets[k];
  }
  return wall - offsets.front();
}

LocalStart LocalStartOf(const icaltimetype& time) {
  if (time.is_date) return {{time.year, time.month, time.day}, -1};
  if (!IsMoment(time)) return {{time.year, time.month, time.day}, time.hour * 60 + time.minute};
  const long long moment = MomentOf(time);
  const auto seconds = static_cast<std::time_t>(moment);
  std::tm local{};
  localtime_r(&seconds, &local);
  return {{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday},
          local.tm_hour * 60 + local.tm_min,
          moment};
}

bool IsRecurring(icalcomponent* component) {
  return icalcomponent_get_first_property(component, ICAL_RRULE_PROPERTY) != nullptr ||
         icalcomponent_get_first_property(component, ICAL_RDATE_PROPERTY) != nullptr;
}

icaltimetype DueOfInstance(const icaltimetype& instance, const icaltimetype& start,
                           const icaltimetype& due) {
  const long long seconds = SecondsBetween(start, due);
  if (IsMoment(instance) && IsMoment(start) && IsMoment(due)) {
    return UtcFields(MomentOf(instance) + seconds);
  }
  icaltimetype dated = instance;
  dated.is_date = due.is_date;
  if (due.is_date) dated.hour = dated.minute = dated.second = 0;
  return Adjusted(dated, seconds);
}

Occurrences OccurrencesOf(icalcomponent* component, const icaltimetype& start,
                          const DateWindow& window, const std::vector<ReplacedInstance>& replaced,
                          const icaltimetype& due) {
  std::vector<LeftOut> excluded;
  for (const icaltimetype& time : TimesOf(component, ICAL_EXDATE_PROPERTY)) {
    excluded.push_back({time, MomentOf(time)});
  }
  for (const ReplacedInstance& one : replaced) {
    excluded.push_back({one.instance, MomentOf(one.instance)});
  }
  const std::vector<LaterMove> moves = LaterMovesOf(replaced, start);
  // How far the moves take instances later and earlier, at most.
  long long movedLater = 0;
  long long movedEarlier = 0;
  for (const LaterMove& move : moves) {
    movedLater = std::max(movedLater, move.seconds);
    movedEarlier = std::max(movedEarlier, -move.seconds);
  }
  // Once an instance not moved would fall that far past the window, no
  // moved one falls in it any more.
  const CalendarDate stopAt = DaysAfter(
      window.end,
      movedEarlier > 0 ? std::min<long long>(movedEarlier / kDaySeconds + 2, 4'000'000) : 0);
  const bool dueLater = !icaltime_is_null_time(due);
  const auto dated = [&](const icaltimetype& instance) {
    return dueLater ? DueOfInstance(instance, start, due) : instance;
  };
  Occurrences result;
  std::vector<bool> isMoved;  // of each of result's instances
  long inWindow = 0;
  // Takes one instance; false once the instances have passed the window.
  const auto take = [&](icaltimetype instance) {
    if (instance.zone == nullptr && !icaltime_is_utc(instance)) instance.zone = start.zone;
    const long long moment = MomentOf(instance);
    const std::optional<icaltimetype> moved = MovedInstance(instance, moment, moves, start);
    const LocalStart when = LocalStartOf(dated(moved ? *moved : instance));
    if (when.date >= window.end) {
      return !moves.empty() && (moved ? LocalStartOf(dated(instance)).date : when.date) < stopAt;
    }
    const bool isExcluded = std::any_of(excluded.begin(), excluded.end(), [&](const auto& time) {
      return SameInstance(instance, moment, time);
    });
    if (when.date >= window.first) ++inWindow;
    if (when.date >= window.first && !isExcluded) {
      result.starts.push_back(when);
      result.instances.push_back(instance);
      isMoved.push_back(moved.has_value());
    }
    return true;
  };
  take(start);
  // A series in a zone steps through the local times of its zone's clock,
  // which libical's iterator, given a zone, does not keep to after a change
  // of the clocks: its rules run from the same start as a floating time.
  const bool onZoneClock = IsMoment(start) && !icaltime_is_utc(start);
  icaltimetype stepStart = start;
  if (onZoneClock) stepStart.zone = nullptr;
  // Years of past occurrences need not be stepped through, unless COUNT
  // makes them count.
  const icaltimetype from = ShortlyBefore(
      window, stepStart, (dueLater ? std::max(0LL, SecondsBetween(start, due)) : 0) + movedLater);
  for (icalproperty* rule = icalcomponent_get_first_property(component, ICAL_RRULE_PROPERTY);
       rule != nullptr; rule = icalcomponent_get_next_property(component, ICAL_RRULE_PROPERTY)) {
    icalrecurrencetype recurrence = icalproperty_get_rrule(rule);
    // An UNTIL in UTC is a moment, which the steps of local times are held
    // to here; the iterator would read them as UTC.
    long long until = kNoMoment;
    if (onZoneClock && icaltime_is_utc(recurrence.until)) {
      until = MomentOf(recurrence.until);
      recurrence.until = icaltime_null_time();
    }
    const bool skipPast = recurrence.count == 0 && icaltime_compare(from, stepStart) > 0;
    // libical starts a rule finer than daily again at the time of day of its
    // start, out of step: such a rule is begun at a step of its own instead.
    const bool finerThanDaily = recurrence.freq < ICAL_DAILY_RECURRENCE;
    IcalIteratorPtr iterator(icalrecur_iterator_new(
        recurrence, skipPast && finerThanDaily ? OnAStep(recurrence, stepStart, from) : stepStart));
    if (!iterator) continue;
    if (skipPast && !finerThanDaily) icalrecur_iterator_set_start(iterator.get(), from);
    inWindow = 0;
    const long mostInWindow = kOccurrencesPerRule + static_cast<long>(excluded.size());
    for (long step = 0;; ++step) {
      if (step == kStepsPerRule || inWindow > mostInWindow) {
        result.tooFrequent = true;
        break;
      }
      icaltimetype next = icalrecur_iterator_next(iterator.get());
      if (icaltime_is_null_time(next)) break;
      if (onZoneClock) next.zone = start.zone;
      if (until != kNoMoment) {
        // Past UNTIL; the steps after a change of the clocks may still come
        // before it, for as long as the change.
        const long long moment = MomentOf(next);
        if (moment > until + kDaySeconds) break;
        if (moment > until) continue;
      }
      if (!take(next)) break;
    }
  }
  for (const icaltimetype& extra : TimesOf(component, ICAL_RDATE_PROPERTY)) take(extra);
  // By start, each start once (the first instance that gave it), unless
  // another instance was moved there.
  std::vector<size_t> order(result.starts.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return result.starts[a] < result.starts[b]; });
  Occurrences sorted;
  sorted.tooFrequent = result.tooFrequent;
  std::vector<bool> sortedMoved;
  size_t sameStartFrom = 0;  // where the instances of the last start begin in `sorted`
  for (const size_t k : order) {
    if (sorted.starts.empty() || sorted.starts.back() != result.starts[k]) {
      sameStartFrom = sorted.starts.size();
    } else {
      // The same instance twice, or two at one start that no move put there.
      const icaltimetype& instance = result.instances[k];
      const long long moment = MomentOf(instance);
      bool given = false;
      for (size_t at = sameStartFrom; at < sorted.starts.size() && !given; ++at) {
        given =
            (!isMoved[k] && !sortedMoved[at]) ||
            SameInstance(instance, moment, {sorted.instances[at], MomentOf(sorted.instances[at])});
      }
      if (given) continue;
    }
    sorted.starts.push_back(result.starts[k]);
    sorted.instances.push_back(result.instances[k]);
    sortedMoved.push_back(isMoved[k]);
  }
  return sorted;
}

}  // namespace qd
