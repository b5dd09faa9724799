# What a user meets first, with the real programs in a real terminal (tmux):
# the quick-start demo (qddemo), a terminal too small or without cursor
# addressing, a locale without UTF-8, and an 80x24 terminal.
# Usage: bash product_test.sh BUILD_DIR
source "$(dirname "$0")/lib.sh"
qd_setup "$1"

for program in qdview qddates qddemo; do
  [ -x "$QD_BUILD/$program" ] || { echo "no $QD_BUILD/$program: build the project" >&2; exit 2; }
done
FAKETIME_LIB=
for candidate in /usr/lib/*/faketime/libfaketime.so.1 /usr/lib/faketime/libfaketime.so.1; do
  [ -f "$candidate" ] && FAKETIME_LIB=$candidate && break
done
[ -n "$FAKETIME_LIB" ] || { echo "libfaketime is not installed (package libfaketime)" >&2; exit 2; }

# `env "${AT[@]}" FAKETIME=@TIME command...` runs the command with its clock
# started at TIME (and running on from there).
AT=(LD_PRELOAD="$FAKETIME_LIB")

# The dates in a dates file, one line per record ("mm-dd-yyyy|name").
record_dates() {
  tr -d '\r' < "$1" | awk 'NR % 3 == 1 && $0 != "END" { d = $0 } NR % 3 == 2 { print d "|" $0 }'
}

# Runs `command...` in QD_WORK with input from /dev/null and output to a file:
# the program prints its first screen as text and ends. Prints that text.
transcript() {
  (cd "$QD_WORK" && env HOME="$QD_HOME" XDG_STATE_HOME="$QD_STATE" LANG=C.UTF-8 \
    timeout 60 "$@" < /dev/null 2> "$QD_TMP/transcript.err" | tr -d '\r')
}

# The clock on row 1: the time and its frame, as shown.
clock_text() {
  qd_row 1 | LC_ALL=C grep -oE '[^ ]*[0-9]{2}:[0-9]{2}:[0-9]{2}[^ ]*'
}

# The screen with the clock (row 1, frame included) masked, which runs on.
screen_without_clock() {
  qd_screen | LC_ALL=C sed -E '1s/[^ ]*[0-9]{2}:[0-9]{2}:[0-9]{2}[^ ]*/##########/'
}

# --- The demo: made on the first run with the programs' own save, then the viewer -------
test_demo_first_run() {
  local demo=$QD_WORK/demo
  # The user's own folder does not lead the demo astray.
  qd_start env "${AT[@]}" FAKETIME="@2026-03-10 10:00:00" QUILL_DAYSTONE_DIR="$QD_HOME" \
    "$QD_BUILD/qddemo" "$demo"
  qd_wait_for "That Is All Of The Messages For Today."
  qd_expect_screen "Please Wait While Calendar Is Checked For <03-10-2026>..."
  qd_expect_screen " 1 > Welcome - "
  qd_expect_screen " 2 > Ada - "
  qd_screen | grep -qF "qddemo:" && qd_expect_eq "no message yet" "$(qd_screen | grep -F qddemo:)" \
    "the demo's message while the viewer runs"
  qd_expect_screen "<Press Any Key To Continue Or [*] To Edit Dates Or [U] For Upcoming Dates>"
  qd_row 1 | grep -qE '┤10:00:[0-9]{2}├' || qd_expect_eq "the running clock" "$(qd_row 1)" "row 1"

  # The file: two for today, two later this month, one next month, one past.
  [ -f "$demo/dates.qd" ] || qd_fail "the demo made no $demo/dates.qd"
  local dates
  dates=$(record_dates "$demo/dates.qd")
  qd_expect_eq 2 "$(grep -c '^03-10-2026|' <<< "$dates")" "demo reminders for today"
  qd_expect_eq 2 "$(grep -cE '^03-(1[1-9]|2[0-9]|3[01])-2026\|' <<< "$dates")" \
    "demo reminders later this month"
  qd_expect_eq 1 "$(grep -c '^04-..-2026|' <<< "$dates")" "demo reminders next month"
  qd_expect_eq 1 "$(grep -c '^02-..-2026|' <<< "$dates")" "demo reminders already past"
  qd_expect_eq "END" "$(tail -n 1 "$demo/dates.qd" | tr -d '\r')" "the file's last line"
  cp "$demo/dates.qd" "$QD_TMP/demo.before"

  # U 1: the rest of this month, from the same file.
  qd_keys U
  qd_wait_for "1.> Reminders For The Rest Of This Month."
  qd_keys 1
  qd_wait_for "That is all of the messages entered for the month of March"
  qd_expect_screen "Ben - "
  qd_expect_screen "Dentist - "
  qd_screen | grep -qF "Rent - " && qd_expect_eq "no April reminder" "Rent" "the rest of March"

  # "*": the editor beside the viewer, on the same file.
  qd_wait_for "<Press Any Key To Continue Or [*]"
  qd_keys '*'
  qd_wait_for "Is This Your First Time Running Quill-Daystone. (Y/N):"
  qd_keys N
  qd_wait_for "Enter Choice: ?"
  qd_keys 2 Enter
  qd_wait_for "> 03-10-2026"
  qd_expect_screen "Welcome - "
  qd_press_until_text x "Enter Choice: ?"
  qd_keys 4 Enter
  qd_expect_eq 0 "$(qd_wait_dead)" "exit status after the editor's Quit"
  cmp -s "$QD_TMP/demo.before" "$demo/dates.qd" || qd_expect_eq "unchanged" "changed" \
    "dates.qd after viewing it"
  # What the demo made is told once the viewer has ended, below its last screen.
  qd_expect_eq "qddemo: made $demo/dates.qd" "$(qd_screen | grep -F 'qddemo:' | sed 's/ *$//')" \
    "the demo's message"
}

