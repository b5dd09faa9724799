// The decisions of a sync, without files: each case gives what the dates
// file holds from today on, the folder's items and the record of the last
// sync, and what the sync must do to each side.
#include "sync/sync_plan.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/limits.h"

namespace qd {
namespace {

const CalendarDate kToday{2026, 12, 20};
const CalendarDate kWindowEnd{2027, 2, 18};

const Reminder kTea{"12-24-2026", "Ann", "Tea"};
const Reminder kGym1{"12-21-2026", "Bob", "Gym"};
const Reminder kGym2{"12-28-2026", "Bob", "Gym"};
const Reminder kGym3{"01-04-2027", "Bob", "Gym"};
const Reminder kCall{"12-30-2026", "", "Call home"};
const Reminder kPast{"12-01-2026", "Ann", "Past"};
const Reminder kLate{"03-01-2027", "Bob", "Gym"};  // beyond the window of a series

FolderItem Single(const std::string& name, const Reminder& reminder, const std::string& sum) {
  return {name, sum, name, true, {{"", reminder}}, "", false};
}

FolderItem Weekly(const std::string& name, const std::string& sum,
                  std::vector<std::pair<std::string, Reminder>> occurrences) {
  FolderItem item{name, sum, name, true, {}, "", false};
  for (auto& [key, reminder] : occurrences) item.occurrences.push_back({key, reminder});
  return item;
}

FolderItem Unreadable(const std::string& name) {
  return {name, "", "", false, {}, "", false};
}

const FolderItem kTeaItem = Single("tea.ics", kTea, "t1");
const FolderItem kGymSeries =
    Weekly("gym.ics", "g1", {{"D:20261221", kGym1}, {"D:20261228", kGym2}, {"D:20270104", kGym3}});

// The record after a sync that paired `items` with all their occurrences.
SyncRecord RecordOf(const std::vector<FolderItem>& items) {
  SyncRecord record;
  for (const FolderItem& item : items) {
    record.items.push_back({item.fileName, item.uid, item.checksum, item.meaning});
    for (const ItemOccurrence& occurrence : item.occurrences) {
      record.pairs.push_back({item.fileName, occurrence.key, occurrence.reminder});
    }
  }
  return record;
}

struct Expected {
  std::vector<Reminder> fileAdds;
  std::vector<Reminder> fileRemoves;
  std::vector<Reminder> itemsToCreate;
  // Each removal: the item's name, whole or the keys left out.
  std::vector<std::pair<std::string, std::vector<std::string>>> removals;
  int notFit = 0;
  int leftAlone = 0;
  // Each record changed in place: from, to.
  std::vector<std::pair<Reminder, Reminder>> fileChanges = {};
};

struct Case {
  const char* what;
  SyncInputs inputs;
  Expected expected;
};

SyncInputs Inputs(std::vector<Reminder> file, std::vector<FolderItem> items,
                  std::optional<SyncRecord> record) {
  SyncInputs inputs;
  inputs.recordCount = static_cast<int>(file.size());
  inputs.fileRecords = std::move(file);
  inputs.items = std::move(items);
  inputs.record = std::move(record);
  inputs.today = kToday;
  inputs.windowEnd = kWindowEnd;
  return inputs;
}

const FolderItem kTeaEdited = Single("tea.ics", {"12-24-2026", "Ann", "Tea at five"}, "t2");
const FolderItem kTeaTouched = Single("tea.ics", kTea, "t3");  // same texts, other bytes
const FolderItem kGymWithout2 =
    Weekly("gym.ics", "g2", {{"D:20261221", kGym1}, {"D:20270104", kGym3}});

std::vector<Case> Cases() {
  SyncRecord late = RecordOf({kGymSeries});
  late.pairs.push_back({"gym.ics", "D:20270301", kLate});
  SyncRecord withPast = RecordOf({kTeaItem});
  withPast.pairs.push_back({"tea.ics", "", kPast});
  SyncRecord noEntry = RecordOf({kTeaItem});
  noEntry.items.clear();
  return {
      {"first sync: the union, an equal pair paired",
       Inputs({kTea, kCall}, {kTeaItem, kGymSeries}, std::nullopt),
       {{kGym1, kGym2, kGym3}, {}, {kCall}, {}}},
      {"first sync: two equal records and one equal event make one pair and one new item",
       Inputs({kTea, kTea}, {kTeaItem}, std::nullopt),
       {{}, {}, {kTea}, {}}},
      {"first sync: two equal events and one equal record make one pair and one new record",
       Inputs({kTea}, {kTeaItem, Single("tea2.ics", kTea, "t9")}, std::nullopt),
       {{kTea}, {}, {}, {}}},
      {"in step: nothing to do",
       Inputs({kTea, kGym1, kGym2, kGym3}, {kTeaItem, kGymSeries},
              RecordOf({kTeaItem, kGymSeries})),
       {}},
      {"a record removed from the file: its single item goes",
       Inputs({kGym1, kGym2, kGym3}, {kTeaItem, kGymSeries}, RecordOf({kTeaItem, kGymSeries})),
       {{}, {}, {}, {{"tea.ics", {}}}}},
      {"a record of a series removed: that occurrence is left out of the series",
       Inputs({kTea, kGym1, kGym3}, {kTeaItem, kGymSeries}, RecordOf({kTeaItem, kGymSeries})),
       {{}, {}, {}, {{"gym.ics", {"D:20261228"}}}}},
      {"an item removed from the folder: its records go from the file",
       Inputs({kTea, kGym1, kGym2, kGym3}, {kTeaItem}, RecordOf({kTeaItem, kGymSeries})),
       {{}, {kGym1, kGym2, kGym3}, {}, {}}},
      {"removed on both sides: nothing left to do",
       Inputs({kTea}, {kTeaItem}, RecordOf({kTeaItem, kGymSeries})),
       {}},
      {"an item edited: its record takes the new texts in place",
       Inputs({kTea}, {kTeaEdited}, RecordOf({kTeaItem})),
       {{}, {}, {}, {}, 0, 0, {{kTea, kTeaEdited.occurrences[0].reminder}}}},
      {"an item edited and its record removed: the change wins",
       Inputs({}, {kTeaEdited}, RecordOf({kTeaItem})),
       {{kTeaEdited.occurrences[0].reminder}, {}, {}, {}}},
      {"an item rewritten with the same texts and its record removed: the removal stands",
       Inputs({}, {kTeaTouched}, RecordOf({kTeaItem})),
       {{}, {}, {}, {{"tea.ics", {}}}}},
      {"an occurrence left out on the phone: only its record goes",
       Inputs({kGym1, kGym2, kGym3}, {kGymWithout2}, RecordOf({kGymSeries})),
       {{}, {kGym2}, {}, {}}},
      {"an item that can no longer be read: it and its records are left alone",
       Inputs({kTea, kGym1, kGym3}, {kTeaItem, Unreadable("gym.ics")},
              RecordOf({kTeaItem, kGymSeries})),
       {{}, {}, {}, {}, 0, 1}},
      {"a paired record now before today: the pair retires, nothing is deleted",
       Inputs({kTea}, {kTeaItem}, withPast),
       {}},
      {"a changed series keeps the pair beyond this sync's window, read as far as it",
       Inputs({kGym1, kGym2, kGym3, kLate},
              {Weekly("gym.ics", "g2",
                      {{"D:20261221", kGym1}, {"D:20270104", kGym3}, {"D:20270301", kLate}})},
              late),
       {{}, {kGym2}, {}, {}}},
      {"an item the record has no checksum of counts as changed: nothing is deleted",
       Inputs({}, {kTeaItem}, noEntry),
       {{kTea}, {}, {}, {}}},
      {"a new record and an equal new event between syncs: paired, not copied",
       Inputs({kTea, kCall}, {kTeaItem, Single("call.ics", kCall, "c1")}, RecordOf({kTeaItem})),
       {}},
      {"an occurrence that came into the window is added and paired",
       Inputs({kGym1, kGym2}, {kGymSeries},
              [] {
                SyncRecord record = RecordOf({kGymSeries});
                record.pairs.pop_back();
                return record;
              }()),
       {{kGym3}, {}, {}, {}}},
  };
}

TEST(SyncPlan, DecidesWhatEachSideGainsAndLoses) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    const SyncPlan plan = PlanSync(c.inputs);
    EXPECT_EQ(plan.fileAdds, c.expected.fileAdds);
    std::vector<Reminder> removes = plan.fileRemoves;
    std::vector<Reminder> expectedRemoves = c.expected.fileRemoves;
    std::sort(removes.begin(), removes.end());
    std::sort(expectedRemoves.begin(), expectedRemoves.end());
    EXPECT_EQ(removes, expectedRemoves);
    EXPECT_EQ(plan.itemsToCreate, c.expected.itemsToCreate);
    std::vector<std::pair<std::string, std::vector<std::string>>> removals;
    for (const ItemRemoval& removal : plan.removals) {
      EXPECT_EQ(removal.wholeItem, removal.keys.empty()) << removal.fileName;
      removals.push_back({removal.fileName, removal.keys});
    }
    EXPECT_EQ(removals, c.expected.removals);
    EXPECT_EQ(plan.notFit, c.expected.notFit);
    EXPECT_EQ(plan.leftAlone, c.expected.leftAlone);
    std::vector<std::pair<Reminder, Reminder>> changes;
    for (const RecordChange& change : plan.fileChanges) changes.push_back({change.from, change.to});
    EXPECT_EQ(changes, c.expected.fileChanges);
  }
}

