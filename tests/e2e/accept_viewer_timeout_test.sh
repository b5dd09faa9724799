# Acceptance of the viewer's time-out: with no key at the prompt the installed
# qdview ends by itself after its 15000 polls (about half a minute), leaving
# today's screen, the cursor at row 25, column 1 and the terminal as it was.
# Runs apart from the other viewer cases so that CTest can run it alongside.
# Usage: bash accept_viewer_timeout_test.sh BUILD_DIR
source "$(dirname "$0")/lib.sh"
qd_setup "$1"
qd_install
QD_DEADLINE=40

qd_dates_file 12-25-1999 Anna "Buy the goose" 12-31-1999 Ben "New Year party" \
  12-25-1999 Clara "Carols at six"
qd_start_at "1999-12-25 10:00:00" "$QD_BIN/qdview"
qd_wait_screen_file viewer_today
started=$SECONDS
QD_DEADLINE=90 qd_wait_file "$QD_WORK/stty.after"
qd_expect_eq 0 "$(cat "$QD_WORK/status")" "exit status after the time-out"
# The prompt waits a count of polls, not an instant: it takes some seconds.
[ $((SECONDS - started)) -ge 2 ] ||
  qd_expect_eq "a wait of seconds" "$((SECONDS - started)) s" "the time-out's length"
qd_expect_eq "$(cat "$QD_WORK/stty.before")" "$(cat "$QD_WORK/stty.after")" \
  "terminal settings after the time-out"
qd_expect_eq 1 "$(qd_cursor_shown)" "cursor shown after the time-out"
qd_expect_eq "1 25" "$(qd_cursor)" "cursor after the time-out"
qd_expect_screen_file viewer_today
qd_finish
