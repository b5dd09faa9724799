# The screen comes back whole after the program was stopped from outside and
# brought back with fg (the shell's lines are gone again), and after the
# terminal was resized: larger, too small for the screen, and back.
# Usage: bash repaint_test.sh BUILD_DIR
source "$(dirname "$0")/lib.sh"
qd_setup "$1"

DATES=$QD_BUILD/qddates

# The pane's text with the blanks at the end of each row left out.
screen_text() {
  qd_screen | sed 's/ *$//'
}

# Waits until the pane's text (trailing blanks left out) is `expected`.
wait_screen_text() {
  local expected=$1 what=$2 deadline=$((SECONDS + QD_DEADLINE))
  until [ "$(screen_text)" = "$expected" ]; do
    if [ $SECONDS -ge $deadline ]; then
      diff <(printf '%s\n' "$expected") <(screen_text) >&2
      qd_fail "the screen never came back whole: $what"
    fi
    sleep 0.05
  done
}

# Waits until the cursor stands at `expected` (as qd_cursor gives it).
wait_cursor() {
  local expected=$1 what=$2 deadline=$((SECONDS + QD_DEADLINE))
  until [ "$(qd_cursor)" = "$expected" ]; do
    [ $SECONDS -ge $deadline ] && qd_fail "the cursor never came back to $expected: $what"
    sleep 0.05
  done
}

# Starts the editor from an interactive shell (job control) and brings it to its menu.
start_editor_under_shell() {
  printf 'END\r\n' > "$QD_WORK/dates.qd"
  qd_start env PS1='READY$ ' bash --norc --noprofile -i
  qd_wait_for 'READY$'
  qd_keys -l "$DATES"
  qd_keys Enter
  qd_wait_for "(Y/N):"
  qd_keys N
  qd_wait_screen_file editor_menu
  EDITOR_PID=$(pgrep -P "$(qd_tmux display-message -p -t qd '#{pane_pid}')")
  [ -n "$EDITOR_PID" ] || qd_fail "no editor process under the shell"
}

test_stop_and_fg() {
  start_editor_under_shell
  local cursor shown
  cursor=$(qd_cursor)
  shown=$(qd_cursor_shown)
  kill -TSTP "$EDITOR_PID"
  qd_wait_for "Stopped"
  qd_keys -l fg
  qd_keys Enter
  # The menu, every other row blank: neither "Stopped" nor "fg" is left.
  qd_wait_screen_file editor_menu
  wait_cursor "$cursor" "after fg"
  qd_expect_eq "$shown" "$(qd_cursor_shown)" "the cursor's visibility after fg"
  # The program takes keys again and its screen goes on from there.
  qd_keys 4 Enter
  qd_wait_gone "$EDITOR_PID" "the editor after fg and its end"
  qd_wait_for 'READY$ '
}

test_resize() {
  start_editor_under_shell
  local menu cursor larger
  menu=$(screen_text)
  cursor=$(qd_cursor)
  # Larger: the program's 25 rows from the top, nothing of the shell pulled
  # back into view above or below them.
  qd_resize_window 100 30
  larger=$(printf '%s\n\n\n\n\n' "$menu")
  wait_screen_text "$larger" "at 100x30"
  wait_cursor "$cursor" "at 100x30"
  qd_resize_window 80 25
  qd_wait_screen_file editor_menu
  wait_cursor "$cursor" "back at 80x25"

  # Too small for the screen, then large enough again.
  qd_resize_window 60 20
  qd_expect_eq "60x20" "$(qd_tmux display-message -p -t qd '#{window_width}x#{window_height}')" \
    "the pane's size after shrinking"
  qd_resize_window 80 25
  qd_wait_screen_file editor_menu
  wait_cursor "$cursor" "after growing back to 80x25"
  qd_expect_screen_file editor_menu

  # Keys still work and draw as usual.
  qd_keys 4 Enter
  qd_wait_gone "$EDITOR_PID" "the editor after the resizes and its end"
}

test_stop_and_fg
test_resize
qd_finish
