# What the programs take from outside, in a real terminal: arguments they
# refuse (status 2, the usage on standard error, the terminal untouched),
# QUILL_DAYSTONE_DIR for both programs and for the editor that "*" starts,
# and NO_COLOR (the same screens without a colour sequence).
# Usage: bash command_line_test.sh BUILD_DIR
source "$(dirname "$0")/lib.sh"
qd_setup "$1"
export HOME=$QD_HOME XDG_STATE_HOME=$QD_STATE

VIEW=$QD_BUILD/qdview
DATES=$QD_BUILD/qddates
# The viewer's day, with its clock started there.
TODAY=12-25-1999
AT_TODAY="1999-12-25 10:00:00"
FIRST_RUN="Is This Your First Time Running Quill-Daystone. (Y/N):"

# Runs `command...` logged (qd_start_logged), its standard error to
# QD_LOG/err, and waits for its end.
run_logged() {
  QD_LOG_STDERR=1 qd_start_logged "$@"
  qd_wait_logged > /dev/null
}

# What the program wrote to the terminal: the typescript without script's own lines.
written() {
  grep -av '^Script \(started\|done\)' "$QD_LOG/typescript"
}

# --- Arguments that are refused --------------------------------------------------
test_refused_arguments() {
  local program name row argument message usage
  for program in "$VIEW" "$DATES"; do
    name=$(basename "$program")
    for row in "-h|unknown option '-h'" "--bogus|unknown option '--bogus'" \
      "$QD_HOME/reminders/dates.qd|unexpected argument '$QD_HOME/reminders/dates.qd'"; do
      argument=${row%%|*}
      message="$name: ${row#*|}"
      printf 'END\r\n' > "$QD_WORK/dates.qd"
      run_logged "$program" "$argument"
      qd_expect_eq 2 "$(cat "$QD_LOG/status")" "the status of $name $argument"
      qd_expect_eq "$message" "$(head -n 1 "$QD_LOG/err")" "the first line on standard error"
      usage="Usage: $name [--help | --version]"
      [ "$name" = qdview ] && usage="Usage: qdview [--help | --version | --list [DAYS]]"
      qd_expect_eq "$usage" "$(sed -n 2p "$QD_LOG/err")" \
        "the usage after the message for $name $argument"
      qd_expect_eq "$(sed -n '2,$p' "$QD_LOG/err")" "$("$program" --help)" \
        "the whole usage on standard error for $name $argument"
      qd_expect_eq "" "$(written)" "what $name $argument wrote to the terminal"
      qd_expect_eq "$(cat "$QD_LOG/stty.before")" "$(cat "$QD_LOG/stty.after")" \
        "the terminal's settings after $name $argument"
    done
    # --help: every option on a line of its own, on standard output, status 0.
    local help
    help=$("$program" --help < /dev/null)
    qd_expect_eq 0 "$?" "the status of $name --help"
    qd_expect_eq 1 "$(grep -c '^  --help ' <<< "$help")" "the line of --help in $name --help"
    qd_expect_eq 1 "$(grep -c '^  --version ' <<< "$help")" "the line of --version in $name --help"
  done
}

# --- QUILL_DAYSTONE_DIR ------------------------------------------------------------------
# The viewer from another folder, with the folder named relative to it; "*"
# starts the editor, which saves into that same folder.
test_data_folder_for_both_and_star() {
  mkdir -p "$QD_WORK/reminders"
  rm -f "$QD_WORK/dates.qd"
  printf '%s\r\n' "$TODAY" Ann "Call the plumber" END > "$QD_WORK/reminders/dates.qd"
  qd_start_at "$AT_TODAY" env QUILL_DAYSTONE_DIR=reminders "$VIEW"
  qd_wait_for " 1 > Ann - Call the plumber"
  qd_wait_for "<Press Any Key To Continue Or [*]"
  qd_keys '*'
  qd_wait_for "$FIRST_RUN"
  qd_keys N
  qd_wait_for "Enter Choice: ?"
  qd_editor_new_reminder 12-25-2030
  qd_keys -l Bob
  qd_keys Enter
  qd_wait_for "(Max. 70 Char.):"
  qd_keys -l "Christmas"
  qd_editor_confirm_and_save
  qd_keys 4 Enter
  qd_expect_eq 0 "$(qd_wait_recorded)" "the viewer's status after the editor"
  qd_expect_eq "$(printf '%s\r\n' "$TODAY" Ann "Call the plumber" 12-25-2030 Bob Christmas END | od -An -c)" \
    "$(od -An -c < "$QD_WORK/reminders/dates.qd")" "the dates file in QUILL_DAYSTONE_DIR"
  qd_expect_eq "" "$(find "$QD_WORK" -maxdepth 1 -iname 'dates.qd')" "a dates file in the current folder"
  qd_expect_eq "" "$(find "$QD_WORK/reminders" -mindepth 1 -type d)" "a folder inside the data folder"

  # The editor by hand, from a folder with a dates file of its own, the data
  # folder named whole.
  mkdir -p "$QD_TMP/elsewhere"
  printf 'END\r\n' > "$QD_TMP/elsewhere/dates.qd"
  qd_start sh -c 'cd "$0" && exec env QUILL_DAYSTONE_DIR="$1" "$2"' \
    "$QD_TMP/elsewhere" "$QD_WORK/reminders" "$DATES"
  qd_wait_for "$FIRST_RUN"
  qd_keys N
  qd_wait_for "Enter Choice: ?"
  qd_keys 2 Enter
  qd_wait_for "Bob - Christmas"
  qd_expect_screen "Ann - Call the plumber"
}

