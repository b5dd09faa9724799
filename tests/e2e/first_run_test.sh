# The first run in a real terminal: answered Y and Y where there is no
# dates.qd, the editor makes one holding END alone, so the viewer then says
# there are no messages instead of showing its error; a dates.qd that is
# there is left as it was; where the file cannot be made (a folder the user
# may not write, as a user other than root), the editor ends with its error,
# status 1 and one line on standard error.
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
test_first_run_where_no_file_can_be_made
qd_finish
