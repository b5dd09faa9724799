// qdical sync as a user runs it: the summary line and the dry run, the
// window on both sides, the record kept per dates file and folder, the
// 1000 records, the folder's odd entries, and the failures, each one line
// on standard error with status 1 and nothing changed.
#include "sync/sync_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "sync_fixture.h"

namespace qd {
namespace {

using test::Calendar;
using test::ClockAt;
using test::EventItem;
using test::ReadFile;
using test::RunIcal;
using test::Snapshot;
using test::SyncScratch;
using test::WriteText;

const Reminder kTea{"12-24-2026", "Ann", "Tea"};
const Reminder kCall{"12-30-2026", "", "Call home"};

TEST(SyncRun, TheSummaryCountsEachSideAndASecondRunSaysNothingChanged) {
  SyncScratch scratch;
  auto clock = ClockAt(2026, 12, 20);
  test::SaveDates({kTea, {"01-02-2020", "Old", "Past"}});
  WriteText(scratch.cal() / "phone.ics",
            EventItem("p", {2026, 12, 21}, "Bob - Gym", "FREQ=WEEKLY;COUNT=2"));
  WriteText(scratch.cal() / "notes.ics",
            Calendar("BEGIN:VJOURNAL\nUID:j\nDTSTAMP:20240101T000000Z\nEND:VJOURNAL\n"));
  const test::IcalRun first = SyncScratch::Sync(clock);
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(
      first.out,
      "file: added 2, removed 0, changed 0; folder: added 1, removed 0, changed 0; left alone 1; "
      "would not fit 0\n");
  const std::string dates = ReadFile("dates.qd");
  const auto folder = Snapshot(scratch.cal());
  const auto state = Snapshot(scratch.stateFolder());
  const test::IcalRun second = SyncScratch::Sync(clock);
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out,
            "nothing changed; file: added 0, removed 0, changed 0; folder: added 0, removed 0, "
            "changed 0; "
            "left alone 1; would not fit 0\n");
  // Nothing was written: not the dates file, not an item, not the record.
  EXPECT_EQ(ReadFile("dates.qd"), dates);
  EXPECT_EQ(Snapshot(scratch.cal()), folder);
  EXPECT_EQ(Snapshot(scratch.stateFolder()), state);
}

TEST(SyncRun, ADryRunShowsEachChangeAndChangesNothing) {
  SyncScratch scratch;
  auto clock = ClockAt(2026, 12, 20);
  test::SaveDates({kTea, kCall});
  WriteText(scratch.cal() / "phone.ics", EventItem("p", {2026, 12, 21}, "Bob - Gym"));
  ASSERT_EQ(SyncScratch::Sync(clock).status, 0);
  // One removal each way, one new record, one new event.
  test::SaveDates({kTea, {"12-21-2026", "Bob", "Gym"}, {"12-31-2026", "Ann", "Party"}});
  std::filesystem::remove(scratch.cal() / "phone.ics");
  WriteText(scratch.cal() / "new.ics", EventItem("n", {2026, 12, 22}, "Dentist"));
  const std::string dates = ReadFile("dates.qd");
  const auto folder = Snapshot(scratch.cal());
  const auto state = Snapshot(scratch.stateFolder());
  const test::IcalRun dry = SyncScratch::Sync(clock, {"--dry-run"});
  EXPECT_EQ(dry.status, 0) << dry.err;
  std::string itemOfCall;
  for (const std::string& name : scratch.ItemNames()) {
    if (ReadFile(scratch.cal() / name).find("Call home") != std::string::npos) itemOfCall = name;
  }
  EXPECT_EQ(dry.out,
            "file: remove 12-21-2026 Bob - Gym\n"
            "file: add 12-22-2026 Dentist\n"
            "folder: add 12-31-2026 Ann - Party\n"
            "folder: remove " +
                itemOfCall +
                ": 12-30-2026 Call home\n"
                "dry run, nothing changed; file: added 1, removed 1, changed 0; folder: added 1, "
                "removed 1, changed 0; left alone 0; would not fit 0\n");
  EXPECT_EQ(ReadFile("dates.qd"), dates);
  EXPECT_EQ(Snapshot(scratch.cal()), folder);
  EXPECT_EQ(Snapshot(scratch.stateFolder()), state);
}

TEST(SyncRun, TheWindowIsTodayOnInTheFileAndTheDaysOfTheSeriesInTheFolder) {
  SyncScratch scratch;
  auto clock = ClockAt(2026, 12, 20);
  // Yesterday's record and a past event stay where they are.
  test::SaveDates({{"12-19-2026", "Ann", "Yesterday"}, {"06-01-2030", "Bob", "Far ahead"}});
  WriteText(scratch.cal() / "past.ics", EventItem("past", {2026, 12, 1}, "Gone by"));
  WriteText(scratch.cal() / "daily.ics", EventItem("d", {2026, 12, 1}, "Walk", "FREQ=DAILY"));
  const test::IcalRun run = SyncScratch::Sync(clock, {"--days", "10"});
  EXPECT_EQ(run.status, 0) << run.err;
  // Ten days of the series, from today; the far record becomes an item as
  // any single event counts whatever its day.
  std::vector<Reminder> expected = {{"12-19-2026", "Ann", "Yesterday"},
                                    {"06-01-2030", "Bob", "Far ahead"}};
  for (CalendarDate day{2026, 12, 20}; day < CalendarDate{2026, 12, 30}; day = NextDay(day)) {
    expected.push_back({DateText(day), "", "Walk"});
  }
  EXPECT_EQ(test::LoadDates(), expected);
  EXPECT_EQ(scratch.ItemNames().size(), 3u);
  EXPECT_EQ(ReadFile(scratch.cal() / "past.ics"), EventItem("past", {2026, 12, 1}, "Gone by"));
  // Without --days, a year of it: 365 more days in all.
  const test::IcalRun year = SyncScratch::Sync(clock);
  EXPECT_EQ(year.status, 0) << year.err;
  EXPECT_EQ(test::LoadDates().size(), 2u + 365u);
  // A day later the series' next day comes in, and yesterday's goes out of the window untouched.
  clock = ClockAt(2026, 12, 21);
  const test::IcalRun next = SyncScratch::Sync(clock);
  EXPECT_EQ(next.out.substr(0, next.out.find(';')), "file: added 1, removed 0, changed 0")
      << next.out;
  EXPECT_EQ(test::LoadDates().size(), 2u + 366u);
}

TEST(SyncRun, WhatDoesNotFitIsLeftOutAndTriedAgain) {
  SyncScratch scratch;
  auto clock = ClockAt(2026, 12, 20);
  std::vector<Reminder> full(995, Reminder{"01-01-2020", "Old", "Past"});
  test::SaveDates(full);
  WriteText(scratch.cal() / "daily.ics",
            EventItem("d", {2026, 12, 20}, "Walk", "FREQ=DAILY;COUNT=8"));
  const test::IcalRun run = SyncScratch::Sync(clock);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(
      run.out,
      "file: added 5, removed 0, changed 0; folder: added 0, removed 0, changed 0; left alone 0; "
      "would not fit 3\n");
  EXPECT_EQ(test::LoadDates().size(), 1000u);
  // The nearest days came in; after a clean-up the rest do.
  EXPECT_EQ(test::LoadDates().back(), (Reminder{"12-24-2026", "", "Walk"}));
  std::vector<Reminder> cleaned = test::LoadDates();
  cleaned.erase(cleaned.begin(), cleaned.begin() + 995);
  test::SaveDates(cleaned);
  const test::IcalRun again = SyncScratch::Sync(clock);
  EXPECT_EQ(
      again.out,
      "file: added 3, removed 0, changed 0; folder: added 0, removed 0, changed 0; left alone 0; "
      "would not fit 0\n");
  EXPECT_EQ(test::LoadDates().size(), 8u);
}

TEST(SyncRun, ARecordForEachDatesFileAndFolder) {
  SyncScratch scratch;
  auto clock = ClockAt(2026, 12, 20);
  test::SaveDates({kTea});
  std::filesystem::create_directories("work");
  ASSERT_EQ(SyncScratch::Sync(clock).status, 0);
  ASSERT_EQ(RunIcal({"sync", "work"}, clock).status, 0);
  std::vector<std::string> records;
  for (const auto& entry : std::filesystem::directory_iterator(scratch.stateFolder())) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".record")) records.push_back(name);
  }
  std::sort(records.begin(), records.end());
  ASSERT_EQ(records.size(), 2u);
  EXPECT_TRUE(records[0].starts_with("sync-cal-")) << records[0];
  EXPECT_TRUE(records[1].starts_with("sync-work-")) << records[1];
  // The reminder went into the folder synced first only: the other's sync
  // finds it paired with an item of cal, so it is not new there.
  EXPECT_EQ(scratch.ItemNames().size(), 1u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("work"), {}), 0);
  EXPECT_NE(ReadFile(scratch.stateFolder() / records[0])
                .find("\nfolder\t" + std::filesystem::canonical("cal").string() + "\t"),
            std::string::npos);
}

