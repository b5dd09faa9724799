// The alarms of the events made from reminders: the export's events and the
// sync's new items leave their day free and alert at the time asked for, as
// libical and python3-icalendar (tests/qdical/alarm_reader.py) read them; a
// sync never changes the alarm of an item once made; the import and the
// sync's reading pass over alarms, so round trips add nothing.
#include <gtest/gtest.h>
#include <libical/ical.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "icalendar/calendar_export.h"
#include "icalendar/calendar_import.h"
#include "icalendar/calendar_parse.h"
#include "icalendar/libical_handles.h"
#include "sync/item_meaning.h"
#include "sync_fixture.h"

namespace qd {
namespace {

using test::ClockAt;
using test::EventItem;
using test::ReadFile;
using test::RunIcal;
using test::SyncScratch;
using test::WriteText;

// 2024-03-05 06:07:08 UTC.
constexpr std::time_t kStamp = 1709618828;

// Fills the table from slot 1 up, leaving slot 0 as it was made, so that `count` is also the index
// of the last record: three records land in slots 1, 2 and 3.
ReminderTable TableOf(const std::vector<Reminder>& records) {
  ReminderTable table;
  for (const Reminder& record : records) table.slots[++table.count] = record;
  return table;
}

// The lines that alarm_reader.py gives for the calendar files `paths`, in order.
std::string ReaderLines(const std::vector<std::string>& paths) {
  std::string command =
      std::string(test::kDebianPython) + " " QD_SOURCE_DIR "/tests/qdical/alarm_reader.py";
  // Single quotes keep a path with blanks in one piece for the shell; the path itself must hold no
  // single quote.
  for (const std::string& path : paths) command += " '" + path + "'";
  std::string out;
  // An EXPECT, since gtest's ASSERT macros return without a value and so can't stand in a function
  // that returns a string. After a failure the caller still compares whatever was read.
  EXPECT_EQ(test::Shell(command, &out), 0) << command;
  return out;
}

// The lines of the event of `uid` in `text`, from its BEGIN line to its END line.
std::string EventBlock(const std::string& text, const std::string& uid) {
  // Matching up to the line end keeps one UID from being found as the start of a longer one. The
  // UID has to stand whole on one line: folded over two, it would not be found and the result
  // would be empty.
  const size_t at = text.find("UID:" + uid + "\r\n");
  if (at == std::string::npos) return "";
  // Searching backwards from the UID finds the nearest BEGIN, which is this event's own even when
  // other events come before it.
  const size_t begin = text.rfind("BEGIN:VEVENT\r\n", at);
  const size_t end = text.find("END:VEVENT\r\n", at);
  if (begin == std::string::npos || end == std::string::npos) return "";
  // 12 is the length of "END:VEVENT\r\n", so the block includes its last line end.
  return text.substr(begin, end + 12 - begin);
}

// The lines of `text` from its first BEGIN:VALARM to its last END:VALARM.
std::string AlarmBlocks(const std::string& text) {
  // Takes one span from the first alarm to the last, along with anything that stands between them,
  // so the order of several alarms is compared too. Gives "" when there is no alarm.
  const size_t begin = text.find("BEGIN:VALARM");
  const size_t end = text.rfind("END:VALARM\r\n");
  if (begin == std::string::npos || end == std::string::npos) return "";
  return text.substr(begin, end + 12 - begin);
}

// Records of every kind of text an alarm shows, and what it shows.
struct AlarmRecord {
  // Name and message are in code page 437, as the program stores them, while `description` is
  // UTF-8.
  Reminder record;
  const char* description;
};
// \x81 is ü and \xe1 is ß in code page 437. The literal is split after \xe1 because the "e" that
// follows would otherwise be read as a third hex digit. With an empty name the message stands
// alone, without the " - ".
const std::vector<AlarmRecord> kAlarmRecords = {
    {{"06-01-2024", "Ann", "Tea, at \"five\"; or six"}, "Ann - Tea, at \"five\"; or six"},
    {{"02-29-2024", "", "Only a message"}, "Only a message"},
    {{"03-04-2001", "J\x81rgen",
      "Gr\x81\xe1"
      "e \\ back"},
     "Jürgen - Grüße \\ back"},
    // Nothing to show: a display alarm still says something.
    {{"07-08-2003", "", ""}, "Reminder"},
    // The last day, which lasts one day without a DTEND.
    {{"12-31-9999", "Z", "the end"}, "Z - the end"},
};

// Exports the same records once for each alarm setting and walks the parsed events in step with
// kAlarmRecords, so the export has to keep the table's order. Each event is then compared with the
// item text made for the same reminder.
TEST(IcalAlarm, EveryEventIsFreeAndAlertsWithItsTextAtTheTimeAsked) {
  struct Case {
    std::optional<ReminderAlarm> alarm;
    // 07:15 is 7 * 60 + 15 = 435 minutes in the alarm and 26100 seconds here. A default
    // ReminderAlarm means 09:00, or 32400 seconds. For the case without an alarm this value is not
    // looked at.
    int seconds;  // after the start of the day
  } cases[] = {
      {ReminderAlarm{}, 9 * 3600}, {ReminderAlarm{7 * 60 + 15}, 7 * 3600 + 15 * 60},
      {ReminderAlarm{0}, 0},       {ReminderAlarm{23 * 60 + 59}, 23 * 3600 + 59 * 60},
      {std::nullopt, 0},
  };
  std::vector<Reminder> records;
  for (const AlarmRecord& one : kAlarmRecords) records.push_back(one.record);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alarm ? std::to_string(c.alarm->minutes) + " minutes" : "no alarm");
    const std::string text = ExportCalendar(TableOf(records), kStamp, c.alarm).text;
    // The pointer owns the whole parsed tree; the events, alarms and properties taken from it
    // below are borrowed and must not be freed or outlive it.
    IcalComponentPtr calendar(icalparser_parse_string(text.c_str()));
    ASSERT_TRUE(calendar) << text;
    // libical notes a line it can't read as an error property inside the tree and still returns a
    // component, so a result that isn't null does not prove the text well formed.
    EXPECT_EQ(icalcomponent_count_errors(calendar.get()), 0) << text;
    size_t k = 0;
    for (icalcomponent* event =
             icalcomponent_get_first_component(calendar.get(), ICAL_VEVENT_COMPONENT);
         event != nullptr;
         event = icalcomponent_get_next_component(calendar.get(), ICAL_VEVENT_COMPONENT), ++k) {
      // Stops before kAlarmRecords is indexed past its end if the export has too many events; the
      // check of `k` after the loop catches too few.
      ASSERT_LT(k, kAlarmRecords.size());
      SCOPED_TRACE(kAlarmRecords[k].record.dateText);
      EXPECT_EQ(icalcomponent_count_properties(event, ICAL_TRANSP_PROPERTY), 1);
      icalproperty* transp = icalcomponent_get_first_property(event, ICAL_TRANSP_PROPERTY);
      ASSERT_NE(transp, nullptr);
      EXPECT_EQ(icalproperty_get_transp(transp), ICAL_TRANSP_TRANSPARENT);
      EXPECT_EQ(icalcomponent_count_components(event, ICAL_VALARM_COMPONENT), c.alarm ? 1 : 0);
      // Together with the count above, this shows that the event holds no other kind of component
      // either.
      EXPECT_EQ(icalcomponent_count_components(event, ICAL_ANY_COMPONENT), c.alarm ? 1 : 0);
      // The order is checked in the raw text because libical keeps properties and components in
      // separate lists, so the parsed tree can't show which came first.
      const std::string block = EventBlock(text, icalcomponent_get_uid(event));
      // The alarm follows the event's properties, as RFC 5545 orders them.
      EXPECT_EQ(block.find("END:VALARM\r\nEND:VEVENT\r\n") != std::string::npos,
                c.alarm.has_value())
          << block;
      icalcomponent* alarm = icalcomponent_get_first_component(event, ICAL_VALARM_COMPONENT);
      // Only the case without an alarm should get here with null; the counts above have already
      // failed if an alarm is missing.
      if (alarm == nullptr) continue;
      for (const icalproperty_kind kind :
           {ICAL_ACTION_PROPERTY, ICAL_TRIGGER_PROPERTY, ICAL_DESCRIPTION_PROPERTY}) {
        EXPECT_EQ(icalcomponent_count_properties(alarm, kind), 1)
            << icalproperty_kind_to_string(kind);
      }
      // One each of the three kinds and three in all leave no room for a further property, such as
      // a REPEAT.
      EXPECT_EQ(icalcomponent_count_properties(alarm, ICAL_ANY_PROPERTY), 3);
      icalproperty* action = icalcomponent_get_first_property(alarm, ICAL_ACTION_PROPERTY);
      ASSERT_NE(action, nullptr);
      EXPECT_EQ(icalproperty_get_action(action), ICAL_ACTION_DISPLAY);
      icalproperty* triggerProperty =
          icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY);
      ASSERT_NE(triggerProperty, nullptr);
      // From the start (RELATED=START, the default), which is the day's 00:00.
      EXPECT_EQ(icalproperty_get_first_parameter(triggerProperty, ICAL_RELATED_PARAMETER), nullptr);
      const icaltriggertype trigger = icalproperty_get_trigger(triggerProperty);
      // A trigger holds either a fixed time or a duration. With a fixed time the duration would be
      // zero, and the 00:00 case would pass on the duration alone.
      EXPECT_TRUE(icaltime_is_null_time(trigger.time));
      EXPECT_EQ(icaldurationtype_as_int(trigger.duration), c.seconds);
      const char* description = icalcomponent_get_description(alarm);
      EXPECT_STREQ(description, kAlarmRecords[k].description);
    }
    EXPECT_EQ(k, kAlarmRecords.size());
    // An item of a calendar folder holds the very event the export has.
    for (const AlarmRecord& one : kAlarmRecords) {
      const std::string uid = ReminderUid(one.record, 1);
      const std::optional<std::string> item = ReminderItemText(one.record, uid, kStamp, c.alarm);
      // The item is optional, so it has to be checked before it is used below.
      ASSERT_TRUE(item.has_value());
      EXPECT_EQ(EventBlock(*item, uid), EventBlock(text, uid));
      // If the UID were in neither text, both blocks would be empty and the comparison above would
      // pass, so an empty block has to fail here.
      EXPECT_NE(EventBlock(*item, uid), "");
    }
  }
}

