// Each recorded pair is judged first, against its occurrence in the item as
// read now (is its record still in the dates file, has the item's meaning
// changed, does the occurrence still read the same), then the pairs a
// changed item lost are looked for again by equality, and last what neither
// side had paired is paired by equality (in a first sync also as the same
// moment shown in another zone) or copied to the other side.
#include "sync/sync_plan.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

#include "core/characters.h"
#include "core/limits.h"
#include "icalendar/calendar_import.h"
#include "icalendar/date_text.h"

namespace qd {
namespace {

// The farthest apart two zones' clocks are: from UTC-12 to UTC+14, in minutes.
constexpr long long kWestmostOffset = -12LL * 60;
constexpr long long kEastmostOffset = 14LL * 60;
// Every zone's offset from UTC is a multiple of this many minutes.
constexpr long long kOffsetStep = 15;

// An occurrence of an item that no record is paired with yet.
struct Unpaired {
  const FolderItem* item;
  const ItemOccurrence* occurrence;
};

// Of the copies of each record in `records`, the last `count`[record] of
// them, in the order of `records`.
std::vector<Reminder> LastCopies(const std::vector<Reminder>& records,
                                 const std::map<Reminder, int>& count) {
  std::map<Reminder, int> total;
  for (const Reminder& record : records) ++total[record];
  std::map<Reminder, int> seen;
  std::vector<Reminder> last;
  for (const Reminder& record : records) {
    const auto wanted = count.find(record);
    const int position = ++seen[record];
    if (wanted != count.end() && position > total[record] - wanted->second) last.push_back(record);
  }
  return last;
}

// The records of the dates file not yet claimed by a pair, by value: each
// copy is claimed once.
class FileRecords {
 public:
  explicit FileRecords(const std::vector<Reminder>& records) {
    for (const Reminder& record : records) ++count_[record];
  }
  // Claims one copy of `reminder`; false when none is left.
  bool Claim(const Reminder& reminder) {
    const auto found = count_.find(reminder);
    if (found == count_.end() || found->second == 0) return false;
    --found->second;
    return true;
  }
  // The copies left unclaimed, in the order of `records` (the file's): the
  // last copies of each record.
  std::vector<Reminder> Left(const std::vector<Reminder>& records) const {
    return LastCopies(records, count_);
  }

