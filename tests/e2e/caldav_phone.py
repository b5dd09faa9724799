#!/usr/bin/python3
# The phone of the sync tests: a CalDAV client (python3-caldav) that makes
# calendars and adds, edits, removes and lists their events, as a phone does.
# Usage: caldav_phone.py URL [--calendar NAME] COMMAND [ARGS...]
#   --calendar NAME           the calendar of that name (without it, the first)
#   make [NAME]               makes a calendar ("reminders"), its id chosen by the
#                             server, as a phone or a web page makes it; prints the id
#                             (Radicale; Xandikos has one, "calendar")
#   add UID YYYYMMDD SUMMARY  an all-day event
#   add-timed UID YYYYMMDD HHMM TZID SUMMARY
#                             an hour at HHMM in zone TZID (Europe/Berlin,
#                             America/New_York, Asia/Tokyo, Asia/Kolkata), written
#                             as phones write it: its own VTIMEZONE, a VALARM,
#                             SEQUENCE, LAST-MODIFIED and X- properties
#   utc YYYYMMDD HHMM TZID    that time in UTC, as "mm-dd-yyyy HH:MM"
#   edit UID SUMMARY          a new SUMMARY for the event of UID
#   delete UID                removes the event of UID
#   list                      "yyyymmdd summary" of every event, sorted
#   state                     every event's URL and whole text, to tell any change
# The user is alice; the password is QD_CALDAV_PASSWORD, or "x".
import datetime
import os
import sys
import zoneinfo

import caldav

PASSWORD = os.environ.get("QD_CALDAV_PASSWORD") or "x"

# The zones of the timed events, as a phone's calendar writes them.
VTIMEZONES = {
    "Europe/Berlin": [
        "BEGIN:DAYLIGHT", "TZOFFSETFROM:+0100", "TZOFFSETTO:+0200", "TZNAME:CEST",
        "DTSTART:19700329T020000", "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU", "END:DAYLIGHT",
        "BEGIN:STANDARD", "TZOFFSETFROM:+0200", "TZOFFSETTO:+0100", "TZNAME:CET",
        "DTSTART:19701025T030000", "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU", "END:STANDARD"],
    "America/New_York": [
        "BEGIN:DAYLIGHT", "TZOFFSETFROM:-0500", "TZOFFSETTO:-0400", "TZNAME:EDT",
        "DTSTART:19700308T020000", "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU", "END:DAYLIGHT",
        "BEGIN:STANDARD", "TZOFFSETFROM:-0400", "TZOFFSETTO:-0500", "TZNAME:EST",
        "DTSTART:19701101T020000", "RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU", "END:STANDARD"],
    "Asia/Tokyo": [
        "BEGIN:STANDARD", "TZOFFSETFROM:+0900", "TZOFFSETTO:+0900", "TZNAME:JST",
        "DTSTART:19700101T000000", "END:STANDARD"],
    "Asia/Kolkata": [
        "BEGIN:STANDARD", "TZOFFSETFROM:+0530", "TZOFFSETTO:+0530", "TZNAME:IST",
        "DTSTART:19700101T000000", "END:STANDARD"],
}


def client(url):
    return caldav.DAVClient(url, username="alice", password=PASSWORD)


def calendar(url, name):
    calendars = client(url).principal().calendars()
    if name is not None:
        calendars = [c for c in calendars if c.name == name]
    if not calendars:
        sys.exit("no calendar " + (name or "") + " on " + url)
    return calendars[0]


def timed_event(uid, day, hhmm, tzid, summary):
    start = datetime.datetime.strptime(day + hhmm, "%Y%m%d%H%M")
    end = start + datetime.timedelta(hours=1)
    lines = ["BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//the phone//EN", "CALSCALE:GREGORIAN",
             "BEGIN:VTIMEZONE", "TZID:" + tzid] + VTIMEZONES[tzid] + ["END:VTIMEZONE",
             "BEGIN:VEVENT", "UID:" + uid, "DTSTAMP:20240101T000000Z", "CREATED:20240101T000000Z",
             "LAST-MODIFIED:20240101T000000Z", "SEQUENCE:1",
             f"DTSTART;TZID={tzid}:{start:%Y%m%dT%H%M%S}", f"DTEND;TZID={tzid}:{end:%Y%m%dT%H%M%S}",
             "SUMMARY:" + summary, "TRANSP:OPAQUE", "X-MOZ-GENERATION:1",
             "X-MOZ-LASTACK:20240101T000000Z",
             "BEGIN:VALARM", "ACTION:DISPLAY", "DESCRIPTION:" + summary, "TRIGGER:-PT15M",
             "END:VALARM", "END:VEVENT", "END:VCALENDAR"]
    return "\r\n".join(lines) + "\r\n"
def events(cal):
    return sorted(cal.events(), key=lambda e: str(e.url))


def by_uid(cal, uid):
    for event in events(cal):
        if event.vobject_instance.vevent.uid.value == uid:
            return event
    sys.exit("no event " + uid)


def main():
    url, args = sys.argv[1], sys.argv[2:]
    name = None
    if args[:1] == ["--calendar"]:
        name, args = args[1], args[2:]
    command, args = args[0], args[1:]
    if command == "make":
        made = client(url).principal().make_calendar(name=(args or ["reminders"])[0])
        print(str(made.url).rstrip("/").rsplit("/", 1)[-1])
        return
    if command == "utc":
        day, hhmm, tzid = args
        start = datetime.datetime.strptime(day + hhmm, "%Y%m%d%H%M")
        start = start.replace(tzinfo=zoneinfo.ZoneInfo(tzid)).astimezone(datetime.timezone.utc)
        print(start.strftime("%m-%d-%Y %H:%M"))
        return
    cal = calendar(url, name)
    if command == "add":
        uid, day, summary = args
        cal.save_event(
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//the phone//EN\r\nBEGIN:VEVENT\r\n"
            f"UID:{uid}\r\nDTSTAMP:20240101T000000Z\r\nDTSTART;VALUE=DATE:{day}\r\n"
            f"SUMMARY:{summary}\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")
    elif command == "add-timed":
        cal.save_event(timed_event(*args))
    elif command == "edit":
        uid, summary = args
        event = by_uid(cal, uid)
        event.vobject_instance.vevent.summary.value = summary
        event.save()
    elif command == "delete":
        by_uid(cal, args[0]).delete()
    elif command == "list":
        lines = []
        for event in events(cal):
            vevent = event.vobject_instance.vevent
            lines.append(vevent.dtstart.value.strftime("%Y%m%d") + " " + vevent.summary.value)
        for line in sorted(lines):
            print(line)
    elif command == "state":
        for event in events(cal):
            print(event.url)
            print(event.data)
    else:
        sys.exit("unknown command " + command)


main()
