#!/usr/bin/env python3
"""Writes a calendar folder (a vdir) of items as phones write them, for bench/run.

Usage: phone_items.py FOLDER [--coming N] [--past N] [--series N]
                      [--joined FILE] [--concatenated FILE]

Each item is one .ics file of its own (named by a random-looking id, not by
its UID), one VCALENDAR with a full VTIMEZONE of its own (Europe/Berlin with
its DAYLIGHT and STANDARD rules, one in six America/New_York) and one VEVENT
timed with DTSTART and DTEND in that zone, UID, DTSTAMP, LAST-MODIFIED,
SEQUENCE and a VALARM, lines ended by CR LF and folded at 75 octets.
By default 2300 items in the coming year, 600 in the past year and 100
weekly series (a third of them with EXDATEs, some moved occurrences, some
ending by UNTIL or COUNT). Today is the local date.

--joined FILE writes the same events as one calendar, each time zone once;
--concatenated FILE the items' files one after the other.
The output is the same from one run to the next on the same day.
"""
import argparse
import datetime as dt
import os
import random
import sys

BERLIN = [
    # As most phones write it.
    """BEGIN:VTIMEZONE
TZID:Europe/Berlin
X-LIC-LOCATION:Europe/Berlin
BEGIN:DAYLIGHT
TZOFFSETFROM:+0100
TZOFFSETTO:+0200
TZNAME:CEST
DTSTART:19700329T020000
RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU
END:DAYLIGHT
BEGIN:STANDARD
TZOFFSETFROM:+0200
TZOFFSETTO:+0100
TZNAME:CET
DTSTART:19701025T030000
RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU
END:STANDARD
END:VTIMEZONE""",
    # As desktop programs write it: the same rules, other starts.
    """BEGIN:VTIMEZONE
TZID:Europe/Berlin
BEGIN:STANDARD
DTSTART:19961027T030000
RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10
TZNAME:CET
TZOFFSETFROM:+0200
TZOFFSETTO:+0100
END:STANDARD
BEGIN:DAYLIGHT
DTSTART:19810329T020000
RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3
TZNAME:CEST
TZOFFSETFROM:+0100
TZOFFSETTO:+0200
END:DAYLIGHT
END:VTIMEZONE""",
]
NEW_YORK = """BEGIN:VTIMEZONE
TZID:America/New_York
X-LIC-LOCATION:America/New_York
BEGIN:DAYLIGHT
TZOFFSETFROM:-0500
TZOFFSETTO:-0400
TZNAME:EDT
DTSTART:20070311T020000
RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU
END:DAYLIGHT
BEGIN:STANDARD
TZOFFSETFROM:-0400
TZOFFSETTO:-0500
TZNAME:EST
DTSTART:20071104T020000
RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU
END:STANDARD
END:VTIMEZONE"""

SUBJECTS = [
    "Dentist", "Team meeting", "Call mum", "Piano lesson", "Car service", "Lunch with Sam",
    "Project review", "Yoga", "Parents' evening", "Haircut", "Flight to Lisbon", "Standup",
    "Doctor - blood test", "Gym", "Book club", "Pay rent", "Football practice", "1:1 with Alex",
    "Dinner at Marta's", "Budget planning Q3", "Vet - annual check", "Choir rehearsal",
]
PLACES = ["", "", "Office, room 4.12", "Hauptstraße 12, Berlin", "Zoom", "Café Nord", "Home"]
WEEKDAYS = ["MO", "TU", "WE", "TH", "FR", "SA", "SU"]


def fold(line):
    """Folds a content line at 75 octets, as RFC 5545 says."""
    data = line.encode("utf-8")
    if len(data) <= 75:
        return line
    parts, start, limit = [], 0, 75
    while start < len(data):
        end = min(start + limit, len(data))
        while end < len(data) and (data[end] & 0xC0) == 0x80:
            end -= 1  # never inside a character
        parts.append(data[start:end].decode("utf-8"))
        start, limit = end, 74
    return "\r\n ".join(parts)


def stamp(t):
    return t.strftime("%Y%m%dT%H%M%SZ")


def local(t):
    return t.strftime("%Y%m%dT%H%M%S")