# Presses `key` about once a second until `text` shows (pages of a list).
qd_press_until_text() {
  local key=$1 text=$2 deadline=$((SECONDS + QD_DEADLINE)) polls=0
  while ! qd_screen | grep -qF -- "$text"; do
    [ $SECONDS -ge $deadline ] && qd_fail "the screen never showed '$text'"
    [ $((polls % 20)) -eq 0 ] && qd_keys "$key"
    polls=$((polls + 1))
    sleep 0.05
  done
}

# --- Later runs use the folder as the user left it ----------------------------------
test_demo_keeps_the_users_file() {
  local demo=$QD_WORK/demo2 out
  mkdir -p "$demo"
  printf '03-10-2026\r\nMine\r\nMy own reminder\r\nEND\r\n' > "$demo/dates.qd"
  cp "$demo/dates.qd" "$QD_TMP/mine"
  out=$(transcript env "${AT[@]}" FAKETIME="@2026-03-10 10:00:00" "$QD_BUILD/qddemo" "$demo")
  grep -qF " 1 > Mine - My own reminder" <<< "$out" ||
    qd_expect_eq "the user's reminder" "$out" "the second run's list"
  grep -qF "Welcome" <<< "$out" && qd_expect_eq "no demo reminder" "Welcome" "the second run"
  cmp -s "$QD_TMP/mine" "$demo/dates.qd" || qd_expect_eq "kept" "overwritten" "the user's dates.qd"

  # A file named in capitals is the same file to the programs: it is kept too.
  local upper=$QD_WORK/demo3
  mkdir -p "$upper"
  printf '03-10-2026\r\nUpper\r\nIn capitals\r\nEND\r\n' > "$upper/DATES.QD"
  out=$(transcript env "${AT[@]}" FAKETIME="@2026-03-10 10:00:00" "$QD_BUILD/qddemo" "$upper")
  grep -qF " 1 > Upper - In capitals" <<< "$out" ||
    qd_expect_eq "the reminder from DATES.QD" "$out" "the list from DATES.QD"
  qd_expect_eq "DATES.QD" "$(ls "$upper")" "files in a folder with DATES.QD"
}

