# Saves that must keep what a user sees of dates.qd, through the real editor
# as an unprivileged user: a writable file in a folder the user may not
# write, a second hard link, another owner and group are saved in place
# (same inode, owner, group and mode; exact bytes; no journal or temporary
# file left), an own file by a rename. Then the editor is killed at chosen
# system calls of a save in place (with strace) and at random moments, and
# the next start of the viewer must find the whole old or the whole new file.
# Usage: bash robust_save_in_place_test.sh BUILD_DIR
source "$(dirname "$0")/lib.sh"
qd_setup "$1"
qd_require_root "the files are given to other users and groups"
export HOME=$QD_HOME XDG_STATE_HOME=$QD_STATE

# The unprivileged user runs copies of the programs from a folder it can reach.
BIN=$(qd_programs_for_everyone)
# Its own state folder, where the journals of its saves go.
NOBODY_STATE=$QD_TMP/nobody-state
mkdir -p "$NOBODY_STATE"
chown 65534:65534 "$NOBODY_STATE"
JOURNALS=$NOBODY_STATE/quill-daystone
# The command prefix that runs a program as the unprivileged user with its
# state folder, in its supplementary `groups` ("" for none): sets NOBODY.
as_nobody() {
  local flag=--clear-groups
  [ -n "$1" ] && flag=--groups=$1
  NOBODY=(env XDG_STATE_HOME="$NOBODY_STATE" setpriv --reuid=65534 --regid=65534 "$flag")
}
as_nobody ""

VIEW_ERROR="*** There Has Been An Error, Program Terminated ***"
DATES_ERROR="There Has Been An Error - Program Terminated"
OLD=$QD_TMP/old.qd
for n in $(seq 1 400); do printf '01-02-2000\r\nName%d\r\nMessage number %d\r\n' "$n" "$n"; done > "$OLD"
printf 'END\r\n' >> "$OLD"
# Keys: load, enter one reminder, leave (which saves), quit; and the file that saves.
ADD_ONE='N1\r12-26-1999\rAnn\rA new one\rYMENU\r4\r'
printf "$ADD_ONE" > "$QD_TMP/add.keys"
NEW=$QD_TMP/new.qd
{ head -c -5 "$OLD"; printf '12-26-1999\r\nAnn\r\nA new one\r\nEND\r\n'; } > "$NEW"
printf 'x' > "$QD_TMP/view.keys"
# Keys of a run that saves SAVES times, one more reminder each time, and the
# file after each save: $QD_TMP/state.0 (the old file) to state.SAVES.
SAVES=20
{
  printf 'N'
  for n in $(seq 1 $SAVES); do printf '1\r12-27-1999\rSave%d\rSaved in visit %d\rYMENU\r' "$n" "$n"; done
  printf '4\r'
} > "$QD_TMP/many.keys"
cp "$OLD" "$QD_TMP/state.0"
for n in $(seq 1 $SAVES); do
  { head -c -5 "$QD_TMP/state.$((n - 1))"; printf '12-27-1999\r\nSave%d\r\nSaved in visit %d\r\nEND\r\n' "$n" "$n"; } \
    > "$QD_TMP/state.$n"
done

# Checks that `file` holds the bytes of file `want`.
expect_bytes() {
  local want=$1 file=$2 what=$3
  cmp -s "$want" "$file" ||
    qd_expect_eq "$(wc -c < "$want") bytes of $(basename "$want")" \
      "$(wc -c < "$file" 2>&1) bytes, different" "$what"
}

# Checks that no journal is left in the unprivileged user's state folder.
expect_no_journal() {
  qd_expect_eq "" "$(find "$JOURNALS" -name '*.journal' -printf '%f ' 2> /dev/null)" \
    "journals left after $1"
}

