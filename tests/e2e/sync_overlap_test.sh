# qdical sync as real processes that overlap: two syncs of one dates file
# started together, again and again, right after the phone added an event
# and a reminder was typed, copy each once, delete nothing and both end
# well, the second waiting for the first; a sync that finds another one
# running reads nothing until it ends, and gives up after its wait with one
# line; a record of the last sync whose read fails (an injected EIO) stops
# the sync before anything is changed. No terminal is needed.
# Usage: bash sync_overlap_test.sh BUILD_DIR   (77: qdical or flock missing)
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sync_lib.sh"
qd_setup "$1"
QD_DEADLINE=120
[ -x "$QD_BUILD/qdical" ] || { echo "SKIP: qdical is not built"; exit 77; }
# The test holds the sync's lock itself with util-linux's flock.
command -v flock > /dev/null || { echo "SKIP: flock is not installed"; exit 77; }

CAL=$QD_WORK/cal
mkdir -p "$CAL"
RECORDS=$QD_STATE/quill-daystone



# Adds the reminder `date name message` at the end of dates.qd, saved whole
# through a temporary file as the programs save it.
type_reminder() {
  { tr -d '\r' < "$QD_WORK/dates.qd" | sed '/^END$/,$d' | awk '{ printf "%s\r\n", $0 }'
    printf '%s\r\n' "$@" END; } > "$QD_WORK/.dates.new"
  mv "$QD_WORK/.dates.new" "$QD_WORK/dates.qd"
}

# How many records of dates.qd have the message `message`.
file_count() {
  tr -d '\r' < "$QD_WORK/dates.qd" | awk -v m="$1" '$0 == "END" { exit }
    { getline n; getline t; if (t == m) c++ } END { print c + 0 }'
}

