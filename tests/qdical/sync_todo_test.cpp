// To-dos as to-dos: one done or cancelled on the phone is no reminder, and a
// to-do's reminder removed from the dates file makes the sync mark the
// to-do done, never delete it.
#include <gtest/gtest.h>

#include "sync/sync_items.h"
#include "sync_fixture.h"

namespace qd {
namespace {

using test::ReadFile;
using test::SyncScratch;
using test::WriteText;

// An item of one to-do due on 12-24-2026, with `extra` lines in it.
std::string ToDo(const std::string& uid, const std::string& extra = "") {
  // `extra` goes in last, just before END:VTODO, so each line in it must bring its own line end,
  // or it would run into the END line. A whole nested block such as a VALARM fits there too.
  return test::Calendar("BEGIN:VTODO\nUID:" + uid + "\nDTSTAMP:20240101T000000Z\n" +
                        "DUE;VALUE=DATE:20261224\nSUMMARY:Ann - Buy the goose\n" + extra +
                        "END:VTODO\n");
}

TEST(SyncToDo, AToDoDoneOrCancelledIsNoReminderAndAnEventCancelledNeither) {
  struct Case {
    const char* what;
    std::string calendar;
    int records;
    SkipReason reason;
  };
  // kSkipReasonCount stands here for "not skipped": the first case expects one record and no
  // reason.
  const std::vector<Case> cases = {
      {"a to-do still to do", ToDo("a", "STATUS:NEEDS-ACTION\n"), 1, kSkipReasonCount},
      {"a to-do done", ToDo("b", "STATUS:COMPLETED\nCOMPLETED:20261201T100000Z\n"), 0, kSkipDone},
      {"a to-do with a time it was done, no status", ToDo("c", "COMPLETED:20261201T100000Z\n"), 0,
       kSkipDone},
      {"a to-do cancelled", ToDo("d", "STATUS:CANCELLED\n"), 0, kSkipCancelled},
      {"an event cancelled",
       test::EventItem("e", {2026, 12, 24}, "Party", "", "STATUS:CANCELLED\n"), 0, kSkipCancelled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The window is built from 12-20-2026 and each item falls on 12-24-2026, the same day as the
    // to-do that is kept, so the date can't be what drops the others.
    const CalendarRecords read = ReadCalendarRecords(c.calendar, ImportWindow({2026, 12, 20}));
    EXPECT_EQ(static_cast<int>(read.records.size()), c.records);
    // The marker is no real reason, so it must not be used as an index into `skipped`.
    if (c.reason != kSkipReasonCount) {
      EXPECT_EQ(read.skipped[c.reason], 1);
    }
  }
  EXPECT_EQ(SkipReasonText(kSkipDone), "to-dos done");
}

TEST(SyncToDo, ADoneToDoIsANewRevisionWithEveryOtherByteKept) {
  // Two DTSTAMP lines are here on purpose: the to-do's own from 2024 and one inside the alarm from
  // 2020. Only the first may take the new time, so a plain replace of every DTSTAMP would fail the
  // test.
  const std::string before = ToDo("goose",
                                  "SEQUENCE:2\nPRIORITY:1\nBEGIN:VALARM\nACTION:DISPLAY\n"
                                  "DESCRIPTION:Goose\nTRIGGER:-PT1H\nDTSTAMP:20200101T000000Z\n"
                                  "END:VALARM\n");
  const std::time_t stamp = 1798185600;  // 2026-12-25 08:00:00 UTC
  const std::optional<std::string> done = AsCompleted(before, stamp);
  ASSERT_TRUE(done.has_value());
  // SEQUENCE goes up by one, from 2 to 3, while the three time stamps all come from `stamp`. The
  // last three lines must come through unchanged, the alarm's DTSTAMP among them.
  for (const char* line :
       {"STATUS:COMPLETED\r\n", "COMPLETED:20261225T080000Z\r\n", "PERCENT-COMPLETE:100\r\n",
        "SEQUENCE:3\r\n", "LAST-MODIFIED:20261225T080000Z\r\n", "DTSTAMP:20261225T080000Z\r\n",
        "PRIORITY:1\r\n", "DTSTAMP:20200101T000000Z\r\n", "DUE;VALUE=DATE:20261224\r\n"}) {
    EXPECT_NE(done->find(line), std::string::npos) << line << " in\n" << *done;
  }
  // Finding the new lines is not enough: the old values must be gone, or the to-do would carry two
  // of each.
  EXPECT_EQ(done->find("SEQUENCE:2"), std::string::npos);
  EXPECT_EQ(done->find("DTSTAMP:20240101T000000Z"), std::string::npos);
  // Another reader sees it done, and the import makes no reminder of it.
  test::IcalFolder folder("UTC0");
  WriteText("done.ics", *done);
  std::string shown;
  // Python's icalendar parses the file independently of the code under test, so the machine needs
  // that module for /usr/bin/python3.
  ASSERT_EQ(test::Shell("/usr/bin/python3 -c 'import icalendar, sys; t = "
                        "icalendar.Calendar.from_ical(open(\"done.ics\", \"rb\").read())"
                        ".walk(\"VTODO\")[0]; print(t[\"STATUS\"], t[\"PERCENT-COMPLETE\"], "
                        "t[\"SEQUENCE\"], t.decoded(\"COMPLETED\").isoformat())'",
                        &shown),
            0);
  EXPECT_EQ(shown, "COMPLETED 100 3 2026-12-25T08:00:00+00:00\n");
  EXPECT_TRUE(ReadCalendarRecords(*done, ImportWindow({2026, 12, 20})).records.empty());
  // Not for what is no single to-do: an event, a recurring to-do.
  EXPECT_FALSE(AsCompleted(test::EventItem("e", {2026, 12, 24}, "Party"), stamp));
  EXPECT_FALSE(AsCompleted(ToDo("r", "RRULE:FREQ=WEEKLY;COUNT=3\n"), stamp));
}

TEST(SyncToDo, RemovingAToDosReminderCompletesItAndThePhoneCompletingOneRemovesIt) {
  SyncScratch scratch;
  auto clock = test::ClockAt(2026, 12, 20);
  WriteText(scratch.cal() / "goose.ics", ToDo("goose"));
  WriteText(scratch.cal() / "tree.ics",
            test::Calendar("BEGIN:VTODO\nUID:tree\nDTSTAMP:20240101T000000Z\n"
                           "DUE;VALUE=DATE:20261223\nSUMMARY:Fetch the tree\nEND:VTODO\n"));
  // The first sync brings both to-dos in as reminders. "Ann - Buy the goose" is split at the dash
  // into name and text; "Fetch the tree" has no dash, so its name stays empty.
  ASSERT_EQ(SyncScratch::Sync(clock).status, 0);
  ASSERT_EQ(test::LoadDates(), (std::vector<Reminder>{{"12-23-2026", "", "Fetch the tree"},
                                                      {"12-24-2026", "Ann", "Buy the goose"}}));
  // The goose's reminder removed here: the phone's to-do is done, not gone.
  test::SaveDates({{"12-23-2026", "", "Fetch the tree"}});
  // The dry run only announces the change: the real run after it still finds the same one to make.
  const test::IcalRun dry = SyncScratch::Sync(clock, {"--dry-run"});
  EXPECT_NE(dry.out.find("folder: complete goose.ics: 12-24-2026 Ann - Buy the goose\n"),
            std::string::npos)
      << dry.out;
  const test::IcalRun run = SyncScratch::Sync(clock);
  EXPECT_EQ(run.status, 0) << run.err;
  // Completing counts as a change to the item, not as a removal from the folder.
  EXPECT_NE(run.out.find("folder: added 0, removed 0, changed 1;"), std::string::npos) << run.out;
  const std::string goose = ReadFile(scratch.cal() / "goose.ics");
  EXPECT_NE(goose.find("STATUS:COMPLETED\r\n"), std::string::npos) << goose;
  EXPECT_NE(goose.find("PERCENT-COMPLETE:100\r\n"), std::string::npos) << goose;
  // This to-do had no SEQUENCE line, which counts as 0, so its first revision is 1.
  EXPECT_NE(goose.find("SEQUENCE:1\r\n"), std::string::npos) << goose;
  // It does not come back, and a second sync changes nothing.
  const test::IcalRun again = SyncScratch::Sync(clock);
  EXPECT_TRUE(again.out.starts_with("nothing changed;")) << again.out;
  EXPECT_EQ(test::LoadDates(), (std::vector<Reminder>{{"12-23-2026", "", "Fetch the tree"}}));
  // The phone marks the tree done: its reminder goes.
  std::string tree = ReadFile(scratch.cal() / "tree.ics");
  // The lines must land inside the VTODO, hence the insert right before its END. The to-do is
  // still due on 12-23, after the clock's 12-20, so only its status can make the reminder go.
  tree.insert(tree.find("END:VTODO"), "STATUS:COMPLETED\r\nCOMPLETED:20261221T090000Z\r\n");
  WriteText(scratch.cal() / "tree.ics", tree);
  const test::IcalRun done = SyncScratch::Sync(clock);
  EXPECT_EQ(done.status, 0) << done.err;
  // Empty also means that the completed goose has stayed away through this third real sync after
  // its removal.
  EXPECT_TRUE(test::LoadDates().empty());
  // Only the reminder goes; the phone's own file stays in the folder.
  EXPECT_TRUE(std::filesystem::exists(scratch.cal() / "tree.ics"));
}

}  // namespace
}  // namespace qd
