// The records that calendar events make: texts, dates in the local time zone,
// recurrences in the coming year, and the events that give none.
#include "icalendar/calendar_import.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>

#include "ical_fixture.h"
#include "icalendar/calendar_parse.h"

namespace qd {
namespace {

using test::Calendar;
using test::ScopedEnv;

// The date texts of `records`, in order.
std::vector<std::string> DatesOf(const std::vector<Reminder>& records) {
  std::vector<std::string> dates;
  for (const Reminder& record : records) dates.push_back(record.dateText);
  return dates;
}

// The records of `calendar` for a user in time zone `tz` on `today`.
CalendarRecords Import(const std::string& calendar, const char* tz, CalendarDate today) {
  // The zone must stay set until the calendar has been read, so the object has a name: a temporary
  // would be gone at the end of its own statement, before the read starts.
  ScopedEnv zone("TZ", std::string(tz));
  return ReadCalendarRecords(calendar, ImportWindow(today));
}

// An event starting with the DTSTART line `start`, with more lines `more`.
std::string Event(const std::string& start, const std::string& summary,
                  const std::string& more = "") {
  // The UID comes from the summary, so events with different summaries are unrelated, and
  // "Standup" gives the "Standup@test" that a changed instance has to name. Each line in `more`
  // must bring its own line break, or END:VEVENT would run into it.
  return "BEGIN:VEVENT\nUID:" + summary + "@test\nDTSTAMP:20240101T000000Z\n" + start +
         "\nSUMMARY:" + summary + "\n" + more + "END:VEVENT\n";
}

// The time zone of Tokyo (no summer time) and of Sydney (summer time from October to April).
constexpr char kZones[] =
    "BEGIN:VTIMEZONE\nTZID:Asia/Tokyo\nBEGIN:STANDARD\nDTSTART:19700101T000000\n"
    "TZOFFSETFROM:+0900\nTZOFFSETTO:+0900\nTZNAME:JST\nEND:STANDARD\nEND:VTIMEZONE\n"
    "BEGIN:VTIMEZONE\nTZID:Australia/Sydney\n"
    "BEGIN:STANDARD\nDTSTART:20080406T030000\nRRULE:FREQ=YEARLY;BYMONTH=4;BYDAY=1SU\n"
    "TZOFFSETFROM:+1100\nTZOFFSETTO:+1000\nTZNAME:AEST\nEND:STANDARD\n"
    "BEGIN:DAYLIGHT\nDTSTART:20081005T020000\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=1SU\n"
    "TZOFFSETFROM:+1000\nTZOFFSETTO:+1100\nTZNAME:AEDT\nEND:DAYLIGHT\nEND:VTIMEZONE\n";

// POSIX time zones, so that no zone database is needed.
constexpr char kNewYork[] = "EST5EDT,M3.2.0,M11.1.0";
constexpr char kBerlin[] = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr char kAuckland[] = "NZST-12NZDT,M9.5.0,M4.1.0/3";
constexpr char kVienna[] = "CET-1CEST,M3.5.0,M10.5.0/3";
// Half an hour of summer time, from and to 02:00 on the first Sundays of
// October and April.
constexpr char kLordHowe[] = "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0";

// Three zones whose clocks change, written out in the calendar under names of
// their own, so that libical cannot take its own zones of the same names:
// New York (-0500, summer -0400 from 02:00 on the second Sunday of March to
// 02:00 on the first Sunday of November), Vienna (+0100, summer +0200 from
// 02:00 on the last Sunday of March to 03:00 on the last Sunday of October)
// and Lord Howe (+1030, summer +1100 from 02:00 on the first Sunday of
// October to 02:00 on the first Sunday of April). Each has its rules of today
// from 1970 on, which is all the tests need.
constexpr char kWrittenZones[] =
    "BEGIN:VTIMEZONE\nTZID:Written/America/New_York\n"
    "BEGIN:DAYLIGHT\nDTSTART:19700308T020000\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU\n"
    "TZOFFSETFROM:-0500\nTZOFFSETTO:-0400\nTZNAME:EDT\nEND:DAYLIGHT\n"
    "BEGIN:STANDARD\nDTSTART:19701101T020000\nRRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU\n"
    "TZOFFSETFROM:-0400\nTZOFFSETTO:-0500\nTZNAME:EST\nEND:STANDARD\nEND:VTIMEZONE\n"
    "BEGIN:VTIMEZONE\nTZID:Written/Europe/Vienna\n"
    "BEGIN:DAYLIGHT\nDTSTART:19700329T020000\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\n"
    "TZOFFSETFROM:+0100\nTZOFFSETTO:+0200\nTZNAME:CEST\nEND:DAYLIGHT\n"
    "BEGIN:STANDARD\nDTSTART:19701025T030000\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\n"
    "TZOFFSETFROM:+0200\nTZOFFSETTO:+0100\nTZNAME:CET\nEND:STANDARD\nEND:VTIMEZONE\n"
    "BEGIN:VTIMEZONE\nTZID:Written/Australia/Lord_Howe\n"
    "BEGIN:STANDARD\nDTSTART:19700405T020000\nRRULE:FREQ=YEARLY;BYMONTH=4;BYDAY=1SU\n"
    "TZOFFSETFROM:+1100\nTZOFFSETTO:+1030\nEND:STANDARD\n"
    "BEGIN:DAYLIGHT\nDTSTART:19701004T020000\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=1SU\n"
    "TZOFFSETFROM:+1030\nTZOFFSETTO:+1100\nEND:DAYLIGHT\nEND:VTIMEZONE\n";

// The ways a calendar may name a zone: by a TZID that libical knows, with no
// VTIMEZONE, or by a VTIMEZONE of its own (kWrittenZones).
struct ZoneSource {
  const char* what;
  const char* prefix;  // in front of the zone's name in TZID
  const char* zones;   // the VTIMEZONEs of the calendar
};
const ZoneSource kZoneSources[] = {
    {"libical's own zone", "", ""},
    {"a VTIMEZONE of the calendar", "Written/", kWrittenZones},
};

// Each record of `records` as "mm-dd-yyyy|message".
std::vector<std::string> DatedMessages(const std::vector<Reminder>& records) {
  std::vector<std::string> lines;
  for (const Reminder& record : records) lines.push_back(record.dateText + "|" + record.message);
  return lines;
}

TEST(IcalImportTexts, SummarySplitsAfterANameOfAtMostTenCharacters) {
  // The first " - " splits, and later ones stay in the message. The expected bytes are code page
  // 437: \x81 is "ü" and \xe1 is "ß", and "€", which has no code there, becomes "?". The literal
  // is split after \xe1 because the "e" would otherwise be read as a hex digit.
  struct Case {
    const char* summary;
    const char* name;
    const char* message;
  } cases[] = {
      {"Bob - Birthday", "Bob", "Birthday"},
      {"0123456789 - ten", "0123456789", "ten"},
      {"01234567890 - eleven", "", "01234567890 - eleven"},
      {"Ann - Party - bring cake", "Ann", "Party - bring cake"},
      {"Dentist", "", "Dentist"},
      {"Bob -no blank", "", "Bob -no blank"},
      {" - no name", "", "no name"},
      {"Bob - ", "Bob", ""},
      {"Jürgen - Grüße €", "J\x81rgen",
       "Gr\x81\xe1"
       "e ?"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    // With no exported name or message given, the rules for the summary alone decide.
    const EventTexts texts = TextsOfEvent(c.summary, std::nullopt, std::nullopt);
    EXPECT_EQ(texts.name, c.name) << c.summary;
    EXPECT_EQ(texts.message, c.message) << c.summary;
  }
  // A null summary stands for an event without one and gives two empty texts.
  const EventTexts none = TextsOfEvent(nullptr, std::nullopt, std::nullopt);
  EXPECT_EQ(none.name, "");
  EXPECT_EQ(none.message, "");
}

TEST(IcalImportTexts, MessagesAreCutTo70Characters) {
  const std::string long80(80, 'm');
  // The limit holds for the message alone: the name and the separator in front do not use up any
  // of the 70.
  EXPECT_EQ(TextsOfEvent(("Al - " + long80).c_str(), std::nullopt, std::nullopt).message,
            long80.substr(0, 70));
  // Characters count after conversion: 71 euro signs make 70 question marks.
  std::string euros;
  // Each sign takes three octets in UTF-8, so a cut at 70 octets would leave only 23 whole
  // characters.
  for (int i = 0; i < 71; ++i) euros += "€";
  EXPECT_EQ(TextsOfEvent(euros.c_str(), std::nullopt, std::nullopt).message, std::string(70, '?'));
}

TEST(IcalImportTexts, DecomposedTextIsComposedAndWhatChangedIsCounted) {
  const struct {
    // `prefix` is the time put in front of the message. In the two long cases it takes 6 of the 70
    // places. With 64 digits the message is full, so the four euro signs are cut off and none is
    // counted; with 61 digits three of them still fit, and those three count as replaced.
    const char* summary;
    const char* prefix;
    const char* name;
    const char* message;
    bool shortened;
    int replaced;
  } cases[] = {
      // "e" and a combining diaeresis, as macOS sends it, is the "ë" of code page 437.
      {"Zoe\u0308 - Tea", "", "Zo\x89", "Tea", false, 0},
      {"Zoë - Tea", "", "Zo\x89", "Tea", false, 0},
      // No composed form: the mark alone becomes "?".
      {"Aq\u0308 - x", "", "Aq?", "x", false, 1},
      {"5 € or 6 €", "", "", "5 ? or 6 ?", false, 2},
      {"日本 - 東京", "", "??", "??", false, 4},
      // The time comes first, then the cut; what is cut off is not counted.
      {"0123456789012345678901234567890123456789012345678901234567890123€€€€", "09:15 ", "",
       "09:15 0123456789012345678901234567890123456789012345678901234567890123", true, 0},
      {"0123456789012345678901234567890123456789012345678901234567890€€€€", "09:15 ", "",
       "09:15 0123456789012345678901234567890123456789012345678901234567890???", true, 3},
      {"Al - short", "23:59 ", "Al", "23:59 short", false, 0},
  };
  for (const auto& c : cases) {
    const EventTexts texts = TextsOfEvent(c.summary, std::nullopt, std::nullopt, c.prefix);
    EXPECT_EQ(texts.name, c.name) << c.summary;
    EXPECT_EQ(texts.message, c.message) << c.summary;
    EXPECT_EQ(texts.changes.shortened, c.shortened) << c.summary;
    // Name and message are counted together: two characters on each side of "日本 - 東京" make 4.
    EXPECT_EQ(texts.changes.replaced, c.replaced) << c.summary;
  }
  // Exported texts come back as they were, with no time and nothing counted.
  const EventTexts exact = TextsOfEvent("Al - x", "Al", "x", "10:00 ");
  // The given time "10:00 " is dropped when the exported texts are used. Otherwise exporting and
  // importing again would add a time to the message.
  EXPECT_EQ(exact.message, "x");
  EXPECT_EQ(exact.changes.replaced, 0);
}

TEST(IcalImportTexts, ExportedTextsAreTakenExactlyWhileTheSummaryAgrees) {
  // A message holding " - " after a short first word, with no name.
  EventTexts texts = TextsOfEvent("a - b", std::nullopt, "a - b");
  // By the summary alone this would split into "a" and "b". The exported message, together with
  // the missing exported name, settles that the whole text is the message.
  EXPECT_EQ(texts.name, "");
  EXPECT_EQ(texts.message, "a - b");
  // A long name and a long message, and pictures of control codes.
  const std::string long80(80, 'm');
  const std::string summary = "a name of 19 chars - " + long80;
  // Both texts are longer than the limits of 10 and 70 that hold for texts taken from a summary;
  // exported texts are not cut.
  texts = TextsOfEvent(summary.c_str(), "a name of 19 chars", long80);
  EXPECT_EQ(texts.name, "a name of 19 chars");
  EXPECT_EQ(texts.message, long80);
  texts = TextsOfEvent("☺ - ♪", "☺", "♪");
  // The pictures turn back into the control codes that code page 437 draws that way: 1 for the
  // smiling face and 13 for the note.
  EXPECT_EQ(texts.name, "\x01");
  EXPECT_EQ(texts.message, "\x0d");
  // libical reads values without their blanks at either end; the quoted texts keep them.
  texts = TextsOfEvent("Ann -   lead, trail", "  Ann", "  lead, trail  ");
  // The comparison with the summary must allow for blanks lost at its ends. Joined, the exported
  // texts read "  Ann -   lead, trail  ", which equals the summary once the outer blanks are gone,
  // so they are taken with their blanks.
  EXPECT_EQ(texts.name, "  Ann");
  EXPECT_EQ(texts.message, "  lead, trail  ");
  // Changed in another calendar: the SUMMARY wins.
  texts = TextsOfEvent("Bob - moved to Friday", "Bob", "Thursday");
  // "Bob - Thursday" no longer matches the summary, so both exported texts are given up and the
  // name is split from the summary anew, even though it comes out the same.
  EXPECT_EQ(texts.name, "Bob");
  EXPECT_EQ(texts.message, "moved to Friday");
  // A character without a code in the exported texts: the SUMMARY's rules.
  texts = TextsOfEvent("Al - 5 €", "Al", "5 €");
  EXPECT_EQ(texts.message, "5 ?");
}

TEST(IcalImportDates, TimedEventsFallOnTheirLocalDate) {
  const std::string calendar = Calendar(
      std::string(kZones) +
      Event("DTSTART;TZID=Asia/Tokyo:20240102T073000", "tokyo") +  // 2024-01-01 22:30 UTC
      Event("DTSTART:20240101T233000Z", "utc") + Event("DTSTART:20240101T233000", "floating") +
      Event("DTSTART;VALUE=DATE:20240101", "allday") +
      Event("DTSTART;TZID=Australia/Sydney:20240701T090000", "sydney"));  // 6/30 23:00 UTC
  // Dates stand in the order of the events. At 23:30 UTC Berlin already has 2 January (00:30)
  // while New York still has the 1st (18:30). The Tokyo event, an hour earlier, is 23:30 on the
  // 1st in Berlin. The floating and the all-day event keep their date in each zone.
  struct Case {
    const char* tz;
    std::vector<std::string> dates;
  } cases[] = {
      {"UTC0", {"01-01-2024", "01-01-2024", "01-01-2024", "01-01-2024", "06-30-2024"}},
      {kNewYork, {"01-01-2024", "01-01-2024", "01-01-2024", "01-01-2024", "06-30-2024"}},
      {kBerlin, {"01-01-2024", "01-02-2024", "01-01-2024", "01-01-2024", "07-01-2024"}},
      {"JST-9", {"01-02-2024", "01-02-2024", "01-01-2024", "01-01-2024", "07-01-2024"}},
      {kAuckland, {"01-02-2024", "01-02-2024", "01-01-2024", "01-01-2024", "07-01-2024"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DatesOf(Import(calendar, c.tz, {2024, 1, 1}).records), c.dates) << c.tz;
  }
}

TEST(IcalImportDates, RecurringEventsAddTheirOccurrencesOfTheComingYear) {
  const std::string calendar =
      Calendar(Event("DTSTART;VALUE=DATE:19800517", "Ann - Birthday", "RRULE:FREQ=YEARLY\n") +
               Event("DTSTART:20240102T190000", "Choir",
                     "RRULE:FREQ=WEEKLY;BYDAY=TU;UNTIL=20240213T190000\nEXDATE:20240123T190000\n") +
               Event("DTSTART;VALUE=DATE:20240229", "Leap", "RRULE:FREQ=YEARLY;COUNT=3\n"));
  const CalendarRecords found = Import(calendar, "UTC0", {2024, 1, 10});
  // Records are grouped by event and then run by date, so the birthday in May comes before
  // January. Of the choir's Tuesdays, 2 and 9 January lie before today and the 23rd is excepted,
  // while 13 February, the moment of UNTIL itself, still counts.
  EXPECT_EQ(DatesOf(found.records),
            (std::vector<std::string>{"05-17-2024", "01-16-2024", "01-30-2024", "02-06-2024",
                                      "02-13-2024", "02-29-2024"}));
  EXPECT_EQ(found.records[0].name, "Ann");
  EXPECT_EQ(found.records[0].message, "Birthday");
  // Today itself is in the window; the same day a year on is not.
  EXPECT_EQ(DatesOf(Import(calendar, "UTC0", {2024, 5, 17}).records),
            (std::vector<std::string>{"05-17-2024"}));
  // Years later the rules that ended give nothing and say so.
  const CalendarRecords later = Import(calendar, "UTC0", {2030, 1, 1});
  EXPECT_EQ(DatesOf(later.records), (std::vector<std::string>{"05-17-2030"}));
  // Counted once for each event: the choir ended in February 2024, and 2030 has no 29 February.
  EXPECT_EQ(later.skipped[kSkipNoOccurrence], 2);
}

TEST(IcalImportDates, RulesFromLongAgoGiveEveryOccurrenceOfTheComingYear) {
  const std::string calendar = Calendar(
      Event("DTSTART:19970901T090000", "Gym", "RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE,FR\n") +
      Event("DTSTART;VALUE=DATE:19920229", "Leap", "RRULE:FREQ=YEARLY\n") +
      Event("DTSTART:19900101T010000Z", "Pill", "RRULE:FREQ=HOURLY;INTERVAL=11\n") +
      Event("DTSTART;VALUE=DATE:19900101", "Counted", "RRULE:FREQ=DAILY;COUNT=20000\n"));
  const CalendarRecords found = Import(calendar, "UTC0", {2024, 1, 1});
  // By event, without the time in front of the message.
  std::map<std::string, std::vector<std::string>> byEvent;
  std::map<std::string, std::vector<std::string>> timesOf;
  for (const Reminder& record : found.records) {
    // A time in front takes six characters, as in "09:00 Gym". The size is checked first so that
    // short messages such as "Leap" are not cut, and the colon tells a time from a longer plain
    // word such as "Counted".
    const bool timed = record.message.size() > 6 && record.message[2] == ':';
    const std::string event = timed ? record.message.substr(6) : record.message;
    byEvent[event].push_back(record.dateText);
    if (timed) timesOf[event].push_back(record.dateText + " " + record.message.substr(0, 5));
  }
  // Mondays, Wednesdays and Fridays of every other week counted from 1 September 1997.
  using namespace std::chrono;
  // This day is a Monday, so counting days from it in sevens gives the same weeks as the rule,
  // whose weeks start on Monday by default.
  const sys_days first = year{1997} / September / 1;
  std::vector<std::string> gym, every, pill;
  // Builds the expected dates by plain day arithmetic, apart from the code under test. With today
  // at 1 January 2024 the window is exactly that leap year, the end date excluded.
  for (sys_days day = year{2024} / January / 1; day < sys_days(year{2025} / January / 1);
       day += days{1}) {
    const year_month_day date{day};
    const std::string text =
        DateText({int(date.year()), int(unsigned(date.month())), int(unsigned(date.day()))});
    // The daily rule starts in 1990 and its 20000 days last into 2044, so each day of 2024 is
    // expected.
    every.push_back(text);
    const unsigned dayOfWeek = weekday{day}.c_encoding();
    // 1 January 2024 is 9618 days after the start, which is week 1374; that is even, so the year
    // opens with a gym day. In `dayOfWeek` Sunday is 0, which makes 1, 3 and 5 Monday, Wednesday
    // and Friday.
    const bool evenWeek = ((day - first).count() / 7) % 2 == 0;
    if (evenWeek && (dayOfWeek == 1 || dayOfWeek == 3 || dayOfWeek == 5)) gym.push_back(text);
  }
  // Every eleventh hour from 1990-01-01 01:00 UTC, in step with that start.
  const sys_seconds pillStart = sys_days(year{1990} / January / 1) + hours{1};
  const sys_seconds windowStart = sys_days(year{2024} / January / 1);
  // The division rounds down, and the added 1 gives the first step after the start of the window.
  // A step exactly on the start would be missed, but the remainder of 8 hours worked out below
  // rules that out.
  sys_seconds at = pillStart + hours{11} * ((windowStart - pillStart) / hours{11} + 1);
  for (; at < sys_days(year{2025} / January / 1); at += hours{11}) {
    const sys_days day = floor<days>(at);
    const year_month_day date{day};
    const auto hour = duration_cast<hours>(at - day).count();
    char time[16];
    // Steps of whole hours from a whole hour keep the minutes at 00.
    std::snprintf(time, sizeof time, "%02d:00", static_cast<int>(hour));
    pill.push_back(
        DateText({int(date.year()), int(unsigned(date.month())), int(unsigned(date.day()))}) + " " +
        time);
  }
  EXPECT_EQ(byEvent["Gym"], gym);
  EXPECT_EQ(timesOf["Gym"].front(), "01-01-2024 09:00");
  EXPECT_EQ(byEvent["Leap"], (std::vector<std::string>{"02-29-2024"}));
  // 298,031 hours from the start to 2024 = 11 x 27,093 + 8: the first step of 2024 is at 03:00.
  EXPECT_EQ(timesOf["Pill"].front(), "01-01-2024 03:00");
  EXPECT_EQ(timesOf["Pill"], pill);
  EXPECT_EQ(byEvent["Counted"], every);
  // Coming from far back is not the same as being too frequent: the daily rule needs over 12000
  // steps to reach 2024 and must still be followed.
  EXPECT_EQ(found.skipped[kSkipTooFrequent], 0);
}

TEST(IcalImportDates, DenseRulesAreStoppedWithinABudgetOfSteps) {
  std::string events;
  for (int i = 0; i < 40; ++i) {
    events += Event("DTSTART:20240101T000000Z", "every second " + std::to_string(i),
                    "RRULE:FREQ=SECONDLY\n");
  }
  const CalendarRecords found = Import(Calendar(events), "UTC0", {2024, 1, 1});
  // A rule that is stopped gives no records at all, not the occurrences met before the stop,
  // although these rules start right inside the window.
  EXPECT_TRUE(found.records.empty());
  // Each of the 40 events is counted, so the first one stopped does not end the import for the
  // rest.
  EXPECT_EQ(found.skipped[kSkipTooFrequent], 40);
}

TEST(IcalImportDates, EachRuleHasABudgetOfItsOwnWhateverComesBeforeIt) {
  // Steps counted from long ago (COUNT), and more occurrences than a dates
  // file holds, each stop their own rule only.
  const std::string dense =
      Event("DTSTART:19900101T000000Z", "minutes", "RRULE:FREQ=MINUTELY;INTERVAL=2\n") +
      Event("DTSTART:19900101T000000Z", "counted", "RRULE:FREQ=MINUTELY;COUNT=90000000\n") +
      Event("DTSTART:20240101T000000Z", "hourly", "RRULE:FREQ=HOURLY\n");
  const std::string weekly = Event("DTSTART;VALUE=DATE:20240101", "weekly", "RRULE:FREQ=WEEKLY\n");
  std::string many;
  for (int i = 0; i < 3; ++i) many += dense;
  // The weekly event is tried both before and after the nine dense ones, since a budget shared
  // between rules would show in one order and not in the other.
  for (const std::string& body : {weekly + many, many + weekly}) {
    const CalendarRecords found = Import(Calendar(body), "UTC0", {2024, 1, 1});
    // The 366 days from Monday 1 January 2024 are 52 weeks and two days, so they hold 53 Mondays.
    EXPECT_EQ(found.records.size(), 53u);
    EXPECT_EQ(found.skipped[kSkipTooFrequent], 9);
  }
  // As many occurrences as a dates file holds still come in.
  const CalendarRecords full =
      Import(Calendar(Event("DTSTART:20240101T000000Z", "often", "RRULE:FREQ=HOURLY;COUNT=1000\n")),
             "UTC0", {2024, 1, 1});
  // The same hourly rule without COUNT would give 24 x 366 = 8784 occurrences in the window, and
  // is refused above. Exactly 1000 must still be accepted whole.
  EXPECT_EQ(full.records.size(), 1000u);
  EXPECT_EQ(full.skipped[kSkipTooFrequent], 0);
}

TEST(IcalImportDates, WeeklyOccurrencesFollowTheirZoneAcrossMidnight) {
  // Mondays 08:00 in Tokyo are Sundays 23:00 UTC: in New York, Sundays.
  const std::string calendar =
      Calendar(std::string(kZones) + Event("DTSTART;TZID=Asia/Tokyo:20240506T080000", "Call",
                                           "RRULE:FREQ=WEEKLY;COUNT=3\n"));
  EXPECT_EQ(DatesOf(Import(calendar, kNewYork, {2024, 5, 1}).records),
            (std::vector<std::string>{"05-05-2024", "05-12-2024", "05-19-2024"}));
  // Read in a zone with Tokyo's offset, the same three calls stay on their Mondays.
  EXPECT_EQ(DatesOf(Import(calendar, "JST-9", {2024, 5, 1}).records),
            (std::vector<std::string>{"05-06-2024", "05-13-2024", "05-20-2024"}));
}

TEST(IcalImportDates, AnInstanceMovedOrCancelledReplacesTheOneOfTheRule) {
  const std::string calendar =
      Calendar(Event("DTSTART;VALUE=DATE:20240603", "Standup", "RRULE:FREQ=WEEKLY;COUNT=4\n") +
               "BEGIN:VEVENT\nUID:Standup@test\nRECURRENCE-ID;VALUE=DATE:20240610\n"
               "DTSTART;VALUE=DATE:20240612\nSUMMARY:Standup moved\nEND:VEVENT\n"
               "BEGIN:VEVENT\nUID:Standup@test\nRECURRENCE-ID;VALUE=DATE:20240617\n"
               "DTSTART;VALUE=DATE:20240617\nSUMMARY:Standup\nSTATUS:CANCELLED\nEND:VEVENT\n");
  const CalendarRecords found = Import(calendar, "UTC0", {2024, 6, 1});
  // The rule gives 3, 10, 17 and 24 June. The 10th and the 17th are taken out by the events that
  // name them in RECURRENCE-ID, and the moved one comes last because it is an event of its own
  // further down.
  EXPECT_EQ(DatesOf(found.records),
            (std::vector<std::string>{"06-03-2024", "06-24-2024", "06-12-2024"}));
  EXPECT_EQ(found.records[2].message, "Standup moved");
  // The cancelled instance does two things: it removes the 17th from the series and is itself
  // counted as skipped.
  EXPECT_EQ(found.skipped[kSkipCancelled], 1);
}

TEST(IcalImportDates, ToDosCountOnTheirDueDate) {
  const std::string calendar = Calendar(
      "BEGIN:VTODO\nUID:t1\nDUE;VALUE=DATE:20240415\nSUMMARY:Taxes\nEND:VTODO\n"
      "BEGIN:VTODO\nUID:t2\nDUE:20240415T233000Z\nSUMMARY:Late\nEND:VTODO\n"
      "BEGIN:VTODO\nUID:t3\nSUMMARY:Some day\nEND:VTODO\n");
  const CalendarRecords found = Import(calendar, kBerlin, {2024, 1, 1});
  // The second to-do is due at 23:30 UTC, which is 01:30 on the next day in Berlin's summer time.
  EXPECT_EQ(DatesOf(found.records), (std::vector<std::string>{"04-15-2024", "04-16-2024"}));
  // Next to usable entries, a to-do without a due date is merely counted.
  EXPECT_EQ(found.skipped[kSkipNoDate], 1);
  // To-dos without a due date alone are no events.
  EXPECT_THROW(Import(Calendar("BEGIN:VTODO\nUID:t\nSUMMARY:x\nEND:VTODO\n"), "UTC0", {2024, 1, 1}),
               CalendarError);
}

TEST(IcalImportDates, AToDoWithAStartRecursFromItAndIsDatedByItsDueDate) {
  // The start is a Monday and the due date the Friday after it. This distance of four days is
  // carried to each occurrence: 18 March gives 22 March, 25 March gives 29 March, and so on.
  const std::string weekly =
      "RRULE:FREQ=WEEKLY;BYDAY=MO;COUNT=4\nDTSTART;VALUE=DATE:20240318\n"
      "DUE;VALUE=DATE:20240322\nSUMMARY:Report\n";
  const struct {
    // The EXDATE of 1 April, a start, removes the record due on 5 April. An EXDATE of 5 April
    // itself matches no start and removes nothing.
    const char* what;
    std::string lines;
    std::vector<std::string> dates;
  } cases[] = {
      // Mondays from 18 March, each due on its Friday.
      {"start and due", weekly, {"03-22-2024", "03-29-2024", "04-05-2024", "04-12-2024"}},
      // An exception names the instance by its start.
      {"an EXDATE of a start",
       weekly + "EXDATE;VALUE=DATE:20240401\n",
       {"03-22-2024", "03-29-2024", "04-12-2024"}},
      {"an EXDATE of a due date",
       weekly + "EXDATE;VALUE=DATE:20240405\n",
       {"03-22-2024", "03-29-2024", "04-05-2024", "04-12-2024"}},
      // Times: due 36 hours after each start, taken to the local date.
      {"timed",
       "RRULE:FREQ=DAILY;COUNT=2\nDTSTART:20240318T200000Z\nDUE:20240320T080000Z\n",
       {"03-20-2024", "03-21-2024"}},
      // Without a start, the series runs from the due date, as before.
      {"due only",
       "RRULE:FREQ=WEEKLY;COUNT=2\nDUE;VALUE=DATE:20240322\n",
       {"03-22-2024", "03-29-2024"}},
      {"no rule", "DTSTART;VALUE=DATE:20240318\nDUE;VALUE=DATE:20240322\n", {"03-22-2024"}},
  };
  for (const auto& c : cases) {
    const std::string calendar =
        Calendar("BEGIN:VTODO\nUID:todo@test\nSUMMARY:Report\n" + c.lines + "END:VTODO\n");
    // Today lies before the first start, so the window takes nothing away and each missing date
    // comes from the rule or its exceptions.
    const CalendarRecords found = Import(calendar, "UTC0", {2024, 3, 1});
    EXPECT_EQ(DatesOf(found.records), c.dates) << c.what;
    // A to-do's time of day is not put in front of its message.
    for (const Reminder& record : found.records) EXPECT_EQ(record.message, "Report") << c.what;
  }
}

TEST(IcalImportDates, ATimedEventNearMidnightKeepsItsLocalDayAndTime) {
  // 08:30 in Tokyo on 2 January is 23:30 UTC on 1 January.
  const std::string calendar =
      Calendar(std::string(kZones) + Event("DTSTART;TZID=Asia/Tokyo:20240102T083000", "Al - Call") +
               Event("DTSTART:20240630T233000Z", "Bo - Late") +
               Event("DTSTART:20240101T000500", "Floating"));
  const struct {
    // Each expected record reads date, name and message, with the local time at the head of the
    // message. Date and time must move together: 23:30 UTC on 30 June is 01:30 on 1 July in
    // Berlin. Auckland shows 12:30 in January but 11:30 in July, as its summer time falls in
    // January.
    const char* tz;
    std::vector<std::string> records;
  } cases[] = {
      {"UTC0",
       {"01-01-2024|Al|23:30 Call", "06-30-2024|Bo|23:30 Late", "01-01-2024||00:05 Floating"}},
      {kNewYork,
       {"01-01-2024|Al|18:30 Call", "06-30-2024|Bo|19:30 Late", "01-01-2024||00:05 Floating"}},
      {kBerlin,
       {"01-02-2024|Al|00:30 Call", "07-01-2024|Bo|01:30 Late", "01-01-2024||00:05 Floating"}},
      {kAuckland,
       {"01-02-2024|Al|12:30 Call", "07-01-2024|Bo|11:30 Late", "01-01-2024||00:05 Floating"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> records;
    // The loop binds to a member of the returned value, which keeps the whole temporary alive
    // until the loop ends.
    for (const Reminder& record : Import(calendar, c.tz, {2024, 1, 1}).records) {
      records.push_back(record.dateText + "|" + record.name + "|" + record.message);
    }
    EXPECT_EQ(records, c.records) << c.tz;
  }
}

TEST(IcalImportDates, ATimeZoneThatChangesTooOftenIsRefusedAndItsEventsSkipped) {
  // Standard time (+0000) by `rule`, summer time (+0100) by `summer`, both from `from`.
  const auto zone = [](const std::string& id, const std::string& rule, const char* from,
                       const std::string& summer = "") {
    // With `summer` empty, both halves follow the same rule and change at the same moments. `from`
    // sets how far back the changes start, which matters because their number is limited.
    return "BEGIN:VTIMEZONE\nTZID:" + id + "\nBEGIN:STANDARD\nDTSTART:" + from + "\nRRULE:" + rule +
           "\nTZOFFSETFROM:+0100\nTZOFFSETTO:+0000\nEND:STANDARD\nBEGIN:DAYLIGHT\n" +
           "DTSTART:" + from + "\nRRULE:" + (summer.empty() ? rule : summer) +
           "\nTZOFFSETFROM:+0000\nTZOFFSETTO:+0100\nEND:DAYLIGHT\nEND:VTIMEZONE\n";
  };
  const std::string calendar =
      Calendar(zone("Minutely", "FREQ=MINUTELY", "16010101T000000") +
               zone("Hourly", "FREQ=HOURLY;INTERVAL=6", "16010101T000000") +
               zone("Weekly", "FREQ=WEEKLY", "20000101T000000") +
               // As some programs write every zone: from 1601, twice a year.
               zone("Yearly", "FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU", "16010101T020000",
                    "FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU") +
               Event("DTSTART;TZID=Minutely:20240501T120000", "in minutely") +
               Event("DTSTART;TZID=Hourly:20240501T120000", "in hourly") +
               Event("DTSTART;VALUE=DATE:20240501", "weekly, by the exception",
                     "RRULE:FREQ=WEEKLY;COUNT=2\nEXDATE;TZID=Weekly:20240508T000000\n") +
               // 12:00 in summer time (+0100) is 11:00 UTC.
               Event("DTSTART;TZID=Yearly:20240501T120000", "in yearly") +
               Event("DTSTART;VALUE=DATE:20240502", "all day"));
  // The yearly zone changes twice a year from 1601, about 850 times up to 2024. That is well below
  // the limit of 5000, so an early start alone must not get a zone refused.
  const CalendarRecords found = Import(calendar, "UTC0", {2024, 1, 1});
  // Collected by zone name, so the check does not depend on the order in which the zones are
  // refused.
  std::map<std::string, std::string> refused;
  for (const RefusedZone& refusal : found.refusedZones) refused[refusal.tzid] = refusal.reason;
  EXPECT_EQ(refused, (std::map<std::string, std::string>{
                         {"Minutely", "it changes more often than once a day"},
                         {"Hourly", "it changes more often than once a day"},
                         {"Weekly", "it changes more than 5000 times"}}));
  // The third one is the all-day event: its start needs no zone, but its EXDATE names the refused
  // weekly one. Without that exception the series could come out wrong, so the whole event is
  // skipped.
  EXPECT_EQ(found.skipped[kSkipTimeZone], 3);
  std::vector<std::string> messages;
  for (const Reminder& record : found.records) messages.push_back(record.message);
  EXPECT_EQ(messages, (std::vector<std::string>{"11:00 in yearly", "all day"}));
}

TEST(IcalImportDates, EventsThatGiveNoRecordAreCountedByReason) {
  const std::string calendar =
      Calendar(Event("DTSTART;VALUE=DATE:19881231", "too early") +
               Event("DTSTART;VALUE=DATE:19890101", "first day") +
               Event("DTSTART;VALUE=DATE:99991231", "last day") +
               Event("DTSTART:2024x0101", "unreadable start") +
               Event("DTSTART;VALUE=DATE:2007050\x86", "a start libical reads as day 0") +
               "BEGIN:VEVENT\nUID:none\nSUMMARY:no start\nEND:VEVENT\n" +
               Event("DTSTART;VALUE=DATE:20240101", "cancelled", "STATUS:CANCELLED\n") +
               Event("DTSTART:20240101T000000Z", "every second", "RRULE:FREQ=SECONDLY\n") +
               Event("DTSTART;VALUE=DATE:20200101", "over", "RRULE:FREQ=DAILY;COUNT=5\n"));
  const CalendarRecords found = Import(calendar, "UTC0", {2024, 1, 1});
  // Events without a rule are not held to the coming year: the window starts in 2024, yet dates in
  // 1989 and 9999 come in. These two are the outermost days accepted here, and 31 December 1988 is
  // counted as outside.
  EXPECT_EQ(DatesOf(found.records), (std::vector<std::string>{"01-01-1989", "12-31-9999"}));
  EXPECT_EQ(found.skipped[kSkipOutsideYears], 1);
  // The three are the start with a letter in it, the start with a broken last digit and the event
  // without any start.
  EXPECT_EQ(found.skipped[kSkipNoDate], 3);
  EXPECT_EQ(found.skipped[kSkipCancelled], 1);
  EXPECT_EQ(found.skipped[kSkipTooFrequent], 1);
  // The five days of this rule all lie in January 2020, so none falls in the window from 2024 on.
  EXPECT_EQ(found.skipped[kSkipNoOccurrence], 1);
}

TEST(IcalImportDates, EventsSeveralTimesADayGiveARecordForEachTime) {
  const std::string calendar =
      Calendar(Event("DTSTART:20240101T000000Z", "Pill", "RRULE:FREQ=HOURLY;INTERVAL=8;COUNT=9\n"));
  // Nine steps of 8 hours fill three days with three records each. Records with the same date and
  // text are not merged, and the time in front tells them apart.
  const CalendarRecords found = Import(calendar, "UTC0", {2024, 1, 1});
  std::vector<std::string> records;
  for (const Reminder& record : found.records)
    records.push_back(record.dateText + " " + record.message);
  EXPECT_EQ(records,
            (std::vector<std::string>{
                "01-01-2024 00:00 Pill", "01-01-2024 08:00 Pill", "01-01-2024 16:00 Pill",
                "01-02-2024 00:00 Pill", "01-02-2024 08:00 Pill", "01-02-2024 16:00 Pill",
                "01-03-2024 00:00 Pill", "01-03-2024 08:00 Pill", "01-03-2024 16:00 Pill"}));
}

TEST(IcalImportDates, ACalendarWithoutEventsIsAnError) {
  // Having nothing to read is an error, unlike a calendar whose events are all skipped, which
  // returns an empty list with its counts. A journal entry does not count as an event even though
  // it has a start.
  EXPECT_THROW(Import(Calendar(""), "UTC0", {2024, 1, 1}), CalendarError);
  EXPECT_THROW(Import(Calendar("BEGIN:VJOURNAL\nUID:j\nDTSTART:20240101\nEND:VJOURNAL\n"), "UTC0",
                      {2024, 1, 1}),
               CalendarError);
}

TEST(IcalImportZoneClocks, ATimeTheClocksSkipOrRepeatIsReadAsRfc5545Reads) {
  // A time that never comes, when the clocks go forward, counts at the offset
  // before the change; one that comes twice, when they go back, is the first.
  const struct {
    const char* zone;
    const char* localZone;  // TZ of the same zone
    const char* start;
    const char* utc;    // worked out from the zone's rules
    const char* local;  // the same moment on the zone's clock
  } cases[] = {
      // New York, 11 March 2007: 02:00 EST (-0500) becomes 03:00 EDT (-0400).
      {"America/New_York", kNewYork, "20070311T013000", "03-11-2007|06:30", "03-11-2007|01:30"},
      {"America/New_York", kNewYork, "20070311T020000", "03-11-2007|07:00", "03-11-2007|03:00"},
      {"America/New_York", kNewYork, "20070311T023000", "03-11-2007|07:30", "03-11-2007|03:30"},
      {"America/New_York", kNewYork, "20070311T030000", "03-11-2007|07:00", "03-11-2007|03:00"},
      // 4 November 2007: 02:00 EDT becomes 01:00 EST; 01:00 to 02:00 comes twice.
      {"America/New_York", kNewYork, "20071104T003000", "11-04-2007|04:30", "11-04-2007|00:30"},
      {"America/New_York", kNewYork, "20071104T010000", "11-04-2007|05:00", "11-04-2007|01:00"},
      {"America/New_York", kNewYork, "20071104T013000", "11-04-2007|05:30", "11-04-2007|01:30"},
      {"America/New_York", kNewYork, "20071104T020000", "11-04-2007|07:00", "11-04-2007|02:00"},
      // Vienna, 31 March 2024: 02:00 CET (+0100) becomes 03:00 CEST (+0200);
      // 27 October 2024: 03:00 CEST becomes 02:00 CET.
      {"Europe/Vienna", kVienna, "20240331T023000", "03-31-2024|01:30", "03-31-2024|03:30"},
      {"Europe/Vienna", kVienna, "20240331T030000", "03-31-2024|01:00", "03-31-2024|03:00"},
      {"Europe/Vienna", kVienna, "20241027T023000", "10-27-2024|00:30", "10-27-2024|02:30"},
      {"Europe/Vienna", kVienna, "20241027T030000", "10-27-2024|02:00", "10-27-2024|03:00"},
      // Lord Howe, 6 October 2024: 02:00 (+1030) becomes 02:30 (+1100);
      // 7 April 2024: 02:00 (+1100) becomes 01:30 (+1030).
      {"Australia/Lord_Howe", kLordHowe, "20241006T021500", "10-05-2024|15:45", "10-06-2024|02:45"},
      {"Australia/Lord_Howe", kLordHowe, "20241006T023000", "10-05-2024|15:30", "10-06-2024|02:30"},
      {"Australia/Lord_Howe", kLordHowe, "20240407T012900", "04-06-2024|14:29", "04-07-2024|01:29"},
      {"Australia/Lord_Howe", kLordHowe, "20240407T014500", "04-06-2024|14:45", "04-07-2024|01:45"},
      {"Australia/Lord_Howe", kLordHowe, "20240407T020000", "04-06-2024|15:30", "04-07-2024|02:00"},
  };
  for (const ZoneSource& source : kZoneSources) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(source.what) + " " + c.zone + " " + c.start);
      const std::string calendar = Calendar(
          std::string(source.zones) +
          Event(std::string("DTSTART;TZID=") + source.prefix + c.zone + ":" + c.start, "x"));
      EXPECT_EQ(DatedMessages(Import(calendar, "UTC0", {2024, 1, 1}).records),
                std::vector<std::string>{std::string(c.utc) + " x"});
      EXPECT_EQ(DatedMessages(Import(calendar, c.localZone, {2024, 1, 1}).records),
                std::vector<std::string>{std::string(c.local) + " x"});
    }
  }
}

TEST(IcalImportZoneClocks, TwoChangesOfTheClocksInADayAreEachFollowed) {
  // On 1 June 2024 the zone "Twice" goes from +0000 to +0100 at 01:00 UTC
  // and to +0200 at 12:00 UTC: the local times from 01:00 to 02:00 and from
  // 13:00 to 14:00 never come. "Back" goes from +0000 to +0200 at 01:00 UTC
  // and back to +0100 at 12:00 UTC: 01:00 to 03:00 never comes, 13:00 to
  // 14:00 comes twice.
  const std::string zones =
      "BEGIN:VTIMEZONE\nTZID:Twice\nBEGIN:STANDARD\nDTSTART:19700101T000000\n"
      "TZOFFSETFROM:+0000\nTZOFFSETTO:+0000\nEND:STANDARD\n"
      "BEGIN:DAYLIGHT\nDTSTART:20240601T010000\nTZOFFSETFROM:+0000\nTZOFFSETTO:+0100\n"
      "END:DAYLIGHT\nBEGIN:DAYLIGHT\nDTSTART:20240601T130000\nTZOFFSETFROM:+0100\n"
      "TZOFFSETTO:+0200\nEND:DAYLIGHT\nEND:VTIMEZONE\n"
      "BEGIN:VTIMEZONE\nTZID:Back\nBEGIN:STANDARD\nDTSTART:19700101T000000\n"
      "TZOFFSETFROM:+0000\nTZOFFSETTO:+0000\nEND:STANDARD\n"
      "BEGIN:DAYLIGHT\nDTSTART:20240601T010000\nTZOFFSETFROM:+0000\nTZOFFSETTO:+0200\n"
      "END:DAYLIGHT\nBEGIN:STANDARD\nDTSTART:20240601T140000\nTZOFFSETFROM:+0200\n"
      "TZOFFSETTO:+0100\nEND:STANDARD\nEND:VTIMEZONE\n";
  const struct {
    const char* start;
    const char* utc;
  } cases[] = {
      {"Twice:20240601T003000", "06-01-2024|00:30 x"},
      {"Twice:20240601T013000", "06-01-2024|01:30 x"},  // skipped: at +0000
      {"Twice:20240601T080000", "06-01-2024|07:00 x"},  // between the two: +0100
      {"Twice:20240601T133000", "06-01-2024|12:30 x"},  // skipped: at +0100
      {"Twice:20240601T143000", "06-01-2024|12:30 x"},
      {"Back:20240601T020000", "06-01-2024|02:00 x"},  // skipped: at +0000
      {"Back:20240601T120000", "06-01-2024|10:00 x"},
      {"Back:20240601T133000", "06-01-2024|11:30 x"},  // twice: the first, +0200
      {"Back:20240601T143000", "06-01-2024|13:30 x"},
  };
  for (const auto& c : cases) {
    const std::string calendar =
        Calendar(zones + Event(std::string("DTSTART;TZID=") + c.start, "x"));
    EXPECT_EQ(DatedMessages(Import(calendar, "UTC0", {2024, 1, 1}).records),
              std::vector<std::string>{c.utc})
        << c.start;
  }
}

TEST(IcalImportZoneClocks, ADailySeriesKeepsItsTimeOfDayAcrossAChangeOfTheClocks) {
  // Every day at the same local time; on the day the clocks skip it, at the
  // offset before the change. Each EXDATE names its instance by that time.
  const struct {
    const char* what;
    const char* zone;
    const char* localZone;
    CalendarDate today;
    std::string lines;  // after DTSTART;TZID=ZONE:
    std::vector<std::string> utc;
    std::vector<std::string> local;
    std::vector<std::string> keys;
  } cases[] = {
      {"New York, 10 March 2024 (EST to EDT at 02:00)",
       "America/New_York",
       kNewYork,
       {2024, 3, 1},
       "20240309T023000\nRRULE:FREQ=DAILY;COUNT=5\nEXDATE;TZID=ZONE:20240312T023000\n",
       {"03-09-2024|07:30 x", "03-10-2024|07:30 x", "03-11-2024|06:30 x", "03-13-2024|06:30 x"},
       {"03-09-2024|02:30 x", "03-10-2024|03:30 x", "03-11-2024|02:30 x", "03-13-2024|02:30 x"},
       {"U:20240309T073000Z", "U:20240310T073000Z", "U:20240311T063000Z", "U:20240313T063000Z"}},
      {"New York, an EXDATE in UTC",
       "America/New_York",
       kNewYork,
       {2024, 3, 1},
       "20240309T023000\nRRULE:FREQ=DAILY;COUNT=5\nEXDATE:20240310T073000Z,20240312T063000Z\n",
       {"03-09-2024|07:30 x", "03-11-2024|06:30 x", "03-13-2024|06:30 x"},
       {"03-09-2024|02:30 x", "03-11-2024|02:30 x", "03-13-2024|02:30 x"},
       {"U:20240309T073000Z", "U:20240311T063000Z", "U:20240313T063000Z"}},
      {"New York, 3 November 2024 (EDT to EST at 02:00): the first 01:30",
       "America/New_York",
       kNewYork,
       {2024, 11, 1},
       "20241102T013000\nRRULE:FREQ=DAILY;COUNT=4\nEXDATE;TZID=ZONE:20241104T013000\n",
       {"11-02-2024|05:30 x", "11-03-2024|05:30 x", "11-05-2024|06:30 x"},
       {"11-02-2024|01:30 x", "11-03-2024|01:30 x", "11-05-2024|01:30 x"},
       {"U:20241102T053000Z", "U:20241103T053000Z", "U:20241105T063000Z"}},
      {"Vienna, 31 March 2024 (CET to CEST at 02:00)",
       "Europe/Vienna",
       kVienna,
       {2024, 3, 1},
       "20240330T023000\nRRULE:FREQ=DAILY;COUNT=5\nEXDATE;TZID=ZONE:20240401T023000\n",
       {"03-30-2024|01:30 x", "03-31-2024|01:30 x", "04-02-2024|00:30 x", "04-03-2024|00:30 x"},
       {"03-30-2024|02:30 x", "03-31-2024|03:30 x", "04-02-2024|02:30 x", "04-03-2024|02:30 x"},
       {"U:20240330T013000Z", "U:20240331T013000Z", "U:20240402T003000Z", "U:20240403T003000Z"}},
      {"Lord Howe, 6 October 2024 (+1030 to +1100 at 02:00)",
       "Australia/Lord_Howe",
       kLordHowe,
       {2024, 10, 1},
       "20241005T021500\nRRULE:FREQ=DAILY;COUNT=5\nEXDATE;TZID=ZONE:20241007T021500\n",
       {"10-04-2024|15:45 x", "10-05-2024|15:45 x", "10-07-2024|15:15 x", "10-08-2024|15:15 x"},
       {"10-05-2024|02:15 x", "10-06-2024|02:45 x", "10-08-2024|02:15 x", "10-09-2024|02:15 x"},
       {"U:20241004T154500Z", "U:20241005T154500Z", "U:20241007T151500Z", "U:20241008T151500Z"}},
      // UNTIL is a moment: 8 October 02:15 (+1100) is 7 October 15:15 UTC.
      {"Lord Howe, UNTIL the moment of the last instance",
       "Australia/Lord_Howe",
       kLordHowe,
       {2024, 10, 1},
       "20241005T021500\nRRULE:FREQ=DAILY;UNTIL=20241007T151500Z\n",
       {"10-04-2024|15:45 x", "10-05-2024|15:45 x", "10-06-2024|15:15 x", "10-07-2024|15:15 x"},
       {"10-05-2024|02:15 x", "10-06-2024|02:45 x", "10-07-2024|02:15 x", "10-08-2024|02:15 x"},
       {"U:20241004T154500Z", "U:20241005T154500Z", "U:20241006T151500Z", "U:20241007T151500Z"}},
      {"New York, UNTIL a second before the last instance",
       "America/New_York",
       kNewYork,
       {2024, 3, 1},
       "20240309T023000\nRRULE:FREQ=DAILY;UNTIL=20240312T062959Z\n",
       {"03-09-2024|07:30 x", "03-10-2024|07:30 x", "03-11-2024|06:30 x"},
       {"03-09-2024|02:30 x", "03-10-2024|03:30 x", "03-11-2024|02:30 x"},
       {"U:20240309T073000Z", "U:20240310T073000Z", "U:20240311T063000Z"}},
  };
  for (const ZoneSource& source : kZoneSources) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(source.what) + ": " + c.what);
      std::string lines = c.lines;
      const std::string zone = std::string(source.prefix) + c.zone;
      for (size_t at = lines.find("ZONE"); at != std::string::npos; at = lines.find("ZONE", at)) {
        lines.replace(at, 4, zone);
      }
      const std::string start = "DTSTART;TZID=" + zone + ":" + lines.substr(0, lines.find('\n'));
      const std::string calendar = Calendar(std::string(source.zones) +
                                            Event(start, "x", lines.substr(lines.find('\n') + 1)));
      const CalendarRecords inUtc = Import(calendar, "UTC0", c.today);
      EXPECT_EQ(DatedMessages(inUtc.records), c.utc);
      EXPECT_EQ(inUtc.occurrenceKeys, c.keys);
      EXPECT_EQ(DatedMessages(Import(calendar, c.localZone, c.today).records), c.local);
    }
  }
}

