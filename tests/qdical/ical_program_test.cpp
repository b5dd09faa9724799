// qdical as a user runs it: export, import, the dry run, the limit of 1000
// records, refused input that leaves the dates file as it was, and the folders.
#include "qdical/ical_program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <sstream>

#include "ical_fixture.h"
#include "icalendar/date_text.h"

namespace qd {
namespace {

using test::Calendar;
using test::ClockAt;
using test::DatesBytes;
using test::IcalFolder;
using test::ReadFile;
using test::RunIcal;
using test::WriteText;

// Records with every kind of text a dates file may hold, and dates that
// export or import leave out.
const std::vector<Reminder> kOddRecords = [] {
  // kOddTexts is an inline variable that the fixture header defines above this one, so it is
  // initialized first and can be copied here.
  std::vector<Reminder> records = test::kOddTexts;
  // The order counts: the six records of kOddTexts and the first six here can be exported and
  // imported, then come the year 1950 and the impossible day. Tests below take the first 12 as
  // what must come back, so a new record that can be imported goes before the last two and changes
  // those counts.
  records.insert(records.end(), {
                                    {"07-08-2003", "", ""},  // the same record twice
                                    {"08-09-2004", "a long name of 22 chars", std::string(90, 'x')},
                                    {"09-10-2005", "END", "END"},
                                    {"10-11-2006", "\"quoted\"", "\"the whole message\""},
                                    {"11-12-2007", "\x09tab", "a tab at the end\x09"},
                                    {"12-31-9999", "Z", "the last day"},
                                    {"01-01-1950", "Old", "before 1989: exported, not imported"},
                                    {"02-30-1999", "X", "no such day: left out"},
                                });
  return records;
}();

// A calendar of `count` events on distinct days from 2024-01-01 on.
std::string CalendarOfDays(int count, const std::string& prefix = "day") {
  std::string body;
  CalendarDate date{2024, 1, 1};
  for (int i = 0; i < count; ++i, date = NextDay(date)) {
    char start[32];
    std::snprintf(start, sizeof start, "%04d%02d%02d", date.year, date.month, date.day);
    // A DATE value is eight digits, so 1 January 2024 gives 20240101. The summary has no " - " in
    // it, so the import makes the whole of it the message and leaves the name empty, which is why
    // expected records read {"01-01-2024", "", "day 0"}.
    body += "BEGIN:VEVENT\nUID:" + prefix + std::to_string(i) + "\nDTSTAMP:20240101T000000Z\n" +
            "DTSTART;VALUE=DATE:" + start + "\nSUMMARY:" + prefix + " " + std::to_string(i) +
            "\nEND:VEVENT\n";
  }
  return Calendar(body);
}

TEST(IcalProgram, ExportThenImportAddsNothing) {
  IcalFolder folder;
  auto clock = ClockAt(2024, 6, 1);
  // The programs' own save is used because some of these texts hold control codes and line ends,
  // which DatesBytes would put down unchanged and so break the lines.
  test::SaveDates(kOddRecords);
  const std::string before = ReadFile("dates.qd");
  const test::IcalRun exported = RunIcal({"export", "-o", "all.ics"}, clock);
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(exported.err, "qdical: left out the record of 02-30-1999 for X: not a real day\n");
  const test::IcalRun imported = RunIcal({"import", "all.ics"}, clock);
  EXPECT_EQ(imported.status, 0) << imported.err;
  // Of the 14 records one was left out by the export, so 13 events come in: 12 match the file, and
  // the one of 1950 is before 1989.
  EXPECT_EQ(imported.out, "added 0, already there 12, skipped 1 (1 outside the years 1989-9999)\n");
  EXPECT_EQ(ReadFile("dates.qd"), before);
}

TEST(IcalProgram, ARoundTripIntoAnEmptyFolderGivesTheRecordsBackExactly) {
  IcalFolder folder;
  auto clock = ClockAt(2024, 6, 1);
  test::SaveDates(kOddRecords);
  const test::IcalRun exported = RunIcal({"export"}, clock);
  ASSERT_EQ(exported.status, 0);
  // The import must cope without a dates file and start from no records, whereas an export without
  // one is refused.
  ASSERT_EQ(unlink("dates.qd"), 0);
  const test::IcalRun imported = RunIcal({"import", "-"}, clock, exported.out);
  EXPECT_EQ(imported.status, 0) << imported.err;
  // The two equal records come back as two; the year 1950 and the impossible day do not.
  EXPECT_EQ(imported.out, "added 12, already there 0, skipped 1 (1 outside the years 1989-9999)\n");
  // The comparison is exact, so even the message of 90 characters must return whole, although a
  // message from another calendar is shortened to 70.
  const std::vector<Reminder> expected(kOddRecords.begin(), kOddRecords.begin() + 12);
  EXPECT_EQ(test::LoadDates(), expected);
}

TEST(IcalProgram, ImportingTheSameCalendarTwiceChangesNothing) {
  IcalFolder folder;
  auto clock = ClockAt(2024, 1, 1);
  test::SaveDates({{"06-01-2024", "Me", "already here"}});
  // Two calendars in one text are read one after the other. The weekly event stops after COUNT=3,
  // which gives 1, 8 and 15 January; with the three single days that makes 6 records.
  WriteText("cal.ics", CalendarOfDays(3) + Calendar("BEGIN:VEVENT\nUID:w\nDTSTART;VALUE=DATE:"
                                                    "20240101\nRRULE:FREQ=WEEKLY;COUNT=3\n"
                                                    "SUMMARY:Bo - weekly\nEND:VEVENT\n"));
  const test::IcalRun first = RunIcal({"import", "cal.ics"}, clock);
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "added 6, already there 0, skipped 0\n");
  // New records go behind those already there in the order of the calendar, not by date: the
  // weekly ones from 1 January follow day 2, which is 3 January.
  EXPECT_EQ(ReadFile("dates.qd"), DatesBytes({{"06-01-2024", "Me", "already here"},
                                              {"01-01-2024", "", "day 0"},
                                              {"01-02-2024", "", "day 1"},
                                              {"01-03-2024", "", "day 2"},
                                              {"01-01-2024", "Bo", "weekly"},
                                              {"01-08-2024", "Bo", "weekly"},
                                              {"01-15-2024", "Bo", "weekly"}}));
  const std::string after = ReadFile("dates.qd");
  struct stat first_stat {};
  ASSERT_EQ(stat("dates.qd", &first_stat), 0);
  const test::IcalRun second = RunIcal({"import", "cal.ics"}, clock);
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.out, "added 0, already there 6, skipped 0\n");
  EXPECT_EQ(ReadFile("dates.qd"), after);
  // Nothing to add: the file is not even rewritten.
  struct stat second_stat {};
  ASSERT_EQ(stat("dates.qd", &second_stat), 0);
  // Equal bytes would not reveal a rewrite with the same content; a new file put in place of the
  // old one would show in its inode number.
  EXPECT_EQ(second_stat.st_ino, first_stat.st_ino);
}

