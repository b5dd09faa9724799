# khal, configured on the calendar folder that qdical sync keeps, lists the
# same days and the same reminders as `qdview --list` over the sync's window
# (a year from today): the reminders typed here, a phone's series with an
# exception, and nothing of what lies before today. (All-day events only: a
# timed event's time stands in front of the message in dates.qd, and khal
# shows it apart.)
# Usage: bash sync_khal_test.sh BUILD_DIR   (77: qdical, khal or libfaketime missing)
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sync_lib.sh"
qd_setup "$1"
[ -x "$QD_BUILD/qdical" ] || { echo "SKIP: qdical is not built"; exit 77; }
command -v khal > /dev/null || { echo "SKIP: khal is not installed"; exit 77; }
[ -r "$QD_FAKETIME_LIB" ] || { echo "SKIP: libfaketime is not installed"; exit 77; }

CAL=$QD_TMP/cal
mkdir -p "$CAL"
# khal keeps to the test's folders.
export HOME=$QD_HOME XDG_CONFIG_HOME=$QD_TMP/config XDG_DATA_HOME=$QD_TMP/data XDG_CACHE_HOME=$QD_TMP/cache
at_today() {
  (cd "$QD_WORK" && env HOME="$QD_HOME" XDG_STATE_HOME="$QD_STATE" TZ=UTC0 LANG=C.UTF-8 \
    LD_PRELOAD="$QD_FAKETIME_LIB" FAKETIME="@2030-03-10 10:00:00" "$@")
}

qd_dates_file 03-10-2030 Anna "Today" 03-20-2030 "" "No name" 04-08-2030 Ben "Semicolons; backslashes \\ and \"quotes\"" \
  03-09-2031 Ben "The window's last day" 03-01-2030 Old "Before today" 03-10-2030 Anna "Today"
printf '%s\r\n' BEGIN:VCALENDAR VERSION:2.0 "PRODID:-//the phone//EN" BEGIN:VEVENT UID:choir \
  DTSTAMP:20300101T000000Z "DTSTART;VALUE=DATE:20300304" "RRULE:FREQ=WEEKLY;COUNT=10" \
  "EXDATE;VALUE=DATE:20300318" "SUMMARY:Clara - Choir" END:VEVENT END:VCALENDAR > "$CAL/choir.ics"
at_today "$QD_BUILD/qdical" sync "$CAL" > "$QD_TMP/sync.out" 2>&1 ||
  qd_fail "qdical sync failed: $(cat "$QD_TMP/sync.out")"

write_khal_config "$QD_TMP/khal.conf" "$CAL" "$QD_TMP/khal.db"
khal_days=$(at_today khal -c "$QD_TMP/khal.conf" list --format "{start-date} {title}" --day-format "" \
  03-10-2030 365d 2> "$QD_TMP/khal.err" | grep -v '^$' | LC_ALL=C sort) ||
  qd_fail "khal failed: $(cat "$QD_TMP/khal.err")"
qdview_days=$(at_today "$QD_BUILD/qdview" --list 364 | LC_ALL=C sort)
qd_expect_eq "$qdview_days" "$khal_days" "khal's list against qdview --list"
# Both hold the choir's nine days from today on, less its exception, and the twin twice.
qd_expect_eq 8 "$(grep -c "Clara - Choir" <<< "$khal_days")" "the choir's days in khal"
qd_expect_eq 2 "$(grep -c "Anna - Today" <<< "$khal_days")" "the twins in khal"
grep -q "Before today" <<< "$khal_days" && qd_fail "khal lists a reminder from before today"
qd_finish
