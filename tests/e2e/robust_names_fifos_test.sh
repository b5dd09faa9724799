# The dates file's name and kind in a real terminal: with two or three
# spellings of dates.qd in one folder, the viewer lists and the editor loads
# and saves one and the same file (the lower-case one, else the first in
# byte order); a FIFO named dates.qd ends either program with its error
# message at once, and a FIFO at the clock-correction file is ignored.
# Usage: bash robust_names_fifos_test.sh BUILD_DIR
source "$(dirname "$0")/lib.sh"
qd_setup "$1"
export HOME=$QD_HOME XDG_STATE_HOME=$QD_STATE

VIEW=$QD_BUILD/qdview
DATES=$QD_BUILD/qddates
CHRISTMAS="1999-12-25 10:00:00"
VIEW_ERROR="*** There Has Been An Error, Program Terminated ***"
DATES_ERROR="There Has Been An Error - Program Terminated"
FIRST_RUN="Is This Your First Time Running Quill-Daystone. (Y/N):"
ADD_ONE='N1\r12-26-1999\rAnn\rA new one\rYMENU\r4\r'
printf "$ADD_ONE" > "$QD_TMP/add.keys"

# Milliseconds since `start` (an EPOCHREALTIME without its point).
elapsed_ms() {
  echo $(((${EPOCHREALTIME/./} - $1) / 1000))
}

# Sends `keys...` to the running program (none: it was just started) and
# checks that it then shows `error` and ends with status 1; reports how long
# the message took.
expect_error_end() {
  local what=$1 error=$2 start
  shift 2
  start=${EPOCHREALTIME/./}
  [ $# -gt 0 ] && qd_keys "$@"
  qd_wait_for "$error"
  echo "$what: its error message after $(elapsed_ms "$start") ms"
  qd_expect_eq 1 "$(qd_wait_recorded)" "exit status of $what"
}

# --- Two and three spellings ---------------------------------------------------------
# Each row: the names present, the one both programs must use. Each file
# holds a reminder for today named after the file's place in the row.
test_spellings() {
  local names reached name i status
  while IFS='|' read -r names reached; do
    [ -z "$names" ] && continue
    rm -f "$QD_WORK"/*
    i=0
    for name in $names; do
      i=$((i + 1))
      printf '12-25-1999\r\nFile%d\r\nkept in %s\r\nEND\r\n' "$i" "$name" > "$QD_WORK/$name"
      cp "$QD_WORK/$name" "$QD_TMP/before.$name"
    done
    # The viewer, as a user meets it: today's reminder of that file, and no other.
    qd_start_at "$CHRISTMAS" "$VIEW"
    qd_wait_for "kept in $reached"
    qd_wait_for "Press Any Key"
    qd_expect_eq 1 "$(qd_screen | grep -c 'kept in')" "reminders listed with $names"
    qd_keys x
    qd_expect_eq 0 "$(qd_wait_recorded)" "exit status of the viewer with $names"
    # The editor loads that file and saves one more reminder into it.
    status=$(qd_run_redirected "$QD_WORK" "$QD_TMP/add.keys" "$QD_TMP/editor.out" "$DATES")
    qd_expect_eq 0 "$status" "exit status of the editor with $names"
    for name in $names; do
      if [ "$name" = "$reached" ]; then
        { head -c -5 "$QD_TMP/before.$name"; printf '12-26-1999\r\nAnn\r\nA new one\r\nEND\r\n'; } \
          > "$QD_TMP/want"
        cmp -s "$QD_TMP/want" "$QD_WORK/$name" ||
          qd_expect_eq "its reminder and the new one" "$(tr -d '\r' < "$QD_WORK/$name")" \
            "$name after the editor's save with $names"
      else
        cmp -s "$QD_TMP/before.$name" "$QD_WORK/$name" ||
          qd_expect_eq unchanged changed "$name after the editor's save with $names"
      fi
    done
    qd_expect_eq "$names" "$(cd "$QD_WORK" && ls | grep -iv '^stty\|^status' | sort | tr '\n' ' ' |
      sed 's/ $//')" "the files after the save with $names"
    echo "$names: both programs used $reached"
  done << 'TABLE'
DATES.QD dates.qd|dates.qd
DATES.QD Dates.qd|DATES.QD
DATES.QD Dates.Qd dates.qd|dates.qd
DaTeS.qD Dates.qd dATES.QD|DaTeS.qD
TABLE
  rm -f "$QD_WORK"/*
}

# --- FIFOs ---------------------------------------------------------------------------
# A FIFO named dates.qd that nobody writes: each program shows its error
# message and ends, whichever way it reaches the file.
test_fifo_dates_file() {
  rm -f "$QD_WORK"/*
  mkfifo "$QD_WORK/DATES.QD"
  qd_start_at "$CHRISTMAS" "$VIEW"
  expect_error_end "the viewer on a FIFO" "$VIEW_ERROR"

  qd_start_at "$CHRISTMAS" "$DATES"
  qd_wait_for "$FIRST_RUN"
  expect_error_end "the editor loading a FIFO" "$DATES_ERROR" N

  # A first run saves over it at the first visit of the entry screen.
  qd_start_at "$CHRISTMAS" "$DATES"
  qd_wait_for "$FIRST_RUN"
  qd_keys Y
  qd_wait_for "ARE YOU SURE? (Y/N):"
  qd_keys Y
  qd_wait_for "Enter Choice: ?"
  qd_keys 1 Enter
  qd_wait_for "Enter <Menu> To Return To Menu: ?"
  qd_keys -l MENU
  expect_error_end "the editor saving over a FIFO" "$DATES_ERROR" Enter
  [ -p "$QD_WORK/DATES.QD" ] || qd_expect_eq "the FIFO" "something else" "DATES.QD after the runs"
  rm -f "$QD_WORK"/*
}

# A FIFO at the clock-correction file: both programs start as if there were no correction.
test_fifo_clock_file() {
  mkdir -p "$QD_STATE/quill-daystone"
  chmod 0700 "$QD_STATE/quill-daystone"
  mkfifo "$QD_STATE/quill-daystone/clock-offset"
  qd_dates_file 12-25-1999 Anna "Buy the goose"
  local start
  start=${EPOCHREALTIME/./}
  qd_start_at "$CHRISTMAS" "$VIEW"
  qd_wait_for "Checked For <12-25-1999>"
  qd_wait_for " 1 > Anna - Buy the goose"
  echo "the viewer with a FIFO for its correction: today's list after $(elapsed_ms "$start") ms"
  # The editor started from it as well.
  qd_keys '*'
  qd_wait_for "$FIRST_RUN"
  qd_keys N
  qd_wait_for "Enter Choice: ?"
  qd_keys 4 Enter
  qd_expect_eq 0 "$(qd_wait_recorded)" "exit status with a FIFO for the correction"
  rm -rf "$QD_STATE/quill-daystone"
}

test_spellings
test_fifo_dates_file
test_fifo_clock_file
qd_finish