TEST(IcalProgram, NothingIsSavedWhenTheRecordsWouldPassOneThousand) {
  IcalFolder folder;
  auto clock = ClockAt(2024, 1, 1);
  std::vector<Reminder> many;
  for (int i = 0; i < 995; ++i) many.push_back({"05-05-2005", "n", "record " + std::to_string(i)});
  test::SaveDates(many);
  const std::string before = ReadFile("dates.qd");
  WriteText("ten.ics", CalendarOfDays(10));
  // 995 + 10 = 1005 is 5 too many, and the import is all or nothing: the 5 that would fit are not
  // saved either.
  test::IcalRun run = RunIcal({"import", "ten.ics"}, clock);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "qdical: nothing saved: 5 of the 10 records to add would not fit (dates.qd holds at "
            "most 1000 records and has 995)\n");
  EXPECT_EQ(ReadFile("dates.qd"), before);
  // Exactly as many as fit: the file then holds 1000 records.
  WriteText("five.ics", CalendarOfDays(5));
  run = RunIcal({"import", "five.ics"}, clock);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "added 5, already there 0, skipped 0\n");
  EXPECT_EQ(test::LoadDates().size(), 1000u);
  // A full file still takes records it has already.
  run = RunIcal({"import", "five.ics"}, clock);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "added 0, already there 5, skipped 0\n");
  // CalendarOfDays starts on the same day for any count, so the first five events of ten.ics are
  // those just imported. That leaves 5 to add and room for 0; the dry run reports this with the
  // status 1 of a real import.
  run = RunIcal({"import", "--dry-run", "ten.ics"}, clock);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "qdical: nothing would be saved: 5 of the 5 records to add would not fit (dates.qd "
            "holds at most 1000 records and has 1000)\n");
}

