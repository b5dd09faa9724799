"""The records a calendar should give, worked out by python3-icalendar and
python3-recurring-ical-events, written one a line as DATE|NAME|MESSAGE in
UTF-8 and sorted.

Usage: python3 independent_reader.py CALENDAR YYYY-MM-DD DAYS
The local time zone is the one TZ names. Events that do not recur give a
record on their local date whenever it is; recurring ones, each occurrence
whose local date lies in the DAYS days from the date given. An event of
several days (up to 31) gives one on each of its days, the time of day on
the first alone; a recurring one's days count from the date given.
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


def local_moment(value):
    """A DTSTART or DTEND datetime by the local clock (a floating one as it is)."""
    return value.astimezone() if value.tzinfo is not None else value


def days_of(event, start):
    """The local dates an event lies on, from its start to its end (DTEND,
    or DURATION), one at least; one when there are more than 31."""
    end = None
    if 'DTEND' in event:
        end = event['DTEND'].dt
    elif 'DURATION' in event:
        end = start + event['DURATION'].dt
    if end is None:
        return 1
    if isinstance(start, datetime.datetime) != isinstance(end, datetime.datetime):
        return 1
    if isinstance(start, datetime.datetime):
        if end <= start:
            return 1
        last = local_moment(end - datetime.timedelta(seconds=1)).date()
        days = (last - local_moment(start).date()).days + 1
    else:
        days = (end - start).days
    return days if 1 <= days <= 31 else 1


def records(event):
    """The records of an event: its start's date first, then each later day
    of an event of several days, the time of day on the first alone."""
    start = event['DTSTART']
    # A calendar may give an event two starts; the first counts.
    start = (start[0] if isinstance(start, list) else start).dt
    date, time = local(start)
    summary = cp437(str(event.get('SUMMARY', '')))
    name, message = '', summary
    cut = summary.find(' - ')
    if 0 <= cut <= 10:
        name, message = summary[:cut], summary[cut + 3:]
    result = []
    for day in range(days_of(event, start)):
        when = date + datetime.timedelta(days=day)
        text = (((time or '') if day == 0 else '') + message)[:70]
        result.append((date, when, '%02d-%02d-%04d|%s|%s' % (when.month, when.day, when.year,
                                                            name, text)))
    return result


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
        for _, date, line in records(event):
            if 1989 <= date.year <= 9999:
                lines.append(line)
    # Two days either side cover any difference between time zones, and a
    # month before it the occurrences of several days still under way.
    margin = datetime.timedelta(days=2)
    for event in recurring_ical_events.of(calendar).between(first - margin - datetime.timedelta(
            days=31), end + margin):
        if key(event) in singles or cancelled(event):
            continue
        for start, date, line in records(event):
            if start < end and first <= date:
                lines.append(line)
for line in sorted(lines):
    print(line)