class Writer:
    def __init__(self, today):
        self.rng = random.Random(20240611)
        self.today = today
        self.now = dt.datetime.combine(today, dt.time(7, 30))

    def uuid(self):
        h = "%032x" % self.rng.getrandbits(128)
        return "-".join([h[:8], h[8:12], "4" + h[13:16], h[16:20], h[20:]]).upper()

    def alarm(self):
        minutes = self.rng.choice([5, 10, 15, 30, 60, 1440])
        return [
            "BEGIN:VALARM",
            "ACTION:DISPLAY",
            "DESCRIPTION:Reminder",
            "TRIGGER:-PT%dM" % minutes if minutes < 1440 else "TRIGGER:-P1D",
            "UID:" + self.uuid(),
            "X-WR-ALARMUID:" + self.uuid(),
            "END:VALARM",
        ]

    def event(self, uid, zone, start, minutes, modified, sequence, extra=(), subject=None):
        end = start + dt.timedelta(minutes=minutes)
        subject = subject or self.rng.choice(SUBJECTS)
        lines = [
            "BEGIN:VEVENT",
            "CREATED:" + stamp(modified - dt.timedelta(days=self.rng.randint(0, 40))),
            "UID:" + uid,
            "DTSTAMP:" + stamp(modified),
            "LAST-MODIFIED:" + stamp(modified),
            "SEQUENCE:%d" % sequence,
            "SUMMARY:" + subject,
            "DTSTART;TZID=%s:%s" % (zone, local(start)),
            "DTEND;TZID=%s:%s" % (zone, local(end)),
            "TRANSP:OPAQUE",
            "X-MOZ-GENERATION:%d" % (sequence + 1),
        ]
        place = self.rng.choice(PLACES)
        if place:
            lines.append("LOCATION:" + place.replace(",", "\\,"))
        if self.rng.random() < 0.3:
            lines.append("DESCRIPTION:Notes for %s: bring the papers\\, the laptop and the charger\\; "
                         "ask about the next date and write it down before leaving." % subject.lower())
        lines.extend(extra)
        lines.extend(self.alarm())
        lines.append("END:VEVENT")
        return lines

    def zone(self, k):
        if k % 6 == 5:
            return "America/New_York", NEW_YORK
        return "Europe/Berlin", BERLIN[0 if k % 4 else 1]

    def start_on(self, day):
        hour = self.rng.randint(7, 20)
        return dt.datetime.combine(day, dt.time(hour, self.rng.choice([0, 15, 30, 45])))

    def items(self, coming, past, series):
        """Yields (zone text, events' lines) for each item."""
        k = 0
        for n in range(coming):
            day = self.today + dt.timedelta(days=1 + n * 364 // max(coming, 1))
            zone, text = self.zone(k)
            modified = self.now - dt.timedelta(days=self.rng.randint(1, 200), minutes=self.rng.randint(0, 1440))
            yield text, self.event(self.uuid(), zone, self.start_on(day), self.rng.choice([30, 45, 60, 90]),
                                   modified, self.rng.choice([0, 0, 0, 1, 2]))
            k += 1
        for n in range(past):
            day = self.today - dt.timedelta(days=1 + n * 364 // max(past, 1))
            zone, text = self.zone(k)
            modified = dt.datetime.combine(day, dt.time(6, 0)) - dt.timedelta(days=self.rng.randint(1, 60))
            yield text, self.event(self.uuid(), zone, self.start_on(day), self.rng.choice([30, 60]),
                                   modified, self.rng.choice([0, 1]))
            k += 1
        for n in range(series):
            zone, text = self.zone(k)
            first = self.start_on(self.today - dt.timedelta(days=self.rng.randint(7, 400)))
            day = WEEKDAYS[first.weekday()]
            rule = "RRULE:FREQ=WEEKLY;BYDAY=" + day
            if n % 10 == 3:
                rule += ";UNTIL=" + stamp(first + dt.timedelta(days=700))
            elif n % 10 == 7:
                rule = "RRULE:FREQ=WEEKLY;INTERVAL=2;COUNT=80;BYDAY=" + day
            extra = [rule]
            # A third have occurrences taken out, one or two in the coming weeks.
            weeks_ahead = (self.today - first.date()).days // 7 + 1
            if n % 3 == 0:
                step = 2 if "INTERVAL=2" in rule else 1
                out = [first + dt.timedelta(weeks=step * (weeks_ahead // step + m)) for m in (1, 3)][: 1 + n % 2]
                extra.append("EXDATE;TZID=%s:%s" % (zone, ",".join(local(t) for t in out)))
            uid = self.uuid()
            modified = self.now - dt.timedelta(days=self.rng.randint(1, 6))
            events = self.event(uid, zone, first, 60, modified, self.rng.choice([0, 1, 3]), extra)
            # Every tenth has one occurrence moved by an hour, an event of its own.
            if n % 10 == 1 and "INTERVAL" not in rule:
                moved = first + dt.timedelta(weeks=weeks_ahead + 5)
                summary = next(l for l in events if l.startswith("SUMMARY:"))[len("SUMMARY:"):]
                events += self.event(uid, zone, moved + dt.timedelta(hours=1), 60, modified, 1,
                                     ["RECURRENCE-ID;TZID=%s:%s" % (zone, local(moved))], summary)
            yield text, events
            k += 1


def calendar(zones, events):
    lines = ["BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//Phone vendor//Calendar 17.5//EN", "CALSCALE:GREGORIAN"]
    for z in zones:
        lines.extend(z.split("\n"))
    lines.extend(events)
    lines.append("END:VCALENDAR")
    return "".join(fold(l) + "\r\n" for l in lines).encode("utf-8")


def main():
    p = argparse.ArgumentParser(description="Writes a vdir of phone-shaped items.")
    p.add_argument("folder")
    p.add_argument("--coming", type=int, default=2300)
    p.add_argument("--past", type=int, default=600)
    p.add_argument("--series", type=int, default=100)
    p.add_argument("--joined")
    p.add_argument("--concatenated")
    a = p.parse_args()
    os.makedirs(a.folder, exist_ok=True)
    w = Writer(dt.date.today())
    names = set()
    joined_zones, joined_events, concatenated = [], [], []
    for text, events in w.items(a.coming, a.past, a.series):
        name = "%032x" % w.rng.getrandbits(128)
        assert name not in names
        names.add(name)
        data = calendar([text], events)
        with open(os.path.join(a.folder, name + ".ics"), "wb") as f:
            f.write(data)
        concatenated.append(data)
        # One calendar holds one definition of each zone: the first met.
        if not any(z.split("\n")[1] == text.split("\n")[1] for z in joined_zones):
            joined_zones.append(text)
        joined_events.extend(events)
    if a.joined:
        with open(a.joined, "wb") as f:
            f.write(calendar(joined_zones, joined_events))
    if a.concatenated:
        with open(a.concatenated, "wb") as f:
            f.write(b"".join(concatenated))
    return 0


if __name__ == "__main__":
    sys.exit(main())
