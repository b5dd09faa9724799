# A few damaged dates files on a real terminal (the full table of files runs
# headless in test_robust_bad_files): what each program shows, what becomes
# of the file, and the terminal given back.
# Usage: bash robust_bad_files_test.sh BUILD_DIR
source "$(dirname "$0")/lib.sh"
qd_setup "$1"
# Every run below, with or without tmux, has the test's own home and state.
export HOME=$QD_HOME XDG_STATE_HOME=$QD_STATE

VIEW=$QD_BUILD/qdview
DATES=$QD_BUILD/qddates
FAKETIME_LIB=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1
[ -r "$FAKETIME_LIB" ] || { echo "libfaketime is not installed" >&2; exit 2; }
# The sanitizer's start-up check does not like a library preloaded before it.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0
TODAY=12-25-1999
CLOCK=(env LD_PRELOAD="$FAKETIME_LIB" FAKETIME="@1999-12-25 10:00:00")

# Records 1..count: today's are 1, 1000, 1001 and count; the others a week later.
records() {
  local count=$1 n date
  for n in $(seq 1 "$count"); do
    case $n in 1 | 1000 | 1001 | "$count") date=$TODAY ;; *) date=01-01-2000 ;; esac
    printf '%s\r\nName%d\r\nNote %d\r\n' "$date" "$n" "$n"
  done
}

ERROR_VIEW="*** There Has Been An Error, Program Terminated ***"
ERROR_DATES="There Has Been An Error - Program Terminated"

# Each row: a name, how to make the file, what the viewer's screen shows.
# An error ends the viewer with status 1 and one line on standard error that
# names the file or the cause; a file that reads well, with status 0 and
# nothing there.
test_viewer_rows() {
  local name make shows
  while IFS='|' read -r name make shows; do
    [ -z "$name" ] && continue
    eval "$make" > "$QD_WORK/dates.qd"
    cp "$QD_WORK/dates.qd" "$QD_TMP/before"
    QD_LOG_STDERR=1 qd_start_logged "${CLOCK[@]}" "$VIEW"
    qd_wait_for "$shows"
    case $shows in
      "$ERROR_VIEW")
        qd_expect_eq 1 "$(qd_wait_logged)" "the viewer's exit status on $name"
        qd_expect_error_line "$QD_LOG/err" qdview "the viewer on $name" dates.qd \
          "Input past end of file"
        ;;
      *)
        qd_wait_for "<Press Any Key To Continue"
        qd_keys x
        qd_expect_eq 0 "$(qd_wait_logged)" "the viewer's exit status on $name"
        qd_expect_eq "" "$(cat "$QD_LOG/err")" "standard error of the viewer on $name"
        ;;
    esac
    qd_expect_terminal_restored "the viewer on $name"
    cmp -s "$QD_TMP/before" "$QD_WORK/dates.qd" || qd_expect_eq same changed "the viewer on $name"
  done << 'TABLE'
lf-only-lines|printf '12-25-1999\nAnn\nHi\nEND\n'|*** There Has Been An Error, Program Terminated ***
no-end|printf '12-25-1999\r\nAnn\r\nHi\r\n'|*** There Has Been An Error, Program Terminated ***
nul-bytes|printf '12-25-\0001999\r\nA\000nn\r\nHi\r\nEND\r\n'| 1 > Ann - Hi
ctrl-z-before-end|printf '12-25-1999\r\nAnn\r\nHi\r\n\032END\r\n'|*** There Has Been An Error, Program Terminated ***
5000-records|records 5000; printf 'END\r\n'| 2 > Name1000 - Note 1000
TABLE
  # Of the 5000 records only the first 1000 count.
  qd_expect_eq "" "$(qd_screen | grep -F 'Name1001')" "record 1001 on the viewer's screen"
}

test_editor_rows() {
  # LF-only lines and a file without END: the load reads past the end; the
  # file stays as it was.
  local name make
  while IFS='|' read -r name make; do
    [ -z "$name" ] && continue
    eval "$make" > "$QD_WORK/dates.qd"
    cp "$QD_WORK/dates.qd" "$QD_TMP/before"
    QD_LOG_STDERR=1 qd_start_logged "$DATES"
    qd_wait_for "(Y/N):"
    qd_keys N
    qd_wait_for "$ERROR_DATES"
    qd_expect_eq 1 "$(qd_wait_logged)" "the editor's exit status on $name"
    qd_expect_error_line "$QD_LOG/err" qddates "the editor on $name" dates.qd \
      "Input past end of file"
    qd_expect_terminal_restored "the editor on $name"
    cmp -s "$QD_TMP/before" "$QD_WORK/dates.qd" || qd_expect_eq same changed "the file of $name"
  done << 'TABLE'
LF-only lines|printf '12-25-1999\nAnn\nHi\nEND\n'
no END|printf '12-25-1999\r\nAnn\r\nHi\r\n'
TABLE

  # No dates.qd at all: the load is refused the same way.
  rm -f "$QD_WORK/dates.qd"
  QD_LOG_STDERR=1 qd_start_logged "$DATES"
  qd_wait_for "(Y/N):"
  qd_keys N
  qd_wait_for "$ERROR_DATES"
  qd_expect_eq 1 "$(qd_wait_logged)" "the editor's exit status without dates.qd"
  qd_expect_error_line "$QD_LOG/err" qddates "the editor without dates.qd" dates.qd "File not found"
  qd_expect_terminal_restored "the editor without dates.qd"
  [ -e "$QD_WORK/dates.qd" ] && qd_expect_eq "no file" "a file" "dates.qd after the refused load"

  # 5000 records: the first 1000 are kept and written back at once.
  { records 5000; printf 'END\r\n'; } > "$QD_WORK/dates.qd"
  { records 1000; printf 'END\r\n'; } > "$QD_TMP/want"
  qd_start_logged "$DATES"
  qd_wait_for "(Y/N):"
  qd_keys N
  qd_wait_for "Enter Choice: ?"
  cmp -s "$QD_TMP/want" "$QD_WORK/dates.qd" ||
    qd_expect_eq "the first 1000 records" "$(wc -l < "$QD_WORK/dates.qd") lines" \
      "dates.qd once the editor loaded 5000 records"
  qd_expect_no_temporary "$QD_WORK" "the rewrite of 5000 records"
  qd_keys 4 Enter
  qd_expect_eq 0 "$(qd_wait_logged)" "the editor's exit status after 5000 records"
  qd_expect_terminal_restored "the editor after 5000 records"
}

test_viewer_rows
test_editor_rows
qd_finish
