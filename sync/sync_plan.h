// The decisions of a sync between the dates file and a calendar folder, with
// no file read or written: from what each side holds now and the record of
// the last sync, what to add to and remove from each side, and the record
// that results. The first sync (no record) takes the union, pairing equal
// records and occurrences one to one; later syncs are three-way against the
// record, and where one side removed what the other changed, the change wins.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/calendar.h"
#include "core/reminder.h"
#include "icalendar/event_dates.h"
#include "sync/sync_record.h"

namespace qd {

// One occurrence of a calendar item in the window, as the import reads it.
struct ItemOccurrence {
  std::string key;  // OccurrenceKey; empty for an item that does not recur
  Reminder reminder;
  // The moment of its time of day (LocalStart::moment), the same in every
  // zone; kNoMoment for a record without one.
  long long moment = kNoMoment;
};

// One item of the folder (a file named *.ics directly in it) as this sync found it.
struct FolderItem {
  std::string fileName;
  std::string checksum;  // ItemChecksum of its bytes
  std::string uid;
  // The import reads it and it holds one event or to-do; anything else (a
  // link, a journal, an error) is left alone, and so are its pairs.
  bool readable = false;
  std::vector<ItemOccurrence> occurrences;  // in the window, in calendar order
  std::string meaning;                      // MeaningChecksum of what of it makes records
  // It cannot be read because a series recurs too often for the days it was read over.
  bool tooFrequent = false;
  bool toDo = false;  // its one component is a to-do
};

struct SyncInputs {
  // The records of the dates file that are kept in step (KeptInStep), in file order.
  std::vector<Reminder> fileRecords;
  // How many records the dates file holds in all.
  int recordCount = 0;
  // The folder's items, each read from the day before today on, and at least
  // as far as the last day its pairs name.
  std::vector<FolderItem> items;
  std::optional<SyncRecord> record;  // nothing: the first sync
  // The records that the records of this dates file's syncs with other
  // folders pair: they belong to those folders and are never new here.
  std::vector<Reminder> pairedElsewhere;
  CalendarDate today;
  // A series' occurrences come into the dates file up to, not including, this day.
  CalendarDate windowEnd;
};

// What to do to one item that this sync paired, because records paired with
// it were removed from the dates file: leave those occurrences out of it, or
// delete the item when it is a single event.
struct ItemRemoval {
  std::string fileName;
  std::string uid;
  std::string checksum;  // as read: the item is changed only while it has these bytes
  bool wholeItem = false;
  bool complete = false;              // the item is a to-do: done, rather than deleted
  std::vector<std::string> keys;      // the occurrences to leave out
  std::vector<Reminder> reminders;    // the records they were paired with
  std::vector<RecordedPair> dropped;  // the pairs that go once it is done
};

// A record of the dates file that stays, with new fields: the item it is
// paired with now reads otherwise (a new title, another time), or it is
// shown in the zone of this sync.
struct RecordChange {
  Reminder from;
  Reminder to;
};

struct SyncPlan {
  std::vector<Reminder> fileAdds;         // new records for the dates file, by date
  std::vector<Reminder> fileRemoves;      // records to take out of it, one copy each
  std::vector<RecordChange> fileChanges;  // records to change in place, one copy each
  std::vector<Reminder> itemsToCreate;    // records that become new items
  std::vector<ItemRemoval> removals;
  // The record once the changes are made, without the items to create and
  // without the entries of the items in `removals` (the run adds those as
  // its writes turn out). The pairs of `fileAdds` are in it.
  SyncRecord next;
  int notFit = 0;      // occurrences left out of the dates file for want of room
  int leftAlone = 0;   // items that cannot be read
  int pairsKnown = 0;  // the pairs of the record still kept in step
};

// Whether the record `reminder` is dated today or later: the records that
// become new items.
bool DatedFromToday(const Reminder& reminder, const CalendarDate& today);

// Whether the record `reminder` is dated no earlier than the day before
// today: the records a sync looks at, keeps paired and may remove. A day
// of slack, so that a sync in a zone ahead of the last one's retires
// nothing that may still be today there.
bool KeptInStep(const Reminder& reminder, const CalendarDate& today);

// Whether a sync that removes `removed` of the `known` pairs from one side
// removes most of that side at once: more than half of them, and more than
// a handful.
bool RemovesMostOf(int removed, int known);

// The fewest removals from one side that RemovesMostOf can refuse.
inline constexpr int kRemovalsAlwaysAllowed = 5;

SyncPlan PlanSync(const SyncInputs& inputs);

}  // namespace qd
