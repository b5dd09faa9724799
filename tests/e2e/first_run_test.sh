# The first run in a real terminal: answered Y and Y where there is no
# dates.qd, the editor makes one holding END alone, so the viewer then says
# there are no messages instead of showing its error; a dates.qd that is
# there is left as it was; the save that then empties it keeps a copy of it
# in the state folder and says where on standard error, or, where no copy
# can be made, keeps the old reminders in the file and says why; where the
# file cannot be made (a folder the user may not write, as a user other than
# root), the editor ends with its error, status 1 and one line on standard
# error.
# Usage: bash first_run_test.sh BUILD_DIR
source "$(dirname "$0")/lib.sh"
qd_setup "$1"

BIN=$(qd_programs_for_everyone)
VIEW=$BIN/qdview
DATES=$BIN/qddates
# The user the permissions bite: nobody when the test runs as root, else the
# user who runs it.
NOBODY=()
[ "$(id -u)" = 0 ] && NOBODY=(setpriv --reuid=65534 --regid=65534 --clear-groups)

# In an editor just started: the first-run question answered Y and Y.
answer_first_run() {
  qd_wait_for "Is This Your First Time Running Quill-Daystone. (Y/N):"
  qd_keys Y
  qd_wait_for "ARE YOU SURE? (Y/N):"
  qd_keys Y
}