TEST(SyncRun, AMissingRecordIsAFirstSyncAndADamagedOneIsRefused) {
  for (const bool damaged : {true, false}) {
    SCOPED_TRACE(damaged ? "damaged" : "missing");
    SyncScratch scratch;
    auto clock = ClockAt(2026, 12, 20);
    test::SaveDates({kTea, kCall});
    ASSERT_EQ(SyncScratch::Sync(clock).status, 0);
    // Tea removed from the file: with the record its item would go.
    test::SaveDates({kCall});
    for (const auto& entry : std::filesystem::directory_iterator(scratch.stateFolder())) {
      if (!entry.path().filename().string().ends_with(".record")) continue;
      if (damaged) {
        std::string text = ReadFile(entry.path());
        text[text.size() / 2] ^= 1;
        WriteText(entry.path(), text);
      } else {
        std::filesystem::remove(entry.path());
      }
    }
    const auto before = Snapshot(scratch.path());
    const test::IcalRun run = SyncScratch::Sync(clock);
    if (damaged) {
      // Not taken for none: that would bring Tea back.
      EXPECT_EQ(run.status, 1);
      EXPECT_NE(run.err.find("is damaged; nothing was changed"), std::string::npos) << run.err;
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(Snapshot(scratch.path()), before);
      continue;
    }
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // The union: Tea is back in the file, both items stay.
    EXPECT_EQ(run.out.substr(0, run.out.find(';')), "file: added 1, removed 0, changed 0");
    EXPECT_EQ(scratch.ItemNames().size(), 2u);
    EXPECT_EQ(test::LoadDates(), (std::vector<Reminder>{kCall, kTea}));
  }
}

