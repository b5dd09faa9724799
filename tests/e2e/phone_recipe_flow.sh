# README.md's phone recipe as a new user meets it (phone_lib.sh): the lines
# of the README are those of qdical(1); the calendar's folder is named by the
# id the server chose, found from what discover listed; the password comes
# from the file that the README's line makes; the login lines bring every
# event of the phone (timed ones with their own zones and alarms, as phones
# write them, and all-day ones) into dates.qd and say nothing; the sync line
# by hand then has nothing to do. With a password prompt configured, or the
# server out of reach, the login lines end at once with what went wrong on
# the terminal and ask for Enter: they never wait for a key unseen.
# Sourced by phone_recipe_radicale_test.sh and phone_recipe_xandikos_test.sh.
source "$(dirname "${BASH_SOURCE[0]}")/phone_lib.sh"

qd_expect_eq "$(readme_phone_blocks)" "$(page_phone_blocks)" "the phone lines of qdical(1) against the README's"

qd_caldav_start "$QD_CALDAV_KIND_WANTED"
# Radicale: the phone makes the calendar and the server names it; Xandikos
# has its own first calendar.
made=calendar
if [ "$QD_CALDAV_KIND" = radicale ]; then
  made=$(qd_phone make reminders) || qd_fail "the phone could not make its calendar"
  [ "$made" != reminders ] || qd_fail "the server took the calendar's name for its id"
fi
phone_adds_its_week
PHONE=$(printf '%s\n' "$(timed_record "$(day 2)" 1000 Europe/Berlin Anna Dentist)" \
  "$(timed_record "$(day 3)" 0900 America/New_York Ben "Call with Boston")" \
  "$(timed_record "$(day 4)" 1800 Asia/Tokyo Carl Stand-up)" \
  "$(timed_record "$(day 5)" 1530 Asia/Kolkata Dora Review)" \
  "$(all_day_record "$(day 6)" "Eve - Birthday")" "$(all_day_record "$(day 7)" "Bins out")" | LC_ALL=C sort)

phone_set_up
ID=${FOLDER_OF[*]}
qd_expect_eq "$made" "$ID" "the folder discover made (the server's id for the calendar)"

# The first login: every event of the phone in dates.qd, nothing said.
login_sync "$ID"
qd_expect_eq 0 "$LOGIN_ASKED" "whether the first login sync asked for Enter"
qd_expect_eq "SCRIPT ENDED 0" "$LOGIN_SCREEN" "the screen after the first login sync"
qd_expect_eq "$PHONE" "$(file_records)" "dates.qd after the first login sync"

# The sync line by hand, right after: nothing to do, and its counts say so.
user_run "$(with_folders "$(readme_block 'qdical sync ~/.calendars/ID &&')" "$ID")"
joined_screen | grep -q '^nothing changed; ' ||
  qd_expect_eq "a line 'nothing changed; ...'" "$(joined_screen)" "the sync by hand after the login's"
qd_expect_eq "SCRIPT ENDED 0" "$(joined_screen | tail -n 1)" "the end of the sync by hand"

# A password prompt cannot be used at login: the lines end at once, say so
# and ask for Enter; nothing is changed.
grep -qF '`["prompt", "Password"]`' "$SOURCE/README.md" || qd_fail "the README names no prompt form"
write_config '["prompt", "Password"]'
cp "$DATES" "$QD_TMP/dates.before"
login_sync "$ID"
qd_expect_eq 1 "$LOGIN_ASKED" "whether the login lines with a password prompt asked for Enter"
cmp -s "$QD_TMP/dates.before" "$DATES" || qd_fail "the login lines with a password prompt changed dates.qd"
write_config

# The server out of reach: vdirsyncer's error on the terminal, then the question.
qd_caldav_stop
login_sync "$ID"
qd_expect_eq 1 "$LOGIN_ASKED" "whether the login lines asked for Enter with the server out of reach"
[ "$(wc -l <<< "$LOGIN_SCREEN")" -ge 2 ] ||
  qd_expect_eq "vdirsyncer's error and the question" "$LOGIN_SCREEN" "the screen with the server out of reach"
cmp -s "$QD_TMP/dates.before" "$DATES" || qd_fail "the login lines changed dates.qd with the server out of reach"
qd_finish
