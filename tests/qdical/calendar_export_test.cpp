// The dates file as a calendar: one all-day event a record, read back with libical.
#include "icalendar/calendar_export.h"

#include <gtest/gtest.h>
#include <libical/ical.h>

#include "ical_fixture.h"
#include "icalendar/libical_handles.h"

namespace qd {
namespace {

// 2024-03-05 06:07:08 UTC.
constexpr std::time_t kStamp = 1709618828;

// A table of `records`.
ReminderTable TableOf(const std::vector<Reminder>& records) {
  // The count is raised before it serves as the index, so after each step it is the slot of the
  // record just stored. Slot 0 gets no record.
  ReminderTable table;
  for (const Reminder& record : records) table.slots[++table.count] = record;
  return table;
}

// One exported event as libical reads it back.
struct ReadEvent {
  std::string uid, dtstart, dtend, duration, summary, name, message, stamp;
};

// The value of the X- property `name` of `event` ("<none>" without one).
std::string Extension(icalcomponent* event, const char* name) {
  // To libical all X- properties are of one kind, so only the name tells them apart. The position
  // of this walk is kept inside the component: another property walk over the same event within
  // the loop would upset it.
  for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_X_PROPERTY); p != nullptr;
       p = icalcomponent_get_next_property(event, ICAL_X_PROPERTY)) {
    if (std::string(icalproperty_get_x_name(p)) == name) return icalproperty_get_x(p);
  }
  return "<none>";
}

