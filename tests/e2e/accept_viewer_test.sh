# Acceptance of the daily viewer as installed: every screen of qdview once,
# with the clock starting on 25 December 1999 at 10:00, compared cell by cell
# (text and colours) with the expected screens in tests/screens/.
# Usage: bash accept_viewer_test.sh BUILD_DIR
source "$(dirname "$0")/lib.sh"
qd_setup "$1"
qd_install
QD_DEADLINE=40

CHRISTMAS="1999-12-25 10:00:00"

# Nine reminders: two for 25 December 1999, the rest around it.
typical_dates() {
  qd_dates_file \
    12-25-1999 Anna "Buy the goose" \
    12-31-1999 Ben "New Year party" \
    12-25-1999 Clara "Carols at six" \
    12-26-1999 Dora "Boxing day visit" \
    01-05-2000 Emil "Dentist" \
    12-10-1999 Finn "Already past" \
    03-01-2000 Gus "Spring begins" \
    03-31-2000 Hana "End of March" \
    03-15-2001 Ivo "Next year"
}

# --- Today's reminders, the prompt with its clock, an ordinary key ends it -------
test_typical_day() {
  typical_dates
  qd_start_at "$CHRISTMAS" "$QD_BIN/qdview"
  qd_wait_screen_file viewer_today
  # The clock runs while the prompt waits.
  local clock deadline=$((SECONDS + QD_DEADLINE))
  clock=$(qd_row 1 | cut -c 65-)
  while [ "$(qd_row 1 | cut -c 65-)" = "$clock" ]; do
    [ $SECONDS -ge $deadline ] && qd_fail "the clock stood still at '$clock'"
    sleep 0.1
  done
  qd_expect_screen_file viewer_today
  qd_keys x
  qd_expect_clean_end "a key at the prompt"
  # The end sequence prints only an empty line: the last screen stays.
  qd_expect_screen_file viewer_today
}

# --- A day without reminders; Enter ends the viewer --------------------------------
test_no_messages() {
  typical_dates
  qd_start_at "1999-12-24 10:00:00" "$QD_BIN/qdview"
  qd_wait_screen_file viewer_no_messages
  qd_keys Enter
  qd_expect_clean_end "Enter at the prompt"
}

# --- 21 reminders today: the pause after the 20th, the 21st on a cleared screen ---
test_page_pause() {
  local -a lines=()
  local k
  for k in $(seq 1 21); do
    if [ "$k" = 20 ]; then
      lines+=(12-25-1999 Tom "Reminder 20 with a tail that runs past fifty")
    else
      lines+=(12-25-1999 Tom "Reminder $(printf %02d "$k")")
    fi
  done
  qd_dates_file "${lines[@]}"
  qd_start_at "$CHRISTMAS" "$QD_BIN/qdview"
  # The list has passed row 21, so the pause goes below it: entry 20 stays whole.
  qd_wait_screen_file viewer_page_pause
  qd_keys Space
  qd_wait_screen_file viewer_page_two
  qd_keys Escape
  qd_expect_clean_end "Escape at the prompt"
}

# --- The upcoming list: the rest of this month, then March 2000 --------------------
test_upcoming() {
  typical_dates
  qd_start_at "$CHRISTMAS" "$QD_BIN/qdview"
  qd_wait_screen_file viewer_today
  qd_keys u
  qd_wait_screen_file viewer_upcoming_choice
  # Keys other than 1 and 2 are ignored.
  qd_keys x 1
  qd_wait_screen_file viewer_upcoming_rest
  qd_keys U
  qd_wait_screen_file viewer_upcoming_choice
  qd_keys 2
  qd_wait_for "What month do you want to list? (1-12): ? "
  qd_keys -l 13
  qd_keys Enter
  qd_wait_row 5 "What month do you want to list? (1-12): ?"
  qd_keys 3 Enter
  qd_wait_for "What year do you want to search for?"
  qd_keys -l 1988
  qd_keys Enter
  qd_wait_row 8 "What year do you want to search for? (1989 - 9999 / [ENTER] this year): ?"
  qd_keys -l 2000
  qd_wait_screen_file viewer_upcoming_prompts
  qd_expect_eq "79 8" "$(qd_cursor)" "cursor after the typed year"
  qd_expect_eq 1 "$(qd_cursor_shown)" "cursor shown while a year is typed"
  qd_keys Enter
  qd_wait_screen_file viewer_upcoming_month
  qd_keys q
  qd_expect_clean_end "a key at the prompt after the upcoming list"
}

