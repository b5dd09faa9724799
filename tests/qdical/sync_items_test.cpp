// Writing the items of a calendar folder: occurrences left out of items as
// other programs write them (every other byte kept, and the import then
// agrees), new items that never replace another, and items changed by
// someone else after they were read, which are left as they are.
#include "sync/sync_items.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <set>

#include "icalendar/calendar_import.h"
#include "os/file_descriptor.h"
#include "support/scratch_directory.h"
#include "sync/sync_checksum.h"
#include "sync_fixture.h"

namespace qd {
namespace {

using test::Calendar;
using test::ReadFile;
using test::WriteText;

// The window runs a year from 20 December 2026, so the three weekly dates used throughout (21 and
// 28 December, 4 January) lie inside it, and so do the four days in March 2027. The tests of the
// text pass it to the import through Dates, to see what WithoutOccurrences left; the tests of the
// writer read the folder with it first, and hand what they read to ItemWriter. A date outside it
// could be missing for the window's sake and not for the change's.
const DateWindow kWindow{{2026, 12, 20}, {2027, 12, 20}};

// The moment of the sync that writes: 28 December 2026, 08:00 UTC.
constexpr std::time_t kStamp = 1798444800;

// The date texts the import finds in `text`.
std::vector<std::string> Dates(const std::string& text) {
  // One text for each record, messages dropped: an instance that was moved shows by the day it was
  // moved to.
  std::vector<std::string> dates;
  for (const Reminder& record : ReadCalendarRecords(text, kWindow).records) {
    dates.push_back(record.dateText);
  }
  return dates;
}

// `text` without its lines (and the folded lines after them) whose property is one of `names`.
std::string WithoutProperties(const std::string& text, const std::vector<std::string>& names) {
  std::string kept;
  bool dropping = false;
  for (size_t at = 0; at < text.size();) {
    // A last line without a line break makes find return npos; the minimum then takes the last
    // character, so that end becomes text.size() and the loop stops. For "ab" that is min(npos, 1)
    // + 1 = 2.
    const size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
    const std::string line = text.substr(at, end - at);
    // A line that starts with a space or a tab goes on from the one before, so it keeps that
    // line's decision and a folded property is dropped whole. The line holds at least one
    // character here, as the loop runs only while at is below the size.
    if (line[0] != ' ' && line[0] != '\t') {
      dropping = std::any_of(names.begin(), names.end(), [&line](const std::string& name) {
        // The colon or semicolon must follow at once, so that a longer property name with the same
        // beginning is kept. Case counts: names in small letters are not matched.
        return line.starts_with(name + ":") || line.starts_with(name + ";");
      });
    }
    if (!dropping) kept += line;
    at = end;
  }
  return kept;
}

// `text` with LF line ends instead of CR LF.
std::string WithLf(std::string text) {
  std::string lf;
  for (const char c : text) {
    if (c != '\r') lf += c;
  }
  return lf;
}

// The item brings its own zone rules. Its three dates come after the last Sunday of October and
// before that of March, so +0100 holds for all of them and 09:00 local is one hour less in UTC.
const std::string kZoned = Calendar(
    "BEGIN:VTIMEZONE\nTZID:Europe/Berlin\nBEGIN:STANDARD\nDTSTART:19701025T030000\n"
    "TZOFFSETFROM:+0200\nTZOFFSETTO:+0100\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\n"
    "END:STANDARD\nBEGIN:DAYLIGHT\nDTSTART:19700329T020000\nTZOFFSETFROM:+0100\n"
    "TZOFFSETTO:+0200\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\nEND:DAYLIGHT\nEND:VTIMEZONE\n"
    "BEGIN:VEVENT\nUID:z\nDTSTAMP:20240101T000000Z\nDTSTART;TZID=Europe/Berlin:20261221T090000\n"
    "RRULE:FREQ=WEEKLY;COUNT=3\nSUMMARY:Standup\nEND:VEVENT\n");

// Daily at 02:30 in New York (a zone libical knows, with no VTIMEZONE) across
// 14 March 2027, when 02:00 EST (-0500) becomes 03:00 EDT (-0400): 07:30,
// 07:30 (03:30 EDT), 06:30 and 06:30 UTC.
const std::string kAcrossTheChange = Calendar(
    "BEGIN:VEVENT\nUID:n\nDTSTAMP:20240101T000000Z\n"
    "DTSTART;TZID=America/New_York:20270313T023000\nRRULE:FREQ=DAILY;COUNT=4\n"
    "SUMMARY:Pills\nEND:VEVENT\n");

// Both events bear one UID, and the RECURRENCE-ID ties the second to the series' instance of 28
// December, which it moves to the 29th. The import thus finds 21 December, 29 December and 4
// January, while the key of the moved instance still names its original day.
const std::string kWithOverride = Calendar(
    "BEGIN:VEVENT\nUID:o\nDTSTAMP:20240101T000000Z\nDTSTART;VALUE=DATE:20261221\n"
    "RRULE:FREQ=WEEKLY;COUNT=3\nSUMMARY:Gym\nEND:VEVENT\n"
    "BEGIN:VEVENT\nUID:o\nDTSTAMP:20240101T000000Z\nRECURRENCE-ID;VALUE=DATE:20261228\n"
    "DTSTART;VALUE=DATE:20261229\nSUMMARY:Gym moved\nEND:VEVENT\n");

TEST(WithoutOccurrences, LeavesOutTheOccurrenceAndKeepsEveryOtherByte) {
  struct Case {
    const char* what;
    std::string text;
    // A key names an occurrence by its original start: "D:" and a day for all-day events, "U:" and
    // a moment in UTC for timed ones.
    std::vector<std::string> keys;
    std::vector<std::string> datesAfter;
  };
  const std::string weekly = test::EventItem("w", {2026, 12, 21}, "Gym", "FREQ=WEEKLY;COUNT=3");
  const std::vector<Case> cases = {
      {"a series of days", weekly, {"D:20261228"}, {"12-21-2026", "01-04-2027"}},
      {"a series of days, LF lines", WithLf(weekly), {"D:20261228"}, {"12-21-2026", "01-04-2027"}},
      {"two at once", weekly, {"D:20261221", "D:20270104"}, {"12-28-2026"}},
      // 09:00 in Berlin on 28 December is 08:00 UTC.
      {"a series in a time zone, named in UTC",
       kZoned,
       {"U:20261228T080000Z"},
       {"12-21-2026", "01-04-2027"}},
      {"an instance with an event of its own",
       kWithOverride,
       {"D:20261228"},
       {"12-21-2026", "01-04-2027"}},
      {"the day the clocks skip the series' time, and the day after",
       kAcrossTheChange,
       {"U:20270314T073000Z", "U:20270315T063000Z"},
       {"03-13-2027", "03-16-2027"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<std::string> after = WithoutOccurrences(c.text, c.keys, kStamp);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(Dates(*after), c.datesAfter);
    // Only EXDATE lines and the marks of a new revision came, and only whole events went.
    const std::vector<std::string> marks = {"SEQUENCE", "LAST-MODIFIED", "DTSTAMP"};
    // The revision marks are meant to change, so they are taken out of both texts before the two
    // are compared.
    std::string kept = WithoutProperties(*after, marks);
    // Erases each EXDATE line with its line break. What remains should join up again as it stood
    // before the lines were put in.
    for (size_t at; (at = kept.find("EXDATE")) != std::string::npos;) {
      kept.erase(at, kept.find('\n', at) + 1 - at);
    }
    // The text up to the first END:VEVENT must occur in the original in one unbroken stretch, so a
    // byte changed or moved in the header, the zone or the first event fails here. Events after
    // the first are left out, since one of them may rightly be gone.
    EXPECT_NE(WithoutProperties(c.text, marks).find(kept.substr(0, kept.find("END:VEVENT"))),
              std::string::npos);
    const bool crlf = c.text.find("\r\n") != std::string::npos;
    EXPECT_EQ(after->find("\r\n") != std::string::npos, crlf) << "the item's own line ends";
  }
  // The event of its own is gone, and the series names its instance.
  const std::string withoutOverride = *WithoutOccurrences(kWithOverride, {"D:20261228"}, kStamp);
  // Leaving out a moved instance takes both steps: without the removal its own event would still
  // give 29 December, and without the EXDATE the rule would give the 28th again.
  EXPECT_EQ(withoutOverride.find("Gym moved"), std::string::npos);
  EXPECT_NE(withoutOverride.find("EXDATE;VALUE=DATE:20261228\r\n"), std::string::npos);
}

// A series from 21 December 2026, weekly three times, in LF lines: its
// event's lines between UID and RRULE are `marks`, and `inner` goes before
// its END line.
std::string SeriesWith(const std::string& marks, const std::string& inner = "") {
  // The expected texts come from this same function, so a comparison covers all the bytes and the
  // order of the lines, not just the marks. Lines that are newly added are expected in the place
  // of `inner`, right before END:VEVENT.
  return "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//the phone//EN\nBEGIN:VEVENT\nUID:s\n" + marks +
         "DTSTART;VALUE=DATE:20261221\nRRULE:FREQ=WEEKLY;COUNT=3\nSUMMARY:Gym\n" + inner +
         "END:VEVENT\nEND:VCALENDAR\n";
}

TEST(WithoutOccurrences, TheSeriesBecomesANewRevisionOfItself) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> keys;
    std::string expected;
  };
  const std::string exdate = "EXDATE;VALUE=DATE:20261228\n";
  // This is kStamp written as a UTC moment; DTSTAMP is expected to take the same value.
  const std::string stamps = "LAST-MODIFIED:20261228T080000Z\n";
  // The alarm has a DTSTAMP of its own, which must keep its old value: the marks of the series are
  // those directly in the event, not those in a component nested inside it.
  const std::string alarm =
      "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:-PT15M\nDESCRIPTION:Gym\n"
      "DTSTAMP:20240101T000000Z\nEND:VALARM\n";
  // Marks already there are rewritten where they stand, and missing ones are added at the end in
  // the order EXDATE, SEQUENCE, LAST-MODIFIED. A missing SEQUENCE counts as 0 and so becomes 1;
  // one folded over two lines as 12 becomes 13. Of the two values 7 and 3 the higher counts,
  // giving 8, and the second line goes. The parameter on LAST-MODIFIED goes with its old value.
  const std::vector<Case> cases = {
      {"no SEQUENCE, no LAST-MODIFIED: added; DTSTAMP in its place",
       SeriesWith("DTSTAMP:20240101T000000Z\n"),
       {"D:20261228"},
       SeriesWith("DTSTAMP:20261228T080000Z\n", exdate + "SEQUENCE:1\n" + stamps)},
      {"every mark there, one with a parameter, each in its place",
       SeriesWith("SEQUENCE:3\nLAST-MODIFIED;X-BY=phone:20250101T000000Z\n"
                  "DTSTAMP:20240101T000000Z\n"),
       {"D:20261228"},
       SeriesWith("SEQUENCE:4\n" + stamps + "DTSTAMP:20261228T080000Z\n", exdate)},
      {"folded lines, and names in small letters",
       SeriesWith(
           "sequence:\n 12\nDTSTAMP:2024\n 0101T000000Z\nlast-modified:20250101T00\n\t0000Z\n"),
       {"D:20261228"},
       SeriesWith("SEQUENCE:13\nDTSTAMP:20261228T080000Z\n" + stamps, exdate)},
      {"two SEQUENCE lines: one higher than the higher, in the first's place",
       SeriesWith("SEQUENCE:7\nDTSTAMP:20240101T000000Z\nSEQUENCE:3\n"),
       {"D:20261228"},
       SeriesWith("SEQUENCE:8\nDTSTAMP:20261228T080000Z\n", exdate + stamps)},
      {"an alarm's own lines stay",
       SeriesWith("DTSTAMP:20240101T000000Z\n", alarm),
       {"D:20261228"},
       SeriesWith("DTSTAMP:20261228T080000Z\n", alarm + exdate + "SEQUENCE:1\n" + stamps)},
      {"two occurrences at once",
       SeriesWith("SEQUENCE:0\nDTSTAMP:20240101T000000Z\n"),
       {"D:20261221", "D:20270104"},
       SeriesWith("SEQUENCE:1\nDTSTAMP:20261228T080000Z\n",
                  "EXDATE;VALUE=DATE:20261221\nEXDATE;VALUE=DATE:20270104\n" + stamps)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The result is an optional compared with a string, so an item that was refused fails here as
    // well.
    EXPECT_EQ(WithoutOccurrences(c.text, c.keys, kStamp), c.expected);
    // The same in CR LF lines.
    std::string crlf;
    // Input and expectation are turned to CR LF in the same way, so a single added line that ended
    // in a bare LF would show. Both branches build a std::string because the conditional needs one
    // type.
    for (const char ch : c.text) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    std::string expected;
    for (const char ch : c.expected) {
      expected += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    }
    EXPECT_EQ(WithoutOccurrences(crlf, c.keys, kStamp), expected);
  }
  // An instance of its own that stays is no new revision: only the series is.
  EXPECT_EQ(
      WithoutOccurrences(kWithOverride, {"D:20270104"}, kStamp),
      Calendar("BEGIN:VEVENT\nUID:o\nDTSTAMP:20261228T080000Z\nDTSTART;VALUE=DATE:20261221\n"
               "RRULE:FREQ=WEEKLY;COUNT=3\nSUMMARY:Gym\nEXDATE;VALUE=DATE:20270104\n"
               "SEQUENCE:1\nLAST-MODIFIED:20261228T080000Z\nEND:VEVENT\n"
               "BEGIN:VEVENT\nUID:o\nDTSTAMP:20240101T000000Z\nRECURRENCE-ID;VALUE=DATE:20261228\n"
               "DTSTART;VALUE=DATE:20261229\nSUMMARY:Gym moved\nEND:VEVENT\n"));
}

// What python3-icalendar reads in the series' event of the calendar file
// `path`: "SEQUENCE LAST-MODIFIED DTSTAMP EXDATE-days", and the dates that
// python3-recurring-ical-events gives the whole calendar.
std::string AnotherReadersView(const std::filesystem::path& path) {
  // The script is written beside the calendar file, so the caller has to pass a path in a folder
  // it may fill.
  const std::filesystem::path script = path.parent_path() / "series.py";
  WriteText(script,
            "import sys, icalendar\n"
            "cal = icalendar.Calendar.from_ical(open(sys.argv[1], 'rb').read())\n"
            "for event in cal.walk('VEVENT'):\n"
            "    if 'RECURRENCE-ID' in event:\n"
            "        continue\n"
            "    exdates = event.get('EXDATE', [])\n"
            "    exdates = exdates if isinstance(exdates, list) else [exdates]\n"
            "    days = [d.dt.strftime('%Y%m%d') for e in exdates for d in e.dts]\n"
            "    stamp = lambda name: event.decoded(name).strftime('%Y%m%dT%H%M%S%z')\n"
            "    print(event.get('SEQUENCE'), stamp('LAST-MODIFIED'), stamp('DTSTAMP'), "
            "','.join(days))\n");
  std::string series;
  std::string dates;
  EXPECT_EQ(
      test::Shell(std::string(test::kDebianPython) + " " + script.string() + " " + path.string(),
                  &series),
      0);
  // Keeps the first field of each line the reader prints and joins the lines with spaces. The
  // month leads in these texts, which is why 01-04-2027 stands before 12-21-2026 in the expected
  // views.
  EXPECT_EQ(test::Shell("TZ=UTC0 " + std::string(test::kDebianPython) +
                            " " QD_SOURCE_DIR "/tests/qdical/independent_reader.py " +
                            path.string() + " 2026-12-20 365 | cut -d'|' -f1 | tr '\n' ' '",
                        &dates),
            0);
  // The first part ends with the line break of Python's print and the second with a space made
  // from the last line break; the expected strings carry both.
  return series + dates;
}

TEST(WithoutOccurrences, AnotherReaderSeesTheNewRevisionAndTheOccurrenceLeftOut) {
  // Importing both modules in one command gives a failing status if either is missing, and the
  // test is then skipped, as it would otherwise fail for a reason outside this code.
  if (test::Shell(std::string(test::kDebianPython) +
                  " -c 'import icalendar, recurring_ical_events' 2>/dev/null") != 0) {
    GTEST_SKIP() << "python3-icalendar or python3-recurring-ical-events is not installed";
  }
  struct Case {
    const char* what;
    std::string text;
    std::string key;
    std::string seen;
  };
  const std::vector<Case> cases = {
      {"folded marks in small letters",
       SeriesWith(
           "sequence:\n 12\nDTSTAMP:2024\n 0101T000000Z\nlast-modified:20250101T00\n\t0000Z\n"),
       "D:20261228",
       "13 20261228T080000+0000 20261228T080000+0000 20261228\n01-04-2027 12-21-2026 "},
      {"a series in a time zone", kZoned, "U:20261228T080000Z",
       "1 20261228T080000+0000 20261228T080000+0000 20261228\n01-04-2027 12-21-2026 "},
      {"an instance with an event of its own", kWithOverride, "D:20261228",
       "1 20261228T080000+0000 20261228T080000+0000 20261228\n01-04-2027 12-21-2026 "},
  };
  const test::ScratchDirectory scratch("/tmp/qd-sync-items");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path path = scratch.path() / "item.ics";
    // The optional is taken without a check, so the texts in the table must be ones that
    // WithoutOccurrences accepts. The file is written anew for each case under the same name.
    WriteText(path, *WithoutOccurrences(c.text, {c.key}, kStamp));
    EXPECT_EQ(AnotherReadersView(path), c.seen);
  }
}

TEST(WithoutOccurrences, NothingLeftOrNothingToChange) {
  // Only instances of their own, and all of them go: nothing is left of the item.
  const std::string instances = Calendar(
      "BEGIN:VEVENT\nUID:i\nDTSTAMP:20240101T000000Z\nRECURRENCE-ID;VALUE=DATE:20261228\n"
      "DTSTART;VALUE=DATE:20261229\nSUMMARY:Moved\nEND:VEVENT\n");
  // An empty string and no value mean different things. Empty says that the change leaves nothing
  // of the item, so the whole of it can go; no value says that the text cannot be changed and must
  // be left alone.
  EXPECT_EQ(WithoutOccurrences(instances, {"D:20261228"}, kStamp), std::string());
  EXPECT_FALSE(WithoutOccurrences("not a calendar", {"D:20261228"}, kStamp).has_value());
  // libical ends an event at a misspelt END line; a line of its own could go
  // astray in such an item, which the sync so leaves alone (found by fuzzing).
  std::string misspelt = test::EventItem("w", {2026, 12, 21}, "Gym", "FREQ=WEEKLY;COUNT=3");
  // Only the ten characters of the END line are replaced, so its line break stays and the line
  // reads END:VEVENTJ.
  misspelt.replace(misspelt.find("END:VEVENT"), 10, "END:VEVENTJ");
  // Guards the premise of the next checks: if libical stopped reading this text, they would pass
  // merely because there was no series to change.
  ASSERT_EQ(Dates(misspelt).size(), 3u) << "libical no longer reads it";
  EXPECT_FALSE(WithoutOccurrences(misspelt, {"D:20261228"}, kStamp).has_value());
  EXPECT_FALSE(ItemOfText("w.ics", misspelt, kWindow).readable);
  // The same kind of item with a proper END line is readable, so the refusal above is due to the
  // misspelling.
  EXPECT_TRUE(ItemOfText("w.ics", test::EventItem("w", {2026, 12, 21}, "Gym"), kWindow).readable);
  // A calendar that parses but holds no event has no occurrence to leave out, and is refused just
  // as the text that is no calendar.
  EXPECT_FALSE(
      WithoutOccurrences(Calendar("BEGIN:VJOURNAL\nUID:j\nEND:VJOURNAL\n"), {"D:20261228"}, kStamp)
          .has_value());
}

TEST(ItemFileName, IsTheUidInSafeCharacters) {
  // Slashes, backslashes and spaces become underscores, and a leading dot gets one put before it,
  // so "../../etc/passwd" turns to "_" + ".._.._etc_passwd" and names a plain file in the folder.
  // A name left with a leading dot would be hidden, and the fixture's list of items passes over
  // such names. An empty UID still needs a name, hence "_".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"0123abcd@quill-daystone", "0123abcd@quill-daystone.ics"},
      {"a/b\\c d", "a_b_c_d.ics"},
      {"../../etc/passwd", "_.._.._etc_passwd.ics"},
      {".hidden", "_.hidden.ics"},
      {"", "_.ics"},
  };
  for (const auto& [uid, name] : cases) EXPECT_EQ(ItemFileName(uid), name) << uid;
}

// Gives each test a fresh cal/ and an open descriptor of it, which the writer takes in place of a
// path. The usual course is to read an item, let something happen to its file, and then hand the
// earlier reading to ItemWriter::Remove, which has to notice.
class ItemWriterTest : public ::testing::Test {
 protected:
  ItemWriterTest() : dirFd_(open(scratch_.cal().c_str(), O_RDONLY | O_DIRECTORY)) {}