# --- Dates at a month's and a year's end, and a corrected date ---------------------------
test_demo_dates() {
  local demo out dates
  demo=$QD_WORK/feb
  out=$(transcript env "${AT[@]}" FAKETIME="@2026-02-28 08:00:00" "$QD_BUILD/qddemo" "$demo")
  grep -qF "Checked For <02-28-2026>" <<< "$out" || qd_expect_eq "02-28-2026" "$out" "date on Feb 28"
  dates=$(record_dates "$demo/dates.qd")
  qd_expect_eq 2 "$(grep -c '^02-28-2026|' <<< "$dates")" "reminders for the last day of February"
  qd_expect_eq 1 "$(grep -c '^03-..-2026|' <<< "$dates")" "reminders in March"
  qd_expect_eq 1 "$(grep -c '^01-..-2026|' <<< "$dates")" "reminders in January"
  qd_expect_eq 4 "$(wc -l <<< "$dates")" "records on the month's last day"

  demo=$QD_WORK/dec
  out=$(transcript env "${AT[@]}" FAKETIME="@2026-12-30 08:00:00" "$QD_BUILD/qddemo" "$demo")
  dates=$(record_dates "$demo/dates.qd")
  qd_expect_eq 2 "$(grep -c '^12-30-2026|' <<< "$dates")" "reminders for Dec 30"
  qd_expect_eq 1 "$(grep -c '^12-31-2026|' <<< "$dates")" "reminders later in December"
  qd_expect_eq 1 "$(grep -c '^01-..-2027|' <<< "$dates")" "reminders in the next year's January"
  qd_expect_eq 1 "$(grep -c '^11-..-2026|' <<< "$dates")" "reminders in November"

  # A date corrected with "C" in the demo (kept in the demo's own state
  # folder) is the demo's today too.
  demo=$QD_WORK/corrected
  mkdir -p "$demo/state/quill-daystone"
  printf '864000.000000000\n' > "$demo/state/quill-daystone/clock-offset"
  out=$(transcript env "${AT[@]}" FAKETIME="@2026-03-10 10:00:00" "$QD_BUILD/qddemo" "$demo")
  grep -qF "Checked For <03-20-2026>" <<< "$out" ||
    qd_expect_eq "the corrected date 03-20-2026" "$out" "the viewer's date"
  grep -qF " 1 > Welcome - " <<< "$out" ||
    qd_expect_eq "Welcome listed for the corrected date" "$out" "the list"
  qd_expect_eq 2 "$(record_dates "$demo/dates.qd" | grep -c '^03-20-2026|')" \
    "demo reminders for the corrected date"

  # The user's own correction, stored or handed over, does not date the demo.
  demo=$QD_WORK/demo-users-clock
  mkdir -p "$QD_STATE/quill-daystone"
  printf '864000.000000000\n' > "$QD_STATE/quill-daystone/clock-offset"
  out=$(transcript env "${AT[@]}" FAKETIME="@2026-03-10 10:00:00" \
    QUILL_DAYSTONE_CLOCK_OFFSET=432000 "$QD_BUILD/qddemo" "$demo")
  rm -f "$QD_STATE/quill-daystone/clock-offset"
  grep -qF "Checked For <03-10-2026>" <<< "$out" ||
    qd_expect_eq "the system's date 03-10-2026" "$out" "the demo's date beside the user's correction"
  qd_expect_eq 2 "$(record_dates "$demo/dates.qd" | grep -c '^03-10-2026|')" \
    "demo reminders beside the user's correction"
}

# --- A correction tried in the demo stays there: the user's own viewer keeps its clock ------
test_demo_keeps_its_own_clock() {
  local demo=$QD_WORK/demo-tried out
  qd_start env "${AT[@]}" FAKETIME="@2026-03-10 10:00:00" "$QD_BUILD/qddemo" "$demo"
  qd_wait_for "Press [C]>"
  qd_keys C
  qd_wait_for "4) No Changes"
  qd_keys 1
  qd_wait_for "Enter new date (mm-dd-yy): "
  qd_keys -l 12-25-99
  qd_keys Enter
  qd_wait_for "[ 12-25-1999 ] <--- Is This Correct Now? (Y/N):"
  qd_keys Y
  qd_wait_for "Checked For <12-25-1999>"
  qd_wait_for "Press [C]>"
  qd_keys x
  qd_expect_eq 0 "$(qd_wait_dead)" "the demo's exit status after a correction"
  [ -s "$demo/state/quill-daystone/clock-offset" ] ||
    qd_expect_eq "the demo's clock-offset" "none" "the correction in the demo's state folder"
  [ -e "$QD_STATE/quill-daystone/clock-offset" ] &&
    qd_expect_eq "no clock-offset" "$(cat "$QD_STATE/quill-daystone/clock-offset")" \
      "the user's state after a correction in the demo"

  # The user's viewer, on the same file, still checks the system's date.
  out=$(transcript env "${AT[@]}" FAKETIME="@2026-03-10 10:00:00" QUILL_DAYSTONE_DIR="$demo" \
    "$QD_BUILD/qdview")
  grep -qF "Checked For <03-10-2026>" <<< "$out" ||
    qd_expect_eq "the system's date 03-10-2026" "$out" "the user's viewer after the demo"
  # The demo itself keeps its correction for the next try.
  out=$(transcript env "${AT[@]}" FAKETIME="@2026-03-10 10:00:00" "$QD_BUILD/qddemo" "$demo")
  grep -qF "Checked For <12-25-1999>" <<< "$out" ||
    qd_expect_eq "the demo's corrected date 12-25-1999" "$out" "the demo's next run"
}

