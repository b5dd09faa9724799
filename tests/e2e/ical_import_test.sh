# qdical as a user meets it: a calendar from another program is imported with
# qdical import, and qdview in a real terminal then lists the reminders of
# today from it (the clock of both starting on 25 December 1999 at 10:00).
# Usage: bash ical_import_test.sh BUILD_DIR   (exit status 77: qdical is not built)
source "$(dirname "$0")/lib.sh"
qd_setup "$1"
if [ ! -x "$QD_BUILD/qdical" ]; then
  echo "qdical is not built (libical was not found): skipped"
  exit 77
fi
qd_install
[ -x "$QD_BIN/qdical" ] || qd_fail "qdical was not installed in $QD_BIN"
QD_DEADLINE=40

CHRISTMAS="1999-12-25 10:00:00"

# One reminder already there; the calendar brings two for today (one of them
# a yearly event from years before, one timed in Tokyo's evening) and one for later.
qd_dates_file 12-31-1999 Ben "New Year party"
printf '%s\r\n' \
  BEGIN:VCALENDAR VERSION:2.0 "PRODID:-//a phone//calendar//EN" \
  BEGIN:VTIMEZONE TZID:Asia/Tokyo BEGIN:STANDARD DTSTART:19700101T000000 \
  TZOFFSETFROM:+0900 TZOFFSETTO:+0900 TZNAME:JST END:STANDARD END:VTIMEZONE \
  BEGIN:VEVENT UID:goose@phone DTSTAMP:19991201T000000Z "DTSTART;TZID=Asia/Tokyo:19991225T183000" \
  "SUMMARY:Anna - Buy the goose" END:VEVENT \
  BEGIN:VEVENT UID:carols@phone DTSTAMP:19951201T000000Z "DTSTART;VALUE=DATE:19951225" \
  RRULE:FREQ=YEARLY "SUMMARY:Clara - Carols at six\\, in the square" END:VEVENT \
  BEGIN:VEVENT UID:dentist@phone DTSTAMP:19991201T000000Z "DTSTART;VALUE=DATE:20000105" \
  "SUMMARY:Emil - Dentist" END:VEVENT \
  END:VCALENDAR > "$QD_WORK/phone.ics"

# Tokyo's 18:30 is 09:30 UTC: still the 25th in the zone both programs run in,
# and the time in that zone goes in front of the message.
qd_start_at "$CHRISTMAS" env TZ=UTC0 "$QD_BIN/qdical" import phone.ics
qd_wait_for "added 3, already there 0, skipped 0"
qd_expect_eq 0 "$(qd_wait_recorded)" "exit status of qdical import"

qd_start_at "$CHRISTMAS" env TZ=UTC0 "$QD_BIN/qdview"
qd_wait_for "MESSAGES"
qd_wait_for " 1 > Anna - 09:30 Buy the goose"
qd_expect_screen " 2 > Clara - Carols at six, in the square"
qd_expect_screen "That Is All Of The Messages For Today."
if qd_screen | grep -qE "Ben|Emil"; then
  qd_fail "reminders of other days are listed as today's"
fi
qd_keys x
qd_expect_eq 0 "$(qd_wait_recorded)" "exit status of qdview"

# Importing the same calendar again changes nothing.
cp "$QD_WORK/dates.qd" "$QD_TMP/dates.before"
qd_start_at "$CHRISTMAS" env TZ=UTC0 "$QD_BIN/qdical" import phone.ics
qd_wait_for "added 0, already there 3, skipped 0"
qd_expect_eq 0 "$(qd_wait_recorded)" "exit status of the second import"
cmp -s "$QD_TMP/dates.before" "$QD_WORK/dates.qd" || qd_fail "the second import changed dates.qd"
qd_finish
