# qdical sync with each of its writes failing in turn: a sync with changes on
# both sides (additions and removals each way, an occurrence left out of a
# series) is run once under strace to count its write, rename, fsync and
# unlink calls, then once for each of them with that one call failing (EIO).
# Each such run ends with a non-zero status and one line on standard error,
# and loses nothing: after a clean sync that follows, both sides still hold
# every record and item that a sync without a fault leaves. A sync killed at
# each of its fsyncs leaves temporary files; the next sync removes them.
# Usage: bash sync_write_faults_test.sh BUILD_DIR   (77: qdical or strace missing)
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sync_lib.sh"
qd_setup "$1"
QD_DEADLINE=120
# Each run of the sync is ended if a fault makes it hang.
QD_SYNC_TIMEOUT=$QD_DEADLINE
[ -x "$QD_BUILD/qdical" ] || { echo "SKIP: qdical is not built"; exit 77; }
command -v strace > /dev/null || { echo "SKIP: strace is not installed"; exit 77; }
# ptrace may be refused in a container: then strace cannot be used here.
strace -f -o /dev/null true 2> /dev/null || { echo "SKIP: strace cannot trace here"; exit 77; }
/usr/bin/python3 -c 'import icalendar, recurring_ical_events' 2> /dev/null || {
  echo "SKIP: python3-icalendar or python3-recurring-ical-events is not installed"
  exit 77
}

QD_SOURCE_DIR=${QD_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
CAL=$QD_TMP/cal
TEMPLATE=$QD_TMP/template
mkdir -p "$CAL"
# The calls counted and failed, each a name of strace's.
CALLS=(write pwrite64 writev rename renameat renameat2 fsync fdatasync unlink unlinkat)


# Runs qdical sync on CAL under `strace args...`; QD_TMP/run.out, .err and .status hold the rest.
sync_under() {
  in_work env "$NO_LEAKS" strace -f -qq "$@" "$QD_BUILD/qdical" sync "$CAL" \
    > "$QD_TMP/run.out" 2> "$QD_TMP/run.err"
  echo $? > "$QD_TMP/run.status"
}

# Reports a failed check and counts it; the test goes on with the next case.
fail_check() {
  echo "FAIL: $*" >&2
  QD_FAILURES=$((QD_FAILURES + 1))
}

# A clean sync; fails the test when it fails.
clean_sync() {
  in_work "$QD_BUILD/qdical" sync "$CAL" > "$QD_TMP/clean.out" 2> "$QD_TMP/clean.err" ||
    fail_check "the clean sync after $1 failed: $(cat "$QD_TMP/clean.err")"
}

# After `what` and a clean sync: every record and item is still there, and
# no temporary file is left in the folder.
expect_nothing_lost() {
  file_records > "$QD_TMP/got.file"
  folder_records > "$QD_TMP/got.folder"
  expect_all_kept "$QD_TMP/want.file" "$QD_TMP/got.file" "dates.qd after $1"
  expect_all_kept "$QD_TMP/want.folder" "$QD_TMP/got.folder" "the folder after $1"
  qd_expect_no_temporary "$CAL" "$1 and a clean sync"
}



# The records of dates.qd, one a line as DATE|NAME|MESSAGE, sorted.
file_records() {
  tr -d '\r' < "$QD_WORK/dates.qd" | awk '$0 == "END" { exit } { d = $0; getline n; getline m;
    printf "%s|%s|%s\n", d, n, m }' | sort
}

# The records the folder's items give from today on, as python3-icalendar
# reads them (tests/qdical/independent_reader.py), in the same form.
folder_records() {
  find "$CAL" -maxdepth 1 -type f -name '[!.]*.ics' -exec cat {} + > "$QD_TMP/all.ics"
  TZ=UTC0 /usr/bin/python3 "$QD_SOURCE_DIR/tests/qdical/independent_reader.py" "$QD_TMP/all.ics" \
    2030-03-10 365 | sort
}

# The folders as the template holds them, by the same paths (the record of
# the sync names them).
restore() {
  rm -rf "$QD_WORK" "$CAL" "$QD_STATE"
  cp -a "$TEMPLATE/work" "$QD_WORK"
  cp -a "$TEMPLATE/cal" "$CAL"
  cp -a "$TEMPLATE/state" "$QD_STATE"
}

# Checks that every line of file `wanted` is in file `got` as often (both sorted).
expect_all_kept() {
  local wanted=$1 got=$2 what=$3 lost
  lost=$(comm -23 "$wanted" "$got")
  [ -z "$lost" ] || fail_check "$what lost: $(tr '\n' ';' <<< "$lost")"
}