  // The item `name` of cal/ as a sync reads it.
  ReadItem Read(const std::string& name) {
    FolderContents contents;
    EXPECT_TRUE(ReadFolder(dirFd_.get(), ItemWindows{kWindow, {}, kWindow.end}, contents));
    for (ReadItem& read : contents.items) {
      if (read.item.fileName == name) return read;
    }
    // Records the failure and returns an empty item, so the calling test goes on and fails at its
    // own checks too.
    ADD_FAILURE() << "no item " << name;
    return {};
  }

  // Must stay declared before dirFd_: members are built in this order, and the descriptor is
  // opened on the cal/ folder that the scratch makes.
  test::SyncScratch scratch_;
  FileDescriptor dirFd_;
};

TEST_F(ItemWriterTest, ANewItemIsAnExportedEventUnderANewNameWithNoTemporaryLeft) {
  ItemWriter writer(dirFd_.get(), kStamp);
  // The comma and the quotes are there to test the way out and back: a comma has to be escaped in
  // iCalendar text, and the import below must return this very record.
  const Reminder tea{"12-24-2026", "Ann", "Tea, at \"five\""};
  const RecordedItem first = writer.Create(tea, 0, ReminderAlarm{});
  // The same record a second time must give a second item with a UID and a file name of its own,
  // not replace the first.
  const RecordedItem second = writer.Create(tea, 0, ReminderAlarm{});
  writer.Finish();
  EXPECT_NE(first.fileName, second.fileName);
  EXPECT_NE(first.uid, second.uid);
  EXPECT_EQ(first.fileName, ItemFileName(first.uid));
  // The UIDs differ from run to run and ItemNames sorts, so the expected pair is put in order with
  // min and max.
  EXPECT_EQ(scratch_.ItemNames(),
            (std::vector<std::string>{std::min(first.fileName, second.fileName),
                                      std::max(first.fileName, second.fileName)}));
  const std::string text = ReadFile(scratch_.cal() / first.fileName);
  EXPECT_NE(text.find("UID:" + first.uid + "\r\n"), std::string::npos);
  EXPECT_NE(text.find("X-QUILL-DAYSTONE-MESSAGE"), std::string::npos);
  // The recorded checksum must be that of the bytes on disk, or a later comparison would take the
  // new item for one changed by somebody else.
  EXPECT_EQ(first.checksum, ItemChecksum(text));
  EXPECT_EQ(ReadCalendarRecords(text, kWindow).records, std::vector<Reminder>{tea});
  // Nothing else is in the folder: no temporary file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch_.cal()),
                          std::filesystem::directory_iterator()),
            2);
}

