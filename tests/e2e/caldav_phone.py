#!/usr/bin/python3
# The phone of the sync tests: a CalDAV client (python3-caldav) that adds,
# edits, removes and lists the events of the one calendar on a server.
# Usage: caldav_phone.py URL COMMAND [ARGS...]
#   make                      makes the calendar "reminders" (Radicale; Xandikos has one)
#   add UID YYYYMMDD SUMMARY  an all-day event
#   edit UID SUMMARY          a new SUMMARY for the event of UID
#   delete UID                removes the event of UID
#   list                      "yyyymmdd summary" of every event, sorted
#   state                     every event's URL and whole text, to tell any change
import sys

import caldav


def calendar(url):
    principal = caldav.DAVClient(url, username="alice", password="x").principal()
    calendars = principal.calendars()
    if not calendars:
        sys.exit("no calendar on " + url)
    return calendars[0]


def events(cal):
    return sorted(cal.events(), key=lambda e: str(e.url))


def by_uid(cal, uid):
    for event in events(cal):
        if event.vobject_instance.vevent.uid.value == uid:
            return event
    sys.exit("no event " + uid)


def main():
    url, command, args = sys.argv[1], sys.argv[2], sys.argv[3:]
    if command == "make":
        principal = caldav.DAVClient(url, username="alice", password="x").principal()
        principal.make_calendar(name="reminders", cal_id="reminders")
        return
    cal = calendar(url)
    if command == "add":
        uid, day, summary = args
        cal.save_event(
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//the phone//EN\r\nBEGIN:VEVENT\r\n"
            f"UID:{uid}\r\nDTSTAMP:20240101T000000Z\r\nDTSTART;VALUE=DATE:{day}\r\n"
            f"SUMMARY:{summary}\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")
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
