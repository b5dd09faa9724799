// Calendars that no one here wrote: the examples of RFC 5545, the calendars
// shipped with python3-icalendar, one exported by calcurse; and our export
// read by python3-icalendar. Each import is checked on the dates file's bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "ical_fixture.h"
#include "icalendar/date_text.h"

namespace qd {
namespace {

using test::DatesBytes;
using test::IcalFolder;
using test::ReadFile;
using test::RunIcal;
using test::Shell;
using test::WriteText;

// POSIX time zones, so that no zone database is needed.
constexpr char kNewYork[] = "EST5EDT,M3.2.0,M11.1.0";
constexpr char kNewYork1997[] = "EST5EDT,M4.1.0,M10.5.0";

// The record every case begins with, so that imports are seen to append.
const Reminder kExisting{"01-01-2000", "Pre", "already here"};

// What importing one calendar should leave: the records added after
// kExisting, or (with `refusal`) the error line and the file as it was.
struct ImportCase {
  std::string calendar;  // a path
  const char* tz;
  CalendarDate today;
  std::vector<Reminder> added;
  std::string refusal;
};

// Imports `c.calendar` into a dates file holding kExisting and checks the file's bytes.
void CheckImport(const ImportCase& c, const std::string& addedBytes = "") {
  SCOPED_TRACE(c.calendar);
  IcalFolder folder(c.tz);
  auto clock = test::ClockAt(c.today.year, c.today.month, c.today.day);
  const std::string before = DatesBytes({kExisting});
  WriteText("dates.qd", before);
  const test::IcalRun run = RunIcal({"import", c.calendar}, clock);
  if (!c.refusal.empty()) {
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "qdical: " + c.calendar + ": " + c.refusal + "\n");
    EXPECT_EQ(ReadFile("dates.qd"), before);
    return;
  }
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<Reminder> all{kExisting};
  all.insert(all.end(), c.added.begin(), c.added.end());
  const std::string expected =
      addedBytes.empty() ? DatesBytes(all) : before.substr(0, before.size() - 5) + addedBytes;
  EXPECT_EQ(ReadFile("dates.qd"), expected);
}

// The path of RFC 5545 fixture `name`.
std::string RfcFixture(const std::string& name) {
  return std::string(QD_ICAL_FIXTURES) + "/" + name;
}

TEST(IcalOtherCalendars, TheExamplesOfRfc5545) {
  const ImportCase cases[] = {
      {RfcFixture("rfc5545-3.6.1-vevent.ics"),
       "UTC0",
       {1997, 9, 1},
       // Events of several days are on each: the class ends at 01:00 the
       // next day, the festival runs from June 28 up to July 9 (not included).
       {{"09-03-1997", "", "16:30 Annual Employee Review"},
        {"04-01-1997", "", "16:30 Laurel is in sensitivity awareness class."},
        {"04-02-1997", "", "Laurel is in sensitivity awareness class."},
        {"11-02-1997", "", "Our Blissful Anniversary"},
        {"06-28-2007", "", "Festival International de Jazz de Montreal"},
        {"06-29-2007", "", "Festival International de Jazz de Montreal"},
        {"06-30-2007", "", "Festival International de Jazz de Montreal"},
        {"07-01-2007", "", "Festival International de Jazz de Montreal"},
        {"07-02-2007", "", "Festival International de Jazz de Montreal"},
        {"07-03-2007", "", "Festival International de Jazz de Montreal"},
        {"07-04-2007", "", "Festival International de Jazz de Montreal"},
        {"07-05-2007", "", "Festival International de Jazz de Montreal"},
        {"07-06-2007", "", "Festival International de Jazz de Montreal"},
        {"07-07-2007", "", "Festival International de Jazz de Montreal"},
        {"07-08-2007", "", "Festival International de Jazz de Montreal"}},
       ""},
      // The second to-do is done (COMPLETED:20070707T100000Z): nothing to remind of.
      {RfcFixture("rfc5545-3.6.2-vtodo.ics"),
       kNewYork,
       {2007, 1, 1},
       {{"05-01-2007", "", "Submit Quebec Income Tax Return for 2006"}},
       ""},
      {RfcFixture("rfc5545-4-conference.ics"),
       kNewYork1997,
       {1996, 1, 1},
       // 10:30 on the 18th to 18:00 on the 20th, New York time.
       {{"09-18-1996", "", "10:30 Networld+Interop Conference"},
        {"09-19-1996", "", "Networld+Interop Conference"},
        {"09-20-1996", "", "Networld+Interop Conference"}},
       ""},
      // Its zone has no observance before October 1998: the offset before
      // the first one is its TZOFFSETFROM, -0400.
      {RfcFixture("rfc5545-4-meeting.ics"),
       "UTC0",
       {1998, 1, 1},
       {{"03-12-1998", "", "12:30 XYZ Project Review"}},
       ""},
      {RfcFixture("rfc5545-4-todo.ics"),
       "UTC0",
       {1998, 1, 1},
       {{"04-15-1998", "", "Submit Income Taxes"}},
       ""},
      {RfcFixture("rfc5545-4-freebusy.ics"),
       "UTC0",
       {1998, 1, 1},
       {},
       "the calendar holds no events"},
  };
  for (const ImportCase& c : cases) CheckImport(c);
}

TEST(IcalOtherCalendars, TheRecurrenceRuleExamplesOfRfc5545GiveTheirListedDates) {
  // The expected file lists the occurrences RFC 5545 gives for each rule, in
  // the year from 2 September 1997, each at 09:00; the long titles are cut
  // to 70 characters after the time.
  const std::string expected = ReadFile(RfcFixture("rfc5545-3.8.5.3-rrule.qd"));
  ASSERT_FALSE(expected.empty());
  CheckImport({RfcFixture("rfc5545-3.8.5.3-rrule.ics"), kNewYork1997, {1997, 9, 2}, {}, ""},
              expected);
}

// The calendars of python3-icalendar's own tests, by file name ("" when it is not installed).
std::map<std::string, std::string> PythonIcalendarCalendars() {
  std::string listing;
  std::map<std::string, std::string> found;
  if (Shell("dpkg -L python3-icalendar 2>/dev/null", &listing) != 0) return found;
  size_t start = 0;
  while (start < listing.size()) {
    size_t end = listing.find('\n', start);
    if (end == std::string::npos) end = listing.size();
    const std::filesystem::path path = listing.substr(start, end - start);
    if (path.extension() == ".ics") found[path.filename().string()] = path.string();
    start = end + 1;
  }
  return found;
}

TEST(IcalOtherCalendars, TheCalendarsShippedWithPythonIcalendar) {
  const std::map<std::string, std::string> calendars = PythonIcalendarCalendars();
  if (calendars.empty())
    GTEST_SKIP() << "python3-icalendar is not installed (Debian package python3-icalendar)";
  const CalendarDate today{2013, 10, 1};
  const char* const noLine =
      "not an iCalendar line: Got a data line, but could not find a property "
      "name or component begin tag: ";
  // In New York on 1 October 2013.
  const std::map<std::string, ImportCase> expected = {
      {"america_new_york.ics",
       {"", kNewYork, today, {{"08-29-2014", "", "08:00 an event with a custom tz name"}}, ""}},
      {"encoding.ics",
       {"",
        kNewYork,
        today,
        {{"10-10-2010", "", "06:00 Non-ASCII Test: \x8e\x99\x9a \x84\x94\x81 ?"}},
        ""}},
      // Fridays and Saturdays until 25 October, less 11 and 12 October.
      {"issue_112_missing_tzinfo_on_exdate.ics",
       {"",
        kNewYork,
        today,
        {{"10-04-2013", "", "12:00 Market East Live!"},
         {"10-05-2013", "", "12:00 Market East Live!"},
         {"10-18-2013", "", "12:00 Market East Live!"},
         {"10-19-2013", "", "12:00 Market East Live!"}},
        ""}},
      {"issue_53_parsing_failure.ics",
       {"",
        kNewYork,
        today,
        {{"07-12-2012", "", "18:30 DevOps DC Meetup"},
         {"09-11-2012", "", "18:30 DevOps DC Meetup"},
         {"11-13-2012", "", "18:30 DevOps DC Meetup"}},
        ""}},
      // Its first calendar splits its lines with blank lines.
      {"multiple.ics", {"", kNewYork, today, {}, std::string(noLine) + "VERSION"}},
      // 08:00 in Fiji is 16:00 the day before in New York.
      {"pacific_fiji.ics",
       {"", kNewYork, today, {{"08-28-2014", "", "16:00 an event with a custom tz name"}}, ""}},
      // Two recurring events that ended in 1996 and 2012.
      {"recurrence.ics", {"", kNewYork, today, {}, ""}},
      {"time.ics", {"", kNewYork, today, {}, "the calendar holds no events"}},
      {"timezone_rdate.ics", {"", kNewYork, today, {}, std::string(noLine) + "SUMMARY=testevent"}},
      {"timezone_same_start.ics", {"", kNewYork, today, {{"02-24-2017", "", "15:00 Test 4"}}, ""}},
      // Noon in Tokyo is 22:00 the day before in New York.
      {"timezone_same_start_and_offset.ics",
       {"", kNewYork, today, {{"02-23-2017", "", "22:00 this is an event"}}, ""}},
      // Five days, 10:00 on the 13th to 18:00 on the 17th in Vienna.
      {"timezoned.ics",
       {"",
        kNewYork,
        today,
        {{"02-13-2012", "", "04:00 artsprint 2012"},
         {"02-14-2012", "", "artsprint 2012"},
         {"02-15-2012", "", "artsprint 2012"},
         {"02-16-2012", "", "artsprint 2012"},
         {"02-17-2012", "", "artsprint 2012"}},
        ""}},
      // Weekdays from 2016 on: none in the coming year.
      {"x_location.ics", {"", kNewYork, today, {}, ""}},
  };
  for (const auto& [name, path] : calendars) {
    const auto known = expected.find(name);
    if (known == expected.end()) {
      ADD_FAILURE() << "python3-icalendar ships a calendar this test does not know: " << path;
      continue;
    }
    ImportCase c = known->second;
    c.calendar = path;
    CheckImport(c);
  }
  EXPECT_EQ(calendars.size(), expected.size());
}

TEST(IcalOtherCalendars, ACalendarExportedByCalcurse) {
  if (Shell("command -v calcurse >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "calcurse is not installed (Debian package calcurse)";
  }
  IcalFolder folder;
  std::filesystem::create_directories("calcurse");
  WriteText("calcurse/apts",
            "12/25/2024 @ 10:00 -> 12/25/2024 @ 11:00 |Christmas brunch, with \"Ann\"\n"
            "12/31/2024 [1] {1Y} New Year's Eve\n"
            "01/06/2025 @ 23:30 -> 01/07/2025 @ 00:30 {1W -> 02/03/2025} |Late call\n"
            "02/14/2025 [1] Valentine - Bob\n"
            "03/03/2025 @ 08:00 -> 03/03/2025 @ 09:00 {1M -> 06/03/2025} |Dentist - Dr. Müller\n");
  WriteText("calcurse/todo", "[1] Pay taxes\n");
  std::string exported;
  ASSERT_EQ(Shell("env -i HOME=\"$PWD\" TZ=UTC0 calcurse -D calcurse --export=ical", &exported), 0);
  ASSERT_NE(exported.find("PRODID:-//calcurse//"), std::string::npos) << exported;
  WriteText("calcurse.ics", exported);
  ImportCase c{(folder.path() / "calcurse.ics").string(), "UTC0", {2025, 1, 1}, {}, ""};
  // calcurse writes its times without a zone; its to-do has no due date.
  c.added = {{"12-31-2025", "", "New Year's Eve"},
             {"02-14-2025", "Valentine", "Bob"},
             // Each call goes on to 00:30 the next day.
             {"01-06-2025", "", "23:30 Late call"},
             {"01-07-2025", "", "Late call"},
             {"01-13-2025", "", "23:30 Late call"},
             {"01-14-2025", "", "Late call"},
             {"01-20-2025", "", "23:30 Late call"},
             {"01-21-2025", "", "Late call"},
             {"01-27-2025", "", "23:30 Late call"},
             {"01-28-2025", "", "Late call"},
             {"02-03-2025", "", "23:30 Late call"},
             {"02-04-2025", "", "Late call"},
             {"03-03-2025", "Dentist", "08:00 Dr. M\x81ller"},
             {"04-03-2025", "Dentist", "08:00 Dr. M\x81ller"},
             {"05-03-2025", "Dentist", "08:00 Dr. M\x81ller"},
             {"06-03-2025", "Dentist", "08:00 Dr. M\x81ller"}};
  const std::string christmas =
      "12-25-2024\r\n\r\n\"10:00 Christmas brunch, with \"\"Ann\"\"\"\r\nEND\r\n";
  std::string addedBytes = DatesBytes(c.added);
  addedBytes = addedBytes.substr(0, addedBytes.size() - 5) + christmas;
  CheckImport(c, addedBytes);
}

TEST(IcalOtherCalendars, PythonIcalendarReadsOurExportAsWritten) {
  if (!test::HavePythonIcalendar()) {
    GTEST_SKIP() << "python3-icalendar is not installed (Debian package python3-icalendar)";
  }
  IcalFolder folder;
  auto clock = test::ClockAt(2024, 3, 5);
  std::vector<Reminder> records = test::kOddTexts;
  records.push_back({"12-31-9999", "Z", "the end"});
  // Everything TEXT escapes, blanks at both ends, byte 0 and a Ctrl-Z.
  records.push_back({"04-05-2024", "  Lead", std::string("  a, b; c\\ d\0e\x1a  ", 17)});
  test::SaveDates(records);
  ASSERT_EQ(RunIcal({"export", "-o", "out.ics"}, clock).status, 0);
  WriteText("read.py",
            "import icalendar\n"
            "cal = icalendar.Calendar.from_ical(open('out.ics', 'rb').read())\n"
            "assert str(cal['VERSION']) == '2.0', cal['VERSION']\n"
            "def exact(e, name):\n"
            "    p = e.get(name)\n"
            "    return '<none>' if p is None else '[%s]%s' % (p, "
            "p.params.get('X-QUILL-DAYSTONE-BLANKS'))\n"
            "for e in cal.walk('VEVENT'):\n"
            "    end = e.get('DTEND')\n"
            "    print('|'.join([e['DTSTART'].dt.isoformat(),\n"
            "                    end.dt.isoformat() if end else str(e.get('DURATION').dt),\n"
            "                    str(e.get('SUMMARY', '<none>')),\n"
            "                    exact(e, 'X-QUILL-DAYSTONE-NAME'),\n"
            "                    exact(e, 'X-QUILL-DAYSTONE-MESSAGE'), str(e['UID'])[-17:],\n"
            "                    e['DTSTAMP'].dt.isoformat()]))\n");
  std::string read;
  ASSERT_EQ(Shell(std::string(test::kDebianPython) + " read.py", &read), 0) << read;
  const std::string stamp = "|2024-03-05T12:00:00+00:00\n";
  EXPECT_EQ(read,
            "1999-12-25|1999-12-26|Bob - Merry Christmas, \"Bob\"; see you|[Bob]0-0|"
            "[Merry Christmas, \"Bob\"; see you]0-0|-1@quill-daystone" +
                stamp +
                "2000-01-02|2000-01-03|No name - but a dash|<none>|[No name - but a "
                "dash]0-0|-1@quill-daystone" +
                stamp +
                "2000-02-29|2000-03-01|  Ann -   leading blanks, trailing too  |[  Ann]2-0|"
                "[  leading blanks, trailing too  ]2-2|-1@quill-daystone" +
                stamp +
                "2001-03-04|2001-03-05|Jürgen - Grüße ¢ ½ \\ back\\slash|[Jürgen]0-0|"
                "[Grüße ¢ ½ \\ back\\slash]0-0|-1@quill-daystone" +
                stamp +
                "2002-05-06|2002-05-07|☺☻ - pictures ♥♪◙⌂|[☺☻]0-0|[pictures ♥♪◙⌂]0-0|-1@quill-"
                "daystone" +
                stamp + "2003-07-08|2003-07-09|<none>|<none>|<none>|-1@quill-daystone" + stamp +
                "9999-12-31|1 day, 0:00:00|Z - the end|[Z]0-0|[the end]0-0|-1@quill-daystone" +
                stamp +
                "2024-04-05|2024-04-06|  Lead -   a, b; c\\ d e→  |[  Lead]2-0|"
                "[  a, b; c\\ d␀e→  ]2-2|-1@quill-daystone" +
                stamp);
}

}  // namespace
}  // namespace qd
