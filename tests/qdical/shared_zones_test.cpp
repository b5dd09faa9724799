// Time zones shared by the items of a run: items of the same VTIMEZONE text
// share one zone object, and items whose zones bear one TZID but say other
// things each keep their own, however the objects' addresses come again.
#include "icalendar/shared_zones.h"

#include <gtest/gtest.h>

#include "ical_fixture.h"
#include "icalendar/calendar_import.h"

namespace qd {
namespace {

// An item whose zone "Office" is `offset` (+HHMM) all year, with an event at
// 12:00 on 12-24-2026 in it.
std::string OfficeItem(const std::string& offset, const std::string& uid) {
  return test::Calendar(
      "BEGIN:VTIMEZONE\nTZID:Office\nBEGIN:STANDARD\nDTSTART:19700101T000000\n"
      "TZOFFSETFROM:" +
      offset + "\nTZOFFSETTO:" + offset +
      "\nEND:STANDARD\nEND:VTIMEZONE\nBEGIN:VEVENT\nUID:" + uid +
      "\nDTSTAMP:20240101T000000Z\nDTSTART;TZID=Office:20261224T120000\n"
      "SUMMARY:Meeting\nEND:VEVENT\n");
}

std::string MessageOf(const std::string& calendar) {
  const CalendarRecords read = ReadCalendarRecords(calendar, ImportWindow({2026, 12, 20}));
  return read.records.empty() ? "(none)" : read.records.front().message;
}

TEST(SharedZones, ItemsOfTheSameZoneTextShareItAndOthersKeepTheirOwn) {
  test::IcalFolder folder("UTC0");
  // In turn, many times over: each item parsed and freed before the next,
  // so that a zone object may well be made where the last one was.
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(MessageOf(OfficeItem("+0100", "a")), "11:00 Meeting");
    EXPECT_EQ(MessageOf(OfficeItem("+0500", "b")), "07:00 Meeting");
    EXPECT_EQ(MessageOf(OfficeItem("-0330", "c")), "15:30 Meeting");
  }
  // Two calendars of the same zone text: one shared object for both.
  const std::vector<IcalComponentPtr> first = ParseCalendars(OfficeItem("+0100", "a"));
  const icaltimezone* firstZone =
      SharedZone(icalcomponent_get_timezone(first.front().get(), "Office"));
  const std::vector<IcalComponentPtr> second = ParseCalendars(OfficeItem("+0100", "d"));
  const icaltimezone* own = icalcomponent_get_timezone(second.front().get(), "Office");
  EXPECT_NE(own, firstZone);
  EXPECT_EQ(SharedZone(own), firstZone);
  // Another text under the same TZID: another shared object.
  const std::vector<IcalComponentPtr> third = ParseCalendars(OfficeItem("+0500", "e"));
  EXPECT_NE(SharedZone(icalcomponent_get_timezone(third.front().get(), "Office")), firstZone);
  // libical's own zones and UTC are their own.
  icaltimezone* berlin = icaltimezone_get_builtin_timezone("Europe/Berlin");
  EXPECT_EQ(SharedZone(berlin), berlin);
  EXPECT_EQ(SharedZone(icaltimezone_get_utc_timezone()), icaltimezone_get_utc_timezone());
}

}  // namespace
}  // namespace qd
