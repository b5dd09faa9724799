#include "icalendar/calendar_export.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "core/hash.h"
#include "core/version.h"
#include "icalendar/date_text.h"
#include "icalendar/exported_texts.h"
#include "icalendar/libical_handles.h"
#include "icalendar/reminder_summary.h"
#include "icalendar/text_conversion.h"

namespace qd {
namespace {

// The product that wrote the calendar, with the release it came with.
const std::string kProductId = "-//Quill-Daystone//qdical " + std::string(kReleaseVersion) + "//EN";

// The text of the alarm of a reminder whose SUMMARY shows nothing.
constexpr char kTextOfNoText[] = "Reminder";

// A property of `kind` that holds the date `date` (VALUE=DATE). The value is
// made from its text: libical makes none from fields for years after 3000.
icalproperty* DateProperty(icalproperty_kind kind, const CalendarDate& date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02d%02d", date.year, date.month, date.day);
  icalproperty* property = icalproperty_new(kind);
  icalproperty_set_value(property, icalvalue_new_from_string(ICAL_DATE_VALUE, text));
  return property;
}

// The VEVENT of one record on `date`, without the X- properties of its texts.
icalcomponent* ReminderEvent(const Reminder& reminder, const CalendarDate& date,
                             const std::string& uid, const icaltimetype& stamp) {
  icalcomponent* event = icalcomponent_new_vevent();
  icalcomponent_add_property(event, icalproperty_new_uid(uid.c_str()));
  icalcomponent_add_property(event, icalproperty_new_dtstamp(stamp));
  icalcomponent_add_property(event, DateProperty(ICAL_DTSTART_PROPERTY, date));
  // 31 December 9999 has no next day that iCalendar can write.
  if (date != CalendarDate{9999, 12, 31}) {
    icalcomponent_add_property(event, DateProperty(ICAL_DTEND_PROPERTY, NextDay(date)));
  } else {
    icalcomponent_add_property(event, icalproperty_new_duration(icaldurationtype_from_int(86400)));
  }
  // An empty SUMMARY is left out: libical takes an empty value for an error.
  const std::string summary = Cp437ToUtf8(SummaryOf(reminder.name, reminder.message));
  if (!summary.empty())
    icalcomponent_add_property(event, icalproperty_new_summary(summary.c_str()));
  // A reminder is no appointment: its day stays free.
  icalcomponent_add_property(event, icalproperty_new_transp(ICAL_TRANSP_TRANSPARENT));
  return event;
}

// The VALARM of one record's event: its text on the screen `alarm.minutes`
// after the start of the event's day. The event starts at that day's 00:00
// (a date, floating), and a TRIGGER of a duration counts from the start.
std::string AlarmText(const Reminder& reminder, const ReminderAlarm& alarm) {
  IcalComponentPtr component(icalcomponent_new_valarm());
  icalcomponent_add_property(component.get(), icalproperty_new_action(ICAL_ACTION_DISPLAY));
  icaltriggertype trigger{};
  trigger.time = icaltime_null_time();
  trigger.duration = icaldurationtype_from_int(alarm.minutes * 60);
  icalcomponent_add_property(component.get(), icalproperty_new_trigger(trigger));
  // A display alarm needs a text, and libical takes one of blanks alone for none.
  std::string text = Cp437ToUtf8(SummaryOf(reminder.name, reminder.message));
  if (text.find_first_not_of(' ') == std::string::npos) text = kTextOfNoText;
  icalcomponent_add_property(component.get(), icalproperty_new_description(text.c_str()));
  return IcalText(component.get());
}

// The text of one record's VEVENT: libical's, with the lines of the exact
// texts before its END line (libical does not escape X- values as TEXT), and
// after them its alarm, if any, since an event's alarms follow its
// properties. An empty text has no line: libical takes an empty value for an
// error, and a missing one reads as empty.
std::string ReminderEventText(const Reminder& reminder, const CalendarDate& date,
                              const std::string& uid, const icaltimetype& stamp,
                              const std::optional<ReminderAlarm>& alarm) {
  IcalComponentPtr event(ReminderEvent(reminder, date, uid, stamp));
  std::string text = IcalText(event.get());
  // Before libical's END line, wherever it stands.
  const size_t end = text.rfind("END:VEVENT");
  std::string lines;
  if (!reminder.name.empty()) lines += ExportedTextLine(kNameProperty, reminder.name);
  if (!reminder.message.empty()) lines += ExportedTextLine(kMessageProperty, reminder.message);
  if (alarm) lines += AlarmText(reminder, *alarm);
  text.insert(end == std::string::npos ? text.size() : end, lines);
  return text;
}

// The calendar's own lines, before its events, and its END line.
struct CalendarFrame {
  std::string head;
  std::string endLine;
};

CalendarFrame EmptyCalendar() {
  IcalComponentPtr calendar(icalcomponent_new_vcalendar());
  icalcomponent_add_property(calendar.get(), icalproperty_new_version("2.0"));
  icalcomponent_add_property(calendar.get(), icalproperty_new_prodid(kProductId.c_str()));
  icalcomponent_add_property(calendar.get(), icalproperty_new_calscale("GREGORIAN"));
  CalendarFrame frame;
  frame.head = IcalText(calendar.get());
  const size_t end = frame.head.rfind("END:VCALENDAR");
  if (end != std::string::npos) {
    frame.endLine = frame.head.substr(end);
    frame.head.resize(end);
  }
  return frame;
}

icaltimetype StampTime(std::time_t stamp) {
  return icaltime_from_timet_with_zone(stamp, 0, icaltimezone_get_utc_timezone());
}

}  // namespace

std::string ReminderUid(const Reminder& reminder, int position) {
  Fnv1a hash;
  for (const std::string* text : {&reminder.dateText, &reminder.name, &reminder.message}) {
    // The length first (two bytes), so that where one field ends counts.
    hash.Add(static_cast<uint8_t>(text->size() >> 8));
    hash.Add(static_cast<uint8_t>(text->size()));
    hash.Add(*text);
  }
  char uid[64];
  std::snprintf(uid, sizeof uid, "%016llx-%d@quill-daystone",
                static_cast<unsigned long long>(hash.value()), position);
  return uid;
}

std::optional<std::string> ReminderItemText(const Reminder& reminder, const std::string& uid,
                                            std::time_t stamp,
                                            const std::optional<ReminderAlarm>& alarm) {
  const std::optional<CalendarDate> date = ReadDateText(reminder.dateText);
  if (!date) return std::nullopt;
  const CalendarFrame frame = EmptyCalendar();
  return frame.head + ReminderEventText(reminder, *date, uid, StampTime(stamp), alarm) +
         frame.endLine;
}

CalendarExport ExportCalendar(const ReminderTable& table, std::time_t stamp,
                              const std::optional<ReminderAlarm>& alarm) {
  const icaltimetype stampTime = StampTime(stamp);
  CalendarExport result;
  // The events go between the calendar's own lines and its END line.
  const CalendarFrame frame = EmptyCalendar();
  result.text = frame.head;
  const std::string& endLine = frame.endLine;
  // How many records equal to each one came so far.
  std::map<Reminder, int> seen;
  for (int k = 1; k <= table.count && k <= kMaxReminders; ++k) {
    const Reminder& reminder = table.slots[k];
    const std::optional<CalendarDate> date = ReadDateText(reminder.dateText);
    if (!date) {
      result.leftOut.push_back({reminder, HasDateForm(reminder.dateText)
                                              ? "not a real day"
                                              : "the date is not of the form mm-dd-yyyy"});
      continue;
    }
    const int position = ++seen[reminder];
    result.text +=
        ReminderEventText(reminder, *date, ReminderUid(reminder, position), stampTime, alarm);
  }
  result.text += endLine;
  return result;
}

}  // namespace qd
