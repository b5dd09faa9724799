# Each reminder confirmed with Y is in dates.qd at once, in a real terminal:
# it survives Ctrl-C at the next prompt (the break end, status 0) and a
# hang-up of the terminal (SIGHUP to the pane's process), and a reminder
# that was only being typed is not saved.
# Usage: bash save_at_once_test.sh BUILD_DIR
source "$(dirname "$0")/lib.sh"
qd_setup "$1"

DATES=$QD_BUILD/qddates
OLD=$'01-01-2000\r\nOld\r\nKept\r\nEND\r\n'

# In an editor just started on dates.qd: loads it, confirms one reminder and
# waits at the next date prompt, where it types `typing` (not confirmed).
confirm_one() {
  local typing=$1
  qd_wait_for "(Y/N):"
  qd_keys N
  qd_wait_for "Enter Choice: ?"
  qd_editor_new_reminder 12-25-1999
  qd_keys -l Ann
  qd_keys Enter
  qd_wait_for "(Max. 70 Char.):"
  qd_keys -l "Confirmed before the end"
  qd_keys Enter
  qd_wait_for "Is This Correct? (Y/N):"
  qd_keys Y
  qd_wait_for "Enter <Menu> To Return To Menu: ?"
  [ -n "$typing" ] && qd_keys -l "$typing"
  [ -n "$typing" ] && qd_wait_for "Enter <Menu> To Return To Menu: ? $typing"
}

WANT=$QD_TMP/want
{ printf '%s' "${OLD%END$'\r\n'}"; printf '12-25-1999\r\nAnn\r\nConfirmed before the end\r\nEND\r\n'; } \
  > "$WANT"

# Ctrl-C at the date prompt after the Y: the break end, and the reminder kept.
test_break_after_yes() {
  printf '%s' "$OLD" > "$QD_WORK/dates.qd"
  qd_start_logged "$DATES"
  confirm_one "12-26"
  qd_keys C-c
  qd_wait_for "*Break*"
  qd_wait_for "Hit any key to return to system"
  qd_press_until_file x "$QD_LOG/stty.after"
  qd_expect_eq 0 "$(qd_wait_logged)" "exit status of the break end"
  qd_expect_terminal_restored "the break end after a Y"
  cmp -s "$WANT" "$QD_WORK/dates.qd" ||
    qd_expect_eq "$(tr -d '\r' < "$WANT")" "$(tr -d '\r' < "$QD_WORK/dates.qd")" \
      "dates.qd after Ctrl-C at the next prompt"
}

# The terminal hangs up at the name prompt of the next reminder: the
# confirmed one is kept, the one being typed is not.
test_hang_up_after_yes() {
  printf '%s' "$OLD" > "$QD_WORK/dates.qd"
  qd_start "$DATES"
  confirm_one ""
  qd_keys -l 12-27-1999
  qd_keys Enter
  qd_wait_for "Who This Message Is For. (Max. 10 Char.): ?"
  qd_keys -l Bo
  qd_wait_for "(Max. 10 Char.): ? Bo"
  kill -HUP "$(qd_tmux display-message -p -t qd '#{pane_pid}')"
  qd_expect_eq 129 "$(qd_wait_dead)" "exit status after the hang-up"
  cmp -s "$WANT" "$QD_WORK/dates.qd" ||
    qd_expect_eq "$(tr -d '\r' < "$WANT")" "$(tr -d '\r' < "$QD_WORK/dates.qd")" \
      "dates.qd after the hang-up"
  qd_expect_no_temporary "$QD_WORK" "the hang-up"
}

test_break_after_yes
test_hang_up_after_yes
qd_finish