TEST(IcalProgram, TheDryRunShowsWhatWouldBeAddedAndSavesNothing) {
  IcalFolder folder;
  auto clock = ClockAt(2024, 1, 1);
  // The first event comes after the third by date, and the second lies before 1989. The comma is
  // escaped as iCalendar demands, and the listing shows it without the backslash.
  WriteText("cal.ics", Calendar("BEGIN:VEVENT\nUID:1\nDTSTART;VALUE=DATE:20240214\n"
                                "SUMMARY:Ann - Grüße\\, love\nEND:VEVENT\n"
                                "BEGIN:VEVENT\nUID:2\nDTSTART;VALUE=DATE:19700101\n"
                                "SUMMARY:old\nEND:VEVENT\n"
                                "BEGIN:VEVENT\nUID:3\nDTSTART;VALUE=DATE:20240101\n"
                                "SUMMARY:Here\nEND:VEVENT\n"));
  // Without a dates file, nothing is created.
  test::IcalRun run = RunIcal({"import", "--dry-run", "cal.ics"}, clock);
  EXPECT_EQ(run.status, 0) << run.err;
  // By date, not in the calendar's order.
  EXPECT_EQ(run.out,
            "01-01-2024 Here\n"
            "02-14-2024 Ann - Grüße, love\n"
            "would add 2, already there 0, skipped 1 (1 outside the years 1989-9999)\n");
  EXPECT_FALSE(std::filesystem::exists("dates.qd"));
  // The record saved has the date, name and message that the third event leads to, so it moves
  // from "would add" to "already there".
  test::SaveDates({{"01-01-2024", "", "Here"}});
  const std::string before = ReadFile("dates.qd");
  run = RunIcal({"import", "cal.ics", "--dry-run"}, clock);
  EXPECT_EQ(run.out,
            "02-14-2024 Ann - Grüße, love\n"
            "would add 1, already there 1, skipped 1 (1 outside the years 1989-9999)\n");
  EXPECT_EQ(ReadFile("dates.qd"), before);
}