// The text of property `kind` of `event` as written ("" without one).
std::string Written(icalcomponent* event, icalproperty_kind kind) {
  icalproperty* p = icalcomponent_get_first_property(event, kind);
  if (p == nullptr) return "";
  // The string belongs to libical, which reuses its buffers, so it is copied at once. Keeping the
  // whole line lets the tests check parameters such as VALUE=DATE along with the value.
  std::string line = icalproperty_as_ical_string(p);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

// Parses `text` with libical, checking that it is one VCALENDAR without errors,
// and returns its events.
std::vector<ReadEvent> ReadBack(const std::string& text) {
  // The events returned hold copies of the texts, so they stay valid after the parsed calendar is
  // gone.
  IcalComponentPtr calendar(icalparser_parse_string(text.c_str()));
  std::vector<ReadEvent> events;
  if (!calendar) {
    // ASSERT_ macros need a function that returns void, so the failure is recorded by hand. It
    // still fails a test that expects no events and so would be content with the empty list.
    ADD_FAILURE() << "libical reads no calendar in:\n" << text;
    return events;
  }
  EXPECT_EQ(icalcomponent_isa(calendar.get()), ICAL_VCALENDAR_COMPONENT);
  // A calendar that comes back non-null may still hold bad lines: libical keeps them in the tree
  // as error properties, which are counted here.
  EXPECT_EQ(icalcomponent_count_errors(calendar.get()), 0) << text;
  EXPECT_STREQ(icalproperty_get_version(
                   icalcomponent_get_first_property(calendar.get(), ICAL_VERSION_PROPERTY)),
               "2.0");
  EXPECT_NE(icalcomponent_get_first_property(calendar.get(), ICAL_PRODID_PROPERTY), nullptr);
  // The walk takes components of any kind, so that one other than a VEVENT fails the check below
  // instead of being passed over.
  for (icalcomponent* e = icalcomponent_get_first_component(calendar.get(), ICAL_ANY_COMPONENT);
       e != nullptr; e = icalcomponent_get_next_component(calendar.get(), ICAL_ANY_COMPONENT)) {
    EXPECT_EQ(icalcomponent_isa(e), ICAL_VEVENT_COMPONENT);
    const char* summary = icalcomponent_get_summary(e);
    // The values are matched to the fields of ReadEvent by position. As all are strings, a swap
    // would compile, so both orders must change together.
    events.push_back({icalcomponent_get_uid(e), Written(e, ICAL_DTSTART_PROPERTY),
                      Written(e, ICAL_DTEND_PROPERTY), Written(e, ICAL_DURATION_PROPERTY),
                      summary != nullptr ? summary : "<none>",
                      Extension(e, "X-QUILL-DAYSTONE-NAME"),
                      Extension(e, "X-QUILL-DAYSTONE-MESSAGE"), Written(e, ICAL_DTSTAMP_PROPERTY)});
  }
  return events;
}

// `text` with its folded lines joined again.
std::string Unfolded(const std::string& text) {
  std::string joined;
  for (size_t i = 0; i < text.size(); ++i) {
    // A fold is CR LF and one blank. The step of 2 and the loop's own step pass over all three
    // octets: "ab\r\n cd" gives "abcd". A CR LF without a blank after it stays, so whole lines can
    // still be searched for.
    if (text.compare(i, 3, "\r\n ") == 0) {
      i += 2;
      continue;
    }
    joined += text[i];
  }
  return joined;
}

TEST(IcalExport, OddTextsComeBackThroughLibical) {
  const CalendarExport calendar = ExportCalendar(TableOf(test::kOddTexts), kStamp, ReminderAlarm{});
  EXPECT_TRUE(calendar.leftOut.empty());
  const std::vector<ReadEvent> events = ReadBack(calendar.text);
  // The loop below indexes `expected` by event, so the count must be exact before it starts.
  ASSERT_EQ(events.size(), 6u);
  // libical reads every value without the blanks at either end; the X- lines
  // are TEXT, escaped, and count those blanks.
  struct Expected {
    // In BLANKS=m-n, m counts the leading and n the trailing blanks: "  Ann" has 2-0. The SUMMARY
    // joins name and message with " - ", so a message with two leading blanks shows three after
    // the dash. A null line means that none is looked for.
    const char *dtstart, *dtend, *summary, *name, *message, *nameLine, *messageLine;
  } expected[] = {
      {"19991225", "19991226", "Bob - Merry Christmas, \"Bob\"; see you", "Bob",
       "Merry Christmas, \"Bob\"; see you", "X-QUILL-DAYSTONE-NAME;X-QUILL-DAYSTONE-BLANKS=0-0:Bob",
       "X-QUILL-DAYSTONE-MESSAGE;X-QUILL-DAYSTONE-BLANKS=0-0:Merry Christmas\\, \"Bob\"\\; see "
       "you"},
      {"20000102", "20000103", "No name - but a dash", "<none>", "No name - but a dash", nullptr,
       "X-QUILL-DAYSTONE-MESSAGE;X-QUILL-DAYSTONE-BLANKS=0-0:No name - but a dash"},
      {"20000229", "20000301", "Ann -   leading blanks, trailing too", "Ann",
       "leading blanks, trailing too", "X-QUILL-DAYSTONE-NAME;X-QUILL-DAYSTONE-BLANKS=2-0:  Ann",
       "X-QUILL-DAYSTONE-MESSAGE;X-QUILL-DAYSTONE-BLANKS=2-2:  leading blanks\\, trailing too  "},
      {"20010304", "20010305", "Jürgen - Grüße ¢ ½ \\ back\\slash", "Jürgen",
       "Grüße ¢ ½ \\ back\\slash", "X-QUILL-DAYSTONE-NAME;X-QUILL-DAYSTONE-BLANKS=0-0:Jürgen",
       "X-QUILL-DAYSTONE-MESSAGE;X-QUILL-DAYSTONE-BLANKS=0-0:Grüße ¢ ½ \\\\ back\\\\slash"},
      {"20020506", "20020507", "☺☻ - pictures ♥♪◙⌂", "☺☻", "pictures ♥♪◙⌂",
       "X-QUILL-DAYSTONE-NAME;X-QUILL-DAYSTONE-BLANKS=0-0:☺☻",
       "X-QUILL-DAYSTONE-MESSAGE;X-QUILL-DAYSTONE-BLANKS=0-0:pictures ♥♪◙⌂"},
      // Empty texts have no line at all.
      {"20030708", "20030709", "<none>", "<none>", "<none>", nullptr, nullptr},
  };
  // The message line has 53 octets in front of its text, so a text of more than 22 octets is
  // folded and could not be found in one piece.
  const std::string lines = Unfolded(calendar.text);
  for (size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i].dtstart, std::string("DTSTART;VALUE=DATE:") + expected[i].dtstart);
    // DTEND is the first day after the event, so the leap day 20000229 ends on 20000301.
    EXPECT_EQ(events[i].dtend, std::string("DTEND;VALUE=DATE:") + expected[i].dtend);
    EXPECT_EQ(events[i].summary, expected[i].summary);
    EXPECT_EQ(events[i].name, expected[i].name);
    EXPECT_EQ(events[i].message, expected[i].message);
    EXPECT_EQ(events[i].stamp, "DTSTAMP:20240305T060708Z");
    for (const char* line : {expected[i].nameLine, expected[i].messageLine}) {
      if (line == nullptr) continue;
      // CR LF on both sides makes this match a whole line, trailing blanks included, which the
      // values read by libical cannot show.
      EXPECT_NE(lines.find(std::string("\r\n") + line + "\r\n"), std::string::npos) << line << "\n"
                                                                                    << lines;
    }
  }
  EXPECT_EQ(lines.find("X-QUILL-DAYSTONE-NAME;X-QUILL-DAYSTONE-BLANKS=0-0:\r\n"),
            std::string::npos);
}

