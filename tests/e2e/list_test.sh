# qdview --list as scripts meet it: the reminders of today and of the days
# ahead in order, in UTF-8 (as iconv reads code page 437) or in the ASCII
# stand-ins, the clock correction made at the viewer's prompt counted, no
# terminal needed and none touched on one, and the refusals and the
# unreadable file with their statuses.
# Usage: bash list_test.sh BUILD_DIR
source "$(dirname "$0")/lib.sh"
qd_setup "$1"
export HOME=$QD_HOME XDG_STATE_HOME=$QD_STATE
[ -r "$QD_FAKETIME_LIB" ] || { echo "libfaketime is not installed ($QD_FAKETIME_LIB)" >&2; exit 2; }
command -v iconv > /dev/null || { echo "iconv is not installed" >&2; exit 2; }

VIEW=$QD_BUILD/qdview
# The day the programs' clock starts on, in the morning.
TODAY="2026-12-30 08:00:00"

# The dates file, in code page 437: today's two reminders apart in the file,
# the days ahead out of order, a name left empty, a date without its leading
# zeros, one a day too far for a week and one of yesterday.
qd_dates_file \
  12-31-2026 Ben "New year's eve" \
  12-30-2026 Anna $'Buy the goose \x9b5 at M\x81ller' \
  12-29-2026 Old "Yesterday" \
  01-07-2027 Far "A day too far" \
  01-02-2027 "" $'Party \xc9\xcd\xbb' \
  1-1-2027 Short "Not the 1st's text" \
  12-30-2026 Carl "Second of today"

# Runs qdview --list ARGS... in QD_WORK without a terminal (input from
# /dev/null), with the clock started at TODAY and the locale `lang`;
# standard output to QD_TMP/out, standard error to QD_TMP/err; prints the status.
list() {
  local lang=$1
  shift
  (cd "$QD_WORK" && env -u LC_ALL -u LC_CTYPE -u TERM LANG="$lang" LD_PRELOAD="$QD_FAKETIME_LIB" \
    FAKETIME="@$TODAY" "$VIEW" --list "$@" < /dev/null > "$QD_TMP/out" 2> "$QD_TMP/err")
  echo $?
}

# `lines` (code page 437, one per argument) as iconv gives them in UTF-8, LF ended.
in_utf8() {
  printf '%s\n' "$@" | iconv -f CP437 -t UTF-8
}

# Checks that QD_TMP/out holds exactly the bytes of file `want`.
expect_output() {
  cmp -s "$1" "$QD_TMP/out" ||
    qd_expect_eq "$(od -An -c < "$1")" "$(od -An -c < "$QD_TMP/out")" "$2"
}

test_today_and_the_week() {
  qd_expect_eq 0 "$(list C.UTF-8)" "the status of --list"
  in_utf8 $'12-30-2026 Anna - Buy the goose \x9b5 at M\x81ller' "12-30-2026 Carl - Second of today" \
    > "$QD_TMP/want"
  expect_output "$QD_TMP/want" "today's reminders in file order"
  qd_expect_eq "" "$(cat "$QD_TMP/err")" "standard error of --list"

  qd_expect_eq 0 "$(list C.UTF-8 7)" "the status of --list 7"
  in_utf8 $'12-30-2026 Anna - Buy the goose \x9b5 at M\x81ller' "12-30-2026 Carl - Second of today" \
    "12-31-2026 Ben - New year's eve" $'01-02-2027 Party \xc9\xcd\xbb' > "$QD_TMP/want"
  expect_output "$QD_TMP/want" "the week ahead, day by day"

  # Without UTF-8, the stand-ins the viewer shows on such a terminal.
  local lang
  for lang in C POSIX en_US.ISO-8859-1; do
    qd_expect_eq 0 "$(list "$lang" 7)" "the status of --list 7 in $lang"
    printf '%s\n' "12-30-2026 Anna - Buy the goose c5 at Muller" "12-30-2026 Carl - Second of today" \
      "12-31-2026 Ben - New year's eve" "01-02-2027 Party +-+" > "$QD_TMP/want"
    expect_output "$QD_TMP/want" "the week ahead in $lang"
  done

  # A day with nothing, and a file with nothing: no line, status 0.
  printf 'END\r\n' > "$QD_TMP/empty.qd"
  mkdir -p "$QD_TMP/elsewhere"
  cp "$QD_TMP/empty.qd" "$QD_TMP/elsewhere/DATES.QD"
  qd_expect_eq 0 "$(QUILL_DAYSTONE_DIR="$QD_TMP/elsewhere" list C.UTF-8 366)" \
    "the status of --list 366 on an empty file"
  qd_expect_eq 0 "$(wc -c < "$QD_TMP/out")" "bytes listed from an empty file"
}