// The second message is built with an explicit length of 2, since a string made from the bare
// literal would end at its byte 0 and be empty.
TEST(IcalAlarm, TheAlarmOfATextThatShowsOnlyBlanksSaysReminder) {
  // Blanks alone, and byte 0, which shows as a blank.
  const std::vector<Reminder> records = {{"04-05-2024", "", "   "},
                                         {"04-06-2024", "", std::string("\0 ", 2)}};
  const std::string text = ExportCalendar(TableOf(records), kStamp, ReminderAlarm{}).text;
  IcalComponentPtr calendar(icalparser_parse_string(text.c_str()));
  ASSERT_TRUE(calendar) << text;
  int alarms = 0;
  for (icalcomponent* event =
           icalcomponent_get_first_component(calendar.get(), ICAL_VEVENT_COMPONENT);
       event != nullptr;
       event = icalcomponent_get_next_component(calendar.get(), ICAL_VEVENT_COMPONENT)) {
    icalcomponent* alarm = icalcomponent_get_first_component(event, ICAL_VALARM_COMPONENT);
    ASSERT_NE(alarm, nullptr) << text;
    ++alarms;
    EXPECT_EQ(icalcomponent_count_errors(alarm), 0) << text;
    EXPECT_STREQ(icalcomponent_get_description(alarm), "Reminder") << text;
  }
  // Shows that both events were visited; the loop would check nothing if the calendar came out
  // empty.
  EXPECT_EQ(alarms, 2);
}