# How many items of the folder have the summary `summary`.
folder_count() {
  grep -lx "SUMMARY:$1"$'\r' "$CAL"/*.ics 2> /dev/null | wc -l
}

# Every file of the dates file's folder and of the state folder, with its bytes' checksum.
everything() {
  find "$QD_WORK" "$QD_STATE" -print0 | sort -z | xargs -0 -I{} sh -c \
    'if [ -f "$1" ]; then printf "%s %s\n" "$1" "$(sha256sum < "$1")"; else echo "$1"; fi' sh {}
}

LINE_ONE="file: added 1, removed 0, changed 0; folder: added 1, removed 0, changed 0; left alone 0; would not fit 0"

# --- Two syncs at once, 30 times ---------------------------------------------------------------
qd_dates_file 03-12-2030 Anna "Buy the goose" 03-20-2030 "" "Dentist"
phone_adds gym 20300311 "Ben - Gym"
phone_adds choir 20300313 "Choir"
in_work "$QD_BUILD/qdical" sync cal > "$QD_TMP/out" 2> "$QD_TMP/err" ||
  qd_fail "the first sync failed: $(cat "$QD_TMP/err")"
for run in $(seq 1 30); do
  day=$(date -u -d "2030-03-11 + $run days" +%Y%m%d)
  phone_adds "phone-$run" "$day" "Phone event $run"
  type_reminder "$(date -u -d "2030-03-11 + $run days" +%m-%d-%Y)" "" "Typed $run"
  in_work "$QD_BUILD/qdical" sync cal > "$QD_TMP/out1" 2> "$QD_TMP/err1" &
  first=$!
  in_work "$QD_BUILD/qdical" sync cal > "$QD_TMP/out2" 2> "$QD_TMP/err2" &
  second=$!
  wait "$first"
  qd_expect_eq 0 "$?" "exit status of the first sync of run $run"
  wait "$second"
  qd_expect_eq 0 "$?" "exit status of the second sync of run $run"
  qd_expect_eq "" "$(cat "$QD_TMP/err1" "$QD_TMP/err2")" "standard error of run $run"
  # One of them made the changes, the other found them made.
  qd_expect_eq "$LINE_ONE
nothing changed; file: added 0, removed 0, changed 0; folder: added 0, removed 0, changed 0; left alone 0; would not fit 0" \
    "$(cat "$QD_TMP/out1" "$QD_TMP/out2" | sort)" "the two lines of run $run"
  qd_expect_eq 1 "$(file_count "Phone event $run")" "the phone's event $run in dates.qd"
  qd_expect_eq 1 "$(folder_count "Typed $run")" "the reminder typed in run $run in the folder"
done
# Nothing deleted, nothing doubled, both sides read independently: the
# folder through python3-icalendar where it is installed.
for message in "Buy the goose" Dentist Gym Choir; do
  qd_expect_eq 1 "$(file_count "$message")" "$message in dates.qd after the overlapping syncs"
done
qd_expect_eq 64 "$(ls "$CAL"/*.ics | wc -l)" "items after the overlapping syncs"
tr -d '\r' < "$QD_WORK/dates.qd" | awk '$0 == "END" { exit } { d = $0; getline n; getline m;
  printf "%s-%s-%s|%s|%s\n", substr(d, 7), substr(d, 1, 2), substr(d, 4, 2), n, m }' |
  sort > "$QD_TMP/file.lines"
qd_expect_eq 64 "$(wc -l < "$QD_TMP/file.lines")" "records in dates.qd after the overlapping syncs"
if /usr/bin/python3 -c 'import icalendar' 2> /dev/null; then
  /usr/bin/python3 - "$CAL" << 'PY' | sort > "$QD_TMP/folder.lines"
import glob, sys
import icalendar
for path in glob.glob(sys.argv[1] + "/*.ics"):
    for event in icalendar.Calendar.from_ical(open(path, "rb").read()).walk("VEVENT"):
        summary = str(event["SUMMARY"])
        name, message = summary.split(" - ", 1) if " - " in summary else ("", summary)
        print("%s|%s|%s" % (event["DTSTART"].dt.isoformat(), name, message))
PY
  # The same records on both sides.
  qd_expect_eq "" "$(diff "$QD_TMP/file.lines" "$QD_TMP/folder.lines")" \
    "dates.qd against the folder as python3-icalendar reads it"
fi

# --- A sync that finds another running reads nothing until it ends ---------------------------
# Waits until the file `path` exists (empty or not); fails at the deadline.
wait_made() {
  local deadline=$((SECONDS + QD_DEADLINE))
  until [ -e "$1" ]; do
    [ $SECONDS -ge $deadline ] && qd_fail "$1 never appeared"
    sleep 0.05
  done
}
lock=$(find "$RECORDS" -name 'sync-*.lock')
[ "$(echo "$lock" | wc -l)" = 1 ] && [ -f "$lock" ] || qd_fail "not one lock of the sync: $lock"
# The test holds the sync's lock as a running sync would.
flock -x "$lock" sh -c ': > "$1/held"; while [ ! -e "$1/release" ]; do sleep 0.05; done' sh "$QD_TMP" &
holder=$!
wait_made "$QD_TMP/held"
if command -v strace > /dev/null && strace -f -o /dev/null true 2> /dev/null; then
  in_work env "$NO_LEAKS" strace -f -y -qq -o "$QD_TMP/waiting.trace" -e trace=flock,openat,getdents64 \
    "$QD_BUILD/qdical" sync cal > "$QD_TMP/out" 2> "$QD_TMP/err" &
  waiting=$!
  # Until its lock is refused once, then a while longer.
  deadline=$((SECONDS + QD_DEADLINE))
  until grep -q 'sync-.*\.lock>, LOCK_EX|LOCK_NB) = -1 EAGAIN' "$QD_TMP/waiting.trace" 2> /dev/null; do
    [ $SECONDS -ge $deadline ] && qd_fail "the second sync never asked for the lock"
    sleep 0.05
  done
else
  echo "strace cannot trace here: the wait is only seen in what the sync finds"
  in_work "$QD_BUILD/qdical" sync cal > "$QD_TMP/out" 2> "$QD_TMP/err" &
  waiting=$!
fi
# Meanwhile the phone adds an event and a reminder is typed: the waiting
# sync, which has read nothing yet, finds both.
phone_adds meanwhile 20300325 "Added while it waited"
type_reminder 03-26-2030 "" "Typed while it waited"
: > "$QD_TMP/release"
wait "$holder"
wait "$waiting"
qd_expect_eq 0 "$?" "exit status of the sync that waited"
qd_expect_eq "$LINE_ONE" "$(cat "$QD_TMP/out")" "the line of the sync that waited"
qd_expect_eq 1 "$(file_count "Added while it waited")" "the event added while the sync waited"
qd_expect_eq 1 "$(folder_count "Typed while it waited")" "the reminder typed while the sync waited"
if [ -f "$QD_TMP/waiting.trace" ]; then
  # Before its lock was granted it opened no dates file, record or item and
  # listed neither the folder nor the state folder.
  early=$(awk -v cal="$CAL" -v state="$RECORDS" '
    /sync-.*\.lock>, LOCK_EX\|LOCK_NB\) = 0/ { exit }
    /openat\(/ && (/dates\.qd"/ || /\.record"/ || /\.ics"/) { print }
    /getdents64\(/ && (index($0, "<" cal ">") || index($0, "<" state ">")) { print }' \
    "$QD_TMP/waiting.trace")
  qd_expect_eq "" "$early" "what the waiting sync read before its lock"
  grep -q 'sync-.*\.lock>, LOCK_EX|LOCK_NB) = 0' "$QD_TMP/waiting.trace" ||
    qd_fail "the waiting sync never had its lock"
fi

# --- A sync that waits longer than its limit stops with one line -------------------------------
rm -f "$QD_TMP/held" "$QD_TMP/release"
flock -x "$lock" sh -c ': > "$1/held"; while [ ! -e "$1/release" ]; do sleep 0.05; done' sh "$QD_TMP" &
holder=$!
wait_made "$QD_TMP/held"
phone_adds late 20300327 "Never waited for"
before=$(everything)
in_work "$QD_BUILD/qdical" sync cal > "$QD_TMP/out" 2> "$QD_TMP/err"
qd_expect_eq 1 "$?" "exit status of the sync that waited too long"
: > "$QD_TMP/release"
wait "$holder"
qd_expect_eq "" "$(cat "$QD_TMP/out")" "standard output of the sync that waited too long"
qd_expect_error_line "$QD_TMP/err" qdical "the sync that waited too long" \
  "another sync of dates.qd is still running (waited 30 seconds); nothing was changed"
qd_expect_eq "$before" "$(everything)" "the files after the sync that waited too long"
in_work "$QD_BUILD/qdical" sync cal > /dev/null 2>&1 || qd_fail "the sync after the wait failed"

# --- An EIO on the read of the record: nothing changed ----------------------------------------
if ! command -v strace > /dev/null || ! strace -f -o /dev/null true 2> /dev/null; then
  echo "SKIP: strace cannot trace here: no injected read error"
  qd_finish
fi
record=$(find "$RECORDS" -name 'sync-cal-*.record')
[ -f "$record" ] || qd_fail "no record of the sync with cal"
# Both sides changed since: a removal each way, an addition each way.
rm "$CAL/gym.ics"
phone_adds after 20300328 "After the fault"
type_reminder 03-29-2030 "" "Typed before the fault"
tr -d '\r' < "$QD_WORK/dates.qd" | awk '$0 == "END" { exit } { d = $0; getline n; getline m;
  if (m != "Dentist") printf "%s\r\n%s\r\n%s\r\n", d, n, m } END { printf "END\r\n" }' > "$QD_TMP/d"
mv "$QD_TMP/d" "$QD_WORK/dates.qd"
# Which of the run's reads is the record's first: a dry run reads as far in the same order.
in_work env "$NO_LEAKS" strace -f -y -qq -o "$QD_TMP/reads.trace" -e trace=pread64,read \
  "$QD_BUILD/qdical" sync --dry-run cal > /dev/null 2>&1
for call in pread64 read; do
  when=$(grep -E "^[0-9]+ +$call\(" "$QD_TMP/reads.trace" | grep -n "<$record>" | head -n 1 | cut -d: -f1)
  [ -n "$when" ] && break
done
[ -n "$when" ] || qd_fail "the dry run never read the record"
before=$(everything)
in_work env "$NO_LEAKS" strace -f -qq -o /dev/null -e trace=$call -e inject=$call:error=EIO:when=$when \
  "$QD_BUILD/qdical" sync cal > "$QD_TMP/out" 2> "$QD_TMP/err"
qd_expect_eq 1 "$?" "exit status with the record's read failing"
qd_expect_eq "" "$(cat "$QD_TMP/out")" "standard output with the record's read failing"
qd_expect_error_line "$QD_TMP/err" qdical "the record's read failing" \
  "cannot read the record of the last sync $record: Input/output error; nothing was changed"
qd_expect_eq "$before" "$(everything)" "the files after the record's read failed"
# Read again without the fault, the same sync goes through.
in_work "$QD_BUILD/qdical" sync cal > "$QD_TMP/out" 2> "$QD_TMP/err"
qd_expect_eq 0 "$?" "exit status of the sync after the fault"
qd_expect_eq "file: added 1, removed 1, changed 0; folder: added 1, removed 1, changed 0; left alone 0; would not fit 0" \
  "$(cat "$QD_TMP/out")" "the line of the sync after the fault"
qd_finish
