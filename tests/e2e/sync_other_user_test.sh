# qdical sync as a user other than root (nobody) on a calendar folder that
# user may read but not write: a sync that only brings the folder's events
# into dates.qd works; one that would write to the folder stops with one
# line and status 1 before anything is changed on either side; the dry run
# says what it would do.
# Usage: bash sync_other_user_test.sh BUILD_DIR   (77: not root, or qdical missing)
source "$(dirname "$0")/lib.sh"
qd_setup "$1"
qd_require_root "the folder is made unwritable for another user"
[ -x "$QD_BUILD/qdical" ] || { echo "SKIP: qdical is not built"; exit 77; }

BIN=$(qd_programs_for_everyone)
# The user's own folders, and a calendar folder of root's inside them.
chmod 755 "$QD_TMP"
USER_DIR=$QD_TMP/user
mkdir -p "$USER_DIR/work" "$USER_DIR/state" "$USER_DIR/cal"
printf '%s\r\n' BEGIN:VCALENDAR VERSION:2.0 "PRODID:-//the phone//EN" BEGIN:VEVENT UID:gym \
  DTSTAMP:20300101T000000Z "DTSTART;VALUE=DATE:20300312" "SUMMARY:Ben - Gym" END:VEVENT END:VCALENDAR \
  > "$USER_DIR/cal/gym.ics"
printf '01-01-2020\r\nOld\r\nPast\r\nEND\r\n' > "$USER_DIR/work/dates.qd"
chown -R 65534:65534 "$USER_DIR/work" "$USER_DIR/state"
chmod 755 "$USER_DIR" "$USER_DIR/cal"
chmod 644 "$USER_DIR/cal/gym.ics"

# Runs qdical sync on the folder as nobody, on 10 March 2030 by the clock correction.
as_nobody_sync() {
  local offset=$(($(date -d "2030-03-10 10:00:00 UTC" +%s) - $(date +%s)))
  (cd "$USER_DIR/work" && setpriv --reuid=65534 --regid=65534 --clear-groups \
    env -i PATH="$PATH" HOME="$USER_DIR/work" XDG_STATE_HOME="$USER_DIR/state" TZ=UTC0 LANG=C.UTF-8 \
    QD_E2E_MARK="$QD_E2E_MARK" ${ASAN_OPTIONS:+ASAN_OPTIONS=$ASAN_OPTIONS} \
    QUILL_DAYSTONE_CLOCK_OFFSET="$offset" "$BIN/qdical" sync "$@" ../cal \
    > "$QD_TMP/out" 2> "$QD_TMP/err")
}
# Every file of both sides with its bytes.
state() {
  find "$USER_DIR" -type f -print0 | sort -z | xargs -0 sha256sum
}

# From the folder into the file: nothing to write in the folder.
as_nobody_sync
qd_expect_eq 0 "$?" "exit status of a sync that only reads the folder"
qd_expect_eq "file: added 1, removed 0, changed 0; folder: added 0, removed 0, changed 0; left alone 0; would not fit 0" \
  "$(cat "$QD_TMP/out")" "the line of a sync that only reads the folder"
grep -q "Gym" "$USER_DIR/work/dates.qd" || qd_fail "the folder's event is not in dates.qd"

# A reminder typed here would have to become an item: refused, nothing changed.
tr -d '\r' < "$USER_DIR/work/dates.qd" | sed '$d' | awk '{ printf "%s\r\n", $0 }' > "$QD_TMP/d"
printf '03-14-2030\r\nClara\r\nCarols\r\nEND\r\n' >> "$QD_TMP/d"
cat "$QD_TMP/d" > "$USER_DIR/work/dates.qd"
before=$(state)
as_nobody_sync --dry-run
qd_expect_eq 0 "$?" "exit status of the dry run"
qd_expect_eq "folder: add 03-14-2030 Clara - Carols
dry run, nothing changed; file: added 0, removed 0, changed 0; folder: added 1, removed 0, changed 0; left alone 0; would not fit 0" \
  "$(cat "$QD_TMP/out")" "the dry run's lines"
as_nobody_sync
qd_expect_eq 1 "$?" "exit status of a sync that would write the read-only folder"
qd_expect_eq "" "$(cat "$QD_TMP/out")" "standard output of the refused sync"
qd_expect_error_line "$QD_TMP/err" qdical "the refused sync" "cannot write the folder ../cal: Permission denied; nothing was changed"
qd_expect_eq "$before" "$(state)" "the files after the refused sync"
qd_finish