// Goes through the command line, unlike the test with libical, so it also covers how --alarm is
// read: as two arguments, joined with "=", as "none", and left out, which gives 09:00.
TEST(IcalAlarm, PythonIcalendarReadsEachAlarmAtThatTimeOfTheRemindersDay) {
  if (!test::HavePythonIcalendar()) {
    GTEST_SKIP() << "python3-icalendar is not installed (Debian package python3-icalendar)";
  }
  struct Case {
    std::vector<std::string> options;
    const char* time;  // of day, as python3-icalendar works it out; nullptr: no alarm
  } cases[] = {
      {{}, "09:00:00"},
      {{"--alarm", "07:15"}, "07:15:00"},
      {{"--alarm=00:00"}, "00:00:00"},
      {{"--alarm", "23:59"}, "23:59:00"},
      {{"--alarm", "none"}, nullptr},
  };
  test::IcalFolder folder;
  auto clock = ClockAt(2024, 3, 5);
  test::SaveDates({{"06-01-2024", "Ann", "Tea, at \"five\"; or six"},
                   {"07-08-2003", "", ""},
                   {"12-31-9999", "Z", "the end"}});
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"export", "-o", "out.ics"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const test::IcalRun run = RunIcal(arguments, clock);
    ASSERT_EQ(run.status, 0) << run.err;
    // Builds the last field of a reader line: "-" without an alarm, else for instance "DISPLAY
    // START 2024-06-01T07:15:00 Ann - ...".
    const auto alarm = [&c](const std::string& date, const std::string& text) {
      return c.time == nullptr ? std::string("-")
                               : "DISPLAY START " + date + "T" + c.time + " " + text;
    };
    // Each line is date, transparency, summary and alarm. The reminder without any text keeps an
    // empty summary, and only its alarm says "Reminder".
    EXPECT_EQ(ReaderLines({"out.ics"}),
              "2024-06-01|TRANSPARENT|Ann - Tea, at \"five\"; or six|" +
                  alarm("2024-06-01", "Ann - Tea, at \"five\"; or six") + "\n" +
                  "2003-07-08|TRANSPARENT||" + alarm("2003-07-08", "Reminder") + "\n" +
                  "9999-12-31|TRANSPARENT|Z - the end|" + alarm("9999-12-31", "Z - the end") + "\n")
        << (c.time != nullptr ? c.time : "none");
  }
}