# --- Start-up stops of the real programs ----------------------------------------------------
# Runs `program` in the pane as set up by the caller; sets STOP_STATUS and STOP_ERR.
run_stopped() {
  local program=$1 run='"$@" 2> err; echo $? > status; exec sleep 1000000'
  rm -f "$QD_WORK/status" "$QD_WORK/err"
  qd_start sh -c "$run" sh "$QD_BUILD/$program"
  qd_wait_file "$QD_WORK/status"
  STOP_STATUS=$(cat "$QD_WORK/status")
  STOP_ERR=$(cat "$QD_WORK/err")
}

test_startup_stops() {
  local program
  for program in qdview qddates; do
    QD_COLUMNS=79 QD_ROWS=24 run_stopped "$program"
    qd_expect_eq 1 "$STOP_STATUS" "$program's exit status on 79x24"
    qd_expect_eq "$program: the terminal is 79x24; it needs at least 80x24" "$STOP_ERR" \
      "$program's message on 79x24"
    qd_expect_eq "" "$(qd_screen | tr -d ' \n')" "$program's screen on 79x24"

    QD_PANE_TERM=dumb run_stopped "$program"
    qd_expect_eq 1 "$STOP_STATUS" "$program's exit status with TERM=dumb"
    qd_expect_eq 1 "$(wc -l <<< "$STOP_ERR")" "lines of $program's message with TERM=dumb"
    grep -q "^$program: TERM is \"dumb\"; .*cursor addressing" <<< "$STOP_ERR" ||
      qd_expect_eq "a message about TERM" "$STOP_ERR" "$program with TERM=dumb"

    QD_PANE_TERM= run_stopped "$program"
    qd_expect_eq 1 "$STOP_STATUS" "$program's exit status without TERM"
    qd_expect_eq 1 "$(wc -l <<< "$STOP_ERR")" "lines of $program's message without TERM"
    grep -q "^$program: TERM is not set" <<< "$STOP_ERR" ||
      qd_expect_eq "a message about TERM" "$STOP_ERR" "$program without TERM"
  done
  qd_expect_eq "" "$(ls "$QD_WORK" | grep -vx -e err -e status -e 'demo.*' -e feb -e dec -e corrected)" \
    "files made by programs that stopped at start"
}

# A dates file with `n` reminders for 03-10-2026 in QD_WORK.
write_today_file() {
  local n=$1 k
  : > "$QD_WORK/dates.qd"
  for ((k = 1; k <= n; k++)); do
    printf '03-10-2026\r\nName%d\r\nMessage number %d\r\n' "$k" "$k" >> "$QD_WORK/dates.qd"
  done
  printf 'END\r\n' >> "$QD_WORK/dates.qd"
}