TEST(IcalProgram, RefusedInputLeavesTheDatesFileByteForByte) {
  IcalFolder folder;
  auto clock = ClockAt(2024, 1, 1);
  const std::string whole = CalendarOfDays(2);
  // END:VCALENDAR with its CR LF is 15 bytes, which is what the second case cuts off. The binary
  // text is given with its length of 10 because it holds zero bytes, which would end a C string,
  // and its literal is split after \x7f, since the E that follows would be read as a further hex
  // digit.
  const struct {
    const char* what;
    std::string text;
    std::string message;
  } cases[] = {
      {"truncated", whole.substr(0, whole.size() / 2),
       "the calendar is cut short: a BEGIN line has no END line"},
      {"no END:VCALENDAR", whole.substr(0, whole.size() - 15),
       "the calendar is cut short: a BEGIN line has no END line"},
      {"binary",
       std::string("\x7f"
                   "ELF\x02\x01\x01\0\0\0",
                   10) +
           whole,
       "binary data, not an iCalendar text"},
      {"no events", Calendar(""), "the calendar holds no events"},
      {"empty", "", "not an iCalendar text (no BEGIN:VCALENDAR)"},
  };
  test::SaveDates({{"01-01-2024", "", "keep me"}, {"02-02-2024", "A", "and me, too"}});
  const std::string before = ReadFile("dates.qd");
  for (const auto& c : cases) {
    WriteText("bad.ics", c.text);
    const test::IcalRun run = RunIcal({"import", "bad.ics"}, clock);
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_EQ(run.err, "qdical: bad.ics: " + c.message + "\n") << c.what;
    EXPECT_EQ(run.out, "") << c.what;
    EXPECT_EQ(ReadFile("dates.qd"), before) << c.what;
    const test::IcalRun piped = RunIcal({"import", "-"}, clock, c.text);
    EXPECT_EQ(piped.err, "qdical: standard input: " + c.message + "\n") << c.what;
  }
}

TEST(IcalProgram, FilesThatCannotBeReadOrWrittenAreBadInput) {
  IcalFolder folder;
  auto clock = ClockAt(2024, 1, 1);
  // Trouble with dates.qd is told in words such as "File not found", trouble with a calendar file
  // in the words of the system. Both end with status 1, which keeps them apart from usage errors,
  // whose status is 2.
  test::IcalRun run = RunIcal({"export"}, clock);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "qdical: cannot read dates.qd: File not found\n");
  run = RunIcal({"import", "missing.ics"}, clock);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "qdical: cannot read missing.ics: No such file or directory\n");
  run = RunIcal({"import", "."}, clock);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "qdical: cannot read .: Is a directory\n");
  // A dates file that does not end where it should.
  WriteText("dates.qd", "01-01-2024\r\nBob\r\n");
  WriteText("cal.ics", CalendarOfDays(1));
  run = RunIcal({"import", "cal.ics"}, clock);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "qdical: cannot read dates.qd: Input past end of file\n");
  EXPECT_EQ(ReadFile("dates.qd"), "01-01-2024\r\nBob\r\n");
  // A whole dates file goes in place first, so that the export has nothing to fail on but the
  // output path.
  test::SaveDates({{"01-01-2024", "", "x"}});
  run = RunIcal({"export", "-o", "no/such/folder/out.ics"}, clock);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "qdical: cannot write no/such/folder/out.ics: No such file or directory\n");
}

TEST(IcalProgram, PathsOnTheCommandLineAreTakenFromTheStartFolder) {
  IcalFolder folder;
  auto clock = ClockAt(2024, 1, 1);
  ASSERT_EQ(mkdir("data", 0755), 0);
  // The dates file is sought in this folder, while cal.ics lies in the start folder: the run has
  // to settle the calendar's path against the folder it starts in.
  test::ScopedEnv dataFolder("QUILL_DAYSTONE_DIR", (folder.path() / "data").string());
  WriteText("data/dates.qd", DatesBytes({{"03-03-2024", "Cy", "in the data folder"}}));
  WriteText("cal.ics", CalendarOfDays(1));
  test::IcalRun run = RunIcal({"import", "cal.ics"}, clock);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(folder.path() / "data/dates.qd"),
            DatesBytes({{"03-03-2024", "Cy", "in the data folder"}, {"01-01-2024", "", "day 0"}}));
  // A run enters the data folder, and the current folder belongs to the whole process, so the test
  // returns to the start folder before a run with a relative path. Otherwise out.ics could be
  // taken as a path in the data folder.
  ASSERT_EQ(chdir(folder.path().c_str()), 0);
  run = RunIcal({"export", "-o", "out.ics"}, clock);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(ReadFile(folder.path() / "out.ics").find("SUMMARY:Cy - in the data folder"),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "data/out.ics"));
  ASSERT_EQ(chdir(folder.path().c_str()), 0);
  test::ScopedEnv nowhere("QUILL_DAYSTONE_DIR", (folder.path() / "nowhere").string());
  // A data folder that cannot be entered ends the run; it does not fall back on the start folder.
  run = RunIcal({"export"}, clock);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "qdical: cannot enter QUILL_DAYSTONE_DIR folder " +
                         (folder.path() / "nowhere").string() + ": No such file or directory\n");
}