// Both tests that use it run with the clock at 20 December 2026, four days before this date.
const Reminder kTea{"12-24-2026", "Ann", "Tea"};

// The folder fills up over the steps: each sync sees the earlier items again under a different
// --alarm, and they have to keep their bytes.
TEST(SyncAlarm, ItemsAlertAsTheSyncThatMadeThemSaysAndKeepThatAlarm) {
  if (!test::HavePythonIcalendar()) {
    GTEST_SKIP() << "python3-icalendar is not installed (Debian package python3-icalendar)";
  }
  // Each sync adds one reminder, with an --alarm of its own.
  struct Step {
    std::vector<std::string> options;
    Reminder added;
    std::string read;  // the new item as python3-icalendar reads it
  } steps[] = {
      {{"--alarm", "07:15"},
       kTea,
       "2026-12-24|TRANSPARENT|Ann - Tea|DISPLAY START 2026-12-24T07:15:00 Ann - Tea\n"},
      {{"--alarm", "none"},
       {"12-30-2026", "", "Call home"},
       "2026-12-30|TRANSPARENT|Call home|-\n"},
      {{},
       {"12-31-2026", "Bob", "Party"},
       "2026-12-31|TRANSPARENT|Bob - Party|DISPLAY START 2026-12-31T09:00:00 Bob - Party\n"},
      {{"--alarm=23:59", "--days", "30"},
       {"01-02-2027", "", ""},
       "2027-01-02|TRANSPARENT||DISPLAY START 2027-01-02T23:59:00 Reminder\n"},
  };
  SyncScratch scratch;
  auto clock = ClockAt(2026, 12, 20);
  std::vector<Reminder> records;
  std::map<std::string, std::string> items;  // by name, as the syncs made them
  for (const Step& step : steps) {
    SCOPED_TRACE(step.added.message);
    // The list grows and is saved whole each time; saving only the new reminder would make the
    // earlier ones look removed.
    records.push_back(step.added);
    test::SaveDates(records);
    const test::IcalRun run = SyncScratch::Sync(clock, step.options);
    // The expected text stops before "; left alone", as the rest of the line is not what this test
    // is about. If that part is absent, find gives npos and the whole output is compared.
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, run.out.find("; left alone")),
              "file: added 0, removed 0, changed 0; folder: added 1, removed 0, changed 0");
    std::vector<std::string> made;
    for (const std::string& name : scratch.ItemNames()) {
      const std::string bytes = ReadFile(scratch.cal() / name);
      const auto earlier = items.find(name);
      if (earlier == items.end()) {
        made.push_back(name);
        items[name] = bytes;
      } else {
        // Comparing whole files catches a rewritten alarm as well as any other change to an item
        // made earlier.
        EXPECT_EQ(bytes, earlier->second) << name << " was changed";
      }
    }
    // Must hold before made[0] is read, and shows that the one reminder became exactly one item.
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(ReaderLines({(scratch.cal() / made[0]).string()}), step.read);
  }
  // A sync with yet another alarm and nothing new changes nothing.
  const test::IcalRun again = SyncScratch::Sync(clock, {"--alarm", "12:00"});
  ASSERT_EQ(again.status, 0) << again.err;
  // rfind with position 0 can only match at the very start, so this asks whether the output begins
  // with these words.
  EXPECT_EQ(again.out.rfind("nothing changed; ", 0), 0u) << again.out;
  // The count rules out added items, and the loop below rules out lost or altered ones.
  EXPECT_EQ(scratch.ItemNames().size(), items.size());
  for (const auto& [name, bytes] : items) EXPECT_EQ(ReadFile(scratch.cal() / name), bytes) << name;
}