TEST_F(ItemWriterTest, AnItemChangedOrReplacedAfterItWasReadIsLeftAsItIs) {
  const std::string weekly = test::EventItem("w", {2026, 12, 21}, "Gym", "FREQ=WEEKLY;COUNT=3");
  const std::string edited =
      test::EventItem("w", {2026, 12, 21}, "Gym at six", "FREQ=WEEKLY;COUNT=3");
  struct Case {
    const char* what;
    // True asks Remove to delete the file, false to rewrite it without the occurrence of 28
    // December.
    bool wholeItem;
    std::function<void()> meanwhile;
    std::string left;  // what the item holds afterwards ("" : it is gone)
  };
  const auto path = scratch_.cal() / "w.ics";
  const std::vector<Case> cases = {
      {"edited in place, deleted", true, [&] { WriteText(path, edited); }, edited},
      {"edited in place, occurrence left out", false, [&] { WriteText(path, edited); }, edited},
      {"replaced by a rename, deleted", true,
       [&] {
         // A rename puts another file under the name, unlike the edits above, which write to the
         // path itself.
         WriteText(scratch_.cal() / "new.tmp", edited);
         std::filesystem::rename(scratch_.cal() / "new.tmp", path);
       },
       edited},
      {"removed, occurrence left out", false, [&] { std::filesystem::remove(path); }, ""},
      {"made a link to a file outside, deleted", true,
       [&] {
         // The file outside holds the same bytes as the item that was read, so a comparison that
         // followed the link would find no difference. That the name is now a link has to be
         // enough to leave it alone.
         WriteText(scratch_.path() / "outside.ics", weekly);
         std::filesystem::remove(path);
         std::filesystem::create_symlink(scratch_.path() / "outside.ics", path);
       },
       "link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the case before left. For a link this removes the link itself; without it
    // WriteText would write through to the file outside.
    std::filesystem::remove(path);
    WriteText(path, weekly);
    // The reading is taken before `meanwhile` runs and handed to Remove after it, which makes it
    // out of date on purpose.
    const ReadItem read = Read("w.ics");
    c.meanwhile();
    ItemWriter writer(dirFd_.get(), kStamp);
    std::string checksum;
    EXPECT_EQ(writer.Remove(read, c.wholeItem, {"D:20261228"}, checksum),
              ItemWriter::Outcome::kChangedMeanwhile);
    if (c.left == "link") {
      EXPECT_TRUE(std::filesystem::is_symlink(path));
      EXPECT_EQ(ReadFile(scratch_.path() / "outside.ics"), weekly);
    } else if (c.left.empty()) {
      EXPECT_FALSE(std::filesystem::exists(path));
    } else {
      EXPECT_EQ(ReadFile(path), c.left);
    }
    // Counts hidden names as well, so a leftover temporary file shows. symlink_status looks at the
    // link and not at its target, so a link counts as the one entry expected.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch_.cal()),
                            std::filesystem::directory_iterator()),
              std::filesystem::exists(std::filesystem::symlink_status(path)) ? 1 : 0)
        << "a temporary file was left";
  }
  // As read, both go through.
  std::filesystem::remove(path);
  WriteText(path, weekly);
  std::string checksum;
  ItemWriter writer(dirFd_.get(), kStamp);
  EXPECT_EQ(writer.Remove(Read("w.ics"), false, {"D:20261228"}, checksum),
            ItemWriter::Outcome::kChanged);
  // After a change the last argument of Remove holds the checksum of the text now on disk.
  EXPECT_EQ(checksum, ItemChecksum(ReadFile(path)));
  EXPECT_EQ(Dates(ReadFile(path)), (std::vector<std::string>{"12-21-2026", "01-04-2027"}));
  EXPECT_EQ(ReadFile(path), WithoutOccurrences(weekly, {"D:20261228"}, kStamp))
      << "the writer's moment in the new revision";
  // The item is read afresh, since the call before rewrote the file.
  EXPECT_EQ(writer.Remove(Read("w.ics"), true, {}, checksum), ItemWriter::Outcome::kDeleted);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(writer.kept().empty());
}