 private:
  std::map<Reminder, int> count_;
};

// The minutes after local midnight of a message that begins with a time of
// day as the import writes it ("HH:MM "); nothing for any other message.
std::optional<int> TimeOfMessage(const std::string& message) {
  if (message.size() < 6 || message[2] != ':' || message[5] != ' ') return std::nullopt;
  for (const size_t at : {0, 1, 3, 4}) {
    if (!IsDigit(message[at])) return std::nullopt;
  }
  const int hours = (message[0] - '0') * 10 + (message[1] - '0');
  const int minutes = (message[3] - '0') * 10 + (message[4] - '0');
  if (hours > 23 || minutes > 59) return std::nullopt;
  return hours * 60 + minutes;
}

// Whether `record` is `occurrence` as a sync in another zone showed it: the
// same name and message after the time of day, at a date and time that some
// zone's clock showed at the occurrence's moment.
// The zone's offset from UTC, in minutes, at which `record` shows `occurrence`:
// the same name and message after the time of day, at a date and time that
// some zone's clock showed at the occurrence's moment; nothing when no zone does.
std::optional<long long> OffsetShownAt(const Reminder& record, const ItemOccurrence& occurrence) {
  if (occurrence.moment == kNoMoment || record.name != occurrence.reminder.name)
    return std::nullopt;
  const std::optional<int> time = TimeOfMessage(record.message);
  if (!time || !TimeOfMessage(occurrence.reminder.message) ||
      record.message.compare(6, std::string::npos, occurrence.reminder.message, 6) != 0) {
    return std::nullopt;
  }
  const std::optional<CalendarDate> date = ReadDateText(record.dateText);
  if (!date) return std::nullopt;
  // The record's date and time as minutes since 1970 on a clock at UTC.
  const long long shown = DaysFromCivil(date->year, date->month, date->day) * 24 * 60 + *time;
  const long long moment =
      occurrence.moment >= 0 ? occurrence.moment / 60 : -((-occurrence.moment + 59) / 60);
  const long long offset = shown - moment;
  if (offset < kWestmostOffset || offset > kEastmostOffset || offset % kOffsetStep != 0) {
    return std::nullopt;
  }
  return offset;
}

// The occurrences of one item by key: a single event's under the empty key.
using OccurrencesByKey = std::map<std::string, const ItemOccurrence*>;

OccurrencesByKey ByKey(const FolderItem& item) {
  OccurrencesByKey byKey;
  for (const ItemOccurrence& occurrence : item.occurrences)
    byKey.emplace(occurrence.key, &occurrence);
  return byKey;
}

// Whether `item` means something else than when `recorded` was written:
// what of it makes records, or where the record kept no meaning, its bytes.
bool MeaningChanged(const FolderItem& item, const RecordedItem* recorded) {
  if (recorded == nullptr) return true;
  if (!recorded->meaning.empty()) return recorded->meaning != item.meaning;
  return recorded->checksum != item.checksum;
}

}  // namespace

bool DatedFromToday(const Reminder& reminder, const CalendarDate& today) {
  const std::optional<CalendarDate> date = ReadDateText(reminder.dateText);
  return date && *date >= today;
}

bool KeptInStep(const Reminder& reminder, const CalendarDate& today) {
  const std::optional<CalendarDate> date = ReadDateText(reminder.dateText);
  return date && *date >= DaysAfter(today, -1);
}

bool RemovesMostOf(int removed, int known) {
  return removed > kRemovalsAlwaysAllowed && 2 * removed > known;
}

SyncPlan PlanSync(const SyncInputs& inputs) {
  SyncPlan plan;
  std::map<std::string, const FolderItem*> itemNamed;
  std::map<std::string, OccurrencesByKey> occurrencesOf;
  for (const FolderItem& item : inputs.items) {
    itemNamed[item.fileName] = &item;
    occurrencesOf[item.fileName] = ByKey(item);
  }
  std::map<std::string, const RecordedItem*> recordedNamed;
  if (inputs.record) {
    for (const RecordedItem& item : inputs.record->items) recordedNamed[item.fileName] = &item;
  }
  FileRecords file(inputs.fileRecords);

  std::map<std::string, ItemRemoval> removals;  // items whose records were removed
  // The pairs whose records were removed from the file, to go from the
  // folder too, by item and occurrence; and the occurrences of each item
  // that a record still in the file pairs a day of.
  std::map<std::string, std::map<std::string, std::vector<const RecordedPair*>>> removedDays;
  std::map<std::string, std::set<std::string>> keptDays;
  // The occurrences a change of the phone's brings back over a removal here,
  // by item and key: they come back whatever the window.
  std::set<std::pair<std::string, std::string>> returning;
  // The occurrences of each item that a pair has dealt with, by key.
  std::map<std::string, std::set<std::string>> handledKeys;
  // The pairs of changed items whose occurrence is gone, by item: found
  // again by equality below, or their records go.
  std::map<std::string, std::vector<const RecordedPair*>> lost;

  if (inputs.record) {
    for (const RecordedPair& pair : inputs.record->pairs) {
      // A record dated before yesterday has left the window: the pair retires.
      if (!KeptInStep(pair.reminder, inputs.today)) continue;
      ++plan.pairsKnown;
      const bool present = file.Claim(pair.reminder);
      const auto found = itemNamed.find(pair.fileName);
      if (found == itemNamed.end()) {
        // The item was removed from the folder: so is its record from the file.
        if (present) plan.fileRemoves.push_back(pair.reminder);
        continue;
      }
      const FolderItem& item = *found->second;
      if (!item.readable) {
        // Nobody's to judge: the pair stays as it was.
        plan.next.pairs.push_back(pair);
        continue;
      }
      const auto recorded = recordedNamed.find(pair.fileName);
      const bool known = recorded != recordedNamed.end();
      const bool changed = MeaningChanged(item, known ? recorded->second : nullptr);
      std::set<std::string>& handled = handledKeys[item.fileName];
      const OccurrencesByKey& byKey = occurrencesOf[item.fileName];
      const auto at = byKey.find(pair.key);
      const ItemOccurrence* occurrence =
          at != byKey.end() && handled.count(pair.key) == 0 ? at->second : nullptr;
      if (present) {
        keptDays[item.fileName].insert(std::string(OccurrenceOfDay(pair.key)));
        if (occurrence != nullptr) {
          // Still there: the record follows what it reads now (in this zone).
          handled.insert(pair.key);
          if (occurrence->reminder != pair.reminder) {
            plan.fileChanges.push_back({pair.reminder, occurrence->reminder});
          }
          plan.next.pairs.push_back({item.fileName, pair.key, occurrence->reminder});
        } else if (!changed) {
          // Not among what was read, the item as it was: it stays as it is.
          handled.insert(pair.key);
          plan.next.pairs.push_back(pair);
        } else {
          lost[item.fileName].push_back(&pair);
        }
        continue;
      }
      // Removed from the dates file. A record of a day gone by went with a
      // clean-up of the past, which deletes nothing in the folder: the pair
      // retires. Otherwise, unless the item changed that very occurrence
      // since (a change wins over a removal), it goes from the folder too.
      if (!DatedFromToday(pair.reminder, inputs.today)) {
        handled.insert(pair.key);
        continue;
      }
      // An item the record holds nothing of counts as changed all over.
      if (!known) continue;
      if (occurrence != nullptr && changed && occurrence->reminder != pair.reminder) {
        // It comes back as it reads now, also beyond the window: it was paired.
        returning.insert({item.fileName, pair.key});
        continue;
      }
      if (occurrence == nullptr && changed) continue;
      // Its day is not to come back as a new one.
      handled.insert(pair.key);
      removedDays[item.fileName][std::string(OccurrenceOfDay(pair.key))].push_back(&pair);
    }
  }
  // An occurrence goes from the folder when the file lost the records of
  // all its days; the days of one removed in part stay removed here alone,
  // their pairs kept so that they do not come back.
  for (const auto& [name, occurrences] : removedDays) {
    const FolderItem& item = *itemNamed.at(name);
    for (const auto& [occurrenceKey, pairs] : occurrences) {
      const std::string& key = occurrenceKey;
      // Its days from today on: the earlier ones are no reminders to remove.
      const auto days = std::count_if(
          item.occurrences.begin(), item.occurrences.end(), [&](const ItemOccurrence& one) {
            return OccurrenceOfDay(one.key) == key && DatedFromToday(one.reminder, inputs.today);
          });
      if (static_cast<long>(pairs.size()) < days || keptDays[name].count(key) > 0) {
        for (const RecordedPair* pair : pairs) plan.next.pairs.push_back(*pair);
        continue;
      }
      ItemRemoval& removal = removals[name];
      removal.fileName = name;
      removal.uid = item.uid;
      removal.checksum = item.checksum;
      if (key.empty()) {
        removal.wholeItem = true;
        removal.complete = item.toDo;
      } else {
        removal.keys.push_back(key);
      }
      for (const RecordedPair* pair : pairs) {
        removal.reminders.push_back(pair->reminder);
        removal.dropped.push_back(*pair);
      }
    }
  }
  // What the syncs with other folders pair is theirs, never new here.
  for (const Reminder& reminder : inputs.pairedElsewhere) {
    if (KeptInStep(reminder, inputs.today)) file.Claim(reminder);
  }

  // The occurrences that no pair holds: new items', changed items' new ones,
  // and those of unchanged items that came into the window.
  std::vector<Unpaired> unpaired;
  for (const FolderItem& item : inputs.items) {
    if (!item.readable) {
      ++plan.leftAlone;
      const auto recorded = recordedNamed.find(item.fileName);
      if (recorded != recordedNamed.end()) plan.next.items.push_back(*recorded->second);
      continue;
    }
    const std::set<std::string>& handled = handledKeys[item.fileName];
    std::vector<Unpaired> ofItem;
    for (const ItemOccurrence& occurrence : item.occurrences) {
      if (handled.count(occurrence.key) == 0) ofItem.push_back({&item, &occurrence});
    }
    // A changed item's lost pairs stay with an occurrence that reads as their
    // record does (a moved instance, a new key for the same day); the rest go.
    const auto gone = lost.find(item.fileName);
    if (gone != lost.end()) {
      for (const RecordedPair* pair : gone->second) {
        const auto same = std::find_if(ofItem.begin(), ofItem.end(), [&](const Unpaired& one) {
          return one.occurrence->reminder == pair->reminder;
        });
        if (same == ofItem.end()) {
          plan.fileRemoves.push_back(pair->reminder);
          continue;
        }
        plan.next.pairs.push_back({item.fileName, same->occurrence->key, pair->reminder});
        ofItem.erase(same);
      }
    }
    unpaired.insert(unpaired.end(), ofItem.begin(), ofItem.end());
    if (removals.count(item.fileName) == 0) {
      plan.next.items.push_back({item.fileName, item.uid, item.checksum, item.meaning});
    }
  }

  // What is left on each side is paired by equality, one to one, then as the
  // same moment shown in another zone (the record then follows this zone);
  // the rest is copied to the other side.
  const std::vector<Reminder> newRecords = file.Left(inputs.fileRecords);
  std::map<Reminder, int> waiting;
  for (const Reminder& record : newRecords) ++waiting[record];
  // Occurrences at no moment first: one at a moment may still pair as shown
  // in another zone, an all-day event whose text begins with a time not.
  std::stable_partition(unpaired.begin(), unpaired.end(),
                        [](const Unpaired& one) { return one.occurrence->moment == kNoMoment; });
  std::vector<Unpaired> stillUnpaired;
  for (const Unpaired& one : unpaired) {
    int& count = waiting[one.occurrence->reminder];
    if (count > 0) {
      --count;
      plan.next.pairs.push_back(
          {one.item->fileName, one.occurrence->key, one.occurrence->reminder});
    } else {
      stillUnpaired.push_back(one);
    }
  }
  // The records still waiting that begin with a time of day, by their name
  // and the rest of their message. Only a first sync looks for a record shown
  // in another zone (an earlier import, a lost record after a trip): once a
  // record pairs the two sides, each pair follows its occurrence by its key,
  // and a reminder typed with another time of day is a reminder of its own.
  std::map<std::pair<std::string, std::string>, std::vector<std::map<Reminder, int>::iterator>>
      timed;
  for (auto entry = waiting.begin(); entry != waiting.end() && !inputs.record; ++entry) {
    if (entry->second > 0 && TimeOfMessage(entry->first.message)) {
      timed[{entry->first.name, entry->first.message.substr(6)}].push_back(entry);
    }
  }
  const auto candidatesOf = [&](const Unpaired& one) {
    const Reminder& shownHere = one.occurrence->reminder;
    return one.occurrence->moment == kNoMoment || shownHere.message.size() < 6
               ? timed.end()
               : timed.find({shownHere.name, shownHere.message.substr(6)});
  };
  // The records that an earlier sync or import made in another zone were all
  // made on one clock: the offset most of them show their occurrences at is
  // that clock's, and a record pairs only at it (an hour either way for the
  // change of the clocks), never with another occurrence at any offset.
  std::map<long long, int> offsets;
  for (const Unpaired& one : stillUnpaired) {
    const auto candidates = candidatesOf(one);
    if (candidates == timed.end()) continue;
    for (const auto entry : candidates->second) {
      if (const auto offset = OffsetShownAt(entry->first, *one.occurrence)) ++offsets[*offset];
    }
  }
  const auto mostShown =
      std::max_element(offsets.begin(), offsets.end(),
                       [](const auto& a, const auto& b) { return a.second < b.second; });
  std::vector<Unpaired> toFile;
  for (const Unpaired& one : stillUnpaired) {
    const Reminder& shownHere = one.occurrence->reminder;
    const auto candidates = candidatesOf(one);
    std::map<Reminder, int>::iterator shown = waiting.end();
    long long nearest = 61;
    if (candidates != timed.end() && mostShown != offsets.end()) {
      for (const auto entry : candidates->second) {
        const auto offset =
            entry->second > 0 ? OffsetShownAt(entry->first, *one.occurrence) : std::nullopt;
        const long long off = offset ? std::llabs(*offset - mostShown->first) : nearest;
        if (off < nearest) {
          nearest = off;
          shown = entry;
        }
      }
    }
    if (shown == waiting.end()) {
      toFile.push_back(one);
      continue;
    }
    --shown->second;
    plan.fileChanges.push_back({shown->first, shownHere});
    plan.next.pairs.push_back({one.item->fileName, one.occurrence->key, shownHere});
  }
  // The records that no occurrence took become items (those from today on);
  // the last copies of a record are the ones left over.
  for (Reminder& record : LastCopies(newRecords, waiting)) {
    if (DatedFromToday(record, inputs.today)) plan.itemsToCreate.push_back(std::move(record));
  }

  // New records by date, as many as the dates file has room for: from today
  // on, a series' occurrences up to the window's end.
  std::erase_if(toFile, [&](const Unpaired& one) {
    const std::optional<CalendarDate> date = ReadDateText(one.occurrence->reminder.dateText);
    return !date || *date < inputs.today ||
           (!one.occurrence->key.empty() && *date >= inputs.windowEnd &&
            returning.count({one.item->fileName, one.occurrence->key}) == 0);
  });
  std::stable_sort(toFile.begin(), toFile.end(), [](const Unpaired& a, const Unpaired& b) {
    return ReadDateText(a.occurrence->reminder.dateText) <
           ReadDateText(b.occurrence->reminder.dateText);
  });
  const int room = kMaxReminders - (inputs.recordCount - static_cast<int>(plan.fileRemoves.size()));
  for (const Unpaired& one : toFile) {
    if (static_cast<int>(plan.fileAdds.size()) >= room) {
      ++plan.notFit;
      continue;
    }
    plan.fileAdds.push_back(one.occurrence->reminder);
    plan.next.pairs.push_back({one.item->fileName, one.occurrence->key, one.occurrence->reminder});
  }
  for (auto& [name, removal] : removals) plan.removals.push_back(std::move(removal));
  return plan;
}

}  // namespace qd