// The dates file is looked up by its name in any letter case, preferring
// "dates.qd": a calendar written under such a name in the data folder, by
// its own name or through a link, would be read as the reminders from then
// on, whether or not a file of that name is there yet.
TEST(IcalProgram, ExportRefusesEveryNameOfTheDatesFileInTheDataFolder) {
  IcalFolder folder;
  auto clock = ClockAt(2024, 1, 1);
  namespace fs = std::filesystem;
  const fs::path data = folder.path() / "data";
  ASSERT_TRUE(fs::create_directory(data));
  const std::string dates = DatesBytes({{"03-03-2024", "Cy", "the reminders"}});
  WriteText(data / "DATES.QD", dates);
  // Another spelling that is there already, not the one the programs read.
  const std::string other = "not the dates file";
  WriteText(data / "Dates.qd", other);
  // A relative link target counts from the folder of the link, so new.ics names data/dates.qd,
  // which is not there yet. far.ics leads to it in two steps, so the check has to follow links to
  // a file that does not exist.
  fs::create_symlink("dates.qd", data / "new.ics");
  fs::create_symlink(data / "new.ics", folder.path() / "far.ics");
  struct Case {
    const char* what;
    std::string output;  // from the start folder
  };
  const Case cases[] = {
      {"the preferred spelling, not there yet", "data/dates.qd"},
      {"another spelling that is there", "data/Dates.qd"},
      {"by the whole path", (data / "dAtEs.Qd").string()},
      {"through a folder's other name", "data/../data/DATES.qd"},
      {"a link to a new dates.qd", "data/new.ics"},
      {"a link to that link", "far.ics"},
  };
  test::ScopedEnv dataFolder("QUILL_DAYSTONE_DIR", data.string());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(chdir(folder.path().c_str()), 0);
    const test::IcalRun run = RunIcal({"export", "-o", c.output}, clock);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "qdical: will not write the calendar to " + c.output +
                           ": in the data folder it would be read as the dates file dates.qd\n");
    EXPECT_EQ(ReadFile(data / "DATES.QD"), dates);
    EXPECT_EQ(ReadFile(data / "Dates.qd"), other);
    EXPECT_FALSE(fs::exists(data / "dates.qd"));
    // The folder still holds its three entries, DATES.QD, Dates.qd and new.ics: a calendar or
    // temporary file left behind would make a fourth.
    EXPECT_EQ(std::distance(fs::directory_iterator(data), {}), 3);
  }
  // Those names elsewhere are calendars like any other.
  ASSERT_EQ(chdir(folder.path().c_str()), 0);
  test::IcalRun run = RunIcal({"export", "-o", "dates.qd"}, clock);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(ReadFile(folder.path() / "dates.qd").find("SUMMARY:Cy - the reminders"),
            std::string::npos);
  // Without QUILL_DAYSTONE_DIR the data folder is the one qdical starts in.
  ASSERT_EQ(chdir(data.c_str()), 0);
  test::ScopedEnv noDataFolder("QUILL_DAYSTONE_DIR", std::nullopt);
  run = RunIcal({"export", "-o", "dates.qd"}, clock);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "qdical: will not write the calendar to dates.qd: in the data folder it "
            "would be read as the dates file dates.qd\n");
  EXPECT_FALSE(fs::exists(data / "dates.qd"));
  ASSERT_EQ(chdir(folder.path().c_str()), 0);
}

