# The console on a real terminal: glyphs, colours, the cursor, raw mode, the
# terminal's settings on every way out, the start-up stops and redirection.
# Usage: bash terminal_test.sh BUILD_DIR
source "$(dirname "$0")/lib.sh"
qd_setup "$1"

PROBE=$QD_BUILD/qd_terminal_probe
[ -x "$PROBE" ] || { echo "no $PROBE: build the qd_terminal_probe target" >&2; exit 2; }

# Checks that the recorded run left the terminal's settings as it found them.
expect_settings_restored() {
  qd_expect_eq "$(cat "$QD_WORK/stty.before")" "$(cat "$QD_WORK/stty.after")" \
    "terminal settings after $1"
}

# --- Glyphs, colours, row 25 and a normal end ---------------------------------
test_screen_and_normal_end() {
  qd_start_recorded "$PROBE" show
  qd_wait_for "READY"
  qd_expect_eq "PROBE" "$(qd_row 1 | sed 's/ *$//')" "row 1"
  qd_expect_eq "GLYPHS ☺┤├ END" "$(qd_row 4 | sed 's/ *$//')" "the glyph row"
  qd_expect_eq "ROW25" "$(qd_row 25 | sed 's/ *$//')" "row 25"
  local colours
  colours=$(qd_screen_colours)
  # PC colours in ANSI order: 1 blue is 34, 4 red 31, 6 brown 33; bright ones 90-97.
  local pc sgr e=$'\e'
  for pc in "1 34" "2 32" "3 36" "4 31" "5 35" "6 33" "7 37" "8 90" "9 94" "C 91" "E 93" "F 97"; do
    read -r pc sgr <<< "$pc"
    grep -q "$e\[${sgr}m\($e\[[0-9;]*m\)*$pc" <<< "$colours" ||
      qd_expect_eq "SGR $sgr" "missing" "colour of PC $pc"
  done
  grep -q "$e\[93m$e\[44mYELLOW ON BLUE" <<< "$colours" ||
    qd_expect_eq "yellow on blue" "missing" "SetColor 14, 1"
  grep -q "$e\[5m\($e\[[0-9;]*m\)* BLINK" <<< "$colours" ||
    qd_expect_eq "blink" "missing" "SetColor 30, 0"
  qd_keys C-c
  qd_wait_for "KEY 3"
  qd_expect_eq 0 "$(qd_wait_recorded)" "exit status of a normal end"
  expect_settings_restored "a normal end"
  # The main screen: the last screen stays, the cursor shows right after the last output.
  qd_expect_screen "PROBE"
  qd_expect_eq "11 11" "$(qd_cursor)" "cursor after the end"
}

# --- Raw mode: control keys arrive as keys ------------------------------------
test_raw_keys() {
  qd_start_recorded "$PROBE" echo
  qd_wait_for "ECHO"
  # Ctrl-C, Ctrl-S, Ctrl-Q, Ctrl-V, Ctrl-Z, Ctrl-\, Enter, Ctrl-J, a.
  qd_keys C-c C-s C-q C-v C-z 'C-\' Enter C-j a
  qd_wait_for " 97"
  local codes
  codes=$(qd_screen | sed -n '2,10p' | tr -s ' \n' ' ' | sed 's/^ //; s/ $//')
  qd_expect_eq "3 19 17 22 26 28 13 10 97" "$codes" "codes of control keys in raw mode"
  kill -TERM "$(cat "$QD_WORK/probe.pid")"
  qd_expect_eq 143 "$(qd_wait_recorded)" "exit status after SIGTERM"
  expect_settings_restored "SIGTERM"
}

# --- The fatal path ------------------------------------------------------------
test_fatal_end() {
  qd_start_recorded "$PROBE" fault
  qd_wait_for "READY"
  qd_keys x
  qd_wait_for "Hit any key to return to system"
  qd_expect_screen "Illegal function call"
  qd_press_until_file y "$QD_WORK/stty.after"
  # A fault ended the program: status 1.
  qd_expect_eq 1 "$(qd_wait_recorded)" "exit status of the fatal path"
  expect_settings_restored "the fatal path"
}