TEST(SyncAlarm, LeavingOutAnOccurrenceKeepsTheSeriesOwnAlarms) {
  SyncScratch scratch;
  auto clock = ClockAt(2026, 12, 20);
  const std::string alarms =
      "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER;RELATED=END:-PT15M\nDESCRIPTION:Gym soon\n"
      "END:VALARM\nBEGIN:VALARM\nACTION:AUDIO\nTRIGGER;VALUE=DATE-TIME:20261221T080000Z\n"
      "END:VALARM\n";
  // Three weekly occurrences: 21 and 28 December 2026 and 4 January 2027.
  WriteText(scratch.cal() / "gym.ics",
            EventItem("gym", {2026, 12, 21}, "Bob - Gym", "FREQ=WEEKLY;COUNT=3", alarms));
  const std::string before = ReadFile(scratch.cal() / "gym.ics");
  // Without this, two empty results would compare equal at the end. The alarms above are written
  // with "\n" while AlarmBlocks looks for "\r\n", so it also shows that the item has the line ends
  // that AlarmBlocks needs.
  ASSERT_NE(AlarmBlocks(before), "");
  // The first sync makes the records with no alarm of their own; the sync
  // with the middle one gone leaves it out of the series.
  ASSERT_EQ(SyncScratch::Sync(clock, {"--alarm", "none"}).status, 0);
  ASSERT_EQ(test::LoadDates().size(), 3u);
  // Saves the list without 28 December, which the next sync has to take as the removal of that one
  // occurrence.
  test::SaveDates({{"12-21-2026", "Bob", "Gym"}, {"01-04-2027", "Bob", "Gym"}});
  // An alarm that differs from the series' own, so that it would show up in the item if the sync
  // wrote it there.
  const test::IcalRun run = SyncScratch::Sync(clock, {"--alarm", "07:15"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.substr(0, run.out.find("; left alone")),
            "file: added 0, removed 0, changed 0; folder: added 0, removed 0, changed 1");
  const std::string after = ReadFile(scratch.cal() / "gym.ics");
  // The occurrence is left out by an exception date in the same item, which is why the folder
  // counts one change and no removal.
  EXPECT_NE(after.find("EXDATE;VALUE=DATE:20261228"), std::string::npos) << after;
  EXPECT_EQ(AlarmBlocks(after), AlarmBlocks(before)) << after;
  EXPECT_EQ(scratch.ItemNames(), std::vector<std::string>{"gym.ics"});
}

TEST(IcalAlarm, RoundTripsAddNothingWhateverTheAlarm) {
  for (const char* option : {"--alarm=09:00", "--alarm=07:15", "--alarm=none"}) {
    SCOPED_TRACE(option);
    test::IcalFolder folder;
    auto clock = ClockAt(2024, 3, 5);
    test::SaveDates(test::kOddTexts);
    // Taken before the export, so both imports are compared byte for byte with the file as first
    // saved.
    const std::string dates = ReadFile("dates.qd");
    ASSERT_EQ(RunIcal({"export", option, "-o", "out.ics"}, clock).status, 0);
    // Into the file it came from: all of it there already.
    test::IcalRun run = RunIcal({"import", "out.ics"}, clock);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "added 0, already there 6, skipped 0\n");
    EXPECT_EQ(ReadFile("dates.qd"), dates);
    // Into an empty folder: the very records.
    std::filesystem::remove("dates.qd");
    run = RunIcal({"import", "out.ics"}, clock);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile("dates.qd"), dates);
  }
}