test_first_run_makes_the_file() {
  rm -f "$QD_WORK"/*
  qd_start_recorded "$DATES"
  answer_first_run
  qd_wait_for "Enter Choice: ?"
  qd_expect_eq "END" "$(tr -d '\r' < "$QD_WORK/dates.qd" 2>&1)" "dates.qd at the menu of a first run"
  qd_keys 4 Enter
  qd_expect_eq 0 "$(qd_wait_recorded)" "exit status of the first run"
  qd_expect_eq "$(printf 'END\r')" "$(cat "$QD_WORK/dates.qd")" "dates.qd after the first run"

  # The viewer then finds the file: no messages today, no error.
  qd_start_recorded "$VIEW"
  qd_wait_for "There Are No Messages Today."
  qd_wait_for "<Press Any Key To Continue"
  qd_screen | grep -qF "Error" && qd_expect_eq "no error" "$(qd_screen | grep -F Error)" \
    "the viewer after a first run"
  qd_keys x
  qd_expect_eq 0 "$(qd_wait_recorded)" "exit status of the viewer after a first run"
}

test_first_run_keeps_a_file_that_is_there() {
  rm -f "$QD_WORK"/*
  printf '12-25-1999\r\nAnn\r\nKept\r\nEND\r\n' > "$QD_WORK/Dates.QD"
  cp "$QD_WORK/Dates.QD" "$QD_TMP/before"
  touch -d '2000-01-01 00:00:00' "$QD_WORK/Dates.QD"
  qd_start_recorded "$DATES"
  answer_first_run
  qd_wait_for "Enter Choice: ?"
  qd_keys 4 Enter
  qd_expect_eq 0 "$(qd_wait_recorded)" "exit status of the first run over a file"
  cmp -s "$QD_TMP/before" "$QD_WORK/Dates.QD" || qd_expect_eq same changed "Dates.QD after a first run"
  qd_expect_eq "2000-01-01" "$(date -r "$QD_WORK/Dates.QD" +%F)" "the time of Dates.QD"
  qd_expect_eq "Dates.QD" "$(cd "$QD_WORK" && ls | grep -iv '^stty\|^status')" "the files after a first run"
}

# Types one reminder at the menu and saves it, then quits.
enter_one_and_quit() {
  qd_editor_new_reminder 01-02-2000
  qd_keys -l Bob
  qd_keys Enter
  qd_wait_for "(Max. 70 Char.):"
  qd_keys -l "After the first run"
  qd_editor_confirm_and_save
  qd_keys 4 Enter
}

OLD_RECORDS=$'12-25-1999\r\nAnn\r\nKept\r\n'
TYPED=$'01-02-2000\r\nBob\r\nAfter the first run\r\n'

# Checks that file `2` holds exactly the bytes `1`.
expect_bytes() {
  qd_expect_eq "$(printf '%s' "$1" | od -An -c)" "$(od -An -c < "$2")" "$3"
}

test_first_run_keeps_a_copy_of_the_file_it_empties() {
  local work copies
  rm -f "$QD_WORK"/*
  rm -rf "$QD_STATE/quill-daystone"
  printf '%sEND\r\n' "$OLD_RECORDS" > "$QD_WORK/dates.qd"
  work=$(cd "$QD_WORK" && pwd -P)
  QD_LOG_STDERR=1 qd_start_logged "$DATES"
  answer_first_run
  qd_wait_for "Enter Choice: ?"
  enter_one_and_quit
  qd_expect_eq 0 "$(qd_wait_logged)" "exit status of a first run that empties a file"
  expect_bytes "${TYPED}END"$'\r\n' "$QD_WORK/dates.qd" "dates.qd after the first run's save"
  copies=$(cd "$QD_STATE/quill-daystone" 2> /dev/null && ls -d dates-emptied-*.qd)
  qd_expect_eq 1 "$(grep -c . <<< "$copies")" "copies kept of the emptied file: $copies"
  expect_bytes "${OLD_RECORDS}END"$'\r\n' "$QD_STATE/quill-daystone/$copies" "the copy's contents"
  qd_expect_eq "-rw-------" "$(stat -c %A "$QD_STATE/quill-daystone/$copies")" "the copy's mode"
  qd_expect_eq "qddates: a copy of $work/dates.qd as it stood before emptying it is kept as $QD_STATE/quill-daystone/$copies; copy that over it to have those reminders back" \
    "$(cat "$QD_LOG/err")" "standard error after a first run that empties a file"
  qd_expect_terminal_restored "a first run that empties a file"
  # The way back that README gives.
  cp "$QD_STATE/quill-daystone/$copies" "$QD_WORK/dates.qd"
  expect_bytes "${OLD_RECORDS}END"$'\r\n' "$QD_WORK/dates.qd" "dates.qd brought back"
}

# A state folder where no copy can be made (one its user may not write, as a
# user other than root): the file keeps its reminders, the new one after them.
test_first_run_keeps_the_reminders_when_no_copy_can_be_kept() {
  local work
  chmod 0755 "$QD_TMP"
  chmod 0777 "$QD_HOME" "$QD_STATE"
  rm -rf "$QD_WORK" "$QD_STATE/quill-daystone"
  mkdir -p "$QD_WORK" "$QD_STATE/quill-daystone"
  chmod 0777 "$QD_WORK"
  chmod 0500 "$QD_STATE/quill-daystone"
  printf '%sEND\r\n' "$OLD_RECORDS" > "$QD_WORK/dates.qd"
  [ "$(id -u)" = 0 ] && chown 65534:65534 "$QD_WORK/dates.qd" "$QD_STATE/quill-daystone"
  work=$(cd "$QD_WORK" && pwd -P)
  QD_LOG_STDERR=1 qd_start_logged "${NOBODY[@]}" "$DATES"
  answer_first_run
  qd_wait_for "Enter Choice: ?"
  enter_one_and_quit
  qd_expect_eq 0 "$(qd_wait_logged)" "exit status of a first run that cannot keep a copy"
  expect_bytes "${OLD_RECORDS}${TYPED}END"$'\r\n' "$QD_WORK/dates.qd" \
    "dates.qd after a first run that cannot keep a copy"
  qd_expect_eq "" "$(ls -A "$QD_STATE/quill-daystone")" "the state folder that may not be written"
  qd_expect_eq "qddates: $work/dates.qd was not emptied, since a copy of its reminders could not be kept first (it cannot be written in the state folder $QD_STATE/quill-daystone: Permission denied); they stay in it, with the new ones after them" \
    "$(cat "$QD_LOG/err")" "standard error after a first run that cannot keep a copy"
  chmod 0700 "$QD_STATE/quill-daystone"
}

# As a user other than root (nobody, when root runs the test): a folder that
# user may not write, then one the user may not even list.
test_first_run_where_no_file_can_be_made() {
  local mode
  chmod 0755 "$QD_TMP"
  chmod 0777 "$QD_HOME" "$QD_STATE"
  for mode in 0555 0111; do
    rm -rf "$QD_WORK"
    mkdir -p "$QD_WORK"
    chmod "$mode" "$QD_WORK"
    QD_LOG_STDERR=1 qd_start_logged "${NOBODY[@]}" "$DATES"
    answer_first_run
    qd_wait_for "There Has Been An Error - Program Terminated"
    qd_expect_eq 1 "$(qd_wait_logged)" "exit status of a first run in a folder of mode $mode"
    qd_expect_error_line "$QD_LOG/err" qddates "a first run in a folder of mode $mode" \
      dates.qd "Permission denied"
    qd_expect_terminal_restored "a first run in a folder of mode $mode"
    chmod 0777 "$QD_WORK"
    qd_expect_eq "" "$(ls -A "$QD_WORK" | grep -v '^stty\|^status')" "files made in mode $mode"
  done
}

test_first_run_makes_the_file
test_first_run_keeps_a_file_that_is_there
test_first_run_keeps_a_copy_of_the_file_it_empties
test_first_run_keeps_the_reminders_when_no_copy_can_be_kept
test_first_run_where_no_file_can_be_made
qd_finish