# The correction made at the viewer's prompt counts: the date is set three
# days on, and the listing of "today" is then that day's.
test_the_correction() {
  qd_start env LD_PRELOAD="$QD_FAKETIME_LIB" FAKETIME="@$TODAY" "$VIEW"
  qd_wait_for "Checked For <12-30-2026>"
  qd_wait_for "Press [C]"
  qd_keys C
  qd_wait_for "4) No Changes"
  qd_keys 1
  qd_wait_for "Enter new date (mm-dd-yy): "
  qd_keys -l 01-02-27
  qd_keys Enter
  qd_wait_for "[ 01-02-2027 ] <--- Is This Correct Now? (Y/N):"
  qd_keys Y
  qd_wait_for "Checked For <01-02-2027>"
  qd_wait_for "Press [C]"
  qd_keys x
  qd_expect_eq 0 "$(qd_wait_dead)" "the viewer's status after the correction"
  qd_expect_eq 0 "$(list C.UTF-8)" "the status of --list after the correction"
  in_utf8 $'01-02-2027 Party \xc9\xcd\xbb' > "$QD_TMP/want"
  expect_output "$QD_TMP/want" "today's list after the correction"
  rm -rf "$QD_STATE/quill-daystone"

  # The correction handed over by the program that started this one.
  qd_expect_eq 0 "$(QUILL_DAYSTONE_CLOCK_OFFSET=86400 list C.UTF-8)" "the status with a handed-over correction"
  in_utf8 "12-31-2026 Ben - New year's eve" > "$QD_TMP/want"
  expect_output "$QD_TMP/want" "today's list with a handed-over correction"
}

# A file that cannot be read, and DAYS refused: nothing on standard output.
test_failures() {
  mkdir -p "$QD_TMP/empty-folder"
  qd_expect_eq 1 "$(QUILL_DAYSTONE_DIR="$QD_TMP/empty-folder" list C.UTF-8)" "the status without a file"
  qd_expect_eq 0 "$(wc -c < "$QD_TMP/out")" "bytes listed without a file"
  qd_expect_eq 1 "$(wc -l < "$QD_TMP/err")" "lines on standard error without a file"
  grep -q '^qdview: .*dates\.qd' "$QD_TMP/err" ||
    qd_expect_eq "qdview: ... dates.qd ..." "$(cat "$QD_TMP/err")" "the line without a file"

  printf '12-30-2026\r\nAnna\r\nNo END after me\r\n' > "$QD_TMP/empty-folder/dates.qd"
  qd_expect_eq 1 "$(QUILL_DAYSTONE_DIR="$QD_TMP/empty-folder" list C.UTF-8)" "the status without END"
  qd_expect_eq 0 "$(wc -c < "$QD_TMP/out")" "bytes listed from a file without END"
  qd_expect_eq 1 "$(wc -l < "$QD_TMP/err")" "lines on standard error for a file without END"

  local days
  for days in 367 -1 week 7x ""; do
    qd_expect_eq 2 "$(list C.UTF-8 "$days")" "the status of --list '$days'"
    qd_expect_eq 0 "$(wc -c < "$QD_TMP/out")" "bytes listed for --list '$days'"
    qd_expect_eq "qdview: --list takes a number of days from 0 to 366, not '$days'" \
      "$(head -n 1 "$QD_TMP/err")" "the refusal of --list '$days'"
    qd_expect_eq "Usage: qdview [--help | --version | --list [DAYS]]" "$(sed -n 2p "$QD_TMP/err")" \
      "the usage after the refusal of --list '$days'"
  done
}

# On a terminal it writes the lines and nothing else: no screen control, the
# terminal's settings as they were.
test_on_a_terminal() {
  qd_start_logged env LD_PRELOAD="$QD_FAKETIME_LIB" FAKETIME="@$TODAY" "$VIEW" --list 1
  qd_expect_eq 0 "$(qd_wait_logged)" "the status of --list on a terminal"
  # The terminal ends each line with CR LF on its way to the screen; script
  # adds a line end of its own before its closing line.
  qd_expect_eq "$(in_utf8 $'12-30-2026 Anna - Buy the goose \x9b5 at M\x81ller' \
    "12-30-2026 Carl - Second of today" "12-31-2026 Ben - New year's eve" | od -An -c)" \
    "$(grep -av '^Script \(started\|done\)' "$QD_LOG/typescript" | tr -d '\r' | sed '${/^$/d}' |
      od -An -c)" \
    "what --list wrote to the terminal"
  qd_expect_eq "$(cat "$QD_LOG/stty.before")" "$(cat "$QD_LOG/stty.after")" \
    "the terminal's settings after --list"
  qd_wait_for "12-31-2026 Ben - New year's eve"
}

test_today_and_the_week
test_the_correction
test_failures
test_on_a_terminal
qd_finish