TEST_F(ItemWriterTest, AnotherProgramsVersionFoundOnTheWayIsPutBackOrKept) {
  const std::string weekly = test::EventItem("w", {2026, 12, 21}, "Gym", "FREQ=WEEKLY;COUNT=3");
  const std::string x = test::EventItem("w", {2026, 12, 21}, "Gym at six", "FREQ=WEEKLY;COUNT=3");
  const std::string y = test::EventItem("w", {2026, 12, 21}, "Gym at seven", "FREQ=WEEKLY;COUNT=3");
  // What the writer itself would put in place of the item; the end of each case checks that no
  // file holds it once another program had its say.
  const std::string ours = *WithoutOccurrences(weekly, {"D:20261228"}, kStamp);
  const auto path = scratch_.cal() / "w.ics";
  // The other program: a new version through a rename, as a phone writes one, or a removal.
  const auto writes = [&](const std::string& bytes) {
    // The text is captured by value, so the returned function does not hang on the argument. The
    // path and the fixture are captured by reference and outlive the table.
    return [&, bytes] {
      WriteText(scratch_.cal() / ".phone.tmp", bytes);
      std::filesystem::rename(scratch_.cal() / ".phone.tmp", path);
    };
  };
  const auto removes = [&] { std::filesystem::remove(path); };
  using Outcome = ItemWriter::Outcome;
  struct Case {
    const char* what;
    bool wholeItem;
    std::function<void()> atChecked;  // before the move or the swap
    std::function<void()> atMoved;    // after it
    Outcome outcome;
    std::string left;  // what the item holds afterwards ("": it is gone)
    std::string kept;  // what a kept file holds ("": none is kept)
  };
  // A foreign version found under the name goes back there if the name is still free of a newer
  // one. If y was written in the meantime, y stays as the item and x is kept under another name;
  // if the item was removed in the meantime, it stays removed and x is kept as well. A version
  // that comes after the writer's step simply stands, and the outcome is then that of a change
  // that went through.
  const std::vector<Case> cases = {
      {"left out, written before the swap", false, writes(x), nullptr, Outcome::kChangedMeanwhile,
       x, ""},
      {"left out, written before the swap and again after it", false, writes(x), writes(y),
       Outcome::kChangedMeanwhile, x, y},
      {"left out, written before the swap, removed after it", false, writes(x), removes,
       Outcome::kChangedMeanwhile, "", x},
      {"left out, removed before the swap", false, removes, nullptr, Outcome::kChangedMeanwhile, "",
       ""},
      {"left out, written after the swap", false, nullptr, writes(y), Outcome::kChanged, y, ""},
      {"deleted, written before the move", true, writes(x), nullptr, Outcome::kChangedMeanwhile, x,
       ""},
      {"deleted, written before the move and again after it", true, writes(x), writes(y),
       Outcome::kChangedMeanwhile, y, x},
      {"deleted, written after the move", true, nullptr, writes(y), Outcome::kDeleted, y, ""},
      {"deleted, removed before the move", true, removes, nullptr, Outcome::kChangedMeanwhile, "",
       ""},
  };
  // A leading dot, the item's name, the writer's moment in UTC and the process number. The writer
  // runs in this process, so getpid gives the number it uses.
  const std::string keptName = ".w.ics.kept-20261228T080000Z-" + std::to_string(getpid());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(scratch_.cal());
    std::filesystem::create_directory(scratch_.cal());
    // The descriptor from before refers to the folder that was just removed, not to the new one of
    // the same name, so it has to be opened again.
    dirFd_ = FileDescriptor(open(scratch_.cal().c_str(), O_RDONLY | O_DIRECTORY));
    WriteText(path, weekly);
    const ReadItem read = Read("w.ics");
    ItemWriter writer(dirFd_.get(), kStamp);
    // The hook plays the other program at the two points inside Remove where it could step in. It
    // holds the case by reference, which is sound as the writer ends with this turn of the loop.
    writer.SetStepHook([&c](ItemWriter::Step step) {
      const std::function<void()>& other =
          step == ItemWriter::Step::kChecked ? c.atChecked : c.atMoved;
      // The nullptr entries of the table become empty functions, and calling one would throw.
      if (other) other();
    });
    std::string checksum;
    EXPECT_EQ(writer.Remove(read, c.wholeItem, {"D:20261228"}, checksum), c.outcome);
    std::set<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(scratch_.cal())) {
      entries.insert(entry.path().filename().string());
    }
    std::set<std::string> expected;
    if (!c.left.empty()) {
      expected.insert("w.ics");
      EXPECT_EQ(ReadFile(path), c.left);
    }
    if (!c.kept.empty()) {
      expected.insert(keptName);
      EXPECT_EQ(ReadFile(scratch_.cal() / keptName), c.kept);
      EXPECT_EQ(writer.kept(), std::vector<std::string>{keptName});
      // A kept file must not count as an item, or the next sync would read it as a second copy of
      // the event.
      EXPECT_FALSE(IsItemName(keptName));
    } else {
      EXPECT_TRUE(writer.kept().empty());
    }
    // The whole set of names is compared, hidden ones included, so it shows both a file too many
    // and one that is missing.
    EXPECT_EQ(entries, expected) << "a temporary file was left, or the wrong one went";
    // This writer's own text never stays behind another's back.
    for (const std::string& name : entries) EXPECT_NE(ReadFile(scratch_.cal() / name), ours);
  }
}