// A sync whose result is applied to the record makes the next sync change nothing.
TEST(SyncPlan, TheRecordItLeavesMakesTheNextSyncChangeNothing) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    const SyncPlan plan = PlanSync(c.inputs);
    if (!plan.removals.empty() || !plan.itemsToCreate.empty()) continue;
    std::vector<Reminder> file = c.inputs.fileRecords;
    for (const Reminder& gone : plan.fileRemoves)
      file.erase(std::find(file.begin(), file.end(), gone));
    file.insert(file.end(), plan.fileAdds.begin(), plan.fileAdds.end());
    for (const RecordChange& change : plan.fileChanges) {
      *std::find(file.begin(), file.end(), change.from) = change.to;
    }
    SyncInputs again = c.inputs;
    again.fileRecords = file;
    again.recordCount = static_cast<int>(file.size());
    again.record = plan.next;
    const SyncPlan second = PlanSync(again);
    EXPECT_TRUE(second.fileAdds.empty() && second.fileRemoves.empty() &&
                second.fileChanges.empty() && second.itemsToCreate.empty() &&
                second.removals.empty());
    EXPECT_EQ(second.next.pairs.size(), plan.next.pairs.size());
  }
}

TEST(SyncPlan, WhatDoesNotFitIsLeftOutCountedAndNotRecorded) {
  // 999 records: room for one of the series' three occurrences, the nearest.
  std::vector<Reminder> file(999, kPast);
  SyncInputs inputs = Inputs({}, {kGymSeries}, SyncRecord{});
  inputs.recordCount = static_cast<int>(file.size());
  const SyncPlan plan = PlanSync(inputs);
  EXPECT_EQ(plan.fileAdds, std::vector<Reminder>{kGym1});
  EXPECT_EQ(plan.notFit, 2);
  ASSERT_EQ(plan.next.pairs.size(), 1u);
  EXPECT_EQ(plan.next.pairs[0].reminder, kGym1);
  // Removals make room in the same sync.
  SyncInputs full = Inputs({kTea}, {kGymSeries}, RecordOf({kTeaItem}));
  full.recordCount = kMaxReminders;
  const SyncPlan freed = PlanSync(full);
  EXPECT_EQ(freed.fileRemoves, std::vector<Reminder>{kTea});
  EXPECT_EQ(freed.fileAdds, std::vector<Reminder>{kGym1});
  EXPECT_EQ(freed.notFit, 2);
}

}  // namespace
}  // namespace qd