TEST(IcalProgram, EqualRecordsStayAsManyThroughExportAndImport) {
  IcalFolder folder;
  auto clock = ClockAt(2024, 6, 1);
  const Reminder twice{"06-02-2024", "Al", "Pills"};
  test::SaveDates({twice, twice, {"06-03-2024", "", "once"}});
  const test::IcalRun exported = RunIcal({"export"}, clock);
  ASSERT_EQ(exported.status, 0);
  ASSERT_EQ(unlink("dates.qd"), 0);
  test::IcalRun run = RunIcal({"import", "-"}, clock, exported.out);
  EXPECT_EQ(run.out, "added 3, already there 0, skipped 0\n");
  EXPECT_EQ(test::LoadDates(), (std::vector<Reminder>{twice, twice, {"06-03-2024", "", "once"}}));
  // Again: already there counts what the file has, as many as it has.
  run = RunIcal({"import", "-"}, clock, exported.out);
  EXPECT_EQ(run.out, "added 0, already there 3, skipped 0\n");
  // A file with one of the two gets the other.
  test::SaveDates({twice});
  // Equal records are matched one for one. The single record in the file answers for one of the
  // two equal events; the other and the one of 3 June are added, which gives 2 and 1.
  run = RunIcal({"import", "-"}, clock, exported.out);
  EXPECT_EQ(run.out, "added 2, already there 1, skipped 0\n");
  EXPECT_EQ(test::LoadDates(), (std::vector<Reminder>{twice, twice, {"06-03-2024", "", "once"}}));
}

TEST(IcalProgram, TextsOfEveryKindComeBackExactlyThroughAnExport) {
  IcalFolder folder;
  auto clock = ClockAt(2024, 6, 1);
  // Lengths are given where a text holds a zero byte. The others could be taken for something else
  // on the way: blanks alone for no name, \x1a for an end of file, and the backslash texts for
  // escapes, which must return as they are and not be resolved.
  const std::vector<Reminder> records = {
      {"06-02-2024", "   ", "only blanks in the name"},
      {"06-03-2024", "Zero", std::string("a\0b", 3)},
      {"06-04-2024", "CtrlZ", "end\x1a of file"},
      {"06-05-2024", " ", " "},
      {"06-06-2024", "Esc", "\\, \\; \\n \\\\ , ; \"q\" :"},
      {"06-07-2024", "", std::string(1, '\0')},
  };
  test::SaveDates(records);
  const test::IcalRun exported = RunIcal({"export"}, clock);
  ASSERT_EQ(exported.status, 0);
  ASSERT_EQ(unlink("dates.qd"), 0);
  const test::IcalRun run = RunIcal({"import", "-"}, clock, exported.out);
  EXPECT_EQ(run.out, "added 6, already there 0, skipped 0\n") << run.err;
  EXPECT_EQ(test::LoadDates(), records);
}

TEST(IcalProgram, TheSummaryCountsWhatChangedInTheTextsAdded) {
  IcalFolder folder;
  auto clock = ClockAt(2024, 1, 1);
  const std::string long80(80, 'x');
  // The three events change in different ways. The message of 80 characters is cut to 70. The euro
  // sign has no place in code page 437 and becomes "?", while e with a combining diaeresis becomes
  // the one letter \x89 and is not counted as replaced. The timed event has its time put before
  // the message; the folder's zone is UTC0, so 09:30Z stays 09:30.
  WriteText("cal.ics",
            Calendar("BEGIN:VEVENT\nUID:1\nDTSTART;VALUE=DATE:20240102\nSUMMARY:" + long80 +
                     "\nEND:VEVENT\n"
                     "BEGIN:VEVENT\nUID:2\nDTSTART;VALUE=DATE:20240103\nSUMMARY:5 € - Zoe\u0308\n"
                     "END:VEVENT\n"
                     "BEGIN:VEVENT\nUID:3\nDTSTART:20240104T093000Z\nSUMMARY:Tea\nEND:VEVENT\n"));
  test::IcalRun run = RunIcal({"import", "cal.ics"}, clock);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "added 3, already there 0, skipped 0, 1 message shortened to 70 characters, "
            "1 character replaced by \"?\"\n");
  EXPECT_EQ(test::LoadDates(), (std::vector<Reminder>{{"01-02-2024", "", long80.substr(0, 70)},
                                                      {"01-03-2024", "5 ?", "Zo\x89"},
                                                      {"01-04-2024", "", "09:30 Tea"}}));
  // Records already there changed nothing now: nothing is counted.
  run = RunIcal({"import", "cal.ics"}, clock);
  // The match is made on the converted texts: the calendar still has 80 characters and the file
  // 70, yet the record counts as there.
  EXPECT_EQ(run.out, "added 0, already there 3, skipped 0\n");
}

