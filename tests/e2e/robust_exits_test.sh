# Every way out of both programs gives the terminal back as it was found: the
# same settings, the cursor shown and the colours reset as the last things
# written; a closed terminal ends the program (no process left behind); a
# program stopped and brought back with fg takes keys at once again.
# Usage: bash robust_exits_test.sh BUILD_DIR
source "$(dirname "$0")/lib.sh"
qd_setup "$1"
# Every run below, with or without tmux, has the test's own home and state.
export HOME=$QD_HOME XDG_STATE_HOME=$QD_STATE

VIEW=$QD_BUILD/qdview
DATES=$QD_BUILD/qddates
END_ONLY=$'END\r\n'

# Starts with dates.qd holding `bytes` (no file when "-") and runs `command...` logged.
start_with_file() {
  local bytes=$1
  shift
  rm -f "$QD_WORK/dates.qd"
  [ "$bytes" != "-" ] && printf '%s' "$bytes" > "$QD_WORK/dates.qd"
  qd_start_logged "$@"
}

# Brings a freshly started editor to its menu (loading dates.qd).
editor_to_menu() {
  qd_wait_for "(Y/N):"
  qd_keys N
  qd_wait_for "Enter Choice: ?"
}

# --- The programs' own ends ------------------------------------------------------
test_normal_ends() {
  start_with_file "$END_ONLY" "$DATES"
  editor_to_menu
  qd_keys 4 Enter
  qd_expect_eq 0 "$(qd_wait_logged)" "exit status of the editor's quit"
  qd_expect_terminal_restored "the editor's quit"

  start_with_file "$END_ONLY" "$VIEW"
  qd_wait_for "<Press Any Key To Continue"
  qd_keys x
  qd_expect_eq 0 "$(qd_wait_logged)" "exit status of the viewer's key"
  qd_expect_terminal_restored "the viewer's key"
  qd_expect_eq "1 25" "$(qd_cursor)" "cursor after the viewer's end"
}

# The prompt gives up after 15000 polls, about half a minute.
test_viewer_time_out() {
  start_with_file "$END_ONLY" "$VIEW"
  qd_wait_for "<Press Any Key To Continue"
  local status
  status=$(QD_DEADLINE=240 qd_wait_logged)
  qd_expect_eq 0 "$status" "exit status of the viewer's time-out"
  qd_expect_terminal_restored "the viewer's time-out"
}

# A missing dates.qd: the error message, status 1 and one line on standard error.
test_error_messages() {
  QD_LOG_STDERR=1 start_with_file - "$VIEW"
  qd_wait_for "*** There Has Been An Error, Program Terminated ***"
  qd_expect_eq 1 "$(qd_wait_logged)" "exit status of the viewer's error message"
  qd_expect_terminal_restored "the viewer's error message"
  qd_expect_error_line "$QD_LOG/err" qdview "the viewer's error message" dates.qd "File not found"

  QD_LOG_STDERR=1 start_with_file - "$DATES"
  qd_wait_for "(Y/N):"
  qd_keys N
  qd_wait_for "There Has Been An Error - Program Terminated"
  qd_expect_eq 1 "$(qd_wait_logged)" "exit status of the editor's error message"
  qd_expect_terminal_restored "the editor's error message"
  qd_expect_error_line "$QD_LOG/err" qddates "the editor's error message" dates.qd "File not found"
}

# Output that cannot be written, with the keyboard on the terminal: the
# program ends by itself at its next write (the handler's message cannot be
# shown either), with status 1 and the line on standard error.
test_fatal_path() {
  local program name
  for program in "$VIEW" "$DATES"; do
    name=$(basename "$program")
    QD_LOG_STDERR=1 start_with_file "$END_ONLY" sh -c 'exec "$0" > /dev/full' "$program"
    qd_expect_eq 1 "$(qd_wait_logged)" "exit status of $name > /dev/full"
    qd_expect_eq "$(cat "$QD_LOG/stty.before")" "$(cat "$QD_LOG/stty.after")" \
      "terminal settings after $name > /dev/full"
    qd_expect_error_line "$QD_LOG/err" "$name" "$name > /dev/full" \
      "standard output: No space left on device"

    # A pipe whose reader goes away after the first byte: no key is needed.
    QD_LOG_STDERR=1 start_with_file "$END_ONLY" \
      bash -c '"$0" | head -c 1 > /dev/null; exit ${PIPESTATUS[0]}' "$program"
    qd_expect_eq 1 "$(qd_wait_logged)" "exit status of $name | head -c 1"
    qd_expect_eq "$(cat "$QD_LOG/stty.before")" "$(cat "$QD_LOG/stty.after")" \
      "terminal settings after $name | head -c 1"
    qd_expect_error_line "$QD_LOG/err" "$name" "$name | head -c 1" "standard output"
  done
}