TEST(IcalExport, TextsOfBlanksAloneByte0AndCtrlZStandAsGlyphs) {
  // The length 5 is given because a plain literal would end at byte 0. The literal is split before
  // "c", which would otherwise be read as a further digit of the hex escape.
  const CalendarExport calendar = ExportCalendar(TableOf({{"06-01-2024", "   ",
                                                           std::string("a\0b\x1a"
                                                                       "c",
                                                                       5)}}),
                                                 kStamp, ReminderAlarm{});
  const std::string lines = Unfolded(calendar.text);
  // In a text of blanks alone, all three count as leading ones: 3-0, not 3-3.
  EXPECT_NE(lines.find("\r\nX-QUILL-DAYSTONE-NAME;X-QUILL-DAYSTONE-BLANKS=3-0:   \r\n"),
            std::string::npos)
      << lines;
  EXPECT_NE(lines.find("\r\nX-QUILL-DAYSTONE-MESSAGE;X-QUILL-DAYSTONE-BLANKS=0-0:a␀b→c\r\n"),
            std::string::npos)
      << lines;
  // The SUMMARY shows byte 0 as the blank the screen shows.
  EXPECT_NE(lines.find("\r\nSUMMARY:    - a b→c\r\n"), std::string::npos) << lines;
}

TEST(IcalExport, LinesEndInCrLfAndAreFoldedAt75Octets) {
  // With the 53 octets in front, the message line has 53 + 210 = 263 octets, so it takes at least
  // four lines.
  const std::string longText(70, '\xdb');  // 70 full blocks, three octets each in UTF-8
  const CalendarExport calendar =
      ExportCalendar(TableOf({{"06-01-2024", "0123456789", longText}}), kStamp, ReminderAlarm{});
  size_t start = 0;
  int lines = 0;
  while (start < calendar.text.size()) {
    const size_t end = calendar.text.find("\r\n", start);
    // The test must stop here: `npos` + 2 wraps round to 1, and the loop would start over from
    // there.
    ASSERT_NE(end, std::string::npos) << "a line without CR LF at " << start;
    // The 75 octets leave out the CR LF but include the blank that opens a continuation line.
    EXPECT_LE(end - start, 75u) << calendar.text.substr(start, end - start);
    EXPECT_EQ(calendar.text.substr(start, end - start).find('\n'), std::string::npos);
    start = end + 2;
    ++lines;
  }
  // An empty text would skip the loop and pass its checks, so a least number of lines is asked
  // for.
  EXPECT_GT(lines, 12);
  const std::vector<ReadEvent> events = ReadBack(calendar.text);
  ASSERT_EQ(events.size(), 1u);
  std::string blocks;
  for (int i = 0; i < 70; ++i) blocks += "█";
  EXPECT_EQ(events[0].message, blocks);
}

