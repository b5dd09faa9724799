// The decisions of a sync, without files: each case gives what the dates
// file holds from today on, the folder's items and the record of the last
// sync, and what the sync must do to each side.
#include "sync/sync_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "core/limits.h"

namespace qd {
namespace {

// Checks which changes PlanSync decides on for given inputs, and touches no files. Small builders
// make folder items, and RecordOf turns items into the record an earlier sync would have left, so
// a case is written as the difference between file, folder and record. Tables of such cases run
// through PlanSync and the plan's parts are compared with what is expected; one test applies the
// plan to the file and plans again to show that the result is stable. Later tests cover time
// zones, the edges of the date window, pairs held by another folder, the test for mass removal and
// the limit on reminders.
const CalendarDate kToday{2026, 12, 20};
// 60 days after kToday. The fixed dates below are chosen around these two, so moving either one
// changes which reminders count as past, in the window or beyond it.
const CalendarDate kWindowEnd{2027, 2, 18};

const Reminder kTea{"12-24-2026", "Ann", "Tea"};
// The three Gym reminders differ only in their date, a week apart, and the third falls in the next
// year.
const Reminder kGym1{"12-21-2026", "Bob", "Gym"};
const Reminder kGym2{"12-28-2026", "Bob", "Gym"};
const Reminder kGym3{"01-04-2027", "Bob", "Gym"};
const Reminder kCall{"12-30-2026", "", "Call home"};
// 19 days before kToday, while kLate lies 11 days after kWindowEnd: one on each side of the
// window.
const Reminder kPast{"12-01-2026", "Ann", "Past"};
const Reminder kLate{"03-01-2027", "Bob", "Gym"};  // beyond the window of a series

// An item with one occurrence, under an empty key. The name serves as both file name and uid, so a
// test that looks up "tea.ics" has just one string to follow.
FolderItem Single(const std::string& name, const Reminder& reminder, const std::string& sum) {
  return {name, sum, name, true, {{"", reminder}}, "", false};
}

// The key names the occurrence within its series and stays the same when the reminder's text
// changes; the retitling tests below depend on that. Occurrences keep the order given.
FolderItem Weekly(const std::string& name, const std::string& sum,
                  std::vector<std::pair<std::string, Reminder>> occurrences) {
  FolderItem item{name, sum, name, true, {}, "", false};
  for (auto& [key, reminder] : occurrences) item.occurrences.push_back({key, reminder});
  return item;
}

// An item that could not be read has no occurrences, which must not be taken for a series whose
// occurrences were all deleted. In the case that uses it the file also lacks kGym2, and still
// nothing is removed on either side.
FolderItem Unreadable(const std::string& name) {
  return {name, "", "", false, {}, "", false};
}

// Built at start-up from the reminders above. Constants of one source file are initialised from
// top to bottom, so these items must stay below the reminders they copy.
const FolderItem kTeaItem = Single("tea.ics", kTea, "t1");
const FolderItem kGymSeries =
    Weekly("gym.ics", "g1", {{"D:20261221", kGym1}, {"D:20261228", kGym2}, {"D:20270104", kGym3}});

// The record after a sync that paired `items` with all their occurrences.
SyncRecord RecordOf(const std::vector<FolderItem>& items) {
  // One entry per item and one pair per occurrence, in the order given. The last pair is therefore
  // the last occurrence of the last item, which a case below uses to drop kGym3.
  SyncRecord record;
  for (const FolderItem& item : items) {
    record.items.push_back({item.fileName, item.uid, item.checksum, item.meaning});
    for (const ItemOccurrence& occurrence : item.occurrences) {
      record.pairs.push_back({item.fileName, occurrence.key, occurrence.reminder});
    }
  }
  return record;
}

// Filled by position, so a case may stop after the last part it cares about; the parts left out
// stay empty or zero, and a bare {} means that the sync changes nothing. Adding a field anywhere
// but at the end shifts the values of the cases below.
struct Expected {
  // Compared in order, unlike fileRemoves, which the main test sorts first. The first case expects
  // the Gym dates from the nearest to the farthest.
  std::vector<Reminder> fileAdds;
  std::vector<Reminder> fileRemoves;
  std::vector<Reminder> itemsToCreate;
  // Each removal: the item's name, whole or the keys left out.
  std::vector<std::pair<std::string, std::vector<std::string>>> removals;
  // Counts occurrences, not items: a series of three with room for one gives 2.
  int notFit = 0;
  // Counts items, not pairs: the unreadable gym.ics gives 1 although the record pairs three of its
  // occurrences.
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
  // Taken before the move on the next line, which leaves `file` without a size to rely on. The
  // count stands for the whole dates file, past records included, so the tests of the limit set it
  // by hand to more than fileRecords holds.
  inputs.recordCount = static_cast<int>(file.size());
  inputs.fileRecords = std::move(file);
  inputs.items = std::move(items);
  inputs.record = std::move(record);
  inputs.today = kToday;
  inputs.windowEnd = kWindowEnd;
  return inputs;
}

// Keeps the name of kTeaItem but has another text and another checksum, so it reads as the same
// item edited on the phone.
const FolderItem kTeaEdited = Single("tea.ics", {"12-24-2026", "Ann", "Tea at five"}, "t2");
const FolderItem kTeaTouched = Single("tea.ics", kTea, "t3");  // same texts, other bytes
// The series after the phone deleted 12-28: the key is gone and the checksum is new, while the
// other two occurrences match the record.
const FolderItem kGymWithout2 =
    Weekly("gym.ics", "g2", {{"D:20261221", kGym1}, {"D:20270104", kGym3}});

std::vector<Case> Cases() {
  // The added pair is dated 03-01-2027, after the window's end. Its item is still recorded with
  // checksum g1, so the g2 series in the case that uses it counts as changed, and the pair must
  // survive that.
  SyncRecord late = RecordOf({kGymSeries});
  late.pairs.push_back({"gym.ics", "D:20270301", kLate});
  // The second pair has the same item and key but a date before today. Neither the file nor the
  // folder shows it any more, and that must not be read as a deletion on either side.
  SyncRecord withPast = RecordOf({kTeaItem});
  withPast.pairs.push_back({"tea.ics", "", kPast});
  // The pair stays but the checksum it would be compared with is gone. Without it nobody can tell
  // whether tea.ics changed, so the plan brings the record back instead of deleting the item.
  SyncRecord noEntry = RecordOf({kTeaItem});
  noEntry.items.clear();
  // When both sides moved, the texts decide. The record pairs tea.ics with kTea and the file has
  // lost it: if the item now says "Tea at five", that text is added to the file; if only the
  // checksum differs (t3 for t1), the removal stands and tea.ics goes. A pair missing from the
  // record counts as new, not as removed, and equal reminders pair one to one: two kTea records
  // and one tea.ics leave one record over, which becomes a new item.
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
                // The item's own entry stays with checksum g1, so the series counts as unchanged
                // and only kGym3 lacks a pair. It must be added to the file as new, not left out
                // of the series as if the file had removed it.
                SyncRecord record = RecordOf({kGymSeries});
                record.pairs.pop_back();
                return record;
              }()),
       {{kGym3}, {}, {}, {}}},
  };
}

