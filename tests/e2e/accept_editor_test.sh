# Acceptance of the reminder editor as installed: every screen of qddates once,
# with the clock starting on 25 December 1999 at 10:00, compared cell by cell
# (text and colours) with the expected screens in tests/screens/, and the
# dates file it writes, byte for byte.
# Usage: bash accept_editor_test.sh BUILD_DIR
source "$(dirname "$0")/lib.sh"
qd_setup "$1"
qd_install
QD_DEADLINE=40

CHRISTMAS="1999-12-25 10:00:00"
FIRST_RUN="Is This Your First Time Running Quill-Daystone. (Y/N):"

# Checks that dates.qd holds exactly the bytes that printf makes of `format`.
expect_dates_bytes() {
  local format=$1 what=$2
  qd_expect_eq "$(printf "$format" | od -An -c)" "$(od -An -c < "$QD_WORK/dates.qd")" \
    "dates.qd $what"
}

# Starts the editor at Christmas 1999 and waits for the first-run question.
start_editor() {
  qd_start_at "$CHRISTMAS" "$QD_BIN/qddates"
  qd_wait_for "$FIRST_RUN"
}

# Chooses `choice` at the menu.
choose() {
  qd_wait_screen_file editor_menu
  qd_keys -l "$1"
  qd_keys Enter
}

# Quits at the menu: the program ends on the cleared screen.
quit_editor() {
  choose 4
  qd_expect_clean_end "quitting" "1 1"
  qd_expect_screen_file blank
}

# --- The title, the first-run question asked again, N loads; quit -------------------
test_title_and_first_run() {
  qd_dates_file 12-25-1999 Anna "Buy the goose"
  qd_start_at "$CHRISTMAS" "$QD_BIN/qddates"
  # The title stands for its pause only: a wait that polls sees it.
  qd_wait_screen_file editor_title
  qd_wait_for "$FIRST_RUN"
  qd_keys x
  qd_wait_screen_file editor_first_run_again
  qd_keys n
  qd_wait_screen_file editor_menu
  # A choice outside 1-4 shows the menu again.
  choose 7
  quit_editor
  expect_dates_bytes '12-25-1999\r\nAnna\r\nBuy the goose\r\nEND\r\n' "after only loading"
}

# --- Y then Y: an empty table, the file untouched ------------------------------------
test_first_run_yes_yes() {
  qd_dates_file 12-25-1999 Anna "Buy the goose"
  start_editor
  qd_keys Y
  qd_wait_for " ARE YOU SURE? (Y/N):"
  qd_keys x
  qd_wait_screen_file editor_first_run_sure_again
  qd_keys y
  choose 2
  qd_wait_screen_file editor_list_empty
  qd_keys Space
  quit_editor
  expect_dates_bytes '12-25-1999\r\nAnna\r\nBuy the goose\r\nEND\r\n' "after Y and Y"
}

# --- Y then N: the file is loaded --------------------------------------------------------
test_first_run_yes_no() {
  qd_dates_file 12-25-1999 Anna "Buy the goose"
  start_editor
  qd_keys y
  qd_wait_for " ARE YOU SURE? (Y/N):"
  qd_keys N
  choose 2
  qd_wait_screen_file editor_list_one
  qd_keys Enter
  quit_editor
}

