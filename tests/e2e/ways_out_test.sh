# Ways out by signal, in a real terminal: every signal that ends the programs
# (the four end signals with status 128 + N, the others by their default
# action) leaves the shell's prompt at the start of a clean line below the
# last row used, with the terminal's settings, the cursor's visibility and
# shape, the scroll region and the colours as before; SIGTSTP then fg; a
# stopped job ended with `kill %1` in an interactive bash.
# Usage: bash ways_out_test.sh BUILD_DIR
source "$(dirname "$0")/lib.sh"
qd_setup "$1"
export HOME=$QD_HOME XDG_STATE_HOME=$QD_STATE

VIEW=$QD_BUILD/qdview
DATES=$QD_BUILD/qddates
PROMPT='PROMPT$'
END_SIGNALS="TERM HUP INT QUIT"
OTHER_SIGNALS="USR1 USR2 ALRM PROF VTALRM ABRT SEGV BUS FPE ILL"

# True in a sanitizer build for the signals its runtime reports itself.
sanitized() {
  case "${QD_SANITIZE:-OFF}" in
    [Oo][Nn] | 1 | [Tt][Rr][Uu][Ee] | [Yy][Ee][Ss]) ;;
    *) return 1 ;;
  esac
  case "$1" in SEGV | BUS | FPE | ILL) return 0 ;; esac
  return 1
}

# Starts `command...` logged (qd_start_logged), with PROMPT$ written where it
# leaves the cursor once it has ended, as a shell's prompt would be.
start_with_prompt() {
  QD_LOG_PROMPT="$PROMPT " qd_start_logged "$@"
}

# Rows `from` to `to` of `screen`, without trailing blanks.
screen_rows() {
  sed -n "$2,$3p" <<< "$1" | sed 's/ *$//'
}

# The number of the last row of the screen that shows anything.
last_row_used() {
  qd_screen | awk '/[^ ]/ { last = NR } END { print last + 0 }'
}

# Waits for the program to show its waiting screen: the viewer's prompt, or
# the editor in a typed line (its cursor then shown in the underline shape).
to_waiting_screen() {
  if [ "$1" = "$DATES" ]; then
    qd_wait_for "(Y/N):"
    qd_keys N
    qd_wait_for "Enter Choice: ?"
    qd_keys -l 3
    qd_wait_for "Enter Choice: ? 3"
  else
    qd_wait_for "<If The Time Or Date Shown Is Incorrect Then Press [C]>"
  fi
}

# Checks what the terminal looks like after `what` ended the program whose
# screen was `before` (its last row used `last`): the prompt alone at the
# start of the row below, the rows above as they were, the cursor shown,
# the scroll region the whole screen, the cursor's shape and the colours reset.
expect_clean_end() {
  local what=$1 before=$2 last=$3 e=$'\e'
  qd_wait_for "$PROMPT"
  local row=$((last + 1))
  qd_expect_eq "$PROMPT" "$(qd_row "$row" | sed 's/ *$//')" "row $row after $what"
  qd_expect_eq "9 $row" "$(qd_cursor)" "the cursor after the prompt after $what"
  # Row 1 holds the running clock: the rows below it must not have moved.
  qd_expect_eq "$(screen_rows "$before" 2 "$last")" "$(screen_rows "$(qd_screen)" 2 "$last")" \
    "the screen above the prompt after $what"
  qd_expect_eq 1 "$(qd_cursor_shown)" "cursor shown after $what"
  qd_expect_eq "0 24" "$(qd_tmux display-message -p -t qd '#{scroll_region_upper} #{scroll_region_lower}')" \
    "the scroll region after $what"
  qd_expect_terminal_restored "$what"
  local shape
  shape=$(grep -aoE "$e\[[0-9]* q" "$QD_LOG/typescript" | tail -n 1)
  [ -z "$shape" ] || qd_expect_eq "^[[0 q" "$(cat -v <<< "$shape")" "the last cursor shape after $what"
}