TEST(IcalProgram, DaysChooseHowFarAheadOccurrencesAreTaken) {
  IcalFolder folder;
  auto clock = ClockAt(2024, 1, 30);
  WriteText("cal.ics", Calendar("BEGIN:VEVENT\nUID:d\nDTSTART;VALUE=DATE:20230101\n"
                                "RRULE:FREQ=DAILY\nSUMMARY:Daily\nEND:VEVENT\n"
                                "BEGIN:VEVENT\nUID:y\nDTSTART;VALUE=DATE:20200301\n"
                                "RRULE:FREQ=YEARLY\nSUMMARY:Yearly\nEND:VEVENT\n"
                                "BEGIN:VEVENT\nUID:o\nDTSTART;VALUE=DATE:20300101\n"
                                "SUMMARY:Once, far ahead\nEND:VEVENT\n"));
  // The listing has one line for each record and the summary line, so lines is the number to add
  // plus 1. From 30 January, 31 days are 2 in January and 29 in February 2024, giving 31 daily
  // records and the single event: 32. With 32 days, 1 March brings one more daily record and the
  // yearly one: 34. Without --days the window is 366 days long, and 366 + 1 + 1 = 368.
  const struct {
    std::vector<std::string> arguments;
    std::string last;  // the summary line
    size_t lines;      // with the records listed
  } cases[] = {
      // Today alone; the single event comes whatever the window.
      {{"import", "--dry-run", "--days", "1", "cal.ics"},
       "would add 2, already there 0, skipped 1 (1 recurring with no date in the window)",
       3},
      // Today to 29 February: the yearly one falls on 1 March.
      {{"import", "--dry-run", "--days", "31", "cal.ics"},
       "would add 32, already there 0, skipped 1 (1 recurring with no date in the window)",
       33},
      {{"import", "--dry-run", "--days=32", "cal.ics"},
       "would add 34, already there 0, skipped 0",
       35},
      // Without --days: up to the same day next year, 30 January 2025 left out.
      {{"import", "--dry-run", "cal.ics"}, "would add 368, already there 0, skipped 0", 369},
  };
  for (const auto& c : cases) {
    const test::IcalRun run = RunIcal(c.arguments, clock);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = [&] {
      std::vector<std::string> all;
      std::istringstream in(run.out);
      for (std::string line; std::getline(in, line);) all.push_back(line);
      return all;
    }();
    // An ASSERT, because the lines are indexed from the end below, and with fewer than two the
    // index size() - 2 would wrap round.
    ASSERT_EQ(lines.size(), c.lines) << run.out;
    EXPECT_EQ(lines.back(), c.last);
    EXPECT_EQ(lines.front(), "01-30-2024 Daily");
    EXPECT_EQ(lines[lines.size() - 2], "01-01-2030 Once, far ahead");
  }
  // A year of a daily event need not fill the file: a month at a time.
  const test::IcalRun run = RunIcal({"import", "--days", "31", "cal.ics"}, clock);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(test::LoadDates().size(), 32u);
}