TEST_F(ItemWriterTest, AFolderWhoseNamesCannotBePutOnDiskIsAnError) {
  // The folder's descriptor closed after the item was written: its sync fails.
  FileDescriptor dirFd(dup(dirFd_.get()));
  // The writer gets a duplicate of the fixture's descriptor, so the test can close it while dirFd_
  // stays open.
  ItemWriter writer(dirFd.get(), kStamp);
  writer.Create({"12-24-2026", "Ann", "Tea"}, kStamp, ReminderAlarm{});
  // Closed between Create and Finish: the item is already written, and what fails is putting the
  // folder's names on disk.
  ASSERT_EQ(dirFd.Close(), 0);
  EXPECT_THROW(writer.Finish(), FolderWriteError);
  // A writer that wrote nothing has nothing to put on disk.
  EXPECT_NO_THROW(ItemWriter(-1, kStamp).Finish());
}

TEST_F(ItemWriterTest, ALeftOutOccurrenceKeepsTheItemsPermissions) {
  const auto path = scratch_.cal() / "w.ics";
  WriteText(path, test::EventItem("w", {2026, 12, 21}, "Gym", "FREQ=WEEKLY;COUNT=3"));
  // Set with chmod because the mode of a newly written file depends on the umask. The rewritten
  // item takes the place of the old file, so its mode has to be carried over.
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  std::string checksum;
  ItemWriter writer(dirFd_.get(), kStamp);
  ASSERT_EQ(writer.Remove(Read("w.ics"), false, {"D:20261228"}, checksum),
            ItemWriter::Outcome::kChanged);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask drops the file type from st_mode and leaves the permission bits with setuid, setgid
  // and sticky.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

}  // namespace
}  // namespace qd
