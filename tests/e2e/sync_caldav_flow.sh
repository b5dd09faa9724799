# The way a user keeps reminders on a phone, against one CalDAV server:
# the phone (python3-caldav) adds, edits and removes events on the server,
# vdirsyncer keeps a calendar folder in step with it, `qdical sync` keeps
# dates.qd in step with the folder, and qddates and qdview run in a real
# terminal. Every round is what the manual page gives:
#   vdirsyncer sync && qdical sync DIR && vdirsyncer sync
# Our programs run on 10 March 2030 (libfaketime), the server in real time.
# Sourced by sync_radicale_test.sh and sync_xandikos_test.sh with QD_CALDAV_KIND_WANTED set.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/caldav_lib.sh"
qd_setup "$1"
QD_DEADLINE=60
qd_caldav_require "$QD_CALDAV_KIND_WANTED"
[ -r "$QD_FAKETIME_LIB" ] || { echo "SKIP: libfaketime is not installed"; exit 77; }

NOW="2030-03-10 10:00:00"
FIRST_RUN="Is This Your First Time Running Quill-Daystone. (Y/N):"
DATE_PROMPT="Enter <Menu> To Return To Menu: ?"

# Runs qdical with `args` in QD_WORK on our clock (QD_OFFSET: a clock
# correction in seconds); its output goes to QD_TMP/sync.out and .err.
qdical_run() {
  (cd "$QD_WORK" && env HOME="$QD_HOME" XDG_STATE_HOME="$QD_STATE" TZ=UTC0 LANG=C.UTF-8 \
    LD_PRELOAD="$QD_FAKETIME_LIB" FAKETIME="@$NOW" ${QD_OFFSET:+QUILL_DAYSTONE_CLOCK_OFFSET=$QD_OFFSET} \
    "$QD_BUILD/qdical" "$@" > "$QD_TMP/sync.out" 2> "$QD_TMP/sync.err")
}

# One round: vdirsyncer sync && qdical sync DIR && vdirsyncer sync.
round() {
  qd_vdirsyncer_sync
  qdical_run sync "$QD_VDIR" || { cat "$QD_TMP/sync.err" >&2; qd_fail "qdical sync failed"; }
  qd_vdirsyncer_sync
}

# The records of dates.qd as "mm-dd-yyyy name - message", one a line, sorted.
file_records() {
  tr -d '\r' < "$QD_WORK/dates.qd" | awk '$0 == "END" { exit } { d = $0; getline n; getline m;
    print d " " (n == "" ? m : n " - " m) }' | LC_ALL=C sort
}

# The events on the server as the same lines.
server_records() {
  qd_phone list | awk '{ d = $1; $1 = ""; print substr(d, 5, 2) "-" substr(d, 7, 2) "-" substr(d, 1, 4) $0 }' |
    LC_ALL=C sort
}

expect_both_sides() {
  local expected=$1 what=$2
  qd_expect_eq "$expected" "$(file_records)" "dates.qd $what"
  qd_expect_eq "$expected" "$(server_records)" "the server $what"
}

# In qddates (at its menu): enters one reminder and confirms it.
enter_reminder() {
  qd_editor_new_reminder "$1"
  qd_keys -l "$2"
  qd_keys Enter
  qd_wait_for "(Max. 70 Char.):"
  qd_keys -l "$3"
  qd_editor_confirm_and_save
}

qd_caldav_start "$QD_CALDAV_KIND_WANTED"
[ "$QD_CALDAV_KIND" = radicale ] && qd_phone make > /dev/null

# Before the first sync: the phone has the goose and the call; the editor
# gets the same call (the equal pair) and the carols.
qd_phone add goose 20300310 "Anna - Buy the goose"
qd_phone add call 20300312 "Ben - Call the bank"
qd_vdirsyncer_setup
qd_start_at "$NOW" env TZ=UTC0 "$QD_BUILD/qddates"
qd_wait_for "$FIRST_RUN"
qd_keys Y
qd_wait_for "ARE YOU SURE? (Y/N):"
qd_keys Y
qd_wait_for "Enter Choice: ?"
qd_keys -l 1
qd_keys Enter
qd_wait_for "$DATE_PROMPT"
qd_keys -l MENU
qd_keys Enter
qd_wait_for "Enter Choice: ?"
enter_reminder 03-12-2030 Ben "Call the bank"
enter_reminder 03-14-2030 Clara "Carols at six"
qd_keys 4 Enter
qd_expect_eq 0 "$(qd_wait_recorded)" "exit status of qddates"