TEST(IcalImportZoneClocks, AnInstanceMovedThisAndFutureMovesEveryLaterOne) {
  // Daily at 09:00 in New York from 6 March 2024; the instance of 8 March and
  // every later one moved to 11:00. The instance of 11 March has an event of
  // its own, which the move leaves alone; the exception of 12 March names it
  // by its first time. The clocks go from EST (-0500) to EDT (-0400) on 10
  // March, and the moved instances stay at 11:00 on the clock.
  const std::string zones[] = {"America/New_York", "Written/America/New_York"};
  for (const std::string& zone : zones) {
    SCOPED_TRACE(zone);
    const std::string tzid = "TZID=" + zone + ":";
    const std::string calendar = Calendar(
        std::string(kWrittenZones) +
        Event("DTSTART;" + tzid + "20240306T090000", "Standup",
              "RRULE:FREQ=DAILY;COUNT=8\nEXDATE;" + tzid + "20240312T090000\n") +
        "BEGIN:VEVENT\nUID:Standup@test\nRECURRENCE-ID;RANGE=THISANDFUTURE;" + tzid +
        "20240308T090000\nDTSTART;" + tzid +
        "20240308T110000\nSUMMARY:Standup later\nEND:VEVENT\n" +
        "BEGIN:VEVENT\nUID:Standup@test\nRECURRENCE-ID;" + tzid + "20240311T090000\nDTSTART;" +
        tzid + "20240311T100000\nSUMMARY:Standup at ten\nEND:VEVENT\n");
    const CalendarRecords local = Import(calendar, kNewYork, {2024, 3, 1});
    EXPECT_EQ(
        DatedMessages(local.records),
        (std::vector<std::string>{"03-06-2024|09:00 Standup", "03-07-2024|09:00 Standup",
                                  "03-09-2024|11:00 Standup", "03-10-2024|11:00 Standup",
                                  "03-13-2024|11:00 Standup", "03-08-2024|11:00 Standup later",
                                  "03-11-2024|10:00 Standup at ten"}));
    // Each is named by the instance it is of, where the series put it.
    EXPECT_EQ(
        local.occurrenceKeys,
        (std::vector<std::string>{"U:20240306T140000Z", "U:20240307T140000Z", "U:20240309T140000Z",
                                  "U:20240310T130000Z", "U:20240313T130000Z", "U:20240308T140000Z",
                                  "U:20240311T130000Z"}));
    EXPECT_EQ(
        DatedMessages(Import(calendar, "UTC0", {2024, 3, 1}).records),
        (std::vector<std::string>{"03-06-2024|14:00 Standup", "03-07-2024|14:00 Standup",
                                  "03-09-2024|16:00 Standup", "03-10-2024|15:00 Standup",
                                  "03-13-2024|15:00 Standup", "03-08-2024|16:00 Standup later",
                                  "03-11-2024|14:00 Standup at ten"}));
  }
}

