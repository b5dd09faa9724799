// What is refused before any event is read: texts that are no complete calendar.
#include "icalendar/calendar_parse.h"

#include <gtest/gtest.h>

#include "ical_fixture.h"

namespace qd {
namespace {

using test::Calendar;

// The message ParseCalendars raises for `text` ("" when it raises none).
std::string RefusalOf(const std::string& text) {
  try {
    ParseCalendars(text);
  } catch (const CalendarError& error) {
    return error.what();
  }
  return "";
}

const std::string kEvent =
    "BEGIN:VEVENT\nUID:e\nDTSTART;VALUE=DATE:20240101\nSUMMARY:x\nEND:VEVENT\n";

TEST(IcalParse, CompleteCalendarsAreRead) {
  EXPECT_EQ(ParseCalendars(Calendar(kEvent)).size(), 1u);
  EXPECT_EQ(ParseCalendars(Calendar(kEvent) + Calendar(kEvent)).size(), 2u);
  // Lines ended by LF alone, a last line without its end, blank lines between calendars.
  EXPECT_EQ(ParseCalendars("BEGIN:VCALENDAR\nVERSION:2.0\n" + kEvent + "END:VCALENDAR").size(), 1u);
  EXPECT_EQ(ParseCalendars(Calendar(kEvent) + "\r\n\r\n" + Calendar(kEvent)).size(), 2u);
  // A byte order mark before the calendar.
  EXPECT_EQ(ParseCalendars("\xEF\xBB\xBF" + Calendar(kEvent)).size(), 1u);
  // Unknown properties and a value that cannot be read only lose that value.
  EXPECT_EQ(ParseCalendars(Calendar("FOO:bar\nX-WR-CALDESC:\n" + kEvent)).size(), 1u);
  EXPECT_EQ(RefusalOf(Calendar("BEGIN:VEVENT\nDTSTART:2024x0101\nEND:VEVENT\n")), "");
}

TEST(IcalParse, BlankLinesOutsideTheCalendarsAreSkipped) {
  const std::string lf = "BEGIN:VCALENDAR\nVERSION:2.0\n" + kEvent + "END:VCALENDAR\n";
  const struct {
    const char* what;
    std::string text;
    size_t calendars;
  } cases[] = {
      {"LF, a blank line after", lf + "\n", 1},
      {"LF, blank lines after", lf + "\n\n\n", 1},
      {"LF, a blank line between", lf + "\n" + lf, 2},
      {"LF, a blank line before", "\n" + lf, 1},
      {"CR LF, a blank line between and after",
       Calendar(kEvent) + "\r\n" + Calendar(kEvent) + "\r\n", 2},
      {"a line of blanks after", lf + "\n   \n\t\n", 1},
      {"a lone CR after", lf + "\r", 1},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(RefusalOf(c.text), "") << c.what;
    EXPECT_EQ(ParseCalendars(c.text).size(), c.calendars) << c.what;
  }
}

TEST(IcalParse, NestingIsBoundedAndRefusedInOneLine) {
  // A calendar holds what it holds at 16 levels; at 17 it is refused.
  const auto nested = [](int depth) {
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
    for (int i = 1; i < depth; ++i) text += "BEGIN:VEVENT\r\n";
    for (int i = 1; i < depth; ++i) text += "END:VEVENT\r\n";
    return text + "END:VCALENDAR\r\n";
  };
  EXPECT_EQ(RefusalOf(nested(16)), "");
  EXPECT_EQ(RefusalOf(nested(17)), "components are nested more than 16 deep");
  // 200,000 levels, never closed, as a program that crashed might leave them.
  std::string deep = "BEGIN:VCALENDAR\r\n";
  for (int i = 0; i < 200'000; ++i) deep += "BEGIN:VEVENT\r\n";
  EXPECT_EQ(RefusalOf(deep), "components are nested more than 16 deep");
  // Closed again at once, one after another, they are no nesting.
  std::string flat = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
  for (int i = 0; i < 1000; ++i) flat += "BEGIN:VEVENT\r\nEND:VEVENT\r\n";
  EXPECT_EQ(RefusalOf(flat + "END:VCALENDAR\r\n"), "");
}

TEST(IcalParse, TextsThatAreNoCompleteCalendarAreRefused) {
  const std::string whole = Calendar(kEvent);
  struct Case {
    const char* what;
    std::string text;
    std::string message;
  } cases[] = {
      {"empty", "", "not an iCalendar text (no BEGIN:VCALENDAR)"},
      {"blank lines", "\r\n\r\n", "not an iCalendar text (no BEGIN:VCALENDAR)"},
      {"plain text", "Dear Ann,\nsee you on Monday.\n",
       "not an iCalendar text (no BEGIN:VCALENDAR)"},
      {"a dates file", "12-25-1999\r\nBob\r\nHi\r\nEND\r\n",
       "not an iCalendar text (no BEGIN:VCALENDAR)"},
      {"no END:VCALENDAR", whole.substr(0, whole.size() - 15),
       "the calendar is cut short: a BEGIN line has no END line"},
      {"cut in a line", whole.substr(0, whole.size() / 2),
       "the calendar is cut short: a BEGIN line has no END line"},
      {"no END:VEVENT", Calendar("BEGIN:VEVENT\nDTSTART;VALUE=DATE:20240101\n"),
       "the calendar is cut short: a BEGIN line has no END line"},
      {"text after the end", whole + "trailing words\r\n", "text after the end of the calendar"},
      {"an event alone", kEvent, "a VEVENT stands outside any VCALENDAR"},
      {"a line that is no content line", Calendar("BEGIN:VEVENT\nSUMMARY=oops\nEND:VEVENT\n"),
       "not an iCalendar line: Got a data line, but could not find a property name or component "
       "begin tag: SUMMARY=oops"},
      {"a byte 0", whole.substr(0, 20) + std::string(1, '\0') + whole.substr(20),
       "binary data, not an iCalendar text"},
  };
  for (const Case& c : cases) EXPECT_EQ(RefusalOf(c.text), c.message) << c.what;
}

TEST(IcalParse, BinaryJunkIsRefused) {
  // A program file, and bytes without a 0 among them.
  const std::string program = test::ReadFile(QD_BUILD_DIR "/qdical").substr(0, 4096);
  ASSERT_FALSE(program.empty());
  EXPECT_EQ(RefusalOf(program), "binary data, not an iCalendar text");
  std::string noise;
  unsigned state = 12345;
  for (int i = 0; i < 5000; ++i) {
    state = state * 1103515245 + 12345;
    noise += static_cast<char>(1 + (state >> 16) % 255);
  }
  EXPECT_NE(RefusalOf(noise), "");
  // Noise inside an event, where a property should stand.
  EXPECT_NE(RefusalOf(Calendar("BEGIN:VEVENT\n" + noise + "\nEND:VEVENT\n")), "");
}

}  // namespace
}  // namespace qd