# --- Signals from outside ----------------------------------------------------------
test_signals() {
  local case signal status
  for case in "TERM 143" "HUP 129" "INT 130"; do
    read -r signal status <<< "$case"
    rm -f "$QD_WORK/probe.pid"
    qd_start_recorded "$PROBE" wait
    qd_wait_for "READY"
    qd_wait_file "$QD_WORK/probe.pid"
    kill -"$signal" "$(cat "$QD_WORK/probe.pid")"
    qd_expect_eq "$status" "$(qd_wait_recorded)" "exit status after SIG$signal"
    expect_settings_restored "SIG$signal"
    qd_expect_screen "READY"
  done
  # Run as the pane's own process: an exit with 143, not a death by the signal.
  rm -f "$QD_WORK/probe.pid"
  qd_start "$PROBE" wait
  qd_wait_file "$QD_WORK/probe.pid"
  kill -TERM "$(cat "$QD_WORK/probe.pid")"
  qd_expect_eq 143 "$(qd_wait_dead)" "the pane's exit status after SIGTERM"
}

# --- Without a UTF-8 locale the glyphs have plain ASCII stand-ins -----------------
test_ascii_locale() {
  qd_start_recorded env LANG=C LC_ALL=C "$PROBE" show
  qd_wait_for "READY"
  qd_row 4 | LC_ALL=C grep -qE '^GLYPHS [!-~]{3} END *$' ||
    qd_expect_eq "GLYPHS and three ASCII characters" "$(qd_row 4)" "glyphs in the C locale"
  qd_keys x
  qd_expect_eq 0 "$(qd_wait_recorded)" "exit status in the C locale"
}

# --- 24-bit colour where the terminal says it has it ------------------------------
test_true_colour() {
  qd_start_recorded env COLORTERM=truecolor "$PROBE" show
  qd_wait_for "READY"
  local e=$'\e'
  grep -q "$e\[38;2;255;255;85m$e\[48;2;0;0;170mYELLOW ON BLUE" <<< "$(qd_screen_colours)" ||
    qd_expect_eq "the VGA palette" "$(qd_screen_colours | sed -n 3p | cat -v)" "true colour"
  grep -q "$e\[38;2;170;85;0m6" <<< "$(qd_screen_colours)" ||
    qd_expect_eq "brown" "$(qd_screen_colours | sed -n 2p | cat -v)" "true colour brown"
  qd_keys x
  qd_expect_eq 0 "$(qd_wait_recorded)" "exit status in true colour"
}

# --- Rows 1-24 scroll, row 25 stays ------------------------------------------------
test_scrolling() {
  qd_start_recorded "$PROBE" scroll
  qd_wait_for "READY"
  qd_expect_eq "LINE 8" "$(qd_row 1 | sed 's/ *$//')" "row 1 after 30 lines"
  qd_expect_eq "LINE 30" "$(qd_row 23 | sed 's/ *$//')" "row 23 after 30 lines"
  qd_expect_eq "READY" "$(qd_row 24 | sed 's/ *$//')" "row 24 after 30 lines"
  qd_expect_eq "FIXED25" "$(qd_row 25 | sed 's/ *$//')" "row 25 after scrolling"
  qd_keys q
  qd_expect_eq 0 "$(qd_wait_recorded)" "exit status"
  expect_settings_restored "scrolling"
}

# --- An outside command gets the settings found at start and the cursor ----------
test_outside_command() {
  qd_start_recorded "$PROBE" command
  qd_wait_for "|AFTER"
  qd_expect_eq "FROM COMMAND|AFTER" "$(qd_row 2 | sed 's/ *$//')" \
    "output after a command continues where the command left the cursor"
  qd_expect_eq "$(cat "$QD_WORK/stty.before")" "$(cat "$QD_WORK/during")" \
    "terminal settings while the command ran"
  qd_keys q
  qd_expect_eq 0 "$(qd_wait_recorded)" "exit status"
  expect_settings_restored "an outside command"
}

# --- An 80x24 terminal: row 25 is not drawn --------------------------------------
test_24_rows() {
  QD_ROWS=24 qd_start_recorded "$PROBE" show
  qd_wait_for "READY"
  qd_expect_eq "GLYPHS ☺┤├ END" "$(qd_row 4 | sed 's/ *$//')" "the glyph row on 24 rows"
  qd_expect_eq "" "$(qd_screen | grep -F ROW25)" "row 25 drawn on a 24-row terminal"
  qd_keys x
  qd_expect_eq 0 "$(qd_wait_recorded)" "exit status on 24 rows"
  expect_settings_restored "24 rows"
}