TEST(SyncPlan, DecidesWhatEachSideGainsAndLoses) {
  for (const Case& c : Cases()) {
    // Adds the case's description to a failure reported in this pass of the loop; the checks alone
    // would not tell which case failed.
    SCOPED_TRACE(c.what);
    const SyncPlan plan = PlanSync(c.inputs);
    EXPECT_EQ(plan.fileAdds, c.expected.fileAdds);
    // Both lists are sorted because the order in which records leave the file is not part of what
    // this test fixes.
    std::vector<Reminder> removes = plan.fileRemoves;
    std::vector<Reminder> expectedRemoves = c.expected.fileRemoves;
    std::sort(removes.begin(), removes.end());
    std::sort(expectedRemoves.begin(), expectedRemoves.end());
    EXPECT_EQ(removes, expectedRemoves);
    EXPECT_EQ(plan.itemsToCreate, c.expected.itemsToCreate);
    std::vector<std::pair<std::string, std::vector<std::string>>> removals;
    for (const ItemRemoval& removal : plan.removals) {
      // Expected holds only the keys, so this ties the flag to them: no keys must mean the whole
      // item, and a list of keys must mean a series that stays without those occurrences.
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
    // Only the file side is played back below. A plan that removes or creates items would also
    // need the folder changed before a second sync could be expected to find nothing.
    if (!plan.removals.empty() || !plan.itemsToCreate.empty()) continue;
    std::vector<Reminder> file = c.inputs.fileRecords;
    // Erases one equal record for each removal, so a twin stays in the file. The record must be
    // there, since erasing at end() is undefined.
    for (const Reminder& gone : plan.fileRemoves)
      file.erase(std::find(file.begin(), file.end(), gone));
    file.insert(file.end(), plan.fileAdds.begin(), plan.fileAdds.end());
    // Overwrites the first equal record where it stands, so the number of records does not change.
    // As above, `from` must be in the file.
    for (const RecordChange& change : plan.fileChanges) {
      *std::find(file.begin(), file.end(), change.from) = change.to;
    }
    // Items, today and the window's end stay as they were; only the file and the record move on to
    // what the first sync left. A case that began with no record now has one.
    SyncInputs again = c.inputs;
    again.fileRecords = file;
    again.recordCount = static_cast<int>(file.size());
    again.record = plan.next;
    const SyncPlan second = PlanSync(again);
    EXPECT_TRUE(second.fileAdds.empty() && second.fileRemoves.empty() &&
                second.fileChanges.empty() && second.itemsToCreate.empty() &&
                second.removals.empty());
    // An empty second plan is not enough: a pair dropped without any action would only show in a
    // later sync, as a record or an event that looks new.
    EXPECT_EQ(second.next.pairs.size(), plan.next.pairs.size());
  }
}

// The moment of `hour`:00 UTC on `date`, in seconds since 1970.
long long MomentAt(const CalendarDate& date, int hour) {
  // Whole days times 86400 seconds, plus the hour: 17:00 lies 61200 seconds after that day's
  // midnight in UTC. Callers add 1800 for a half hour.
  return DaysFromCivil(date.year, date.month, date.day) * 86400 + hour * 3600LL;
}

// The moment and the reminder's text are given separately, so one event can be shown as different
// zones would show it.
FolderItem Timed(const std::string& name, const Reminder& reminder, long long moment,
                 const std::string& sum) {
  FolderItem item = Single(name, reminder, sum);
  item.occurrences[0].moment = moment;
  return item;
}

// A class at 17:00 UTC on 12-24: 18:00 in Berlin, 12:00 in New York.
const Reminder kYogaBerlin{"12-24-2026", "", "18:00 Yoga class"};
const Reminder kYogaNewYork{"12-24-2026", "", "12:00 Yoga class"};
const long long kYogaMoment = MomentAt({2026, 12, 24}, 17);

TEST(SyncPlan, TimedRecordsFollowTheZoneOfTheSyncAndPairAcrossZones) {
  struct ZoneCase {
    const char* what;
    SyncInputs inputs;
    std::vector<std::pair<Reminder, Reminder>> changes;
    std::vector<Reminder> fileAdds;
    std::vector<Reminder> itemsToCreate;
  };
  // Same file name, checksum and moment in both; only the text differs. That is an untouched event
  // read in two zones, so any difference the plan finds comes from the zone alone.
  const FolderItem inNewYork = Timed("yoga.ics", kYogaNewYork, kYogaMoment, "y1");
  const FolderItem inBerlin = Timed("yoga.ics", kYogaBerlin, kYogaMoment, "y1");
  // 18:00 on 12-24 seen from UTC+14 is 04:00 UTC: 13 hours off 17:00, still a zone's clock;
  // one 15 hours off, or off by a time no zone keeps, is another reminder.
  const Reminder kFarEast{"12-25-2026", "", "07:00 Yoga class"};
  // 15 hours after 17:00 UTC, one more than UTC+14 gives.
  const Reminder kTooFar{"12-25-2026", "", "08:00 Yoga class"};
  // 70 minutes ahead of the event's 17:00 UTC, where 60 would be Berlin's clock.
  const Reminder kOddOffset{"12-24-2026", "", "18:10 Yoga class"};
  // A match by zone turns the old record into the current text through a change in place, not
  // through a removal and an addition. In the last case the Berlin record comes first in the file,
  // yet the equal New York record takes the occurrence; the Berlin one then has nothing left to
  // pair with and becomes a new item.
  const std::vector<ZoneCase> cases = {
      {"synced in Berlin, now in New York: the record changes in place",
       Inputs({kYogaBerlin}, {inNewYork}, RecordOf({inBerlin})),
       {{kYogaBerlin, kYogaNewYork}},
       {},
       {}},
      {"no record (a lost state folder): the Berlin record pairs with the occurrence",
       Inputs({kYogaBerlin}, {inNewYork}, std::nullopt),
       {{kYogaBerlin, kYogaNewYork}},
       {},
       {}},
      {"shown at UTC+14, the next day: the same moment",
       Inputs({kFarEast}, {inNewYork}, std::nullopt),
       {{kFarEast, kYogaNewYork}},
       {},
       {}},
      {"15 hours off: no zone's clock, so two reminders",
       Inputs({kTooFar}, {inNewYork}, std::nullopt),
       {},
       {kYogaNewYork},
       {kTooFar}},
      {"off by ten minutes: no zone's clock either",
       Inputs({kOddOffset}, {inNewYork}, std::nullopt),
       {},
       {kYogaNewYork},
       {kOddOffset}},
      {"an exact twin pairs first, the zone's rendering after",
       Inputs({kYogaBerlin, kYogaNewYork}, {inNewYork}, std::nullopt),
       {},
       {},
       {kYogaBerlin}},
  };
  for (const ZoneCase& c : cases) {
    SCOPED_TRACE(c.what);
    const SyncPlan plan = PlanSync(c.inputs);
    std::vector<std::pair<Reminder, Reminder>> changes;
    for (const RecordChange& change : plan.fileChanges) changes.push_back({change.from, change.to});
    EXPECT_EQ(changes, c.changes);
    EXPECT_EQ(plan.fileAdds, c.fileAdds);
    EXPECT_EQ(plan.itemsToCreate, c.itemsToCreate);
    // A different clock is never a deletion, so no case here may remove anything from either side,
    // even where the two reminders do not pair.
    EXPECT_TRUE(plan.fileRemoves.empty());
    EXPECT_TRUE(plan.removals.empty());
  }
}

TEST(SyncPlan, PairsOutliveTheWindowAndTodayByADay) {
  const Reminder kYesterday{"12-19-2026", "Ann", "Tea"};
  const FolderItem kYesterdayItem = Single("y.ics", kYesterday, "y1");
  // One occurrence inside the window and one after it, so each case shows what the window's end
  // does to the second alone.
  const FolderItem kLateSeries =
      Weekly("gym.ics", "g1", {{"D:20261221", kGym1}, {"D:20270301", kLate}});
  // Pairs both occurrences, including the one after the window, as if an earlier sync had already
  // matched it.
  SyncRecord lateRecord = RecordOf({kLateSeries});
  struct Case2 {
    const char* what;
    SyncInputs inputs;
    Expected expected;
  };
  // The window limits what is new, not what is already paired. Yesterday's pair still passes a
  // deletion from the phone to the file, but a record missing from the file does not delete the
  // item, since old records are cleaned up there. Beyond the window, an unpaired occurrence is not
  // added, while one whose paired record was removed is left out of its series.
  const std::vector<Case2> cases = {
      {"a pair of yesterday whose item the phone deleted: its record goes",
       Inputs({kYesterday}, {}, RecordOf({kYesterdayItem})),
       {{}, {kYesterday}, {}, {}}},
      {"a pair of yesterday whose record a clean-up removed: the item stays",
       Inputs({}, {kYesterdayItem}, RecordOf({kYesterdayItem})),
       {}},
      {"a record of yesterday that nothing pairs becomes no item",
       Inputs({kYesterday}, {}, SyncRecord{}),
       {}},
      {"an event of yesterday that nothing pairs becomes no record",
       Inputs({}, {kYesterdayItem}, SyncRecord{}),
       {}},
      {"a series' occurrence beyond the window is not added",
       Inputs({kGym1}, {kLateSeries}, std::nullopt),
       {}},
      {"but a record beyond the window pairs with it (an earlier import)",
       Inputs({kGym1, kLate}, {kLateSeries}, std::nullopt),
       {}},
      {"a pair beyond the window whose record was removed: its occurrence is left out",
       Inputs({kGym1}, {kLateSeries}, lateRecord),
       {{}, {}, {}, {{"gym.ics", {"D:20270301"}}}}},
  };
  for (const Case2& c : cases) {
    SCOPED_TRACE(c.what);
    const SyncPlan plan = PlanSync(c.inputs);
    EXPECT_EQ(plan.fileAdds, c.expected.fileAdds);
    EXPECT_EQ(plan.fileRemoves, c.expected.fileRemoves);
    EXPECT_EQ(plan.itemsToCreate, c.expected.itemsToCreate);
    std::vector<std::pair<std::string, std::vector<std::string>>> removals;
    for (const ItemRemoval& removal : plan.removals)
      removals.push_back({removal.fileName, removal.keys});
    EXPECT_EQ(removals, c.expected.removals);
  }
}

TEST(SyncPlan, ChangesAreJudgedOccurrenceByOccurrence) {
  // The phone changed the series (it retitled one occurrence: a moved
  // instance) while the file removed another: that removal stands.
  const Reminder kGym2Moved{"12-28-2026", "Bob", "Gym at six"};
  // The file holds only kGym2, so it removed 12-21 and 01-04, while the phone retitled 12-28 under
  // its old key. Each side's change touches other occurrences, so all of them must go through: two
  // keys left out and one record changed in place.
  FolderItem retitled = Weekly(
      "gym.ics", "g2", {{"D:20261221", kGym1}, {"D:20261228", kGym2Moved}, {"D:20270104", kGym3}});
  // Differs from the recorded m1, which marks a change of content and not just of bytes; the
  // touched item below has a new checksum but keeps m1.
  retitled.meaning = "m2";
  FolderItem series = kGymSeries;
  series.meaning = "m1";
  SyncInputs inputs = Inputs({kGym2}, {retitled}, RecordOf({series}));
  const SyncPlan plan = PlanSync(inputs);
  // ASSERT stops the test here if the list is empty, because the next line reads its first
  // element.
  ASSERT_EQ(plan.removals.size(), 1u);
  EXPECT_EQ(plan.removals[0].keys, (std::vector<std::string>{"D:20261221", "D:20270104"}));
  std::vector<std::pair<Reminder, Reminder>> changes;
  for (const RecordChange& change : plan.fileChanges) changes.push_back({change.from, change.to});
  EXPECT_EQ(changes, (std::vector<std::pair<Reminder, Reminder>>{{kGym2, kGym2Moved}}));
  // Only bytes changed (an alarm dismissed): the meaning is the same, the removals stand.
  FolderItem touched = kGymSeries;
  touched.checksum = "g3";
  touched.meaning = "m1";
  const SyncPlan same = PlanSync(Inputs({kGym2}, {touched}, RecordOf({series})));
  ASSERT_EQ(same.removals.size(), 1u);
  EXPECT_EQ(same.removals[0].keys, (std::vector<std::string>{"D:20261221", "D:20270104"}));
  EXPECT_TRUE(same.fileChanges.empty());
  // An item whose record the file lost beside the occurrence the phone changed: the change wins.
  const SyncPlan wins = PlanSync(Inputs({}, {retitled}, RecordOf({series})));
  EXPECT_EQ(wins.fileAdds, std::vector<Reminder>{kGym2Moved});
}

TEST(SyncPlan, WhatTheModelFoundAcrossZonesAndWindows) {
  // A retitle on the phone of an occurrence beyond the window, whose record
  // the file removed: the change wins there too, and it comes back.
  FolderItem series = kGymSeries;
  series.occurrences.push_back({"D:20270301", kLate});
  series.meaning = "m1";
  const Reminder kSwim{"03-01-2027", "Bob", "Swim"};
  // Copied once the late occurrence and the meaning are in place, so the two versions differ in
  // the last occurrence's text, the checksum and the meaning, and in nothing else.
  FolderItem retitled = series;
  retitled.occurrences.back().reminder = kSwim;
  retitled.checksum = "g2";
  retitled.meaning = "m2";
  const SyncPlan back = PlanSync(Inputs({kGym1, kGym2, kGym3}, {retitled}, RecordOf({series})));
  // 03-01-2027 is after the window's end, where an unpaired occurrence would not be added. This
  // one has a pair and a new text, so it is.
  EXPECT_EQ(back.fileAdds, std::vector<Reminder>{kSwim});
  EXPECT_TRUE(back.removals.empty());
  // A first sync after a lost record: the records another zone made pair at
  // that zone's offset, each with its own occurrence, not with the first one
  // any zone could show them at. Three Teas at 05:30, 01:30 and 21:30 UTC,
  // shown before at UTC+14 and now at UTC.
  const auto tea = [](const CalendarDate& date, const char* time, long long moment) {
    // The time is part of the file name, which keeps the three items apart. They can share a
    // checksum because this sync has no record to compare it with.
    FolderItem item = Timed(std::string("t") + time + ".ics",
                            {DateText(date), "", std::string(time) + " Tea"}, moment, "x");
    return item;
  };
  const std::vector<FolderItem> teas = {
      tea({2026, 12, 21}, "05:30", MomentAt({2026, 12, 21}, 5) + 1800),
      tea({2026, 12, 21}, "01:30", MomentAt({2026, 12, 21}, 1) + 1800),
      tea({2026, 12, 21}, "21:30", MomentAt({2026, 12, 21}, 21) + 1800)};
  // Each is 14 hours ahead: 05:30 becomes 19:30, 01:30 becomes 15:30 and 21:30 becomes 11:30 the
  // next day. Taken alone, 15:30 could also be the 05:30 tea at UTC+10, which would leave the
  // others mismatched. The 11:30 record settles it: it is 30 and 34 hours from the other two teas,
  // so only +14 fits all three.
  const std::vector<Reminder> shownAhead = {{"12-21-2026", "", "19:30 Tea"},
                                            {"12-21-2026", "", "15:30 Tea"},
                                            {"12-22-2026", "", "11:30 Tea"}};
  const SyncPlan paired = PlanSync(Inputs(shownAhead, teas, std::nullopt));
  EXPECT_TRUE(paired.fileAdds.empty());
  EXPECT_TRUE(paired.itemsToCreate.empty());
  std::vector<std::pair<Reminder, Reminder>> changes;
  for (const RecordChange& change : paired.fileChanges) changes.push_back({change.from, change.to});
  // The expected list is written in sorted order, with 15:30 before 19:30 and the next day last,
  // which is why it starts with shownAhead[1].
  std::sort(changes.begin(), changes.end());
  EXPECT_EQ(changes, (std::vector<std::pair<Reminder, Reminder>>{
                         {shownAhead[1], teas[1].occurrences[0].reminder},
                         {shownAhead[0], teas[0].occurrences[0].reminder},
                         {shownAhead[2], teas[2].occurrences[0].reminder}}));
  // An all-day event whose text begins with a time pairs its equal record
  // first; a timed occurrence that reads the same pairs as shown elsewhere.
  const Reminder kAllDayTea{"12-24-2026", "", "05:30 Tea"};
  const FolderItem allDay = Single("allday.ics", kAllDayTea, "a1");
  // Shown at 05:30 but happening at 04:30 UTC, so it can pair with either record, while the
  // all-day item has no moment and can only pair with the equal text. The timed item is listed
  // first on purpose of the check: if it took the 05:30 record, the all-day event would be added
  // to the file and the 04:30 record would become a new item.
  const FolderItem timed = Timed("timed.ics", kAllDayTea, MomentAt({2026, 12, 24}, 4) + 1800, "b1");
  const Reminder kTeaInUtc{"12-24-2026", "", "04:30 Tea"};
  const SyncPlan both = PlanSync(Inputs({kAllDayTea, kTeaInUtc}, {timed, allDay}, std::nullopt));
  EXPECT_TRUE(both.fileAdds.empty());
  EXPECT_TRUE(both.itemsToCreate.empty());
}

TEST(SyncPlan, WhatAnotherFoldersSyncPairsIsNotNewHere) {
  SyncInputs inputs = Inputs({kTea, kCall}, {}, SyncRecord{});
  // The record is in the shared file but belongs to another folder's pair. Without this list it
  // would look unpaired here and be copied into this folder too.
  inputs.pairedElsewhere = {kTea};
  const SyncPlan plan = PlanSync(inputs);
  EXPECT_EQ(plan.itemsToCreate, std::vector<Reminder>{kCall});
  // Twins: the other folder pairs one of two, so one is new here.
  inputs.fileRecords = {kTea, kTea};
  // Inputs counted the first list, so the count has to follow by hand. pairedElsewhere still holds
  // a single kTea and so covers just one of the twins.
  inputs.recordCount = 2;
  EXPECT_EQ(PlanSync(inputs).itemsToCreate, std::vector<Reminder>{kTea});
}

TEST(SyncPlan, RemovingMostOfASideIsMoreThanHalfAndMoreThanAHandful) {
  // Both conditions must hold: more than 5 removed and more than half of those known. 5 of 5 is
  // everything but only a handful, 6 of 12 is exactly half, and 7 of 12 passes both.
  const std::vector<std::tuple<int, int, bool>> cases = {
      {5, 5, false},  {5, 6, false}, {6, 6, true},       {6, 12, false},   {7, 12, true},
      {18, 18, true}, {0, 0, false}, {100, 1000, false}, {501, 1000, true}};
  for (const auto& [removed, known, most] : cases) {
    EXPECT_EQ(RemovesMostOf(removed, known), most) << removed << " of " << known;
  }
  // The plan counts the pairs it still keeps in step.
  SyncRecord record = RecordOf({kTeaItem, kGymSeries});
  // A fifth pair, dated before today. It retires and is not counted, so the plan knows 4: one Tea
  // and three Gym.
  record.pairs.push_back({"tea.ics", "", kPast});
  EXPECT_EQ(
      PlanSync(Inputs({kTea, kGym1, kGym2, kGym3}, {kTeaItem, kGymSeries}, record)).pairsKnown, 4);
}

TEST(SyncPlan, WhatDoesNotFitIsLeftOutCountedAndNotRecorded) {
  // 999 records: room for one of the series' three occurrences, the nearest.
  std::vector<Reminder> file(999, kPast);
  SyncInputs inputs = Inputs({}, {kGymSeries}, SyncRecord{});
  inputs.recordCount = static_cast<int>(file.size());
  const SyncPlan plan = PlanSync(inputs);
  EXPECT_EQ(plan.fileAdds, std::vector<Reminder>{kGym1});
  EXPECT_EQ(plan.notFit, 2);
  // Only the occurrence that was added may be recorded. If the other two were recorded as paired,
  // the next sync would miss them in the file and leave them out of the series as removed.
  ASSERT_EQ(plan.next.pairs.size(), 1u);
  EXPECT_EQ(plan.next.pairs[0].reminder, kGym1);
  // Removals make room in the same sync.
  SyncInputs full = Inputs({kTea}, {kGymSeries}, RecordOf({kTeaItem}));
  // The file is full, and tea.ics is gone from the folder, so its record leaves. That frees one
  // place, which the nearest Gym date takes, and the other two still do not fit.
  full.recordCount = kMaxReminders;
  const SyncPlan freed = PlanSync(full);
  EXPECT_EQ(freed.fileRemoves, std::vector<Reminder>{kTea});
  EXPECT_EQ(freed.fileAdds, std::vector<Reminder>{kGym1});
  EXPECT_EQ(freed.notFit, 2);
}

}  // namespace
}  // namespace qd
