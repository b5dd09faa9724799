# Acceptance of the two programs together, as installed: the viewer starts the
# editor with "*" in the same terminal, a reminder for 25 December 1999 is
# entered and saved, both programs end; on that day the viewer lists it.
# Usage: bash accept_both_test.sh BUILD_DIR
source "$(dirname "$0")/lib.sh"
qd_setup "$1"
qd_install
QD_DEADLINE=40

# --- The day before: no message; "*" runs the editor, a reminder is entered ----------
test_enter_from_viewer() {
  qd_dates_file
  qd_start_at "1999-12-24 10:00:00" "$QD_BIN/qdview"
  qd_wait_screen_file viewer_no_messages
  qd_keys '*'
  # The editor has the terminal: its title, then its first-run question.
  qd_wait_screen_file editor_title
  qd_wait_for "Is This Your First Time Running Quill-Daystone. (Y/N):"
  qd_keys N
  qd_wait_screen_file editor_menu
  qd_keys 1 Enter
  qd_wait_screen_file editor_date_prompt
  qd_keys -l 12-25-1999
  qd_keys Enter
  qd_wait_for "Who This Message Is For. (Max. 10 Char.): ?"
  qd_keys -l Anna
  qd_keys Enter
  qd_wait_for "(Max. 70 Char.):"
  qd_keys -l "Buy the goose"
  qd_keys Enter
  qd_wait_for "Is This Correct? (Y/N):"
  qd_keys Y
  qd_wait_screen_file editor_date_prompt
  qd_keys -l MENU
  qd_keys Enter
  qd_wait_screen_file editor_menu
  qd_keys 4 Enter
  # The viewer ends with the editor, with nothing more than its end sequence.
  qd_expect_clean_end "the editor started from the viewer"
  qd_expect_screen_file blank
  qd_expect_eq "$(printf '12-25-1999\r\nAnna\r\nBuy the goose\r\nEND\r\n' | od -An -c)" \
    "$(od -An -c < "$QD_WORK/dates.qd")" "dates.qd after the entry"
}

# --- On the day: the viewer lists the new reminder as entry 1 -----------------------
test_the_day() {
  qd_start_at "1999-12-25 10:00:00" "$QD_BIN/qdview"
  qd_wait_screen_file both_the_day
  qd_keys Enter
  qd_expect_clean_end "the day's list"
}

test_enter_from_viewer
test_the_day
qd_finish
