# qdical sync on a calendar folder with bad things in it: damaged items,
# links and a folder pointing outside, a damaged record of the last sync,
# and an item that another program replaces while the sync runs. Each gives
# a clear line or a count, nothing typed is lost, and strace shows that
# nothing is ever written outside the calendar folder, the dates file's
# folder and the state folder.
# Usage: bash sync_bad_input_test.sh BUILD_DIR   (77: qdical or strace missing)
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sync_lib.sh"
qd_setup "$1"
QD_DEADLINE=60
[ -x "$QD_BUILD/qdical" ] || { echo "SKIP: qdical is not built"; exit 77; }
command -v strace > /dev/null || { echo "SKIP: strace is not installed"; exit 77; }
# ptrace may be refused in a container: then strace cannot be used here.
strace -f -o /dev/null true 2> /dev/null || { echo "SKIP: strace cannot trace here"; exit 77; }

CAL=$QD_TMP/cal
OUTSIDE=$QD_TMP/outside
mkdir -p "$CAL" "$OUTSIDE/folder"





# Runs qdical sync on CAL under strace, which records every call that could
# write; QD_TMP/sync.out, .err and .status hold the rest.
traced_sync() {
  in_work env "$NO_LEAKS" strace -f -y -qq -o "$QD_TMP/trace" \
    -e trace=open,openat,creat,truncate,rename,renameat,renameat2,link,linkat,symlink,symlinkat,unlink,unlinkat,mkdir,mkdirat,rmdir,chmod,fchmodat,chown,fchownat,lchown,utimensat,setxattr,lsetxattr,removexattr \
    "$QD_BUILD/qdical" sync "$CAL" > "$QD_TMP/sync.out" 2> "$QD_TMP/sync.err"
  echo $? > "$QD_TMP/sync.status"
  # Every call that writes or names a new path: each path it touches lies in one of the three folders.
  /usr/bin/python3 - "$QD_TMP/trace" "$CAL" "$QD_WORK" "$QD_STATE" << 'PY' > "$QD_TMP/outside-writes"
import re, sys
trace, allowed = sys.argv[1], [p.rstrip("/") + "/" for p in sys.argv[2:]]
writes = re.compile(r"O_WRONLY|O_RDWR|O_CREAT|O_TRUNC")
for line in open(trace):
    m = re.match(r"\d+\s+(\w+)\((.*)\)\s+=\s+(-?\d+)", line)
    if not m or m.group(3).startswith("-"):
        continue
    call, args = m.group(1), m.group(2)
    if call in ("open", "openat", "creat") and not writes.search(args) and call != "creat":
        continue
    # The paths: each "fd</folder>, \"name\"" pair, and each absolute "\"/path\"".
    paths = []
    for folder, name in re.findall(r'<([^>]*)>, "([^"]*)"', args):
        paths.append(name if name.startswith("/") else folder + "/" + name)
    for name in re.findall(r'(?:^|, )"(/[^"]*)"', args):
        paths.append(name)
    for path in paths:
        if not any((path + "/").startswith(a) or path.startswith(a) for a in allowed):
            print(call, path)
PY
  [ -s "$QD_TMP/outside-writes" ] && qd_fail "qdical wrote outside its folders: $(cat "$QD_TMP/outside-writes")"
  return 0
}

# --- Links and a folder pointing outside, damaged items: counted, never touched -----------
item outside 20300311 "Outside - Not ours" > "$OUTSIDE/target.ics"
item inner 20300311 "Inner - Not ours" > "$OUTSIDE/folder/inner.ics"
ln -s ../outside/target.ics "$CAL/link.ics"
ln -s ../outside/folder "$CAL/folder.ics"
ln -s /nonexistent/anywhere.ics "$CAL/dangling.ics"
printf 'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:cut\r\nDTSTART;VALUE=DATE:2030' > "$CAL/cut.ics"
head -c 300 /dev/urandom > "$CAL/noise.ics"
item nodate 20300311 "No date" | sed 's/^DTSTART.*/DTSTART;VALUE=DATE:notadate\r/' > "$CAL/nodate.ics"
item phone 20300312 "Ben - Call the bank" > "$CAL/phone.ics"
qd_dates_file 03-11-2030 Anna "Buy the goose" 01-01-2020 Old "Long past"
find "$OUTSIDE" "$CAL" -exec ls -ld --time-style=full-iso {} + > "$QD_TMP/before.ls" 2> /dev/null
cat "$OUTSIDE/target.ics" "$OUTSIDE/folder/inner.ics" > "$QD_TMP/outside.before"
for f in cut noise nodate; do cp "$CAL/$f.ics" "$QD_TMP/$f.before"; done

traced_sync
qd_expect_eq 0 "$(cat "$QD_TMP/sync.status")" "exit status with odd entries"
qd_expect_eq "file: added 1, removed 0, changed 0; folder: added 1, removed 0, changed 0; left alone 6; would not fit 0" \
  "$(cat "$QD_TMP/sync.out")" "the line with odd entries"
qd_expect_eq "" "$(cat "$QD_TMP/sync.err")" "standard error with odd entries"
cat "$OUTSIDE/target.ics" "$OUTSIDE/folder/inner.ics" | cmp -s - "$QD_TMP/outside.before" ||
  qd_fail "the files outside changed"