TEST(SyncRun, OddEntriesOfTheFolderAreCountedAndNeverTouched) {
  SyncScratch scratch;
  auto clock = ClockAt(2026, 12, 20);
  const std::filesystem::path cal = scratch.cal();
  // Outside the folder: an item and a folder of items that links point to.
  WriteText(scratch.path() / "outside.ics", EventItem("o", {2026, 12, 22}, "Outside"));
  std::filesystem::create_directories(scratch.path() / "elsewhere");
  WriteText(scratch.path() / "elsewhere" / "x.ics", EventItem("x", {2026, 12, 22}, "Elsewhere"));
  std::filesystem::create_symlink("../outside.ics", cal / "link.ics");
  std::filesystem::create_symlink("../elsewhere", cal / "folder.ics");
  std::filesystem::create_directories(cal / "sub.ics");
  WriteText(cal / "sub.ics" / "inner.ics", EventItem("i", {2026, 12, 22}, "Inner"));
  WriteText(cal / ".hidden.ics", EventItem("h", {2026, 12, 22}, "Hidden"));
  WriteText(cal / "half.ics.tmp", EventItem("t", {2026, 12, 22}, "Half written"));
  WriteText(cal / "displayname", "Reminders");
  ASSERT_EQ(mkfifo((cal / "pipe.ics").c_str(), 0600), 0);
  // Items the import cannot read: damaged, a journal, a to-do without a date,
  // two events of two UIDs, an event in a zone that cannot be followed.
  WriteText(cal / "cut.ics", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:c\r\n");
  WriteText(cal / "binary.ics", std::string("\x7f"
                                            "ELF\0\0\0",
                                            7));
  WriteText(cal / "journal.ics",
            Calendar("BEGIN:VJOURNAL\nUID:j\nDTSTAMP:20240101T000000Z\nEND:VJOURNAL\n"));
  WriteText(
      cal / "todo.ics",
      Calendar("BEGIN:VTODO\nUID:t\nDTSTAMP:20240101T000000Z\nSUMMARY:Some day\nEND:VTODO\n"));
  WriteText(cal / "two.ics", Calendar("BEGIN:VEVENT\nUID:a\nDTSTAMP:20240101T000000Z\n"
                                      "DTSTART;VALUE=DATE:20261222\nSUMMARY:A\nEND:VEVENT\n"
                                      "BEGIN:VEVENT\nUID:b\nDTSTAMP:20240101T000000Z\n"
                                      "DTSTART;VALUE=DATE:20261223\nSUMMARY:B\nEND:VEVENT\n"));
  WriteText(cal / "minutely.ics",
            EventItem("m", {2026, 12, 20}, "Too often", "FREQ=MINUTELY;INTERVAL=1"));
  const auto before = Snapshot(scratch.path());
  const test::IcalRun run = SyncScratch::Sync(clock);
  EXPECT_EQ(run.status, 0) << run.err;
  // 13 left alone: 4 item names that are no files of the folder (two links, a folder,
  // a FIFO), 3 that are no item names, and 6 items that cannot be read.
  EXPECT_EQ(run.out,
            "nothing changed; file: added 0, removed 0, changed 0; folder: added 0, removed 0, "
            "changed 0; "
            "left alone 13; would not fit 0\n");
  EXPECT_FALSE(std::filesystem::exists("dates.qd") && !test::LoadDates().empty());
  auto after = Snapshot(scratch.path());
  after.erase("dates.qd");
  std::erase_if(after, [](const auto& entry) { return entry.first.starts_with("state"); });
  auto expected = before;
  std::erase_if(expected, [](const auto& entry) { return entry.first.starts_with("state"); });
  EXPECT_EQ(after, expected);
}

TEST(SyncRun, FailuresEndWithOneLineAndChangeNothing) {
  SyncScratch scratch;
  auto clock = ClockAt(2026, 12, 20);
  WriteText("plain-file", "x");
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::function<void()> before;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"no such folder",
       {"sync", "nowhere"},
       [] {},
       "qdical: cannot open the folder nowhere: No such file or directory; nothing was "
       "changed\n"},
      {"a file, not a folder",
       {"sync", "plain-file"},
       [] {},
       "qdical: plain-file is not a folder; nothing was changed\n"},
      {"a dates file with LF line ends",
       {"sync", "cal"},
       [] { WriteText("dates.qd", "12-24-2026\nAnn\nTea\nEND\n"); },
       "qdical: "},
      {"a state folder that others may write",
       {"sync", "cal"},
       [&] {
         test::SaveDates({kTea});
         std::filesystem::create_directories(scratch.stateFolder());
         chmod(scratch.stateFolder().c_str(), 0777);
       },
       "qdical: cannot keep the record of the sync in the state folder " +
           scratch.stateFolder().string() + ": others may write it\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.before();
    const auto before = Snapshot(scratch.path());
    const test::IcalRun run = RunIcal(c.arguments, clock);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with(c.line)) << "[" << run.err << "]";
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    // Nothing of the user's: the sync's own lock may be made before it reads anything.
    auto after = Snapshot(scratch.path());
    std::erase_if(after, [](const auto& entry) { return entry.first.ends_with(".lock"); });
    auto expected = before;
    std::erase_if(expected, [](const auto& entry) { return entry.first.ends_with(".lock"); });
    if (expected.count("state") == 0) {
      std::erase_if(after, [](const auto& entry) { return entry.first.starts_with("state"); });
    }
    EXPECT_EQ(after, expected);
  }
}

