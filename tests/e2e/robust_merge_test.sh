# Programs that work on one dates.qd at the same time, as users meet them:
# qdical import while qddates is open, then an entry in that session: both
# kept, and the editor's list shows the imported reminder too. Two users
# saving one group file in place at once: every reminder of both kept. A
# viewer started while another program holds the file locked and writes it
# shows the whole new file. A read-only file of 1000 reminders and END is
# listed by the editor as a user other than root. A save in place killed
# (strace) and the file saved again through another state folder, or written
# by hand: the next viewer keeps the file and sets the journal aside, saying
# so on standard error.
# Usage: bash robust_merge_test.sh BUILD_DIR
source "$(dirname "$0")/lib.sh"
qd_setup "$1"
export HOME=$QD_HOME XDG_STATE_HOME=$QD_STATE
QD_DEADLINE=60

# Other users run copies of the programs from a folder they can reach.
BIN=$(qd_programs_for_everyone)
VIEW=$BIN/qdview
DATES=$BIN/qddates
ICAL=$BIN/qdical
CHRISTMAS="1999-12-25 10:00:00"
cat > "$QD_TMP/party.ics" << 'ICS'
BEGIN:VCALENDAR
VERSION:2.0
PRODID:-//test//EN
BEGIN:VEVENT
UID:party@test
DTSTART;VALUE=DATE:19991231
SUMMARY:Carl - New year party
END:VEVENT
END:VCALENDAR
ICS

# The records of dates.qd in `file` as "date|name|message" lines.
records() {
  tr -d '\r' < "$1" | paste -d'|' - - -
}

test_import_during_an_editor_session() {
  if [ ! -x "$ICAL" ]; then
    echo "note: qdical is not built (no libical); the import during a session is not run" >&2
    return
  fi
  qd_dates_file 12-20-1999 Anna "Buy the goose"
  qd_start_recorded "$DATES"
  qd_wait_for "Is This Your First Time Running Quill-Daystone. (Y/N):"
  qd_keys N
  qd_wait_for "Enter Choice: ?"
  # The import runs while the editor has the file loaded.
  (cd "$QD_WORK" && "$ICAL" import "$QD_TMP/party.ics" > "$QD_TMP/import.out" 2>&1)
  qd_expect_eq 0 "$?" "exit status of the import"
  qd_editor_new_reminder 12-24-1999
  qd_keys -l Emil
  qd_keys Enter
  qd_wait_for "To Use Prior Message. (Max. 70 Char.):"
  qd_keys -l "Light the candles"
  qd_editor_confirm_and_save
  qd_expect_eq "$(printf '%s\n' '12-20-1999|Anna|Buy the goose' '12-31-1999|Carl|New year party' \
    '12-24-1999|Emil|Light the candles' 'END||')" "$(records "$QD_WORK/dates.qd")" \
    "dates.qd after the import and the entry"
  # The editor's own table holds the imported reminder now.
  qd_keys 2 Enter
  qd_wait_for "Carl - New year party"
  qd_expect_screen "Emil - Light the candles"
  qd_wait_for "<Press Any Key To Return To Menu>"
  qd_keys x
  qd_wait_for "Enter Choice: ?"
  qd_keys 4 Enter
  qd_expect_eq 0 "$(qd_wait_recorded)" "exit status of the editor"
  echo "an import during an editor session: both the import and the entry kept"
}