TEST(IcalExport, RecordsWhoseDateTextNamesNoDayAreLeftOutAndCounted) {
  const CalendarExport calendar = ExportCalendar(TableOf({
                                                     {"02-30-1999", "A", "no such day"},
                                                     {"06-01-2024", "B", "kept"},
                                                     {"6-1-2024", "C", "short form"},
                                                     {"06/01/2024", "D", "slashes"},
                                                     {"", "E", "no date"},
                                                 }),
                                                 kStamp, ReminderAlarm{});
  ASSERT_EQ(calendar.leftOut.size(), 4u);
  // 02-30-1999 has the right form and fails only as a day; the other three already fail by their
  // form, "6-1-2024" for its missing zeros.
  const char* const reasons[] = {"not a real day", "the date is not of the form mm-dd-yyyy",
                                 "the date is not of the form mm-dd-yyyy",
                                 "the date is not of the form mm-dd-yyyy"};
  // The records left out keep the order of the table; B, the second one, is exported although
  // records around it are not.
  const char* const names[] = {"A", "C", "D", "E"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(calendar.leftOut[i].record.name, names[i]);
    EXPECT_EQ(calendar.leftOut[i].reason, reasons[i]);
  }
  const std::vector<ReadEvent> events = ReadBack(calendar.text);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "B");
}

TEST(IcalExport, TheLastDayOfYear9999LastsOneDayWithoutAnEndDate) {
  const std::vector<ReadEvent> events = ReadBack(
      ExportCalendar(TableOf({{"12-31-9999", "Z", "the end"}}), kStamp, ReminderAlarm{}).text);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].dtstart, "DTSTART;VALUE=DATE:99991231");
  // An end date would be 1 January 10000, whose year does not fit the four digits of a DATE, so a
  // duration of one day stands in its place.
  EXPECT_EQ(events[0].dtend, "");
  EXPECT_EQ(events[0].duration, "DURATION:P1D");
}

TEST(IcalExport, AnEmptyTableIsACalendarWithoutEvents) {
  EXPECT_TRUE(ReadBack(ExportCalendar(ReminderTable{}, kStamp, ReminderAlarm{}).text).empty());
}

TEST(IcalExport, UidsStayTheSameForTheSameRecordAcrossExports) {
  const Reminder birthday{"05-17-2024", "Ann", "Birthday"};
  const Reminder other{"01-01-2024", "", "New year"};
  const auto uids = [](const std::vector<Reminder>& records, std::time_t stamp) {
    std::vector<std::string> all;
    for (const ReadEvent& e :
         ReadBack(ExportCalendar(TableOf(records), stamp, ReminderAlarm{}).text)) {
      all.push_back(e.uid);
    }
    return all;
  };
  const std::vector<std::string> first = uids({birthday, birthday, other}, kStamp);
  ASSERT_EQ(first.size(), 3u);
  // Equal records differ by their position among equals; every UID is unique.
  EXPECT_NE(first[0], first[1]);
  EXPECT_NE(first[0], first[2]);
  EXPECT_NE(first[1], first[2]);
  // The second argument is the position among equal records, counted from 1, not the slot in the
  // table.
  EXPECT_EQ(first[0], ReminderUid(birthday, 1));
  EXPECT_EQ(first[1], ReminderUid(birthday, 2));
  // Later, with another record first and another moment: the same UIDs.
  const std::vector<std::string> later = uids({other, birthday, birthday}, kStamp + 86400);
  ASSERT_EQ(later.size(), 3u);
  // `other` moved from third to first place and the stamp is a day later, so neither the slot nor
  // the moment of export may enter the UID.
  EXPECT_EQ(later[0], first[2]);
  EXPECT_EQ(later[1], first[0]);
  EXPECT_EQ(later[2], first[1]);
  // Any change of the texts gives another UID, the field limits included.
  EXPECT_NE(ReminderUid({"05-17-2024", "Ann", "Birthday!"}, 1), first[0]);
  // Name and message run together give "AnnBirthday" in both records, so the UID must also depend
  // on where the name ends.
  EXPECT_NE(ReminderUid({"05-17-2024", "AnnB", "irthday"}, 1), first[0]);
  EXPECT_NE(ReminderUid({"05-18-2024", "Ann", "Birthday"}, 1), first[0]);
}

}  // namespace
}  // namespace qd
