// Fuzzes the reading of calendars by qdical: any bytes either are refused
// with a CalendarError or give records whose dates the programs can show.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "icalendar/calendar_import.h"
#include "icalendar/calendar_parse.h"
#include "icalendar/date_text.h"

// Reads the input as a calendar on a fixed day and checks the records it gives.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const qd::CalendarRecords found =
        qd::ReadCalendarRecords(text, qd::ImportWindow({2024, 2, 29}));
    for (const qd::Reminder& record : found.records) {
      const auto date = qd::ReadDateText(record.dateText);
      if (!date || !qd::InReminderYears(*date)) std::abort();
    }
  } catch (const qd::CalendarError&) {
    // A refused calendar is an ordinary outcome.
  }
  return 0;
}