# Each of two users, in the group of a file it may write but whose folder it
# may not, enters ROUNDS reminders one visit at a time, both at once.
test_two_users_in_place() {
  if [ "$(id -u)" != 0 ]; then
    echo "note: not root; two users' saves of one group file are not run" >&2
    return
  fi
  local dir=$QD_TMP/group rounds=15 user n keys
  mkdir -p "$dir"
  printf 'END\r\n' > "$dir/dates.qd"
  chown 0:4242 "$dir/dates.qd"
  chmod 0664 "$dir/dates.qd"
  chmod 0755 "$dir"
  for user in 65534 4243; do
    mkdir -p "$QD_TMP/state-$user"
    chown "$user" "$QD_TMP/state-$user"
    keys=$QD_TMP/keys-$user
    { printf 'N'
      for n in $(seq 1 $rounds); do printf '1\r12-26-1999\rU%s\rNumber %d\rYMENU\r' "$user" "$n"; done
      printf '4\r'; } > "$keys"
  done
  local pids=()
  for user in 65534 4243; do
    (cd "$dir" && env -i PATH="$PATH" XDG_STATE_HOME="$QD_TMP/state-$user" \
      setpriv --reuid="$user" --regid="$user" --groups=4242 timeout -k 5 120 "$DATES" \
      < "$QD_TMP/keys-$user" > "$QD_TMP/out-$user" 2> "$QD_TMP/err-$user"
      echo $? > "$QD_TMP/status-$user") &
    pids+=($!)
  done
  wait "${pids[@]}"
  for user in 65534 4243; do
    qd_expect_eq 0 "$(cat "$QD_TMP/status-$user")" "exit status of user $user"
    qd_expect_eq "$rounds" "$(records "$dir/dates.qd" | grep -c "|U$user|")" \
      "the reminders of user $user in the group file"
    qd_expect_eq "" "$(grep -F Error "$QD_TMP/out-$user")" "the editor of user $user"
  done
  qd_expect_eq "0:4242 664" "$(stat -c '%u:%g %a' "$dir/dates.qd")" "the group file's owner and mode"
  qd_expect_no_temporary "$dir" "the two users' saves"
  echo "two users saving one group file in place at once: $(($(records "$dir/dates.qd" | wc -l) - 1)) reminders kept"
}

