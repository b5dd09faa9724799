# What the end-to-end tests of qdical sync on a folder share, sourced after
# lib.sh: runs on the programs' own clock, items as a phone writes them, and
# dates.qd rewritten by hand. Each script sets CAL, its calendar folder.

# LeakSanitizer cannot work under strace (a sanitizer build): the traced runs go without it.
NO_LEAKS=ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0

# Runs `command args...` in QD_WORK as the programs run: today is 10 March
# 2030 by the programs' own clock correction (a preload of libfaketime
# would write files of its own, which a trace would show). With
# QD_SYNC_TIMEOUT set, the command is ended after that many seconds.
in_work() {
  local offset=$(($(date -d "2030-03-10 10:00:00 UTC" +%s) - $(date +%s)))
  local limit=()
  [ -n "${QD_SYNC_TIMEOUT:-}" ] && limit=(timeout -k 5 "$QD_SYNC_TIMEOUT")
  (cd "$QD_WORK" && env HOME="$QD_HOME" XDG_STATE_HOME="$QD_STATE" TZ=UTC0 LANG=C.UTF-8 \
    QUILL_DAYSTONE_CLOCK_OFFSET="$offset" "${limit[@]}" "$@")
}

# An item as a phone writes it: UID, day (yyyymmdd), summary, and more lines.
item() {
  local uid=$1 day=$2 summary=$3
  shift 3
  printf '%s\r\n' BEGIN:VCALENDAR VERSION:2.0 "PRODID:-//the phone//EN" BEGIN:VEVENT "UID:$uid" \
    DTSTAMP:20300101T000000Z "DTSTART;VALUE=DATE:$day" "SUMMARY:$summary" "$@" END:VEVENT END:VCALENDAR
}

# Puts an item into CAL as vdirsyncer does, through a temporary file and a
# rename: UID, day (yyyymmdd), summary.
phone_adds() {
  item "$@" > "$CAL/.$1.tmp"
  mv "$CAL/.$1.tmp" "$CAL/$1.ics"
}

# Writes dates.qd anew, by hand as a text editor would: the records for which
# awk's `condition` on d, n and m (date, name, message) holds, then the
# records `date name message...` given, then END.
keep_records() {
  local condition=$1
  shift
  { tr -d '\r' < "$QD_WORK/dates.qd" | awk '$0 == "END" { exit } { d = $0; getline n; getline m;
      if ('"$condition"') printf "%s\r\n%s\r\n%s\r\n", d, n, m }'
    printf '%s\r\n' "$@" END; } > "$QD_TMP/dates.new"
  mv "$QD_TMP/dates.new" "$QD_WORK/dates.qd"
}

# Writes a configuration of khal to FILE for the calendar folder CAL, its
# database at DB: dates as mm-dd-yyyy, times as HH:MM, all in UTC.
write_khal_config() {
  cat > "$1" << CONF
[calendars]
[[reminders]]
path = $2
type = calendar
[locale]
dateformat = %m-%d-%Y
longdateformat = %m-%d-%Y
timeformat = %H:%M
datetimeformat = %m-%d-%Y %H:%M
longdatetimeformat = %m-%d-%Y %H:%M
local_timezone = UTC
default_timezone = UTC
unicode_symbols = False
[sqlite]
path = $3
CONF
}