# --- Ending on row 25: the shell's prompt gets a row of its own ----------------
test_end_on_row_25() {
  qd_start_recorded "$PROBE" bottom
  qd_wait_for "ROW24"
  qd_keys x
  qd_expect_eq 0 "$(qd_wait_recorded)" "exit status"
  qd_expect_eq "TOP" "$(qd_row 1 | sed 's/ *$//')" "row 1 after ending on a blank row 25"
  qd_expect_eq "1 25" "$(qd_cursor)" "cursor after ending on row 25"

  QD_ROWS=24 qd_start_recorded "$PROBE" bottom
  qd_wait_for "ROW24"
  qd_keys x
  qd_expect_eq 0 "$(qd_wait_recorded)" "exit status on 24 rows"
  qd_expect_eq "ROW24" "$(qd_row 23 | sed 's/ *$//')" "row 24 moved up for the prompt on 24 rows"
  qd_expect_eq "1 24" "$(qd_cursor)" "cursor after ending on row 25 of 24 rows"
  expect_settings_restored "ending on row 25"
}

# --- The console starts where the terminal's cursor stands ------------------------
test_start_cursor() {
  qd_start_recorded sh -c 'printf "SHELL\n  "; "$0" here' "$PROBE"
  qd_wait_for "HERE"
  qd_expect_eq "  HERE" "$(qd_row 2 | sed 's/ *$//')" "output at the start cursor"
  qd_keys x
  qd_expect_eq 0 "$(qd_wait_recorded)" "exit status"

  # On row 25 the text area scrolls once and output goes on from row 24.
  qd_start_recorded sh -c 'printf "\033[2;1HSECOND\033[25;1HBOTTOM"; "$0" here' "$PROBE"
  qd_wait_for "HERE"
  qd_expect_eq "SECOND" "$(qd_row 1 | sed 's/ *$//')" "row 2 scrolled up"
  qd_expect_eq "      HERE" "$(qd_row 24 | sed 's/ *$//')" "output after starting on row 25"
  qd_expect_eq "BOTTOM" "$(qd_row 25 | sed 's/ *$//')" "row 25 after starting on it"
  qd_keys x
  qd_expect_eq 0 "$(qd_wait_recorded)" "exit status"
  expect_settings_restored "starting on row 25"
}

# --- A larger terminal: used from its top-left corner, cleared whole ------------
test_larger_terminal() {
  QD_COLUMNS=100 QD_ROWS=30 qd_start_recorded sh -c 'printf "\033[28;90HLEFTOVER"; "$0" show' "$PROBE"
  qd_wait_for "READY"
  qd_expect_eq "" "$(qd_screen | grep -F LEFTOVER)" "text below row 25 after ClearScreen"
  qd_expect_eq "ROW25" "$(qd_row 25 | sed 's/ *$//')" "row 25 on a 30-row terminal"
  qd_expect_eq "    READY" "$(qd_row 10 | sed 's/ *$//')" "row 10 on a 30-row terminal"
  qd_keys x
  qd_expect_eq 0 "$(qd_wait_recorded)" "exit status on a larger terminal"
  expect_settings_restored "a larger terminal"
}

# --- Start-up stops ----------------------------------------------------------------
test_startup_stops() {
  local run
  run='"$@" 2> err; echo $? > status; exec sleep 1000000'

  rm -f "$QD_WORK/status"
  QD_PANE_TERM=dumb qd_start sh -c "$run" sh "$PROBE" show
  qd_wait_file "$QD_WORK/status"
  qd_expect_eq 1 "$(cat "$QD_WORK/status")" "exit status with TERM=dumb"
  grep -q 'dumb' "$QD_WORK/err" || qd_expect_eq "a message about TERM" "$(cat "$QD_WORK/err")" "TERM=dumb"

  rm -f "$QD_WORK/status"
  QD_PANE_TERM= qd_start sh -c "$run" sh "$PROBE" show
  qd_wait_file "$QD_WORK/status"
  qd_expect_eq 1 "$(cat "$QD_WORK/status")" "exit status without TERM"
  grep -q 'TERM is not set' "$QD_WORK/err" ||
    qd_expect_eq "a message about TERM" "$(cat "$QD_WORK/err")" "TERM unset"

  rm -f "$QD_WORK/status"
  QD_COLUMNS=79 QD_ROWS=24 qd_start sh -c "$run" sh "$PROBE" show
  qd_wait_file "$QD_WORK/status"
  qd_expect_eq 1 "$(cat "$QD_WORK/status")" "exit status on a 79x24 terminal"
  qd_expect_eq "qd_terminal_probe: the terminal is 79x24; it needs at least 80x24" \
    "$(cat "$QD_WORK/err")" "the size message"

  rm -f "$QD_WORK/status"
  QD_COLUMNS=80 QD_ROWS=23 qd_start sh -c "$run" sh "$PROBE" show
  qd_wait_file "$QD_WORK/status"
  qd_expect_eq 1 "$(cat "$QD_WORK/status")" "exit status on an 80x23 terminal"
}