round
qd_expect_eq "file: added 1, removed 0, changed 0; folder: added 1, removed 0, changed 0; left alone 0; would not fit 0" \
  "$(cat "$QD_TMP/sync.out")" "the first sync's line"
expect_both_sides "03-10-2030 Anna - Buy the goose
03-12-2030 Ben - Call the bank
03-14-2030 Clara - Carols at six" "after the first sync (the equal pair once on each side)"

# The phone's event is among today's reminders in the viewer.
qd_start_at "$NOW" env TZ=UTC0 "$QD_BUILD/qdview"
qd_wait_for "MESSAGES"
qd_wait_for " 1 > Anna - Buy the goose"
qd_keys x
qd_expect_eq 0 "$(qd_wait_recorded)" "exit status of qdview"

# Removals both ways: the goose on the phone, the carols in dates.qd (by hand, as in a text editor).
qd_phone delete goose
grep -q "Carols" "$QD_WORK/dates.qd" || qd_fail "no carols in dates.qd to remove"
printf '03-10-2030\r\nAnna\r\nBuy the goose\r\n03-12-2030\r\nBen\r\nCall the bank\r\nEND\r\n' \
  > "$QD_WORK/dates.qd"
round
qd_expect_eq "file: added 0, removed 1, changed 0; folder: added 0, removed 1, changed 0; left alone 0; would not fit 0" \
  "$(cat "$QD_TMP/sync.out")" "the sync after a removal on each side"
expect_both_sides "03-12-2030 Ben - Call the bank" "after a removal on each side"

# An edit on the server changes the reminder in place.
qd_phone edit call "Ben - Call the bank at noon"
round
qd_expect_eq "file: added 0, removed 0, changed 1; folder: added 0, removed 0, changed 0; left alone 0; would not fit 0" \
  "$(cat "$QD_TMP/sync.out")" "the sync after an edit on the phone"
expect_both_sides "03-12-2030 Ben - Call the bank at noon" "after an edit on the phone"

# A clean-up deletes nothing on the server: two days later by the clock
# correction, the dentist of the 11th is past and cleaned from dates.qd.
qd_phone add dentist 20300311 "Dora - Dentist"
round
QD_OFFSET=172800
qd_start_at "$NOW" env TZ=UTC0 QUILL_DAYSTONE_CLOCK_OFFSET=$QD_OFFSET "$QD_BUILD/qddates"
qd_wait_for "$FIRST_RUN"
qd_keys N
qd_wait_for "Enter Choice: ?"
qd_keys -l 3
qd_keys Enter
qd_wait_for "03-12-2030 <------ Is This The Correct Date For Today? (Y/N):"
qd_keys Y
qd_wait_for "Do You Want To Continue With Reminder Clean? (Y/N):"
qd_keys Y
qd_wait_for "Enter Choice: ?"
qd_keys 4 Enter
qd_expect_eq 0 "$(qd_wait_recorded)" "exit status of the cleaning qddates"
qd_expect_eq "03-12-2030 Ben - Call the bank at noon" "$(file_records)" "dates.qd after the clean-up"
round
qd_expect_eq "nothing changed; file: added 0, removed 0, changed 0; folder: added 0, removed 0, changed 0; left alone 0; would not fit 0" \
  "$(cat "$QD_TMP/sync.out")" "the sync after the clean-up"
qd_expect_eq "03-11-2030 Dora - Dentist
03-12-2030 Ben - Call the bank at noon" "$(server_records)" "the server after the clean-up"

# Ten alternating syncs with no change leave the file and the server as they were.
cp "$QD_WORK/dates.qd" "$QD_TMP/dates.before"
qd_phone state > "$QD_TMP/server.before"
for n in 1 2 3 4 5; do
  qd_vdirsyncer_sync
  qdical_run sync "$QD_VDIR" || qd_fail "qdical sync failed in the quiet round $n"
  case $(cat "$QD_TMP/sync.out") in
    "nothing changed;"*) ;;
    *) qd_expect_eq "nothing changed; ..." "$(cat "$QD_TMP/sync.out")" "quiet sync $n" ;;
  esac
done
qd_vdirsyncer_sync
cmp -s "$QD_TMP/dates.before" "$QD_WORK/dates.qd" || qd_fail "the quiet syncs changed dates.qd"
qd_phone state > "$QD_TMP/server.after"
cmp -s "$QD_TMP/server.before" "$QD_TMP/server.after" ||
  qd_fail "the quiet syncs changed the server: $(diff "$QD_TMP/server.before" "$QD_TMP/server.after")"
qd_finish
