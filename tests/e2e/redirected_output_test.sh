# With its output redirected, each program's output ends with a whole line
# (CR LF), whatever it printed last, so a shell's prompt or the next line of
# a log starts on a line of its own; on a terminal nothing is added.
# Usage: bash redirected_output_test.sh BUILD_DIR
source "$(dirname "$0")/lib.sh"
qd_setup "$1"

VIEW=$QD_BUILD/qdview
DATES=$QD_BUILD/qddates
printf 'END\r\n' > "$QD_WORK/dates.qd"

# The last two bytes of `file` as od shows them.
last_two() {
  tail -c 2 "$1" | od -An -c | tr -s ' '
}

test_last_line_ended() {
  local row program keys last
  # Each row: the program, its keys (printf form), the text its last line ends with.
  while IFS='|' read -r program keys last; do
    [ -z "$program" ] && continue
    printf "$keys" > "$QD_TMP/keys"
    qd_expect_eq 0 "$(qd_run_redirected "$QD_WORK" "$QD_TMP/keys" "$QD_TMP/out" "${!program}")" \
      "exit status of $program with keys '$keys'"
    qd_expect_eq " \\r \\n" "$(last_two "$QD_TMP/out")" "the end of $program's output with keys '$keys'"
    qd_expect_eq "$last" "$(tr -d '\r' < "$QD_TMP/out" | tail -n 1)" \
      "the last line of $program with keys '$keys'"
    qd_expect_eq "" "$(cat "$QD_TMP/out.err")" "standard error of $program with keys '$keys'"
  done << 'TABLE'
DATES||Is This Your First Time Running Quill-Daystone. (Y/N): 
DATES|N|Enter Choice: ? 
DATES|N4\r|Enter Choice: ? 4
VIEW||          <If The Time Or Date Shown Is Incorrect Then Press [C]>
TABLE
  # Through a pipe the same.
  qd_expect_eq " \\r \\n" "$(cd "$QD_WORK" && "$DATES" < /dev/null | tail -c 2 | od -An -c | tr -s ' ')" \
    "the end of qddates' output through a pipe"
}

# On a terminal the editor's last screen stays as it was: the question with
# the cursor right after it, nothing added.
test_terminal_unchanged() {
  qd_start_recorded sh -c 'exec "$0" < /dev/null' "$DATES"
  qd_expect_eq 0 "$(qd_wait_recorded)" "exit status of qddates on a terminal"
  qd_expect_eq "Is This Your First Time Running Quill-Daystone. (Y/N):" \
    "$(qd_row 1 | sed 's/ *$//')" "row 1 after qddates < /dev/null on a terminal"
  qd_expect_eq "" "$(qd_row 2 | sed 's/ *$//')" "row 2 after qddates < /dev/null on a terminal"
  local question="Is This Your First Time Running Quill-Daystone. (Y/N): "
  qd_expect_eq "$((${#question} + 1)) 1" "$(qd_cursor)" "the cursor after qddates < /dev/null on a terminal"
}

test_last_line_ended
test_terminal_unchanged
qd_finish