TEST(IcalImportZoneClocks, AMoveThisAndFutureGoesByTheSeriesCalendarAndClock) {
  const struct {
    const char* what;
    std::string body;
    CalendarDate today;
    std::vector<std::string> records;
  } cases[] = {
      // A day later across the change of the clocks: 09:00 on each next day,
      // not 24 hours on (10:00 EDT from 10 March).
      {"a day later in New York",
       Event("DTSTART;TZID=America/New_York:20240307T090000", "Walk",
             "RRULE:FREQ=DAILY;COUNT=5\n") +
           "BEGIN:VEVENT\nUID:Walk@test\n"
           "RECURRENCE-ID;TZID=America/New_York;RANGE=THISANDFUTURE:20240308T090000\n"
           "DTSTART;TZID=America/New_York:20240309T090000\nSUMMARY:Walk\nEND:VEVENT\n",
       {2024, 3, 1},
       {"03-07-2024|09:00 Walk", "03-10-2024|09:00 Walk", "03-11-2024|09:00 Walk",
        "03-12-2024|09:00 Walk", "03-09-2024|09:00 Walk"}},
      // The moved one named in UTC: 16:00 UTC is 11:00 EST, two hours on.
      {"two hours later, written in UTC",
       Event("DTSTART;TZID=America/New_York:20240309T090000", "Run", "RRULE:FREQ=DAILY;COUNT=3\n") +
           "BEGIN:VEVENT\nUID:Run@test\nRECURRENCE-ID;RANGE=THISANDFUTURE:20240309T140000Z\n"
           "DTSTART:20240309T160000Z\nSUMMARY:Run\nEND:VEVENT\n",
       {2024, 3, 1},
       {"03-10-2024|11:00 Run", "03-11-2024|11:00 Run", "03-09-2024|11:00 Run"}},
      // Dates: 10 June moved to 12 June, and with it 17 June to 19 June and
      // 24 June to 26 June; 3 June stays.
      {"days",
       Event("DTSTART;VALUE=DATE:20240603", "Bins", "RRULE:FREQ=WEEKLY;COUNT=4\n") +
           "BEGIN:VEVENT\nUID:Bins@test\nRECURRENCE-ID;VALUE=DATE;RANGE=THISANDFUTURE:20240610\n"
           "DTSTART;VALUE=DATE:20240612\nSUMMARY:Bins\nEND:VEVENT\n",
       {2024, 6, 1},
       {"06-03-2024|Bins", "06-19-2024|Bins", "06-26-2024|Bins", "06-12-2024|Bins"}},
      // Two moves, 4 June by 20 days and 6 June by 10: 5 June goes with the
      // first, 7 and 8 June with the second, the latest before them.
      {"a second move further on",
       Event("DTSTART;VALUE=DATE:20240603", "Gym", "RRULE:FREQ=DAILY;COUNT=6\n") +
           "BEGIN:VEVENT\nUID:Gym@test\nRECURRENCE-ID;VALUE=DATE;RANGE=THISANDFUTURE:20240606\n"
           "DTSTART;VALUE=DATE:20240616\nSUMMARY:Gym\nEND:VEVENT\n"
           "BEGIN:VEVENT\nUID:Gym@test\nRECURRENCE-ID;VALUE=DATE;RANGE=THISANDFUTURE:20240604\n"
           "DTSTART;VALUE=DATE:20240624\nSUMMARY:Gym\nEND:VEVENT\n",
       {2024, 6, 1},
       {"06-03-2024|Gym", "06-17-2024|Gym", "06-18-2024|Gym", "06-25-2024|Gym", "06-16-2024|Gym",
        "06-24-2024|Gym"}},
      // Instances before today moved into the coming days: 26 May to 1 June
      // go to 5 to 11 June, past today (1 June); 20 to 24 May stay behind.
      {"from before the window into it",
       Event("DTSTART;VALUE=DATE:20240520", "Tea", "RRULE:FREQ=DAILY;UNTIL=20240601\n") +
           "BEGIN:VEVENT\nUID:Tea@test\nRECURRENCE-ID;VALUE=DATE;RANGE=THISANDFUTURE:20240525\n"
           "DTSTART;VALUE=DATE:20240604\nSUMMARY:Tea\nEND:VEVENT\n",
       {2024, 6, 1},
       {"06-05-2024|Tea", "06-06-2024|Tea", "06-07-2024|Tea", "06-08-2024|Tea", "06-09-2024|Tea",
        "06-10-2024|Tea", "06-11-2024|Tea", "06-04-2024|Tea"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DatedMessages(Import(Calendar(c.body), kNewYork, c.today).records), c.records);
  }
  // From past the window's end into it: the instances of 12 June on, moved
  // three days earlier, bring 13 June (as 10 June) into a window that ends
  // before 11 June; 10 June itself comes too.
  ScopedEnv zone("TZ", std::string("UTC0"));
  const CalendarRecords found = ReadCalendarRecords(
      Calendar(Event("DTSTART;VALUE=DATE:20240601", "Pay", "RRULE:FREQ=DAILY;COUNT=30\n") +
               "BEGIN:VEVENT\nUID:Pay@test\nRECURRENCE-ID;VALUE=DATE;RANGE=THISANDFUTURE:20240612\n"
               "DTSTART;VALUE=DATE:20240609\nSUMMARY:Pay\nEND:VEVENT\n"),
      DateWindow{{2024, 6, 8}, {2024, 6, 11}});
  EXPECT_EQ(DatedMessages(found.records),
            (std::vector<std::string>{"06-08-2024|Pay", "06-09-2024|Pay", "06-10-2024|Pay",
                                      "06-10-2024|Pay", "06-09-2024|Pay"}));
  EXPECT_EQ(found.occurrenceKeys,
            (std::vector<std::string>{"D:20240608", "D:20240609", "D:20240610", "D:20240613",
                                      "D:20240612"}));
}

TEST(IcalImportZoneClocks, LocalTimesAtEachChangeOfTheClocksAreTheMomentsPythonFinds) {
  // Python's zoneinfo reads the same zone files with code of its own; PEP 495
  // with fold=0 reads a time that comes twice, and one the clocks skip, as
  // RFC 5545 does. Among the zones: changes of half an hour (Lord Howe), of
  // 45 minutes from +1245 (Chatham), at midnight (Sao Paulo), a summer time
  // below standard time (Dublin), a day skipped (Apia, 30 December 2011) and
  // changes four times a year (Casablanca).
  if (test::Shell(std::string(test::kDebianPython) + " -c 'import zoneinfo' 2>/dev/null") != 0) {
    GTEST_SKIP() << "Python's zoneinfo is not there";
  }
  const std::string command = std::string(test::kDebianPython) +
                              " " QD_SOURCE_DIR
                              "/tests/qdical/zone_clock_reader.py 2005 2025 America/New_York "
                              "Europe/Vienna Australia/Lord_Howe Pacific/Chatham America/St_Johns "
                              "Europe/Dublin Pacific/Apia Africa/Casablanca America/Sao_Paulo";
  std::string out;
  ASSERT_EQ(test::Shell(command, &out), 0) << command;
  // The offset libical's zone `zone` has at the moment `seconds`.
  const auto offsetAt = [](icaltimezone* zone, long long seconds) {
    icaltimetype at = icaltime_from_timet_with_zone(static_cast<std::time_t>(seconds), 0,
                                                    icaltimezone_get_utc_timezone());
    int daylight = 0;
    return icaltimezone_get_utc_offset_of_utc_time(zone, &at, &daylight);
  };
  std::istringstream lines(out);
  std::string kind;
  icaltimezone* zone = nullptr;
  bool sameChange = false;
  std::map<std::string, int> changes;   // by zone: those compared
  std::map<std::string, int> othersOf;  // by zone: those libical's zone has otherwise
  std::string name;
  while (lines >> kind) {
    if (kind == "change") {
      long long at = 0;
      int before = 0;
      int after = 0;
      lines >> name >> at >> before >> after;
      zone = icaltimezone_get_builtin_timezone(name.c_str());
      ASSERT_NE(zone, nullptr) << name;
      // libical's zones are made from the same files, and for a few changes
      // (Sao Paulo's of 2014) otherwise: those are not its
      // clock to judge this by.
      sameChange = offsetAt(zone, at - 86400) == before && offsetAt(zone, at - 1) == before &&
                   offsetAt(zone, at) == after && offsetAt(zone, at + 86400) == after;
      ++(sameChange ? changes : othersOf)[name];
      continue;
    }
    std::string local;
    long long moment = 0;
    lines >> local >> moment;
    if (!sameChange) continue;
    icaltimetype time = icaltime_from_string(local.c_str());
    time.zone = zone;
    EXPECT_EQ(MomentOf(time), moment) << name << " " << local;
  }
  // Every zone has changes in those years, nearly all of them as libical
  // has them.
  EXPECT_EQ(changes.size(), 9u);
  for (const auto& [one, compared] : changes) {
    EXPECT_GT(compared, 20) << one;
    EXPECT_LE(othersOf[one], compared / 10) << one;
  }
}

}  // namespace
}  // namespace qd