# A folder that cannot be entered: one line naming it, status 1, nothing drawn.
test_data_folder_that_cannot_be_entered() {
  local program name folder reason
  : > "$QD_WORK/plain-file"
  for program in "$VIEW" "$DATES"; do
    name=$(basename "$program")
    for folder in "$QD_WORK/missing|No such file or directory" "$QD_WORK/plain-file|Not a directory"; do
      reason=${folder#*|}
      folder=${folder%%|*}
      run_logged env QUILL_DAYSTONE_DIR="$folder" "$program"
      qd_expect_eq 1 "$(cat "$QD_LOG/status")" "the status of $name in $folder"
      qd_expect_eq "$name: cannot enter QUILL_DAYSTONE_DIR folder $folder: $reason" \
        "$(cat "$QD_LOG/err")" "the message of $name for $folder"
      qd_expect_eq "" "$(written)" "what $name wrote to the terminal for $folder"
    done
  done
  # A folder that user may not enter: drop to an ordinary user, as in daily use.
  if [ "$(id -u)" = 0 ] && command -v setpriv > /dev/null; then
    local shut=$QD_TMP/shut
    mkdir -p "$shut/inside"
    chmod 700 "$shut"
    chmod 755 "$QD_TMP"
    cp "$VIEW" "$QD_TMP/qdview-copy"
    chmod 755 "$QD_TMP/qdview-copy"
    local err
    err=$(cd / && setpriv --reuid=65534 --regid=65534 --clear-groups \
      env QUILL_DAYSTONE_DIR="$shut/inside" "$QD_TMP/qdview-copy" < /dev/null 2>&1 > /dev/null)
    qd_expect_eq 1 "$?" "the status in a folder the user may not enter"
    qd_expect_eq "qdview: cannot enter QUILL_DAYSTONE_DIR folder $shut/inside: Permission denied" \
      "$err" "the message for a folder the user may not enter"
  fi
}

# --- NO_COLOR ------------------------------------------------------------------------------
# SGR sequences in `file` (or standard input) that set a colour: 30-49, 90-107, 38;..., 48;...
colour_sequences() {
  grep -aoE $'\e''\[[0-9;:]*m' "$@" | grep -E '\[(([0-9;:]*;)?(3[0-9]|4[0-9]|9[0-7]|10[0-7]))([;:][0-9;:]*)?m'
}

# The viewer's first screen and the editor's menu, with the clock standing
# at one time, with NO_COLOR and without: the same text, no colour in one.
test_no_color() {
  local program name variable screen plain kept
  printf '%s\r\n' 12-25-1999 Ann "Buy the goose" END > "$QD_WORK/dates.qd"
  for program in "$VIEW" "$DATES"; do
    name=$(basename "$program")
    for variable in "" "NO_COLOR=1"; do
      kept=$QD_TMP/log-$name-${variable:-colour}
      mkdir -p "$kept"
      # shellcheck disable=SC2086
      qd_start_logged env LD_PRELOAD="$QD_FAKETIME_LIB" FAKETIME="1999-12-25 10:00:00" $variable \
        "$program"
      if [ "$program" = "$DATES" ]; then
        qd_wait_for "$FIRST_RUN"
        qd_keys N
        qd_wait_for "Enter Choice: ?"
      else
        qd_wait_for "<If The Time Or Date Shown Is Incorrect Then Press [C]>"
      fi
      qd_screen > "$kept/screen"
      qd_screen_colours > "$kept/colours"
      # The program is ended as a user ends it, and each run has a fresh terminal.
      if [ "$program" = "$DATES" ]; then qd_keys 4 Enter; else qd_keys x; fi
      qd_expect_eq 0 "$(qd_wait_logged)" "the exit status of $name ${variable:-with colours}"
      grep -av '^Script \(started\|done\)' "$QD_LOG/typescript" > "$kept/typescript"
      qd_stop_server
    done
    plain=$QD_TMP/log-$name-colour
    screen=$QD_TMP/log-$name-NO_COLOR=1
    qd_expect_eq "$(cat "$plain/screen")" "$(cat "$screen/screen")" "the text of $name with NO_COLOR"
    [ -n "$(colour_sequences "$plain/colours")" ] ||
      qd_expect_eq "colours" "none" "the screen of $name without NO_COLOR"
    qd_expect_eq "" "$(colour_sequences "$screen/colours" | head -n 3 | cat -v)" \
      "colours on the screen of $name with NO_COLOR"
    qd_expect_eq "" "$(colour_sequences "$screen/typescript" | head -n 3 | cat -v)" \
      "colour sequences $name wrote with NO_COLOR"
  done
}

[ -r "$QD_FAKETIME_LIB" ] || { echo "libfaketime is not installed ($QD_FAKETIME_LIB)" >&2; exit 2; }
test_refused_arguments
test_data_folder_for_both_and_star
test_data_folder_that_cannot_be_entered
test_no_color
qd_finish