# Each signal that ends the programs, sent while each waits for a key.
test_ending_signals() {
  local program signal name status before last
  printf '%s\r\n' "$(date +%m-%d-%Y)" Ann "Call the plumber" END > "$QD_WORK/dates.qd"
  for program in "$VIEW" "$DATES"; do
    name=$(basename "$program")
    for signal in $END_SIGNALS $OTHER_SIGNALS; do
      start_with_prompt "$program"
      to_waiting_screen "$program"
      before=$(qd_screen)
      last=$(last_row_used)
      kill -"$signal" "$(cat "$QD_LOG/pid")"
      qd_wait_file "$QD_LOG/stty.after"
      status=$(cat "$QD_LOG/status")
      # The sanitizer reports such a signal and ends the program itself: it ended.
      sanitized "$signal" && continue
      qd_expect_eq $((128 + $(kill -l "$signal"))) "$status" "the status of $name after SIG$signal"
      expect_clean_end "SIG$signal to $name" "$before" "$last"
    done
  done
}

# Starts an interactive bash in the pane with the prompt READY$ and sets TTY
# to its terminal and SHELL_SETTINGS to that terminal's settings.
start_interactive_bash() {
  printf '%s\r\n' "$(date +%m-%d-%Y)" Ann "Call the plumber" END > "$QD_WORK/dates.qd"
  qd_start env PS1='READY$ ' bash --norc --noprofile -i
  qd_wait_for 'READY$'
  TTY=$(qd_tmux display-message -p -t qd '#{pane_tty}')
  SHELL_SETTINGS=$(stty -g < "$TTY")
}

# Runs `program` from the interactive bash and sets PID to its process.
run_from_bash() {
  qd_keys -l "clear; $1"
  qd_keys Enter
  to_waiting_screen "$1"
  PID=$(pgrep -P "$(qd_tmux display-message -p -t qd '#{pane_pid}')")
}

# Waits until the program runs again in raw mode on the terminal (after fg).
wait_raw_again() {
  local deadline=$((SECONDS + QD_DEADLINE))
  until [ "$(ps -o stat= -p "$PID" | cut -c1)" != T ] &&
    stty -a < "$TTY" | grep -q -- "-icanon" && stty -a < "$TTY" | grep -q -- "-echo "; do
    [ $SECONDS -ge $deadline ] && qd_fail "raw mode never came back: $1"
    sleep 0.05
  done
}

# SIGTSTP from outside: the shell gets the terminal as a normal end leaves
# it, below the screen; fg brings the screen back whole, in raw mode.
test_stop_and_fg() {
  local program name before last
  for program in "$VIEW" "$DATES"; do
    name=$(basename "$program")
    start_interactive_bash
    run_from_bash "$program"
    before=$(qd_screen)
    last=$(last_row_used)
    kill -TSTP "$PID"
    qd_wait_for "Stopped"
    qd_wait_for 'READY$ '
    qd_expect_eq "$SHELL_SETTINGS" "$(stty -g < "$TTY")" "the shell's settings while $name is stopped"
    qd_expect_eq 1 "$(qd_cursor_shown)" "the cursor while $name is stopped"
    qd_expect_eq "0 24" "$(qd_tmux display-message -p -t qd '#{scroll_region_upper} #{scroll_region_lower}')" \
      "the scroll region while $name is stopped"
    qd_expect_eq "$(screen_rows "$before" 2 "$last")" "$(screen_rows "$(qd_screen)" 2 "$last")" \
      "the screen above the shell's lines while $name is stopped"
    local stopped_row
    stopped_row=$(qd_screen | grep -nF "Stopped" | head -n 1 | cut -d: -f1)
    [ "$stopped_row" -gt "$last" ] ||
      qd_expect_eq "below row $last" "row $stopped_row" "bash's Stopped line for $name"

    qd_keys -l fg
    qd_keys Enter
    wait_raw_again "$name after fg"
    # The screen is drawn again whole: the shell's lines are gone.
    local deadline=$((SECONDS + QD_DEADLINE))
    while qd_screen | grep -qF "Stopped"; do
      [ $SECONDS -ge $deadline ] && qd_fail "$name did not repaint after fg"
      sleep 0.05
    done
    qd_expect_eq "$(screen_rows "$before" 2 "$last")" "$(screen_rows "$(qd_screen)" 2 "$last")" \
      "the screen of $name after fg"
    qd_expect_eq "0 23" "$(qd_tmux display-message -p -t qd '#{scroll_region_upper} #{scroll_region_lower}')" \
      "the scroll region of $name after fg"
    # A key works at once: the viewer ends, the editor takes the choice.
    if [ "$program" = "$DATES" ]; then
      qd_keys BSpace 4 Enter
    else
      qd_keys x
    fi
    qd_wait_gone "$PID" "$name after fg and a key"
    qd_wait_for 'READY$ '
    qd_expect_eq "$SHELL_SETTINGS" "$(stty -g < "$TTY")" "the shell's settings after $name ended"
  done
}

