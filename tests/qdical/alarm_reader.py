"""The alarms of calendars' events as python3-icalendar reads them, one line
an event, in the order of the files and of the events in each:

    DATE|TRANSP|SUMMARY|ALARM;ALARM...

DATE is the date (or the local date) the event starts on, TRANSP its TRANSP
("" without one); each ALARM reads "ACTION RELATED MOMENT DESCRIPTION",
MOMENT being the date and time at which it goes off: for a TRIGGER of a
duration, the event's start (an all-day event's at 00:00 of its day) or its
end (RELATED=END) plus the duration; otherwise the TRIGGER's own time. An
event without an alarm has "-" in their place.

Usage: python3 alarm_reader.py CALENDAR...
"""
import datetime
import sys

import icalendar


def moment(value):
    """A DTSTART or DTEND value as a date and time: a date at its 00:00."""
    if isinstance(value, datetime.datetime):
        return value
    return datetime.datetime.combine(value, datetime.time())


def alarm_text(event, alarm):
    trigger = alarm['TRIGGER']
    related = trigger.params.get('RELATED', 'START')
    if isinstance(trigger.dt, datetime.timedelta):
        start = moment(event['DTSTART'].dt)
        if related == 'END':
            end = event.get('DTEND')
            base = moment(end.dt) if end is not None else start + event['DURATION'].dt
        else:
            base = start
        when = base + trigger.dt
    else:
        when = trigger.dt
    return '%s %s %s %s' % (alarm.get('ACTION'), related, when.isoformat(),
                            alarm.get('DESCRIPTION'))


for path in sys.argv[1:]:
    with open(path, 'rb') as f:
        calendar = icalendar.Calendar.from_ical(f.read())
    for event in calendar.walk('VEVENT'):
        start = event['DTSTART'].dt
        day = start.date() if isinstance(start, datetime.datetime) else start
        alarms = [alarm_text(event, a) for a in event.walk('VALARM')]
        print('|'.join([day.isoformat(), str(event.get('TRANSP', '')),
                        str(event.get('SUMMARY', '')), ';'.join(alarms) or '-']))
