"""The moments that local times around each change of the clocks name, as
Python's own zoneinfo reads them (PEP 495 with fold=0: a time that comes
twice is the first, a time the clocks skip counts at the offset before the
change).

Usage: python3 zone_clock_reader.py FIRST-YEAR LAST-YEAR ZONE...
For every change of each zone's offset in those years (found a day at a
time, so two changes less than a day apart are missed) a line
"change ZONE SECONDS OLD-OFFSET NEW-OFFSET" (the first second of the new
offset, since 1970; offsets in seconds east of UTC), then the local times
every quarter of an hour from an hour before the earlier of its two local
times to an hour after the later one, each as "time YYYYMMDDTHHMMSS
SECONDS".
"""
import datetime
import sys
import zoneinfo

first, last, zones = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3:]
utc = datetime.timezone.utc


def offset(zone, seconds):
    """The offset of `zone` at the moment `seconds`, in seconds."""
    moment = datetime.datetime.fromtimestamp(seconds, utc)
    return int(moment.astimezone(zone).utcoffset().total_seconds())


for name in zones:
    zone = zoneinfo.ZoneInfo(name)
    at = int(datetime.datetime(first, 1, 1, tzinfo=utc).timestamp())
    end = int(datetime.datetime(last + 1, 1, 1, tzinfo=utc).timestamp())
    while at < end:
        before, after = offset(zone, at), offset(zone, at + 86400)
        if before != after:
            # The first second of the new offset.
            low, high = at, at + 86400
            while high - low > 1:
                middle = (low + high) // 2
                if offset(zone, middle) == before:
                    low = middle
                else:
                    high = middle
            print('change %s %d %d %d' % (name, high, before, after))
            wall = datetime.datetime.fromtimestamp(high, utc).replace(tzinfo=None)
            old = wall + datetime.timedelta(seconds=before)
            new = wall + datetime.timedelta(seconds=after)
            local = min(old, new).replace(minute=min(old, new).minute // 15 * 15, second=0)
            local -= datetime.timedelta(hours=1)
            while local <= max(old, new) + datetime.timedelta(hours=1):
                seconds = int(local.replace(tzinfo=zone, fold=0).timestamp())
                print('time %s %d' % (local.strftime('%Y%m%dT%H%M%S'), seconds))
                local += datetime.timedelta(minutes=15)
        at += 86400