# --- The correction: DATE to 12-26-99, confirmed, a new pass for the new day -------
test_correction() {
  typical_dates
  qd_start_at "$CHRISTMAS" "$QD_BIN/qdview"
  qd_wait_screen_file viewer_today
  qd_keys C
  qd_wait_screen_file viewer_correction_choice
  qd_keys 1
  qd_wait_for "Enter new date (mm-dd-yy): "
  qd_keys -l 12-26-99
  qd_wait_screen_file viewer_correction_date
  qd_expect_eq 1 "$(qd_cursor_shown)" "cursor shown while the date command runs"
  qd_keys Enter
  qd_wait_screen_file viewer_correction_question
  qd_keys Y
  qd_wait_screen_file viewer_corrected_day
  qd_keys x
  qd_expect_clean_end "the corrected day"
  # The correction is kept for later runs: forget it for the other cases.
  rm -rf "$QD_STATE/quill-daystone"
}

# --- A stored correction ended from C: Enter alone, then the system's own date --------
test_correction_ended() {
  typical_dates
  local offset=$QD_STATE/quill-daystone/clock-offset answer
  for answer in "" 12-25-99; do
    # A day ahead, as an earlier run (or a try of the demo) may have left it.
    mkdir -p "$QD_STATE/quill-daystone"
    printf '86400.000000000\n' > "$offset"
    qd_start_at "$CHRISTMAS" "$QD_BIN/qdview"
    qd_wait_for "Checked For <12-26-1999>"
    qd_wait_for "Press [C]>"
    qd_keys C
    qd_wait_for "4) No Changes"
    qd_expect_screen "   1) Date -------------------> 12-26-1999"
    qd_keys 1
    qd_wait_for "Enter new date (mm-dd-yy): "
    [ -n "$answer" ] && qd_keys -l "$answer"
    qd_keys Enter
    # The system's own date is shown, and nothing is stored any more.
    qd_wait_for "[ 12-25-1999 ] <--- Is This Correct Now? (Y/N):"
    [ -e "$offset" ] && qd_expect_eq "no clock-offset" "$(cat "$offset")" \
      "the stored correction after the answer '$answer'"
    qd_keys Y
    qd_wait_screen_file viewer_today
    qd_keys x
    qd_expect_clean_end "the correction ended by the answer '$answer'"
  done
}

# --- No dates file: the title, then the error message; status 1 and one line ------
test_missing_file() {
  rm -f "$QD_WORK/dates.qd"
  # Standard error to a file: the screen is the program's alone.
  qd_start_at "$CHRISTMAS" sh -c 'exec "$@" 2> "$0"' "$QD_TMP/err" "$QD_BIN/qdview"
  qd_wait_screen_file viewer_missing_file
  qd_expect_clean_end "the error message" "1 9" 1
  qd_expect_error_line "$QD_TMP/err" qdview "a missing dates.qd" dates.qd "File not found"
  # On the terminal, the line stands below the error screen once it is given back.
  qd_start_at "$CHRISTMAS" "$QD_BIN/qdview"
  qd_wait_for "qdview: "
  qd_expect_eq "1" "$(qd_wait_recorded)" "exit status with the line on the terminal"
  qd_expect_eq "*** There Has Been An Error, Program Terminated ***" "$(qd_row 8 | sed 's/ *$//')" \
    "row 8 under the line on standard error"
  qd_expect_eq "qdview: " "$(qd_row 9 | cut -c 1-8)" "row 9 with the line on standard error"
}

# --- 25 reminders today: every one of them stands on a screen at some time ---------
test_twenty_five_today() {
  local -a lines=()
  local k
  for k in $(seq 1 25); do lines+=(12-25-1999 Tom "Reminder $(printf %02d "$k")"); done
  qd_dates_file "${lines[@]}"
  qd_start_at "$CHRISTMAS" "$QD_BIN/qdview"
  qd_wait_for "<Press Any Key To Continue>"
  for k in $(seq 1 20); do
    qd_expect_eq 1 "$(qd_screen | grep -c "^ $k > Tom - Reminder $(printf %02d "$k") *\$")" \
      "reminder $k on the first page"
  done
  qd_expect_eq "                       <Press Any Key To Continue>" "$(qd_row 23 | sed 's/ *$//')" \
    "the pause on row 23"
  qd_keys Space
  qd_wait_for "That Is All Of The Messages For Today."
  for k in $(seq 21 25); do
    qd_expect_eq 1 "$(qd_screen | grep -c "^ $k > Tom - Reminder $k")" "reminder $k on the second page"
  done
  qd_keys Escape
  qd_expect_clean_end "Escape at the prompt"
}

test_typical_day
test_no_messages
test_page_pause
test_twenty_five_today
test_upcoming
test_correction
test_correction_ended
test_missing_file
qd_finish