# A stopped job ended with `kill %1`: it dies (status 143), it does not stop
# again for writing to the terminal from the background.
test_kill_a_stopped_job() {
  local program name
  for program in "$VIEW" "$DATES"; do
    name=$(basename "$program")
    start_interactive_bash
    run_from_bash "$program"
    kill -TSTP "$PID"
    qd_wait_for "Stopped"
    qd_keys -l "kill %1"
    qd_keys Enter
    qd_wait_gone "$PID" "$name after kill %1"
    # bash tells of the job's end before its next prompt. The echo's output
    # is waited for, not the command line typed (the quotes keep the two
    # apart), so the shell has surely been to that prompt.
    qd_keys Enter
    qd_keys -l 'echo JOBS""DONE'
    qd_keys Enter
    qd_wait_for "JOBSDONE"
    qd_screen | grep -qF "Stopped (tty output)" &&
      qd_expect_eq "no tty output stop" "$(qd_screen | grep -F 'tty output')" "$name after kill %1"
    qd_screen | grep -qF "Exit 143" ||
      qd_expect_eq "Exit 143" "$(qd_screen | grep -F '[1]' | tail -n 1)" "bash's report on $name"
    qd_expect_eq "$SHELL_SETTINGS" "$(stty -g < "$TTY")" "the shell's settings after $name was killed"
  done
}

# Started by the terminal itself (the pane's own process), no job-control
# shell looks after the program: the system discards SIGTSTP's stop, and the
# program goes on on its screen, keys and all.
test_stop_without_job_control() {
  printf 'END\r\n' > "$QD_WORK/dates.qd"
  qd_start "$VIEW"
  to_waiting_screen "$VIEW"
  local before pid
  before=$(qd_screen)
  pid=$(qd_tmux display-message -p -t qd '#{pane_pid}')
  kill -TSTP "$pid"
  # It repaints: the same screen, the text area scrolling alone again.
  local deadline=$((SECONDS + QD_DEADLINE))
  until [ "$(qd_tmux display-message -p -t qd '#{scroll_region_lower}')" = 23 ] &&
    [ "$(qd_cursor_shown)" = 0 ] && [ "$(ps -o stat= -p "$pid" | cut -c1)" != T ]; do
    [ $SECONDS -ge $deadline ] && qd_fail "the viewer did not take its terminal again after SIGTSTP"
    sleep 0.05
  done
  qd_expect_eq "$(screen_rows "$before" 2 25)" "$(screen_rows "$(qd_screen)" 2 25)" \
    "the viewer's screen after a discarded stop"
  qd_keys x
  qd_expect_eq 0 "$(qd_wait_dead)" "the viewer's status after a discarded stop and a key"
}

test_ending_signals
test_stop_without_job_control
test_stop_and_fg
test_kill_a_stopped_job
qd_finish