for f in cut noise nodate; do cmp -s "$CAL/$f.ics" "$QD_TMP/$f.before" || qd_fail "$f.ics changed"; done
[ "$(readlink "$CAL/link.ics")" = ../outside/target.ics ] || qd_fail "link.ics is no longer the link"
grep -q "Call the bank" "$QD_WORK/dates.qd" || qd_fail "the phone's event is not in dates.qd"
grep -q "Long past" "$QD_WORK/dates.qd" || qd_fail "the past record went"

# --- Every kind of write at once, still only in the three folders -------------------------
# The goose goes from the file (its item is deleted), the phone's event from the
# folder, a series comes with one exception made here, and a new record.
series_name=choir.ics
item choir 20300311 "Clara - Choir" "RRULE:FREQ=WEEKLY;COUNT=4" > "$CAL/$series_name"
traced_sync
qd_expect_eq 0 "$(cat "$QD_TMP/sync.status")" "exit status after the series came"
rm "$CAL/phone.ics"
keep_records 'm != "Buy the goose" && !(d == "03-18-2030" && n == "Clara")' 03-30-2030 Dora Dentist
traced_sync
qd_expect_eq 0 "$(cat "$QD_TMP/sync.status")" "exit status of the sync of every kind of write"
qd_expect_eq "file: added 0, removed 1, changed 0; folder: added 1, removed 1, changed 1; left alone 6; would not fit 0" \
  "$(cat "$QD_TMP/sync.out")" "the line of the sync of every kind of write"
grep -q "^EXDATE;VALUE=DATE:20300318" "$CAL/$series_name" || qd_fail "the series got no exception"

# --- A damaged record of the last sync: refused with a line, nothing changed; ------------
# --- once it is removed, a first sync that deletes nothing ----------------------------------
record=$(find "$QD_STATE" -name 'sync-*.record')
[ -f "$record" ] || qd_fail "no record of the sync in the state folder"
head -c 200 /dev/urandom >> "$record"
# Removed from the file: with the record, the dentist's item would go.
keep_records 'n != "Dora"'
items_before=$(ls "$CAL" | wc -l)
cp "$QD_WORK/dates.qd" "$QD_TMP/dates.before"
traced_sync
qd_expect_eq 1 "$(cat "$QD_TMP/sync.status")" "exit status with a damaged record"
qd_expect_error_line "$QD_TMP/sync.err" qdical "a damaged record" "is damaged; nothing was changed"
qd_expect_eq "" "$(cat "$QD_TMP/sync.out")" "the summary with a damaged record"
qd_expect_eq "$items_before" "$(ls "$CAL" | wc -l)" "items after a sync on a damaged record"
cmp -s "$QD_WORK/dates.qd" "$QD_TMP/dates.before" || qd_fail "dates.qd changed on a damaged record"
rm "$record"
traced_sync
qd_expect_eq 0 "$(cat "$QD_TMP/sync.status")" "exit status of the first sync after the record went"
qd_expect_eq "$items_before" "$(ls "$CAL" | wc -l)" "items after a first sync"
grep -q "Dentist" "$QD_WORK/dates.qd" || qd_fail "the dentist did not come back from its item"

# --- An item replaced while the sync runs: left as the other program wrote it -------------
# The sync is to leave one occurrence out of the choir; its swap of the new
# item in is held up until the test has put another program's version there.
keep_records '!(d == "03-25-2030" && n == "Clara")'
item choir 20300311 "Clara - Choir at seven" "RRULE:FREQ=WEEKLY;COUNT=4" > "$QD_TMP/theirs.ics"
in_work env "$NO_LEAKS" strace -f -qq -o /dev/null -e trace=renameat2 -e inject=renameat2:delay_enter=4000000:when=1 \
  "$QD_BUILD/qdical" sync "$CAL" > "$QD_TMP/sync.out" 2> "$QD_TMP/sync.err" &
sync_pid=$!
deadline=$((SECONDS + QD_DEADLINE))
until ls -A "$CAL" | grep -q "^\.$series_name\..*\.tmp$"; do
  [ $SECONDS -ge $deadline ] && qd_fail "the sync never began to write the series"
  sleep 0.02
done
cp "$QD_TMP/theirs.ics" "$CAL/.theirs.tmp"
mv "$CAL/.theirs.tmp" "$CAL/$series_name"
wait "$sync_pid"
qd_expect_eq 0 "$?" "exit status of the sync whose item was replaced"
qd_expect_eq "nothing changed; file: added 0, removed 0, changed 0; folder: added 0, removed 0, changed 0; left alone 6; would not fit 0; left for the next sync 1 item changed meanwhile" \
  "$(cat "$QD_TMP/sync.out")" "the line of the sync whose item was replaced"
cmp -s "$CAL/$series_name" "$QD_TMP/theirs.ics" || qd_fail "the other program's item was overwritten"
qd_expect_eq "" "$(ls -A "$CAL" | grep '\.tmp$')" "temporary files left in the folder"
# The next sync takes their change, all four days (theirs has no exception):
# it wins over the removal made here.
in_work "$QD_BUILD/qdical" sync "$CAL" > "$QD_TMP/sync.out" 2> "$QD_TMP/sync.err" ||
  qd_fail "the next sync failed: $(cat "$QD_TMP/sync.err")"
qd_expect_eq 4 "$(grep -c "Choir at seven" "$QD_WORK/dates.qd")" "the other program's series in dates.qd"
qd_expect_eq 0 "$(grep -c "^Choir$" <(tr -d '\r' < "$QD_WORK/dates.qd"))" "the old series in dates.qd"
qd_finish