# --- Both sides as a first sync leaves them, then changed on each side -------------------
item choir 20300311 "Clara - Choir" "RRULE:FREQ=WEEKLY;COUNT=4" > "$CAL/choir.ics"
item phone 20300313 "Dan - Dinner" > "$CAL/phone.ics"
qd_dates_file 03-11-2030 Anna "Buy the goose" 03-12-2030 Ben "Call the bank" \
  01-01-2020 Old "Long past"
clean_sync "nothing"
# The file: the goose's item is to go, the choir to lose 18 March, the dentist to come.
keep_records 'm != "Buy the goose" && !(d == "03-18-2030" && n == "Clara")' 03-30-2030 Dora Dentist
# The folder: the dinner goes from the file, the exam comes to it.
rm "$CAL/phone.ics"
item exam 20300320 "Eve - Exam" > "$CAL/exam.ics"
mkdir -p "$TEMPLATE"
cp -a "$QD_WORK" "$TEMPLATE/work"
cp -a "$CAL" "$TEMPLATE/cal"
cp -a "$QD_STATE" "$TEMPLATE/state"

# The sync without a fault, traced: what it leaves is what every run below must keep.
sync_under -y -o "$QD_TMP/trace" -e trace="$(IFS=, && echo "${CALLS[*]}")"
qd_expect_eq 0 "$(cat "$QD_TMP/run.status")" "exit status of the sync without a fault"
qd_expect_eq "file: added 1, removed 1, changed 0; folder: added 1, removed 1, changed 1; left alone 0; would not fit 0" \
  "$(cat "$QD_TMP/run.out")" "the line of the sync without a fault"
file_records > "$QD_TMP/want.file"
folder_records > "$QD_TMP/want.folder"
grep -q "Dentist" "$QD_TMP/want.folder" || qd_fail "the dentist's item is not in the folder"
grep -q "Eve|Exam" "$QD_TMP/want.file" || qd_fail "the exam is not in dates.qd"
# The calls of each name, counted in order, that are the sync's own: on the
# three folders or standard output (a sanitizer's runtime writes to pipes of
# its own, which are no part of the sync).
declare -A CASES
for call in "${CALLS[@]}"; do
  CASES[$call]=$(grep -E "^[0-9]+ +$call\(" "$QD_TMP/trace" |
    awk -v cal="<$(realpath "$CAL")" -v work="<$(realpath "$QD_WORK")" \
      -v state="<$(realpath "$QD_STATE")" '
      index($0, cal) || index($0, work) || index($0, state) || $0 ~ /^[0-9]+ +write\(1</ { print NR }')
done
echo "calls of the sync: $(for call in "${CALLS[@]}"; do
  printf '%s %s, ' "$call" "$(wc -w <<< "${CASES[$call]}")"; done)"
if [ -z "${CASES[fsync]}" ] || [ -z "${CASES[renameat2]}" ] || [ -z "${CASES[write]}" ]; then
  qd_fail "the trace shows no write, fsync or renameat2: $(head -c 300 "$QD_TMP/trace")"
fi

# --- Each call failing in turn ------------------------------------------------------------
for call in "${CALLS[@]}"; do
  for n in ${CASES[$call]}; do
    what="$call #$n failing"
    restore
    sync_under -o /dev/null -e trace="$call" -e inject="$call:error=EIO:when=$n"
    status=$(cat "$QD_TMP/run.status")
    [ "$status" != 0 ] || fail_check "exit status 0 with $what: $(cat "$QD_TMP/run.out")"
    [ "$status" = 124 ] && fail_check "the sync with $what did not end"
    qd_expect_error_line "$QD_TMP/run.err" qdical "$what" ": "
    clean_sync "$what"
    expect_nothing_lost "$what"
  done
done

# --- A sync killed at each fsync: its temporaries go at the next ---------------------------
left_behind=0
for n in ${CASES[fsync]}; do
  what="a sync killed at fsync #$n"
  restore
  sync_under -o /dev/null -e trace=fsync -e inject="fsync:signal=SIGKILL:when=$n"
  qd_expect_eq 137 "$(cat "$QD_TMP/run.status")" "exit status of $what"
  left_behind=$((left_behind + $(find "$CAL" -maxdepth 1 -name '.*.tmp' | wc -l)))
  clean_sync "$what"
  expect_nothing_lost "$what"
done
# The fsync of an item's temporary is among them: some run left one for the next to remove.
[ "$left_behind" -gt 0 ] || fail_check "no killed sync left a temporary file in the folder"
qd_finish