# --- Which way each save takes, and what it keeps -----------------------------------
# Each row: a name, how to set up folder $d (as root), the saving user's
# groups ("-" for none), the way the save must take, a second link or not.
test_ways() {
  local name setup groups way link d status before after inode got
  while IFS='|' read -r name setup groups way link; do
    [ -z "$name" ] && continue
    [ "$groups" = - ] && groups=
    d=$(mktemp -d "$QD_TMP/case.XXXXXX")
    cp "$OLD" "$d/dates.qd"
    eval "$setup"
    [ "$link" = link ] && ln "$d/dates.qd" "$QD_TMP/$name.link"
    before=$(stat -c '%u:%g %a' "$d/dates.qd")
    inode=$(stat -c %i "$d/dates.qd")
    # The old file is held open, so that no file of a later save can take its
    # inode number (the editor saves twice: at the Y and at MENU).
    exec 5< "$d/dates.qd"
    as_nobody "$groups"
    status=$(qd_run_redirected "$d" "$QD_TMP/add.keys" "$d.out" "${NOBODY[@]}" "$BIN/qddates")
    as_nobody ""
    exec 5<&-
    qd_expect_eq 0 "$status" "exit status of the save of $name"
    grep -qF -- "$DATES_ERROR" "$d.out" &&
      qd_expect_eq "no error" "the error message" "the editor on $name"
    expect_bytes "$NEW" "$d/dates.qd" "dates.qd after the save of $name"
    [ "$link" = link ] && expect_bytes "$NEW" "$QD_TMP/$name.link" "the second link of $name"
    after=$(stat -c '%u:%g %a' "$d/dates.qd")
    qd_expect_eq "$before" "$after" "owner, group and mode after the save of $name"
    if [ "$(stat -c %i "$d/dates.qd")" = "$inode" ]; then got=in-place; else got=rename; fi
    qd_expect_eq "$way" "$got" "the way the save of $name took"
    qd_expect_no_temporary "$d" "the save of $name"
    expect_no_journal "the save of $name"
    echo "$name: saved by $got, $after"
  done << 'TABLE'
read-only-folder|chmod 0666 $d/dates.qd; chmod 0755 $d|-|in-place|no-link
second-hard-link|chown -R 65534:65534 $d; chmod 0644 $d/dates.qd|-|in-place|link
other-owner-and-group|chown -R 1001:1001 $d; chmod 0775 $d; chmod 0664 $d/dates.qd|1001|in-place|no-link
root-file-open-folder|chmod 0666 $d/dates.qd; chmod 0777 $d|-|in-place|no-link
own-file-other-group|chown 65534:65534 $d; chown 65534:1001 $d/dates.qd; chmod 0640 $d/dates.qd|1001|rename|no-link
own-file|chown -R 65534:65534 $d; chmod 0604 $d/dates.qd|-|rename|no-link
TABLE
}

# --- Kills during a save in place ------------------------------------------------------
# A folder with dates.qd (the old file) and a second link to it, which sends
# every save in place; prints its path.
kill_case_dir() {
  local d
  d=$(mktemp -d "$QD_TMP/kill.XXXXXX")
  cp "$OLD" "$d/dates.qd"
  ln "$d/dates.qd" "$d/link.qd"
  chown -R 65534:65534 "$d"
  echo "$d"
}

# After a kill in folder `d`: the next start of the viewer must end normally
# and leave dates.qd whole, the bytes of `want` (or either file when `want`
# is "either"), with no journal; the editor then saves over it as usual.
check_after_kill() {
  local d=$1 want=$2 what=$3 status found
  status=$(qd_run_redirected "$d" "$QD_TMP/view.keys" "$d.view" "${NOBODY[@]}" "$BIN/qdview")
  qd_expect_eq 0 "$status" "exit status of the viewer after $what"
  grep -qF -- "$VIEW_ERROR" "$d.view" &&
    qd_expect_eq "the prompt" "the error message" "the viewer after $what"
  found="neither ($(wc -c < "$d/dates.qd") bytes)"
  if cmp -s "$OLD" "$d/dates.qd"; then
    found=old
  elif cmp -s "$NEW" "$d/dates.qd"; then
    found=new
  elif [ "$want" = saved ]; then
    local n
    for n in $(seq 1 $SAVES); do
      cmp -s "$QD_TMP/state.$n" "$d/dates.qd" && found=saved
    done
  fi
  if [ "$want" = saved ]; then
    # The old file, or the whole file of one of the run's saves.
    case $found in old | saved) ;; *) qd_expect_eq "a whole save" "$found" "dates.qd after $what" ;; esac
  else
    qd_expect_eq "$want" "$found" "dates.qd after $what"
  fi
  cmp -s "$d/dates.qd" "$d/link.qd" || qd_expect_eq same different "the second link after $what"
  expect_no_journal "$what and the viewer"
  # The next save works as ever, and removes what the killed one left.
  cp "$d/dates.qd" "$d.before"
  { head -c -5 "$d.before"; printf '12-26-1999\r\nAnn\r\nA new one\r\nEND\r\n'; } > "$d.want"
  status=$(qd_run_redirected "$d" "$QD_TMP/add.keys" "$d.next" "${NOBODY[@]}" "$BIN/qddates")
  qd_expect_eq 0 "$status" "exit status of the next editor after $what"
  expect_bytes "$d.want" "$d/dates.qd" "the next save after $what"
  qd_expect_eq "" "$(find "$JOURNALS" -name '.*.tmp' -printf '%f ' 2> /dev/null)" \
    "temporary journals left after the next save after $what"
  LAST_FOUND=$found
}