// The sync runs with its default alarm of 09:00 while the item may have 07:15 or none, so the
// pairing can't rest on the alarm. A pairing that failed would show as an added record or a second
// item.
TEST(SyncAlarm, AnItemThatTheExportMadePairsWithItsReminder) {
  for (const char* option : {"--alarm=09:00", "--alarm=07:15", "--alarm=none"}) {
    SCOPED_TRACE(option);
    SyncScratch scratch;
    auto clock = ClockAt(2026, 12, 20);
    test::SaveDates({kTea});
    ASSERT_EQ(RunIcal({"export", option, "-o", "cal/tea.ics"}, clock).status, 0);
    const std::string item = ReadFile(scratch.cal() / "tea.ics");
    const test::IcalRun run = SyncScratch::Sync(clock);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, run.out.find("; left alone")),
              "nothing changed; file: added 0, removed 0, changed 0; folder: added 0, removed 0, "
              "changed 0");
    EXPECT_EQ(test::LoadDates(), std::vector<Reminder>{kTea});
    EXPECT_EQ(scratch.ItemNames(), std::vector<std::string>{"tea.ics"});
    EXPECT_EQ(ReadFile(scratch.cal() / "tea.ics"), item);
  }
}

// Reads the same series with and without alarms; the two items differ in nothing else, so any
// difference in records or checksum comes from the alarm.
TEST(IcalAlarm, AlarmsOfEveryKindChangeNeitherTheRecordsNorTheMeaningOfAnItem) {
  const DateWindow window = ImportWindow({2026, 12, 20});
  const std::string plain = EventItem("gym", {2026, 12, 21}, "Bob - Gym", "FREQ=WEEKLY;COUNT=3");
  const CalendarRecords expected = ReadCalendarRecords(plain, window);
  // Makes sure that the comparisons below are not between empty lists.
  ASSERT_EQ(expected.records.size(), 3u);
  const std::string meaning = MeaningChecksum(ParseCalendars(plain));
  const char* const alarms[] = {
      // As the export writes them.
      "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:PT9H\nDESCRIPTION:Bob - Gym\nEND:VALARM\n",
      "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER;RELATED=END:-PT15M\nDESCRIPTION:Soon\nEND:VALARM\n",
      "BEGIN:VALARM\nACTION:AUDIO\nTRIGGER;VALUE=DATE-TIME:20261221T080000Z\nREPEAT:2\n"
      "DURATION:PT5M\nEND:VALARM\n",
      "BEGIN:VALARM\nACTION:EMAIL\nTRIGGER:-P1D\nSUMMARY:Gym tomorrow\nDESCRIPTION:Bring shoes\n"
      "ATTENDEE:mailto:bob@example.org\nEND:VALARM\n",
      // An alarm dismissed on a phone, and two at once.
      "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:-PT10M\nDESCRIPTION:Gym\nACKNOWLEDGED:20261221T075"
      "000Z\nEND:VALARM\nBEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:PT0S\nDESCRIPTION:Now\nEND:VALARM\n",
  };
  for (const char* alarm : alarms) {
    SCOPED_TRACE(alarm);
    const std::string item =
        EventItem("gym", {2026, 12, 21}, "Bob - Gym", "FREQ=WEEKLY;COUNT=3", alarm);
    const CalendarRecords read = ReadCalendarRecords(item, window);
    EXPECT_EQ(read.records, expected.records);
    // An alarm must not be counted as something the import had to skip, either.
    EXPECT_EQ(read.skipped, expected.skipped);
    // An equal checksum means that adding an alarm, or dismissing one on a phone, does not alter
    // the item's meaning.
    EXPECT_EQ(MeaningChecksum(ParseCalendars(item)), meaning);
  }
}

}  // namespace
}  // namespace qd
