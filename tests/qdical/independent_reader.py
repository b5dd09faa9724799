"""The records a calendar should give, worked out by python3-icalendar and
python3-recurring-ical-events, written one a line as DATE|NAME|MESSAGE in
UTF-8 and sorted.

Usage: python3 independent_reader.py CALENDAR YYYY-MM-DD DAYS
The local time zone is the one TZ names. Events that do not recur give a
record on their local date whenever it is; recurring ones, each occurrence
whose local date lies in the DAYS days from the date given.
"""
import datetime
import sys
import unicodedata

import icalendar
import recurring_ical_events

path, first, days = sys.argv[1], datetime.date.fromisoformat(sys.argv[2]), int(sys.argv[3])
end = first + datetime.timedelta(days=days)
with open(path, 'rb') as f:
    text = f.read()
# Calendars one after the other in one file are read one by one.
calendars = icalendar.Calendar.from_ical(text, multiple=True)


def local(start):
    """The local date and time of day (None for a date) of a DTSTART value."""
    if isinstance(start, datetime.datetime):
        if start.tzinfo is not None:
            start = start.astimezone()
        return start.date(), start.strftime('%H:%M ')
    return start, None


def cp437(text):
    """The text as code page 437 allows it, back in UTF-8: "?" for what it lacks."""
    text = unicodedata.normalize('NFC', text)
    return ''.join(c if c.isprintable() and c.encode('cp437', 'replace') != b'?' or c == '?'
                   else '?' for c in text)


def record(event):
    start = event['DTSTART']
    # A calendar may give an event two starts; the first counts.
    start = (start[0] if isinstance(start, list) else start).dt
    date, time = local(start)
    summary = cp437(str(event.get('SUMMARY', '')))
    name, message = '', summary
    cut = summary.find(' - ')
    if 0 <= cut <= 10:
        name, message = summary[:cut], summary[cut + 3:]
    message = ((time or '') + message)[:70]
    return date, '%02d-%02d-%04d|%s|%s' % (date.month, date.day, date.year, name, message)


RECURRING = ('RRULE', 'RDATE', 'RECURRENCE-ID')


def cancelled(event):
    return str(event.get('STATUS', '')).upper() == 'CANCELLED'


def key(event):
    """What tells a single event from the occurrences of a recurring one."""
    return str(event.get('UID')), event['DTSTART'].to_ical(), str(event.get('SUMMARY'))


lines = []
for calendar in calendars:
    uids = {str(event['UID']) for event in calendar.walk('VEVENT')
            if 'UID' in event and any(k in event for k in RECURRING)}
    singles = set()
    for event in calendar.walk('VEVENT'):
        if any(k in event for k in RECURRING) or ('UID' in event and str(event['UID']) in uids):
            continue
        singles.add(key(event))
        if cancelled(event):
            continue
        date, line = record(event)
        if 1989 <= date.year <= 9999:
            lines.append(line)
    # Two days either side cover any difference between time zones.
    margin = datetime.timedelta(days=2)
    for event in recurring_ical_events.of(calendar).between(first - margin, end + margin):
        if key(event) in singles or cancelled(event):
            continue
        date, line = record(event)
        if first <= date < end:
            lines.append(line)
for line in sorted(lines):
    print(line)