TEST(SyncRun, AnEditorSessionOpenDuringTheSyncKeepsBothSidesWork) {
  SyncScratch scratch;
  auto clock = ClockAt(2026, 12, 20);
  test::SaveDates({kTea});
  // The editor loaded the file before the sync and saves after it.
  ReminderTable editor;
  DatesFile editorFile;
  editorFile.OpenForReading("dates.qd");
  LoadTable(editorFile, editor);
  editorFile.CloseFile();
  WriteText(scratch.cal() / "phone.ics", EventItem("p", {2026, 12, 21}, "Bob - Gym"));
  ASSERT_EQ(SyncScratch::Sync(clock).status, 0);
  editor.slots[++editor.count] = kCall;
  SaveTable(editorFile, editor, "dates.qd");
  EXPECT_EQ(test::LoadDates(), (std::vector<Reminder>{kTea, {"12-21-2026", "Bob", "Gym"}, kCall}));
  // The next sync takes the editor's reminder to the folder.
  const test::IcalRun next = SyncScratch::Sync(clock);
  EXPECT_EQ(next.out.substr(0, next.out.rfind(", removed 0, changed")),
            "file: added 0, removed 0, changed 0; folder: added 1")
      << next.out;
}

TEST(SyncRun, TwoSyncsAtOnceCopyEachRecordOnce) {
  SyncScratch scratch;
  auto clock = ClockAt(2026, 12, 20);
  std::vector<Reminder> records;
  for (int k = 0; k < 60; ++k) records.push_back({"12-24-2026", "Ann", "Tea " + std::to_string(k)});
  test::SaveDates(records);
  // Two processes, let go together; each writes its line to a file of its own.
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> children;
  for (int child = 0; child < 2; ++child) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(go[1]);
      char byte;
      const bool started = read(go[0], &byte, 1) == 0;
      const test::IcalRun run = SyncScratch::Sync(clock);
      WriteText("out" + std::to_string(child), run.out + run.err);
      _exit(started ? run.status : 99);
    }
    children.push_back(pid);
  }
  close(go[0]);
  close(go[1]);
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  // One made the 60 items, the other found them made.
  const std::string lines = ReadFile("out0") + ReadFile("out1");
  EXPECT_NE(lines.find("folder: added 60,"), std::string::npos) << lines;
  EXPECT_NE(lines.find("nothing changed;"), std::string::npos) << lines;
  EXPECT_EQ(scratch.ItemNames().size(), 60u);
  EXPECT_EQ(test::LoadDates().size(), 60u);
}

}  // namespace
}  // namespace qd
