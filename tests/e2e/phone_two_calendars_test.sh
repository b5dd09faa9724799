# Two calendars on one server (Radicale) through one vdirsyncer
# configuration, the README's (phone_lib.sh): discover makes a folder for
# each, named by the id the server chose, and the README's sync line names
# both, "home" first. Each calendar's events come into dates.qd once (an
# event that both calendars hold comes twice, once from each); a reminder
# typed in qddates goes to the first calendar only; nothing of one calendar
# is ever copied into the other, in one run or in the next; and an event
# deleted on the phone in the second calendar removes only the reminder
# that came from it, not its twin from the first.
# Usage: bash phone_two_calendars_test.sh BUILD_DIR
QD_CALDAV_KIND_WANTED=radicale
source "$(dirname "$0")/phone_lib.sh"

qd_caldav_start radicale
qd_phone make home > /dev/null && qd_phone make work > /dev/null || qd_fail "the phone could not make its calendars"
qd_phone --calendar home add piano "$(day 3)" "Anna - Piano lesson"
qd_phone --calendar home add dentist-home "$(day 5)" "Ben - Dentist"
qd_phone --calendar work add dentist-work "$(day 5)" "Ben - Dentist"
qd_phone --calendar work add-timed budget "$(day 4)" 1000 Europe/Berlin "Carl - Budget review"
phone_set_up 2
HOME_ID=${FOLDER_OF[home]:-}
WORK_ID=${FOLDER_OF[work]:-}
[ -n "$HOME_ID" ] && [ -n "$WORK_ID" ] || qd_fail "discover did not list the calendars home and work"
LINE=$(with_folders "$(readme_block 'qdical sync ~/.calendars/ID ~/.calendars/ID2')" "$HOME_ID" "$WORK_ID")

PIANO=$(all_day_record "$(day 3)" "Anna - Piano lesson")
DENTIST=$(all_day_record "$(day 5)" "Ben - Dentist")
BUDGET=$(timed_record "$(day 4)" 1000 Europe/Berlin Carl "Budget review")
TICKETS=$(all_day_record "$(day 6)" "Dora - Tickets")

# Runs the README's sync line as the user; `what` names the round.
sync_both() {
  user_run "$LINE"
  qd_expect_eq "SCRIPT ENDED 0" "$(joined_screen | tail -n 1)" "the end of the sync line $1"
  SUMMARY=$(joined_screen | grep "^$CALENDARS/")
}

# The counts: one line for each folder, in the order named, each beginning with it.
expect_summary_lines() {
  local what=$1 pattern=${2:-}
  qd_expect_eq "$CALENDARS/$HOME_ID
$CALENDARS/$WORK_ID" "$(sed 's/: .*//' <<< "$SUMMARY")" "the folders the counts name $what"
  [ -z "$pattern" ] || [ "$(grep -c -- "^[^ ]*: $pattern" <<< "$SUMMARY")" = 2 ] ||
    qd_expect_eq "two lines '$pattern...'" "$SUMMARY" "the counts $what"
}

expect_calendars() {
  local home=$1 work=$2 what=$3
  qd_expect_eq "$home" "$(qd_phone --calendar home list)" "the calendar home $what"
  qd_expect_eq "$work" "$(qd_phone --calendar work list)" "the calendar work $what"
}

sync_both "at first"
expect_summary_lines "at first" "file: added "
qd_expect_eq "$(printf '%s\n' "$PIANO" "$DENTIST" "$DENTIST" "$BUDGET" | LC_ALL=C sort)" "$(file_records)" \
  "dates.qd after the first sync (each calendar's events once)"
expect_calendars "$(day 3) Anna - Piano lesson
$(day 5) Ben - Dentist" "$(day 4) Carl - Budget review
$(day 5) Ben - Dentist" "after the first sync"

# A reminder typed in qddates goes to home alone.
qd_start_recorded env PATH="$USER_BIN:/usr/bin:/bin" TZ=UTC0 QUILL_DAYSTONE_DIR="$QD_HOME/reminders" qddates
qd_wait_for "Is This Your First Time Running Quill-Daystone. (Y/N):"
qd_keys N
qd_wait_for "Enter Choice: ?"
qd_editor_new_reminder "$(day 6 %m-%d-%Y)"
qd_keys -l Dora
qd_keys Enter
qd_wait_for "(Max. 70 Char.):"
qd_keys -l Tickets
qd_editor_confirm_and_save
qd_keys 4 Enter
qd_expect_eq 0 "$(qd_wait_recorded)" "exit status of qddates"
sync_both "after a reminder typed in qddates"
ALL=$(printf '%s\n' "$PIANO" "$DENTIST" "$DENTIST" "$BUDGET" "$TICKETS" | LC_ALL=C sort)
qd_expect_eq "$ALL" "$(file_records)" "dates.qd after the typed reminder's sync"
HOME_EVENTS="$(day 3) Anna - Piano lesson
$(day 5) Ben - Dentist
$(day 6) Dora - Tickets"
WORK_EVENTS="$(day 4) Carl - Budget review
$(day 5) Ben - Dentist"
expect_calendars "$HOME_EVENTS" "$WORK_EVENTS" "after the typed reminder's sync"

# The next run has nothing to do in either folder: nothing is copied across.
sync_both "right after"
expect_summary_lines "right after" "nothing changed; "
qd_expect_eq "$ALL" "$(file_records)" "dates.qd after a sync with nothing to do"
expect_calendars "$HOME_EVENTS" "$WORK_EVENTS" "after a sync with nothing to do"

# Deleted on the phone in work: its reminder goes, home's twin stays.
qd_phone --calendar work delete dentist-work
sync_both "after a deletion in work"
qd_expect_eq "$(printf '%s\n' "$PIANO" "$DENTIST" "$BUDGET" "$TICKETS" | LC_ALL=C sort)" "$(file_records)" \
  "dates.qd after the deletion in work"
expect_calendars "$HOME_EVENTS" "$(day 4) Carl - Budget review" "after the deletion in work"
qd_finish