# --- One reminder through every refusal, confirmed and saved; then a break -------------
test_entry_and_break() {
  qd_dates_file 01-02-2000 Old "Kept record"
  start_editor
  qd_keys N
  choose 1
  qd_wait_screen_file editor_date_prompt
  local refusal date
  for refusal in \
    "1-25-1999|You Have Entered The Date In The Wrong Format - Please Try Again." \
    "01-01-1988|The Year You Entered Is An Impossible Entry." \
    "13-01-2000|The Month You Entered Is An Impossible Entry." \
    "1--05-1999|You Have To Enter The Zero In Front Of The Single Digit Months."; do
    date=${refusal%%|*}
    qd_keys -l "$date"
    qd_keys Enter
    qd_wait_for "${refusal#*|}"
  done
  qd_keys -l 12-32-1999
  qd_wait_screen_file editor_entry_dates_1
  qd_keys Enter
  qd_wait_for "You Have To Enter A Date Between 1 and 31."
  qd_keys -l 12-5--1999
  qd_keys Enter
  qd_wait_for "You Have To Enter The Zero In Front Of The Single Digit Days."
  qd_keys -l 12/25/1999
  qd_keys Enter
  qd_wait_for "You Have To Separate Each Number With A [-]."
  # A day its month does not have: no screen would list it.
  qd_keys -l 02-29-2027
  qd_keys Enter
  qd_wait_for "There Is No Such Day In The Month And Year You Entered."
  qd_keys -l 12-25-1999
  qd_wait_screen_file editor_entry_dates_2
  qd_keys Enter
  qd_wait_for "Who This Message Is For. (Max. 10 Char.): ?"
  qd_keys -l Christopher
  qd_keys Enter
  qd_wait_for "The Name You Entered Is Too Long - Please Try Again."
  qd_keys -l Anna
  qd_keys Enter
  qd_wait_for "(Max. 70 Char.):"
  qd_keys -l "0123456789012345678901234567890123456789012345678901234567890123456789X"
  qd_keys Enter
  qd_wait_for "The Message You Entered Is Too Long - Please Enter A Shorter One."
  qd_keys -l "Buy the goose"
  qd_wait_screen_file editor_entry_texts
  qd_keys Enter
  qd_wait_screen_file editor_confirm
  qd_keys Y
  qd_wait_screen_file editor_date_prompt
  qd_keys -l MENU
  qd_keys Enter
  qd_wait_screen_file editor_menu
  # The save leaves the file open; its lines are all written already.
  local saved='01-02-2000\r\nOld\r\nKept record\r\n12-25-1999\r\nAnna\r\nBuy the goose\r\nEND\r\n'
  expect_dates_bytes "$saved" "after the entry"

  # Ctrl-C while a name is typed: *Break* after it, then one key ends the program.
  choose 1
  qd_wait_screen_file editor_date_prompt
  qd_keys -l 12-26-1999
  qd_keys Enter
  qd_wait_for "Who This Message Is For. (Max. 10 Char.): ?"
  qd_keys -l Bob
  qd_wait_for "? Bob"
  qd_keys C-c
  qd_wait_screen_file editor_break
  qd_press_until_file x "$QD_WORK/stty.after"
  qd_expect_clean_end "the break" "1 8"
  expect_dates_bytes "$saved" "after the break"
}

# --- The list view: 7 records, the pause, the 8th, back to the menu ---------------------
test_list() {
  qd_dates_file \
    12-25-1999 Anna "Buy the goose" \
    12-31-1999 Ben "New Year party" \
    12-25-1999 Clara "Carols at six" \
    12-26-1999 Dora "Boxing day visit" \
    01-05-2000 Emil "Dentist" \
    12-10-1999 Finn "Already past" \
    03-01-2000 Gus "Spring begins" \
    03-31-2000 Hana "End of March"
  start_editor
  qd_keys N
  choose 2
  qd_wait_screen_file editor_list_page_1
  qd_keys Space
  qd_wait_screen_file editor_list_page_2
  qd_keys q
  quit_editor
}

# --- The clean-up: the date command, then past, future, past --------------------------
test_clean_up() {
  qd_dates_file 12-24-1999 Paul "Yesterday" 01-05-2000 Emil "Dentist" 11-30-1999 Nora "Last month"
  start_editor
  qd_keys N
  choose 3
  qd_wait_screen_file editor_clean_date_question
  qd_keys N
  qd_wait_screen_file editor_clean_date_command
  qd_expect_eq 1 "$(qd_cursor_shown)" "cursor shown while the date command runs"
  # Enter keeps the date as it is.
  qd_keys Enter
  qd_wait_screen_file editor_clean_go_on
  qd_keys Y
  # One dot in the first scan, two in the second, one in the last.
  qd_wait_screen_file editor_cleaned
  qd_wait_screen_file editor_menu
  expect_dates_bytes '01-05-2000\r\nEmil\r\nDentist\r\nEND\r\n' "after the clean-up"
  quit_editor
}

test_title_and_first_run
test_first_run_yes_yes
test_first_run_yes_no
test_entry_and_break
test_list
test_clean_up
qd_finish
