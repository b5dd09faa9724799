// Events of several days: a reminder on each of their days (the time of day
// on the first), also when under way since before today; in a sync the days
// of one occurrence pair with that occurrence, which goes from the folder
// only when the file lost every one of its days.
#include <gtest/gtest.h>

#include "sync_fixture.h"

namespace qd {
namespace {

using test::ReadFile;
using test::SyncScratch;
using test::WriteText;

const CalendarDate kToday{2026, 12, 20};

// An event from `start` up to, not including, `end` (all-day), as phones write it.
std::string AllDays(const std::string& uid, const CalendarDate& start, const CalendarDate& end,
                    const std::string& summary, const std::string& extra = "") {
  return test::Calendar("BEGIN:VEVENT\nUID:" + uid + "\nDTSTAMP:20240101T000000Z\n" +
                        "DTSTART;VALUE=DATE:" + test::IcalDate(start) +
                        "\nDTEND;VALUE=DATE:" + test::IcalDate(end) + "\nSUMMARY:" + summary +
                        "\n" + extra + "END:VEVENT\n");
}

// A timed event in UTC from `start` to `end` (yyyymmddThhmmss).
std::string Timed(const std::string& uid, const std::string& start, const std::string& end,
                  const std::string& summary, const std::string& extra = "") {
  return test::Calendar("BEGIN:VEVENT\nUID:" + uid +
                        "\nDTSTAMP:20240101T000000Z\nDTSTART:" + start + "Z\nDTEND:" + end +
                        "Z\nSUMMARY:" + summary + "\n" + extra + "END:VEVENT\n");
}

std::vector<Reminder> Read(const std::string& calendar) {
  return ReadCalendarRecords(calendar, ImportWindow(kToday, 60)).records;
}

TEST(SyncDays, AnEventOfSeveralDaysIsOnEachOfItsDays) {
  struct Case {
    const char* what;
    std::string calendar;
    std::vector<Reminder> records;
  };
  const std::vector<Case> cases = {
      {"a ski trip of five days",
       AllDays("ski", {2027, 1, 20}, {2027, 1, 25}, "Ski trip"),
       {{"01-20-2027", "", "Ski trip"},
        {"01-21-2027", "", "Ski trip"},
        {"01-22-2027", "", "Ski trip"},
        {"01-23-2027", "", "Ski trip"},
        {"01-24-2027", "", "Ski trip"}}},
      {"one day, its end the next day's start",
       AllDays("one", {2026, 12, 24}, {2026, 12, 25}, "Eve"),
       {{"12-24-2026", "", "Eve"}}},
      {"a trade fair since yesterday, timed: the time on its first day only",
       Timed("fair", "20261219T090000", "20261221T170000", "Fair"),
       {{"12-19-2026", "", "09:00 Fair"}, {"12-20-2026", "", "Fair"}, {"12-21-2026", "", "Fair"}}},
      {"a night shift that began yesterday",
       Timed("night", "20261219T220000", "20261220T060000", "Night shift"),
       {{"12-19-2026", "", "22:00 Night shift"}, {"12-20-2026", "", "Night shift"}}},
      {"ending at midnight: one day",
       Timed("late", "20261222T230000", "20261223T000000", "Late"),
       {{"12-22-2026", "", "23:00 Late"}}},
      {"longer than 31 days: its first day alone",
       AllDays("term", {2026, 10, 1}, {2027, 2, 1}, "Semester"),
       {{"10-01-2026", "", "Semester"}}},
      {"a weekly series of two-day events, one under way today",
       AllDays("camp", {2026, 12, 12}, {2026, 12, 14}, "Camp", "RRULE:FREQ=WEEKLY;COUNT=3\n"),
       {{"12-20-2026", "", "Camp"}, {"12-26-2026", "", "Camp"}, {"12-27-2026", "", "Camp"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::IcalFolder folder("UTC0");
    EXPECT_EQ(Read(c.calendar), c.records);
  }
}

TEST(SyncDays, TheDaysOfAnOccurrenceGoWithItAndAreRemovedHereInPart) {
  SyncScratch scratch;
  auto clock = test::ClockAt(2026, 12, 20);
  // From yesterday to the 23rd: today and the next three days.
  WriteText(scratch.cal() / "ski.ics", AllDays("ski", {2026, 12, 19}, {2026, 12, 24}, "Ski trip"));
  const test::IcalRun first = SyncScratch::Sync(clock);
  ASSERT_EQ(first.status, 0) << first.err;
  const std::vector<Reminder> days = {{"12-20-2026", "", "Ski trip"},
                                      {"12-21-2026", "", "Ski trip"},
                                      {"12-22-2026", "", "Ski trip"},
                                      {"12-23-2026", "", "Ski trip"}};
  EXPECT_EQ(SyncScratch::FileRecordsFrom(kToday), days);
  EXPECT_EQ(scratch.ItemNames(), std::vector<std::string>{"ski.ics"}) << "nothing sent back";
  EXPECT_TRUE(SyncScratch::Sync(clock).out.starts_with("nothing changed;"));
  // Two of its days removed here: they stay removed, the item as it was.
  const std::string item = ReadFile(scratch.cal() / "ski.ics");
  test::SaveDates({days[0], days[3]});
  const test::IcalRun some = SyncScratch::Sync(clock);
  EXPECT_EQ(some.status, 0) << some.err;
  EXPECT_TRUE(some.out.starts_with("nothing changed;")) << some.out;
  EXPECT_EQ(ReadFile(scratch.cal() / "ski.ics"), item);
  EXPECT_EQ(SyncScratch::FileRecordsFrom(kToday), (std::vector<Reminder>{days[0], days[3]}));
  EXPECT_TRUE(SyncScratch::Sync(clock).out.starts_with("nothing changed;"));
  // Every day removed: the trip goes from the folder.
  test::SaveDates({});
  const test::IcalRun all = SyncScratch::Sync(clock);
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_NE(all.out.find("folder: added 0, removed 1,"), std::string::npos) << all.out;
  EXPECT_TRUE(scratch.ItemNames().empty());
}

TEST(SyncDays, TheDaysOfASeriesOccurrenceAreLeftOutTogether) {
  SyncScratch scratch;
  auto clock = test::ClockAt(2026, 12, 20);
  WriteText(scratch.cal() / "camp.ics",
            AllDays("camp", {2026, 12, 26}, {2026, 12, 28}, "Camp", "RRULE:FREQ=WEEKLY;COUNT=3\n"));
  ASSERT_EQ(SyncScratch::Sync(clock, {"--days", "30"}).status, 0);
  ASSERT_EQ(SyncScratch::FileRecordsFrom(kToday).size(), 6u);
  // The first weekend's two days removed: an EXDATE for that occurrence alone.
  std::vector<Reminder> kept;
  for (const Reminder& record : SyncScratch::FileRecordsFrom(kToday)) {
    if (record.dateText != "12-26-2026" && record.dateText != "12-27-2026") kept.push_back(record);
  }
  test::SaveDates(kept);
  const test::IcalRun run = SyncScratch::Sync(clock, {"--days", "30"});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string camp = ReadFile(scratch.cal() / "camp.ics");
  EXPECT_NE(camp.find("EXDATE;VALUE=DATE:20261226\r\n"), std::string::npos) << camp;
  EXPECT_EQ(camp.find("EXDATE;VALUE=DATE:20261227"), std::string::npos) << camp;
  EXPECT_EQ(SyncScratch::FileRecordsFrom(kToday), kept);
  EXPECT_TRUE(SyncScratch::Sync(clock, {"--days", "30"}).out.starts_with("nothing changed;"));
}

}  // namespace
}  // namespace qd