# flock(1) of util-linux holds the file while it writes a first half, waits
# until the viewer has the file open (and so waits for the lock), then
# writes the whole file: the viewer shows the whole file's reminder.
test_viewer_waits_for_a_save() {
  local dir=$QD_TMP/held
  mkdir -p "$dir"
  printf '12-25-1999\r\nOld\r\nBefore the save\r\nEND\r\n' > "$dir/dates.qd"
  printf '12-25-1999\r\nWhole\r\nThe saved one\r\nEND\r\n' > "$dir/whole"
  printf '12-25-1999\r\nTornParty\r\n' > "$dir/half"
  (cd "$dir" && exec flock -x dates.qd sh -c 'cat half > dates.qd; echo held > held
    until [ -e go ]; do sleep 0.05; done; cat whole > dates.qd') &
  local holder=$!
  qd_wait_file "$dir/held"
  QD_WORK=$dir qd_start env LD_PRELOAD="$QD_FAKETIME_LIB" FAKETIME="@$CHRISTMAS" "$VIEW"
  local viewer file deadline=$((SECONDS + QD_DEADLINE))
  viewer=$(qd_tmux display-message -p -t qd '#{pane_pid}')
  file=$(cd "$dir" && pwd -P)/dates.qd
  until ls -l "/proc/$viewer/fd" 2> /dev/null | grep -qF -- "-> $file"; do
    [ $SECONDS -ge $deadline ] && { touch "$dir/go"; qd_fail "the viewer never opened dates.qd"; }
    sleep 0.05
  done
  touch "$dir/go"
  qd_wait_for " 1 > Whole - The saved one"
  qd_expect_eq "" "$(qd_screen | grep -F -e TornParty -e Old)" "the viewer's list"
  wait "$holder"
  qd_keys x
  qd_wait_dead > /dev/null
  echo "a viewer during a save: it waited and showed the saved file"
}

test_read_only_thousand_as_another_user() {
  if [ "$(id -u)" != 0 ]; then
    echo "note: not root; the read-only file is not tried as another user" >&2
    return
  fi
  local dir=$QD_TMP/thousand n
  mkdir -p "$dir" "$QD_TMP/nobody-state"
  chmod 0777 "$QD_TMP/nobody-state"
  for n in $(seq 1 1000); do printf '01-02-2000\r\nN%d\r\nM%d\r\n' "$n" "$n"; done > "$dir/dates.qd"
  printf 'END\r\n' >> "$dir/dates.qd"
  cp "$dir/dates.qd" "$QD_TMP/thousand.before"
  chmod 0444 "$dir/dates.qd"
  chmod 0755 "$dir"
  QD_WORK=$dir qd_start_recorded setpriv --reuid=65534 --regid=65534 --clear-groups \
    env XDG_STATE_HOME="$QD_TMP/nobody-state" "$DATES"
  qd_wait_for "Is This Your First Time Running Quill-Daystone. (Y/N):"
  qd_keys N
  qd_wait_for "Enter Choice: ?"
  qd_keys 2 Enter
  qd_wait_for " 1 > 01-02-2000"
  # Page after page, to the last reminder: one key a page, the next only once
  # the page it was pressed on (known by its first row) has gone, so that no
  # key is left over for the end of the list.
  local deadline=$((SECONDS + QD_DEADLINE)) screen pressed=
  until screen=$(qd_screen) && grep -qF "<Press Any Key To Return To Menu>" <<< "$screen"; do
    [ $SECONDS -ge $deadline ] && qd_fail "the list never reached its end"
    if [ "$(head -n 1 <<< "$screen")" != "$pressed" ] &&
      grep -qF "<Press Any Key To Continue>" <<< "$screen"; then
      qd_keys x
      pressed=$(head -n 1 <<< "$screen")
    fi
    sleep 0.05
  done
  qd_expect_screen " 1000 > 01-02-2000"
  qd_expect_screen "N1000 - M1000"
  qd_keys x
  qd_wait_for "Enter Choice: ?"
  qd_keys 4 Enter
  qd_expect_eq 0 "$(QD_WORK=$dir qd_wait_recorded)" "exit status of the editor"
  cmp -s "$QD_TMP/thousand.before" "$dir/dates.qd" ||
    qd_expect_eq "unchanged" "changed" "the read-only file of 1000 reminders"
  qd_expect_eq "" "$(ls -A "$QD_TMP/nobody-state")" "journals or state of the editor"
  echo "a read-only file of 1000 reminders and END: listed to the end by another user, unchanged"
}

# strace kills the import at its third fsync (the file's, its new contents
# all written); then the file changes in one of two ways, and the viewer run
# with the first state folder keeps it.
test_journal_set_aside() {
  if ! command -v strace > /dev/null || [ ! -x "$ICAL" ]; then
    echo "note: no strace or no qdical; the set-aside journal is not tried" >&2
    return
  fi
  local how dir status
  for how in another-state-folder by-hand; do
    dir=$QD_TMP/aside-$how
    mkdir -p "$dir"
    printf '12-25-1999\r\nAnna\r\nBuy the goose\r\nEND\r\n' > "$dir/dates.qd"
    ln "$dir/dates.qd" "$dir/second.qd"  # so that the save goes in place
    status=$( { (cd "$dir" && exec strace -qq -o /dev/null -e trace=fsync \
      -e inject=fsync:signal=KILL:when=3 "$ICAL" import "$QD_TMP/party.ics" > /dev/null)
      echo $?; } 2> /dev/null)
    qd_expect_eq 137 "$status" "exit status of the killed import ($how)"
    [ -n "$(find "$QD_STATE/quill-daystone" -name 'dates-*.journal')" ] ||
      qd_expect_eq "a journal" "none" "after the killed import ($how)"
    if [ $how = another-state-folder ]; then
      mkdir -p "$QD_TMP/other-state"
      printf 'N1\r12-26-1999\rEmil\rLater\rYMENU\r4\r' > "$dir/keys"
      (cd "$dir" && XDG_STATE_HOME=$QD_TMP/other-state "$DATES" < "$dir/keys" > /dev/null)
    else
      printf '12-25-1999\r\nBy hand\r\nWritten later\r\nEND\r\n' > "$dir/dates.qd"
    fi
    cp "$dir/dates.qd" "$dir/later"
    (cd "$dir" && env LD_PRELOAD="$QD_FAKETIME_LIB" FAKETIME="@$CHRISTMAS" "$VIEW" < /dev/null > "$dir/view.out" 2> "$dir/view.err")
    cmp -s "$dir/later" "$dir/dates.qd" ||
      qd_expect_eq "the later file" "$(records "$dir/dates.qd")" "dates.qd after the viewer ($how)"
    local aside
    aside=$(find "$QD_STATE/quill-daystone" -name 'dates-*-set-aside-*.journal')
    qd_expect_eq 1 "$(echo "$aside" | grep -c .)" "set-aside journals ($how)"
    grep -qF "qdview: $dir/dates.qd changed after a save of it was cut short, so it was left as it is; that save's journal, with the file's contents before and after it, is kept as $aside" "$dir/view.err" ||
      qd_expect_eq "the line about the journal" "$(cat "$dir/view.err")" "standard error of the viewer ($how)"
    qd_expect_eq 1 "$(grep -c 'cut short' "$dir/view.err")" "lines about the journal ($how)"
    grep -qF "Buy the goose" "$aside" ||
      qd_expect_eq "the old contents" "not there" "the set-aside journal ($how)"
    rm -f "$aside"
    echo "a killed save, then $how: the file kept, the journal set aside and named"
  done
}

test_import_during_an_editor_session
test_two_users_in_place
test_viewer_waits_for_a_save
test_read_only_thousand_as_another_user
test_journal_set_aside
qd_finish