# Ctrl-C in a typed line: "*Break*", the key wait, status 0, the file as saved.
test_break() {
  local saved=$'12-25-1999\r\nAnn\r\nHi\r\nEND\r\n' where
  for where in choice date name; do
    start_with_file "$saved" "$DATES"
    editor_to_menu
    case $where in
      choice) qd_keys -l 12 ;;
      date)
        qd_keys 1 Enter
        qd_wait_for "Enter <Menu> To Return To Menu: ?"
        qd_keys -l 12-2
        ;;
      name)
        qd_keys 1 Enter
        qd_wait_for "Enter <Menu> To Return To Menu: ?"
        qd_keys -l 12-26-1999
        qd_keys Enter
        qd_wait_for "(Max. 10 Char.): ?"
        qd_keys -l Bo
        ;;
    esac
    qd_keys C-c
    qd_wait_for "*Break*"
    qd_wait_for "Hit any key to return to system"
    qd_press_until_file y "$QD_LOG/stty.after"
    qd_expect_eq 0 "$(qd_wait_logged)" "exit status of the break at the $where"
    qd_expect_terminal_restored "the break at the $where"
    qd_expect_eq "$(printf '%s' "$saved" | od -An -c)" "$(od -An -c < "$QD_WORK/dates.qd")" \
      "dates.qd after the break at the $where"
    qd_expect_no_temporary "$QD_WORK" "the break at the $where"
  done
}

# Keys from a file on a terminal: the end of the keys ends the program.
test_end_of_redirected_input() {
  printf 'N' > "$QD_TMP/keys.editor"
  : > "$QD_TMP/keys.empty"
  local case program keys
  for case in "$DATES keys.editor" "$DATES keys.empty" "$VIEW keys.empty"; do
    read -r program keys <<< "$case"
    start_with_file "$END_ONLY" sh -c 'exec "$0" < "$1"' "$program" "$QD_TMP/$keys"
    qd_expect_eq 0 "$(qd_wait_logged)" "exit status at the end of $keys for $(basename "$program")"
    qd_expect_terminal_restored "the end of $keys for $(basename "$program")"
  done
}

# Signals from outside, while each program waits for a key or in a typed line.
test_signals() {
  local program signal status row
  for program in "$VIEW" "$DATES"; do
    for row in "TERM 143" "HUP 129" "INT 130" "QUIT 131"; do
      read -r signal status <<< "$row"
      start_with_file "$END_ONLY" "$program"
      if [ "$program" = "$DATES" ]; then
        editor_to_menu
        qd_keys -l 3
      else
        qd_wait_for "<Press Any Key To Continue"
      fi
      kill -"$signal" "$(qd_logged_pid)"
      qd_expect_eq "$status" "$(qd_wait_logged)" "exit status of $(basename "$program") after SIG$signal"
      qd_expect_terminal_restored "SIG$signal to $(basename "$program")"
      [ "$(od -An -c < "$QD_WORK/dates.qd")" = "$(printf "%s" "$END_ONLY" | od -An -c)" ] ||
        qd_expect_eq "END CR LF" "$(od -An -c < "$QD_WORK/dates.qd")" "dates.qd after SIG$signal"
      qd_expect_no_temporary "$QD_WORK" "SIG$signal"
    done
  done
}

# Stopped from outside (SIGTSTP) under a job-control shell and brought back
# with fg: the shell has its own settings while the program is stopped, and
# after fg a key works again without Enter (raw mode is back); the end then
# gives the shell's settings back.
test_stop_and_continue() {
  local program key tty pid before row
  for row in "DATES N" "VIEW x"; do
    read -r program key <<< "$row"
    program=${!program}
    printf '%s' "$END_ONLY" > "$QD_WORK/dates.qd"
    qd_start env PS1='READY$ ' bash --norc --noprofile -i
    qd_wait_for 'READY$'
    tty=$(qd_tmux display-message -p -t qd '#{pane_tty}')
    before=$(stty -g < "$tty")
    qd_keys -l "$program"
    qd_keys Enter
    if [ "$program" = "$DATES" ]; then qd_wait_for "(Y/N):"; else qd_wait_for "<Press Any Key"; fi
    pid=$(pgrep -P "$(qd_tmux display-message -p -t qd '#{pane_pid}')")
    kill -TSTP "$pid"
    qd_wait_for "Stopped"
    qd_expect_eq "$before" "$(stty -g < "$tty")" "the shell's settings while $(basename "$program") is stopped"
    qd_keys -l fg
    qd_keys Enter
    # The shell's "fg" may be gone at once (the program draws its screen again):
    # raw mode comes back once the program runs again; a key then needs no Enter.
    wait_raw_mode "$tty" "$pid" "$(basename "$program") after fg"
    qd_keys "$key"
    if [ "$program" = "$DATES" ]; then
      qd_wait_for "Enter Choice: ?"
      qd_keys 4 Enter
    fi
    qd_wait_gone "$pid" "$(basename "$program") after fg and its end"
    qd_wait_for "READY$ "
    wait_settings_equal "$tty" "$before" "the shell after $(basename "$program") ended"
  done
}

