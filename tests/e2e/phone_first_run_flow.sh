# A new user's first days with the phone recipe (phone_lib.sh): the phone
# has timed events (each with its own VTIMEZONE and a VALARM, as phones
# write them) and all-day ones; the first login sync brings them into
# dates.qd. Then the user runs qddates for the first time and answers Y to
# its first-run question and to "ARE YOU SURE?", which starts an empty table,
# and types one reminder: dates.qd now holds that one alone. The next login
# sync would remove every event of the phone; it refuses instead, with one
# line on the terminal (qdical's standard error), changes nothing on either
# side, and waits for Enter so that the line can be read before the viewer.
# Sourced by phone_first_run_radicale_test.sh and phone_first_run_xandikos_test.sh.
source "$(dirname "${BASH_SOURCE[0]}")/phone_lib.sh"

qd_caldav_start "$QD_CALDAV_KIND_WANTED"
[ "$QD_CALDAV_KIND" = radicale ] && { qd_phone make reminders > /dev/null || qd_fail "the phone could not make its calendar"; }
phone_adds_its_week
qd_phone add holiday "$(day 9)" "Fred - Holiday"
phone_set_up
ID=${FOLDER_OF[*]}

login_sync "$ID"
qd_expect_eq "SCRIPT ENDED 0" "$LOGIN_SCREEN" "the screen after the first login sync"
qd_expect_eq 7 "$(file_records | wc -l)" "reminders in dates.qd after the first login sync"
qd_phone list > "$QD_TMP/phone.before"

# qddates' first run: Y, Y, one reminder typed and saved.
TYPED="$(day 10 %m-%d-%Y) Gus - Book the train"
qd_start_recorded env PATH="$USER_BIN:/usr/bin:/bin" TZ=UTC0 QUILL_DAYSTONE_DIR="$QD_HOME/reminders" \
  qddates
qd_wait_for "Is This Your First Time Running Quill-Daystone. (Y/N):"
qd_keys Y
qd_wait_for "ARE YOU SURE? (Y/N):"
qd_keys Y
qd_wait_for "Enter Choice: ?"
qd_editor_new_reminder "$(day 10 %m-%d-%Y)"
qd_keys -l Gus
qd_keys Enter
qd_wait_for "(Max. 70 Char.):"
qd_keys -l "Book the train"
qd_editor_confirm_and_save
qd_keys 4 Enter
qd_expect_eq 0 "$(qd_wait_recorded)" "exit status of qddates"
qd_expect_eq "$TYPED" "$(file_records)" "dates.qd after qddates' first run"
cp "$DATES" "$QD_TMP/dates.typed"
folder_state "$CALENDARS/$ID" > "$QD_TMP/folder.before"

# The next login: refused, said on the terminal, nothing changed anywhere.
login_sync "$ID"
qd_expect_eq 1 "$LOGIN_ASKED" "whether the login lines asked for Enter after the refusal"
refusal=$(grep '^qdical: ' <<< "$LOGIN_SCREEN")
qd_expect_eq 1 "$(grep -c . <<< "$refusal")" "qdical's lines on the terminal: $LOGIN_SCREEN"
for words in "$ID" "not synced" "nothing was changed" "--force-delete"; do
  case $refusal in *"$words"*) ;; *) qd_expect_eq "a line with '$words'" "$refusal" "the refusal" ;; esac
done
case $refusal in *"remove 7 "*) ;; *) qd_expect_eq "the 7 events it would remove" "$refusal" "the refusal's count" ;; esac
grep -q "file: added" <<< "$LOGIN_SCREEN" &&
  qd_expect_eq "no counts (standard output goes nowhere)" "$LOGIN_SCREEN" "the screen after the refusal"
qd_expect_eq "$(cat "$QD_TMP/phone.before")" "$(qd_phone list)" "the phone's events after the refused sync"
cmp -s "$QD_TMP/dates.typed" "$DATES" || qd_expect_eq "$TYPED" "$(file_records)" "dates.qd after the refused sync"
qd_expect_eq "$(cat "$QD_TMP/folder.before")" "$(folder_state "$CALENDARS/$ID")" "the folder after the refused sync"
qd_finish