# --- Redirected input and output -----------------------------------------------------
test_redirection() {
  # Output to a file: the printed text with CR LF line ends, code page 437 bytes as they are.
  printf 'ab' > "$QD_WORK/keys"
  (cd "$QD_WORK" && HOME=$QD_HOME XDG_STATE_HOME=$QD_STATE "$PROBE" echo < keys > out)
  qd_expect_eq 0 "$?" "exit status at the end of redirected input"
  qd_expect_eq "$(printf 'ECHO \001\264\303\r\n 97 \r\n 98 \r\n' | od -An -c)" \
    "$(od -An -c < "$QD_WORK/out")" "the transcript of redirected output"

  # Input from a file on a terminal: the screen shows what came, then the program ends.
  rm -f "$QD_WORK/status"
  qd_start_recorded sh -c '"$0" echo < keys' "$PROBE"
  qd_expect_eq 0 "$(qd_wait_recorded)" "exit status at the end of redirected input"
  qd_expect_eq " 98" "$(qd_row 3 | sed 's/ *$//')" "the last key from redirected input"
  qd_expect_eq "ECHO ☺┤├" "$(qd_row 1 | sed 's/ *$//')" "the glyphs with redirected input"
  expect_settings_restored "redirected input"

  # Output to a file, keys from the terminal.
  rm -f "$QD_WORK/probe.pid"
  qd_start_recorded sh -c '"$0" show > shown' "$PROBE"
  qd_wait_file "$QD_WORK/probe.pid"
  qd_keys x
  qd_expect_eq 0 "$(qd_wait_recorded)" "exit status with output to a file"
  qd_expect_eq "PROBE" "$(head -n 1 "$QD_WORK/shown" | tr -d '\r')" "first line of the transcript"
  grep -q "KEY 120 " "$QD_WORK/shown" || qd_expect_eq "KEY 120" "$(cat "$QD_WORK/shown")" "the key"
  expect_settings_restored "output to a file"

  # Closed standard descriptors: /dev/null takes their place; the input has ended at once.
  (cd "$QD_WORK" && HOME=$QD_HOME XDG_STATE_HOME=$QD_STATE timeout 20 "$PROBE" echo <&- >&- 2>&-)
  qd_expect_eq 0 "$?" "exit status with closed standard descriptors"
}

# --- --help and --version ----------------------------------------------------------------
test_help_and_version() {
  qd_expect_eq "qd_terminal_probe 0.1" "$("$PROBE" --version < /dev/null)" "--version"
  "$PROBE" --help < /dev/null | grep -q '^Usage:' || qd_expect_eq "Usage" "none" "--help"
  # Each program says the release's version, which the build was configured with.
  local program version
  version=$(qd_release_version)
  [ -n "$version" ] || qd_fail "no project version in $QD_BUILD/CMakeCache.txt"
  for program in qdview qddates qdical; do
    [ -x "$QD_BUILD/$program" ] &&
      qd_expect_eq "$program $version" "$("$QD_BUILD/$program" --version < /dev/null)" \
        "$program --version"
  done
}

test_help_and_version
test_redirection
test_screen_and_normal_end
test_raw_keys
test_fatal_end
test_signals
test_true_colour
test_ascii_locale
test_scrolling
test_outside_command
test_24_rows
test_larger_terminal
test_start_cursor
test_end_on_row_25
test_startup_stops
qd_finish
