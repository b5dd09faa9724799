// Calendars that other programs wrote (kept in tests/qdical/fixtures, where
// its README says where each came from), imported in two time zones: each
// against its count and a few records worked out by hand, and, where
// python3-recurring-ical-events can read it, against every record that
// reader works out.
#include <gtest/gtest.h>

#include <algorithm>

#include "ical_fixture.h"
#include "icalendar/calendar_import.h"
#include "icalendar/date_text.h"
#include "icalendar/text_conversion.h"

namespace qd {
namespace {

using test::IcalFolder;
using test::Shell;

constexpr char kNewYork[] = "EST5EDT,M3.2.0,M11.1.0";
constexpr char kTokyo[] = "JST-9";

// One calendar read in one time zone.
struct RealCase {
  const char* file;
  const char* tz;
  CalendarDate today;
  size_t count;                        // records
  std::vector<std::string> someLines;  // DATE|NAME|MESSAGE, in UTF-8
  bool readerReadsIt;                  // python3-recurring-ical-events reads the file
};

// The records of `c`'s calendar as DATE|NAME|MESSAGE lines in UTF-8, sorted.
std::vector<std::string> OurLines(const RealCase& c) {
  const CalendarRecords found = ReadCalendarRecords(test::Fixture(c.file), ImportWindow(c.today));
  std::vector<std::string> lines;
  for (const Reminder& record : found.records) {
    lines.push_back(record.dateText + "|" + Cp437ToUtf8(record.name) + "|" +
                    Cp437ToUtf8(record.message));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The same lines as the independent reader works them out.
std::vector<std::string> ReaderLines(const RealCase& c) {
  char today[16];
  std::snprintf(today, sizeof today, "%04d-%02d-%02d", c.today.year, c.today.month, c.today.day);
  int days = 0;
  for (CalendarDate day = c.today; day != OneYearLater(c.today); day = NextDay(day)) ++days;
  std::string out;
  const std::string command = std::string("TZ='") + c.tz + "' " + test::kDebianPython + " " +
                              QD_SOURCE_DIR "/tests/qdical/independent_reader.py " +
                              QD_ICAL_FIXTURES "/" + c.file + " " + today + " " +
                              std::to_string(days);
  EXPECT_EQ(Shell(command, &out), 0) << command;
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < out.size()) {
    const size_t end = out.find('\n', start);
    lines.push_back(out.substr(start, end - start));
    start = end + 1;
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

bool HaveIndependentReader() {
  return Shell(std::string(test::kDebianPython) +
               " -c 'import icalendar, recurring_ical_events' 2>/dev/null") == 0;
}

const CalendarDate kOctober2013{2013, 10, 1};

const RealCase kCases[] = {
    // The three with blank lines outside their calendars.
    {"blank-after-end.ics",
     kNewYork,
     kOctober2013,
     1,
     {"08-29-2014||08:00 an event with a custom tz name"},
     false},
    {"blank-after-end.ics",
     kTokyo,
     kOctober2013,
     1,
     {"08-29-2014||21:00 an event with a custom tz name"},
     false},
    // 08:00 in Fiji (+12 in August) is 16:00 the day before in New York, 05:00 in Tokyo.
    // artsprint lasts from the 13th to the 17th in Vienna: five days in New
    // York, six in Tokyo (it ends at 02:00 on the 18th there).
    {"blank-between.ics",
     kNewYork,
     kOctober2013,
     6,
     {"02-13-2012||04:00 artsprint 2012", "02-17-2012||artsprint 2012",
      "08-28-2014||16:00 an event with a custom tz name"},
     false},
    {"blank-between.ics",
     kTokyo,
     kOctober2013,
     7,
     {"02-13-2012||18:00 artsprint 2012", "02-18-2012||artsprint 2012",
      "08-29-2014||05:00 an event with a custom tz name"},
     false},
    {"blanks-around.ics",
     kNewYork,
     kOctober2013,
     1,
     {"10-10-2010||06:00 Non-ASCII Test: ÄÖÜ äöü ?"},
     true},
    {"blanks-around.ics",
     kTokyo,
     kOctober2013,
     1,
     {"10-10-2010||19:00 Non-ASCII Test: ÄÖÜ äöü ?"},
     true},
    // Fridays and Saturdays at noon in New York until 25 October, less 11 and 12 October.
    {"python-icalendar-issue_112_missing_tzinfo_on_exdate.ics",
     kNewYork,
     kOctober2013,
     4,
     {"10-04-2013||12:00 Market East Live!", "10-19-2013||12:00 Market East Live!"},
     true},
    {"python-icalendar-issue_112_missing_tzinfo_on_exdate.ics",
     kTokyo,
     kOctober2013,
     4,
     {"10-05-2013||01:00 Market East Live!", "10-20-2013||01:00 Market East Live!"},
     true},
    {"python-icalendar-issue_53_parsing_failure.ics",
     kNewYork,
     kOctober2013,
     3,
     {"07-12-2012||18:30 DevOps DC Meetup"},
     true},
    // 18:30 EST on 13 November is 08:30 the next day in Tokyo; in summer 07:30.
    {"python-icalendar-issue_53_parsing_failure.ics",
     kTokyo,
     kOctober2013,
     3,
     {"07-13-2012||07:30 DevOps DC Meetup", "11-14-2012||08:30 DevOps DC Meetup"},
     true},
    {"python-icalendar-timezone_same_start.ics",
     kNewYork,
     kOctober2013,
     1,
     {"02-24-2017||15:00 Test 4"},
     true},
    {"python-icalendar-timezone_same_start.ics",
     kTokyo,
     kOctober2013,
     1,
     {"02-25-2017||05:00 Test 4"},
     true},
    {"python-icalendar-recurrence.ics", kNewYork, kOctober2013, 0, {}, true},
    {"python-icalendar-recurrence.ics", kTokyo, kOctober2013, 0, {}, true},
    // calcurse writes floating times: the same in every zone. The late call
    // (23:30, an hour) goes on into each next day.
    {"calcurse-export.ics",
     kNewYork,
     {2025, 1, 1},
     13,
     {"12-25-2024||10:00 Christmas brunch, with \"Ann\"", "02-03-2025||23:30 Late call",
      "02-04-2025||Late call", "12-31-2025||New Year's Eve", "02-14-2025|Valentine|Bob"},
     true},
    {"calcurse-export.ics",
     kTokyo,
     {2025, 1, 1},
     13,
     {"12-25-2024||10:00 Christmas brunch, with \"Ann\"", "01-06-2025||23:30 Late call"},
     true},
};

TEST(IcalRealCalendars, EachGivesItsCountAndTheRecordsWorkedOutByHand) {
  for (const RealCase& c : kCases) {
    SCOPED_TRACE(std::string(c.file) + " in " + c.tz);
    IcalFolder folder(c.tz);
    const std::vector<std::string> ours = OurLines(c);
    EXPECT_EQ(ours.size(), c.count);
    for (const std::string& line : c.someLines) {
      EXPECT_NE(std::find(ours.begin(), ours.end(), line), ours.end())
          << line << " is not among\n"
          << testing::PrintToString(ours);
    }
  }
}

TEST(IcalRealCalendars, AgreeWithAnIndependentReader) {
  if (!HaveIndependentReader()) {
    GTEST_SKIP() << "python3-recurring-ical-events is not installed (Debian package "
                    "python3-recurring-ical-events)";
  }
  for (const RealCase& c : kCases) {
    if (!c.readerReadsIt) continue;
    SCOPED_TRACE(std::string(c.file) + " in " + c.tz);
    IcalFolder folder(c.tz);
    EXPECT_EQ(OurLines(c), ReaderLines(c));
  }
}

TEST(IcalRealCalendars, AFirstVersionExportImportsAsItDidThen) {
  // Written by qdical before its X- texts were escaped TEXT: between quotes.
  IcalFolder folder;
  auto clock = test::ClockAt(2026, 1, 1);
  const test::IcalRun run =
      test::RunIcal({"import", std::string(QD_ICAL_FIXTURES) + "/first-version-export.ics"}, clock);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "added 6, already there 0, skipped 0\n");
  EXPECT_EQ(test::ReadFile("dates.qd"), test::Fixture("first-version-export.qd"));
}

}  // namespace
}  // namespace qd