# strace kills the editor at an exact system call of its save in place:
# renameat2 names the journal, fsync 1 and 2 sync it and its folder,
# fallocate reserves the space, pwrite64 and ftruncate write the file, fsync 3
# syncs it, unlinkat removes the journal (the end of the save), fsync 4 syncs
# the folder. A kill before the new contents are all written leaves a torn
# file that the viewer puts back to the old one; a kill after that leaves the
# new contents, which the journal shows to be the save's, whole.
test_kills_at_calls() {
  if ! command -v strace > /dev/null; then
    echo "note: no strace; only the kills at random moments run" >&2
    return
  fi
  local point call when want d status journal
  for point in renameat2:1:old fsync:1:old fsync:2:old fallocate:1:old pwrite64:1:old \
    ftruncate:1:new fsync:3:new unlinkat:1:new fsync:4:new; do
    IFS=: read -r call when want <<< "$point"
    d=$(kill_case_dir)
    status=$( { (cd "$d" && exec timeout -k 5 60 strace -qq -o /dev/null -e trace="$call" \
      -e inject="$call:signal=KILL:when=$when" env XDG_STATE_HOME="$NOBODY_STATE" \
      setpriv --reuid=65534 --regid=65534 --clear-groups "$BIN/qddates" \
      < "$QD_TMP/add.keys" > "$d.out"); echo $?; } 2> /dev/null)
    qd_expect_eq 137 "$status" "exit status of the editor killed at $call $when"
    journal=$(find "$JOURNALS" -name '*.journal' 2> /dev/null | wc -l)
    check_after_kill "$d" "$want" "a kill at $call $when"
    echo "killed at $call $when: journal left $journal, the viewer found the $LAST_FOUND file"
  done
}

# Kills at random moments across whole runs of an editor that saves SAVES times.
test_kills_at_random() {
  local d start took saving kills=25 i delay pid mid=0
  # How long a run takes here that only loads, and one that saves too: the
  # kills fall between the two, while the editor saves.
  d=$(kill_case_dir)
  printf 'N4\r' > "$QD_TMP/load.keys"
  start=${EPOCHREALTIME/./}
  (cd "$d" && exec "${NOBODY[@]}" "$BIN/qddates" < "$QD_TMP/load.keys" > "$d.out")
  saving=$(((${EPOCHREALTIME/./} - start) / 1000))
  start=${EPOCHREALTIME/./}
  (cd "$d" && exec "${NOBODY[@]}" "$BIN/qddates" < "$QD_TMP/many.keys" > "$d.out")
  took=$(((${EPOCHREALTIME/./} - start) / 1000))
  expect_bytes "$QD_TMP/state.$SAVES" "$d/dates.qd" "an editor run that is not killed"
  saving=$((saving > 50 ? saving - 50 : 0))
  for i in $(seq 1 $kills); do
    d=$(kill_case_dir)
    delay=$((saving + RANDOM * (took - saving + 1) / 32768))
    (cd "$d" && exec "${NOBODY[@]}" "$BIN/qddates" < "$QD_TMP/many.keys" > "$d.out") &
    pid=$!
    sleep "$((delay / 1000)).$(printf '%03d' $((delay % 1000)))"
    kill -KILL "$pid" 2> /dev/null
    wait "$pid" 2> /dev/null
    [ -n "$(find "$JOURNALS" -name '*.journal' 2> /dev/null)" ] && mid=$((mid + 1))
    check_after_kill "$d" saved "a kill after $delay ms"
    rm -rf "$d" "$d".*
  done
  echo "random kills: $kills from $saving to $took ms into runs with $SAVES saves;" \
    "$mid left a journal for the viewer to put back"
}

test_ways
test_kills_at_calls
test_kills_at_random
qd_finish