# --- A locale without UTF-8: ASCII stand-ins for the clock's frame, the rest as usual ------
test_c_locale() {
  write_today_file 3
  qd_start_recorded env "${AT[@]}" FAKETIME="@2026-03-10 10:00:00" "$QD_BUILD/qdview"
  qd_wait_for "That Is All Of The Messages For Today."
  local utf8 ascii frame
  utf8=$(screen_without_clock)
  frame=$(clock_text)
  [[ $frame =~ ^┤[0-9]{2}:[0-9]{2}:[0-9]{2}├$ ]] ||
    qd_expect_eq "┤hh:mm:ss├" "$frame" "the clock in a UTF-8 locale"
  qd_keys x
  qd_expect_eq 0 "$(qd_wait_recorded)" "exit status in a UTF-8 locale"

  qd_start_recorded env "${AT[@]}" FAKETIME="@2026-03-10 10:00:00" env LANG=C LC_ALL=C "$QD_BUILD/qdview"
  qd_wait_for "That Is All Of The Messages For Today."
  ascii=$(screen_without_clock)
  frame=$(clock_text)
  LC_ALL=C grep -qE '^[!-/:-~][0-9]{2}:[0-9]{2}:[0-9]{2}[!-/:-~]$' <<< "$frame" ||
    qd_expect_eq "an ASCII frame around hh:mm:ss" "$frame" "the clock in the C locale"
  qd_screen | LC_ALL=C grep -q '[^ -~]' &&
    qd_expect_eq "ASCII only" "$(qd_screen | LC_ALL=C grep -n '[^ -~]')" "the screen in the C locale"
  qd_expect_eq "$utf8" "$ascii" "the screen in the C locale against a UTF-8 locale"
  qd_expect_screen " 3 > Name3 - Message number 3"
  qd_keys x
  qd_expect_eq 0 "$(qd_wait_recorded)" "exit status in the C locale"
  qd_expect_eq "$(cat "$QD_WORK/stty.before")" "$(cat "$QD_WORK/stty.after")" \
    "terminal settings after the C locale run"

  # The editor: the same screens in the C locale.
  local editor_utf8 editor_ascii
  qd_start_recorded "$QD_BUILD/qddates"
  qd_wait_for "(Y/N):"
  qd_keys N
  qd_wait_for "Enter Choice: ?"
  editor_utf8=$(qd_screen)
  qd_keys 4 Enter
  qd_expect_eq 0 "$(qd_wait_recorded)" "the editor's exit status in a UTF-8 locale"
  qd_start_recorded env LANG=C LC_ALL=C "$QD_BUILD/qddates"
  qd_wait_for "(Y/N):"
  qd_keys N
  qd_wait_for "Enter Choice: ?"
  editor_ascii=$(qd_screen)
  qd_keys 4 Enter
  qd_expect_eq 0 "$(qd_wait_recorded)" "the editor's exit status in the C locale"
  qd_expect_eq "$editor_utf8" "$editor_ascii" "the editor's menu in the C locale"
}

# --- An 80x24 terminal: rows 1-24 as on 80x25 ------------------------------------------------
test_24_rows() {
  # Enough reminders that the list scrolls rows 1-24.
  write_today_file 16
  local rows25 rows24
  qd_start_recorded env "${AT[@]}" FAKETIME="@2026-03-10 10:00:00" "$QD_BUILD/qdview"
  qd_wait_for "That Is All Of The Messages For Today."
  rows25=$(screen_without_clock | head -n 24)
  qd_keys x
  qd_expect_eq 0 "$(qd_wait_recorded)" "exit status on 80x25"

  QD_ROWS=24 qd_start_recorded env "${AT[@]}" FAKETIME="@2026-03-10 10:00:00" "$QD_BUILD/qdview"
  qd_wait_for "That Is All Of The Messages For Today."
  rows24=$(screen_without_clock)
  qd_expect_eq 24 "$(qd_screen | wc -l)" "rows of the 80x24 pane"
  qd_expect_eq "$rows25" "$rows24" "rows 1-24 on 80x24 against 80x25"
  grep -qF "16 > Name16 - Message number 16" <<< "$rows24" ||
    qd_expect_eq "the last reminder" "$rows24" "the list on 80x24"
  grep -qF "<If The Time Or Date Shown Is Incorrect Then Press [C]>" <<< "$rows24" ||
    qd_expect_eq "the prompt's second line" "$rows24" "the prompt on 80x24"
  qd_row 1 | grep -qE '┤10:00:[0-9]{2}├' || qd_expect_eq "the clock" "$(qd_row 1)" "row 1 on 80x24"
  qd_keys U
  qd_wait_for "2.> Reminders For A Selected Month."
  qd_keys 1
  # Seven to a page: 1-7, 8-14, then 15, 16 and the end.
  qd_wait_for "Name7 - Message number 7"
  qd_wait_for "<Press Any Key To Continue>"
  qd_keys x
  qd_wait_for "Name14 - Message number 14"
  qd_wait_for "<Press Any Key To Continue>"
  qd_keys x
  qd_wait_for "That is all of the messages entered for the month of March"
  qd_expect_screen "Name16 - Message number 16"
  qd_wait_for "<Press Any Key To Continue Or [*]"
  qd_keys x
  qd_expect_eq 0 "$(qd_wait_recorded)" "exit status on 80x24"
  qd_expect_eq "$(cat "$QD_WORK/stty.before")" "$(cat "$QD_WORK/stty.after")" \
    "terminal settings after the 80x24 run"
}

test_demo_first_run
test_demo_keeps_the_users_file
test_demo_dates
test_demo_keeps_its_own_clock
test_startup_stops
test_c_locale
test_24_rows
qd_finish
