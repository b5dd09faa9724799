// Each recorded pair is judged first (is its record still in the dates file,
// is its item still there and as it was), then the items that changed are
// lined up again with their records, and last what neither side had paired
// is paired by equality or copied to the other side.
#include "sync/sync_plan.h"

#include <algorithm>
#include <map>
#include <set>

#include "core/limits.h"
#include "icalendar/date_text.h"

namespace qd {
namespace {

// An occurrence of an item that no record is paired with yet.
struct Unpaired {
  const FolderItem* item;
  const ItemOccurrence* occurrence;
};

// Whether the pair names an occurrence of a series beyond this sync's window,
// which the item read now cannot show.
bool BeyondWindow(const RecordedPair& pair, const CalendarDate& windowEnd) {
  const std::optional<CalendarDate> date = ReadDateText(pair.reminder.dateText);
  return !pair.key.empty() && date && *date >= windowEnd;
}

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

}  // namespace

bool DatedFromToday(const Reminder& reminder, const CalendarDate& today) {
  const std::optional<CalendarDate> date = ReadDateText(reminder.dateText);
  return date && *date >= today;
}

SyncPlan PlanSync(const SyncInputs& inputs) {
  SyncPlan plan;
  std::map<std::string, const FolderItem*> itemNamed;
  for (const FolderItem& item : inputs.items) itemNamed[item.fileName] = &item;
  std::map<std::string, const RecordedItem*> recordedNamed;
  if (inputs.record) {
    for (const RecordedItem& item : inputs.record->items) recordedNamed[item.fileName] = &item;
  }
  FileRecords file(inputs.fileRecords);

  // What became of each item's recorded pairs.
  struct Judged {
    std::vector<RecordedPair> present;  // the record is still in the dates file
    std::vector<RecordedPair> absent;   // it was removed from it
  };
  std::map<std::string, Judged> changed;        // items whose bytes differ from the record
  std::map<std::string, ItemRemoval> removals;  // unchanged items whose records were removed
  // The occurrences of each item that stay paired, by key.
  std::map<std::string, std::set<std::string>> pairedKeys;

  if (inputs.record) {
    for (const RecordedPair& pair : inputs.record->pairs) {
      // A record dated before today has left the window: the pair retires.
      if (!DatedFromToday(pair.reminder, inputs.today)) continue;
      const bool present = file.Claim(pair.reminder);
      const auto found = itemNamed.find(pair.fileName);
      const auto recorded = recordedNamed.find(pair.fileName);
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
      // An item the record holds no checksum of counts as changed: nothing of it is deleted.
      if (recorded == recordedNamed.end() || item.checksum != recorded->second->checksum) {
        Judged& judged = changed[item.fileName];
        (present ? judged.present : judged.absent).push_back(pair);
        continue;
      }
      if (present) {
        plan.next.pairs.push_back(pair);
        pairedKeys[item.fileName].insert(pair.key);
        continue;
      }
      // Removed from the dates file, the item as it was: it goes from the folder too.
      ItemRemoval& removal = removals[item.fileName];
      removal.fileName = item.fileName;
      removal.uid = item.uid;
      removal.checksum = item.checksum;
      if (pair.key.empty()) {
        removal.wholeItem = true;
      } else {
        removal.keys.push_back(pair.key);
      }
      removal.reminders.push_back(pair.reminder);
      removal.dropped.push_back(pair);
      // Its occurrence is not to come back as a new one.
      pairedKeys[item.fileName].insert(pair.key);
    }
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
    const auto judged = changed.find(item.fileName);
    if (judged != changed.end()) {
      // A changed item's new occurrences take the place of its pairs: a
      // record equal to one of them stays (paired anew), the rest go, and
      // occurrences whose record was removed here come back, since the
      // change wins over the removal.
      std::map<Reminder, std::vector<const RecordedPair*>> stillThere;
      for (const RecordedPair& pair : judged->second.present) {
        if (BeyondWindow(pair, inputs.windowEnd)) {
          plan.next.pairs.push_back(pair);
        } else {
          stillThere[pair.reminder].push_back(&pair);
        }
      }
      for (const ItemOccurrence& occurrence : item.occurrences) {
        auto there = stillThere.find(occurrence.reminder);
        if (there != stillThere.end() && !there->second.empty()) {
          there->second.pop_back();
          plan.next.pairs.push_back({item.fileName, occurrence.key, occurrence.reminder});
        } else {
          unpaired.push_back({&item, &occurrence});
        }
      }
      for (const auto& [reminder, pairs] : stillThere) {
        for (size_t k = 0; k < pairs.size(); ++k) plan.fileRemoves.push_back(reminder);
      }
    } else {
      const std::set<std::string>& keys = pairedKeys[item.fileName];
      for (const ItemOccurrence& occurrence : item.occurrences) {
        if (keys.count(occurrence.key) == 0) unpaired.push_back({&item, &occurrence});
      }
    }
    if (removals.count(item.fileName) == 0) {
      plan.next.items.push_back({item.fileName, item.uid, item.checksum});
    }
  }

  // What is left on each side is paired by equality, one to one; the rest is
  // copied to the other side.
  std::vector<Reminder> newRecords = file.Left(inputs.fileRecords);
  std::map<Reminder, int> waiting;
  for (const Reminder& record : newRecords) ++waiting[record];
  std::vector<Unpaired> toFile;
  for (const Unpaired& one : unpaired) {
    int& count = waiting[one.occurrence->reminder];
    if (count > 0) {
      --count;
      plan.next.pairs.push_back(
          {one.item->fileName, one.occurrence->key, one.occurrence->reminder});
    } else {
      toFile.push_back(one);
    }
  }
  // The records that no occurrence took become items; the last copies of a
  // record are the ones left over.
  plan.itemsToCreate = LastCopies(newRecords, waiting);

  // New records by date, as many as the dates file has room for.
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