TEST(IcalProgram, InputThatWouldCostWithoutBoundEndsWithTheFileAsItWas) {
  IcalFolder folder;
  auto clock = ClockAt(2024, 1, 1);
  test::SaveDates({{"01-01-2024", "", "keep me"}});
  const std::string before = ReadFile("dates.qd");
  // A zone whose own rule changes every minute since 1601, in 300 bytes.
  const std::string minutely = Calendar(
      "BEGIN:VTIMEZONE\nTZID:Fine\nBEGIN:STANDARD\nDTSTART:16010101T000000\n"
      "RRULE:FREQ=MINUTELY\nTZOFFSETFROM:+0100\nTZOFFSETTO:+0000\nEND:STANDARD\n"
      "END:VTIMEZONE\nBEGIN:VEVENT\nUID:m\nDTSTART;TZID=Fine:20240105T120000\nSUMMARY:x\n"
      "END:VEVENT\n");
  // A zone that cannot be followed costs its events, which are skipped rather than given a date
  // that may be wrong, and the import itself succeeds.
  test::IcalRun run = RunIcal({"import", "-"}, clock, minutely);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err,
            "qdical: standard input: time zone Fine not followed (it changes more often than "
            "once a day): its events are skipped\n");
  EXPECT_EQ(run.out,
            "added 0, already there 0, skipped 1 (1 in a time zone that cannot be followed)\n");
  EXPECT_EQ(ReadFile("dates.qd"), before);
  // 200,000 nested components (5 MB).
  std::string nested = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
  // The components are closed properly, with as many END lines as BEGIN lines, so the depth alone
  // can be the reason for the refusal. Unlike the zone above, it refuses the whole calendar.
  for (int i = 0; i < 200'000; ++i) nested += "BEGIN:VEVENT\r\n";
  for (int i = 0; i < 200'000; ++i) nested += "END:VEVENT\r\n";
  nested += "END:VCALENDAR\r\n";
  run = RunIcal({"import", "-"}, clock, nested);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "qdical: standard input: components are nested more than 16 deep\n");
  EXPECT_EQ(ReadFile("dates.qd"), before);
}

TEST(IcalProgram, UsageHelpAndVersion) {
  IcalFolder folder;
  auto clock = ClockAt(2024, 1, 1);
  // a.ics does not exist, yet the status is 2 and not 1: the command line is judged in full before
  // the calendar is read.
  test::IcalRun run = RunIcal({"import", "a.ics", "--frob"}, clock);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "qdical: unknown option '--frob'\n" + std::string(kIcalUsage));
  run = RunIcal({"export", "extra"}, clock);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "qdical: extra argument 'extra'\n" + std::string(kIcalUsage));
  run = RunIcal({}, clock);
  EXPECT_EQ(run.status, 2);
  run = RunIcal({"--help"}, clock);
  EXPECT_EQ(run.status, 0);
  // Help goes to standard output, whereas the same usage text after an error goes to standard
  // error. rfind from position 0 tests that the output begins with it.
  EXPECT_EQ(run.out.rfind(std::string(kIcalUsage), 0), 0u);
  EXPECT_EQ(run.err, "");
  run = RunIcal({"--version"}, clock);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "qdical " + std::string(kReleaseVersion) + "\n");
}

TEST(IcalProgram, ExportIsStampedWithTheCorrectedClock) {
  IcalFolder folder("JST-9");
  auto clock = ClockAt(2024, 1, 1);
  // In TZ the sign counts west of Greenwich, so JST-9 is 9 hours ahead of UTC. 08:00 on 1 January
  // is then 23:00 on 31 December in UTC, so that the stamp differs in day, month and year; at the
  // clock's noon it would be 03:00 on the same day.
  clock.now.hour = 8;
  test::SaveDates({{"01-01-2024", "", "x"}});
  const test::IcalRun run = RunIcal({"export"}, clock);
  ASSERT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("\r\nDTSTAMP:20231231T230000Z\r\n"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace qd