# Waits until process `pid` runs again (not stopped) and terminal `tty` is in
# raw mode (keys unechoed, not held back for a line).
wait_raw_mode() {
  local deadline=$((SECONDS + QD_DEADLINE))
  until [ "$(ps -o stat= -p "$2" | cut -c1)" != T ] &&
    stty -a < "$1" | grep -q -- "-icanon" && stty -a < "$1" | grep -q -- "-echo "; do
    [ $SECONDS -ge $deadline ] && qd_fail "raw mode never came back: $3"
    sleep 0.05
  done
}

# Waits until the settings of terminal `tty` are `settings` again.
wait_settings_equal() {
  local deadline=$((SECONDS + QD_DEADLINE))
  until [ "$(stty -g < "$1")" = "$2" ]; do
    if [ $SECONDS -ge $deadline ]; then
      qd_expect_eq "$2" "$(stty -g < "$1")" "terminal settings: $3"
      return
    fi
    sleep 0.05
  done
}

# The viewer's "*" starts the editor and waits for it; whatever way the editor
# ends (its quit, its break, a signal to it alone), the viewer ends after it
# and the terminal is as it was before the viewer started.
test_editor_from_the_viewer() {
  local how saved=$'12-25-1999\r\nAnn\r\nHi\r\nEND\r\n' editor
  for how in quit break TERM; do
    start_with_file "$saved" "$VIEW"
    qd_wait_for "<Press Any Key To Continue"
    qd_keys '*'
    editor_to_menu
    case $how in
      quit) qd_keys 4 Enter ;;
      break)
        qd_keys -l 12
        qd_keys C-c
        qd_wait_for "Hit any key to return to system"
        qd_press_until_file y "$QD_LOG/stty.after"
        ;;
      TERM)
        editor=$(pgrep -f "^$DATES\$" -P "$(qd_logged_pid)")
        [ -n "$editor" ] || editor=$(pgrep -f "^$DATES\$" -s "$(ps -o sid= -p "$(qd_logged_pid)")")
        kill -TERM "$editor"
        ;;
    esac
    qd_expect_eq 0 "$(qd_wait_logged)" "the viewer's exit status after the editor's $how"
    qd_expect_terminal_restored "the viewer after the editor's $how"
    [ "$(od -An -c < "$QD_WORK/dates.qd")" = "$(printf '%s' "$saved" | od -An -c)" ] ||
      qd_expect_eq "as saved" "changed" "dates.qd after the editor's $how"
    qd_expect_no_temporary "$QD_WORK" "the editor's $how"
  done
}

# Closes the pane (kill-pane) or the whole tmux server (kill-server).
close_terminal() {
  if [ "$1" = kill-pane ]; then qd_tmux kill-pane -t qd; else qd_tmux kill-server; fi
  QD_SERVER_STARTED=0
}

# The terminal goes away under the program: it must end, not spin or linger.
# The program runs as the pane's own process, or under a shell that ignores
# SIGHUP (as after nohup), and the pane or the whole tmux server is killed.
# Last, the process that holds the terminal's other end (script) is killed.
test_terminal_closed() {
  local program how parent pid
  for program in "$VIEW" "$DATES"; do
    for how in kill-pane kill-server; do
      for parent in none hup-ignored; do
        printf '%s' "$END_ONLY" > "$QD_WORK/dates.qd"
        if [ "$parent" = none ]; then
          qd_start "$program"
        else
          qd_start sh -c 'trap "" HUP; "$0"; :' "$program"
        fi
        if [ "$program" = "$DATES" ]; then editor_to_menu; else qd_wait_for "<Press Any Key"; fi
        pid=$(qd_tmux display-message -p -t qd '#{pane_pid}')
        [ "$parent" = none ] || pid=$(pgrep -P "$pid")
        qd_expect_eq "$(basename "$program")" "$(ps -o comm= -p "$pid")" "the program's process"
        close_terminal "$how"
        qd_wait_gone "$pid" "$(basename "$program") ($parent) after $how"
        qd_expect_no_temporary "$QD_WORK" "$how"
      done
    done
    qd_start_logged "$program"
    if [ "$program" = "$DATES" ]; then editor_to_menu; else qd_wait_for "<Press Any Key"; fi
    pid=$(qd_logged_pid)
    kill -KILL "$(qd_tmux display-message -p -t qd '#{pane_pid}')"
    qd_wait_gone "$pid" "$(basename "$program") after its terminal's holder was killed"
  done
}

test_normal_ends
test_error_messages
test_fatal_path
test_break
test_end_of_redirected_input
test_signals
test_editor_from_the_viewer
test_stop_and_continue
test_terminal_closed
test_viewer_time_out
qd_finish
