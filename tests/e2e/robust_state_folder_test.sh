# A state folder that may not be used, in a real terminal: the journals of
# saves cut short are kept there, so neither program reads dates.qd (which a
# journal there might have had to put right) and each ends with its error
# screen. As an unprivileged user the state folder is a shared one that
# another user made first, with links at the names a correction writes, all
# to the user's own private file: that file and the folder stay as they were.
# As root the folder is the user's own but its group may write.
# Usage: bash robust_state_folder_test.sh BUILD_DIR
source "$(dirname "$0")/lib.sh"
qd_setup "$1"
qd_require_root "the shared state folder is made by another user"
export HOME=$QD_HOME XDG_STATE_HOME=$QD_STATE
QD_DEADLINE=40

CHRISTMAS="1999-12-25 10:00:00"
# The unprivileged user runs copies of the programs from a folder it can reach.
BIN=$(qd_programs_for_everyone)
chmod 0777 "$QD_WORK"

# A shared XDG_STATE_HOME with quill-daystone/ made by root, open to all,
# holding links to the unprivileged user's private file at every name a
# correction might write; prints the XDG_STATE_HOME.
hostile_state() {
  local shared=$QD_TMP/shared hostile=$QD_TMP/shared/quill-daystone pid
  mkdir -p "$hostile" "$QD_TMP/private"
  printf 'the user'"'"'s own secret\n' > "$QD_TMP/private/secret"
  chown -R 65534:65534 "$QD_TMP/private"
  chmod 0700 "$QD_TMP/private"
  chmod 0600 "$QD_TMP/private/secret"
  ln -s "$QD_TMP/private/secret" "$hostile/clock-offset"
  for pid in $(seq $$ $(($$ + 3000))); do
    ln -s "$QD_TMP/private/secret" "$hostile/clock-offset.tmp.$pid"
  done
  chmod 0777 "$shared" "$hostile"
  echo "$shared"
}

# A state folder of root's own that its group may write; prints the XDG_STATE_HOME.
group_writable_state() {
  mkdir -p "$QD_TMP/group/quill-daystone"
  chmod 0770 "$QD_TMP/group/quill-daystone"
  echo "$QD_TMP/group"
}

# Starts the viewer, and then the editor, as `runner...` with XDG_STATE_HOME
# `state`: each stops with its error screen before it reads dates.qd, since a
# save of it cut short could not be undone there; the file stays as it was.
refused_before_reading() {
  local what=$1 state=$2 program
  shift 2
  qd_dates_file 12-25-1999 Anna "Buy the goose" 01-05-2000 Emil "Dentist"
  chmod 0666 "$QD_WORK/dates.qd"
  [ "$what" = nobody ] && chown 65534:65534 "$QD_WORK/dates.qd"
  cp "$QD_WORK/dates.qd" "$QD_TMP/dates.before"
  qd_start_recorded "$@" env LD_PRELOAD="$QD_FAKETIME_LIB" FAKETIME="@$CHRISTMAS" \
    XDG_STATE_HOME="$state" "$BIN/qdview"
  qd_wait_for "*** There Has Been An Error, Program Terminated ***"
  qd_wait_recorded > /dev/null
  qd_expect_eq "" "$(qd_screen | grep -F "Anna")" "the viewer's list ($what)"
  qd_start_recorded "$@" env XDG_STATE_HOME="$state" "$BIN/qddates"
  qd_wait_for "Is This Your First Time Running Quill-Daystone. (Y/N):"
  qd_keys N
  qd_wait_for "There Has Been An Error - Program Terminated"
  qd_wait_recorded > /dev/null
  cmp -s "$QD_TMP/dates.before" "$QD_WORK/dates.qd" ||
    qd_expect_eq "unchanged" "changed" "dates.qd ($what)"
}

test_hostile_shared_state() {
  local state before
  state=$(hostile_state)
  before=$(cd "$state/quill-daystone" && find . -printf '%p %y %l\n' | sort | md5sum)
  refused_before_reading nobody "$state" setpriv --reuid=65534 --regid=65534 --clear-groups
  qd_expect_eq "the user's own secret" "$(cat "$QD_TMP/private/secret")" \
    "the user's private file afterwards"
  qd_expect_eq "$before" \
    "$(cd "$state/quill-daystone" && find . -printf '%p %y %l\n' | sort | md5sum)" \
    "the shared state folder afterwards"
  echo "an unprivileged user with a hostile shared state folder: both programs stopped, nothing written"
}

test_group_writable_state() {
  local state
  state=$(group_writable_state)
  refused_before_reading root "$state"
  qd_expect_eq "" "$(ls -A "$state/quill-daystone")" "the group-writable state folder afterwards"
  echo "root with a state folder its group may write: both programs stopped, nothing written"
}

test_hostile_shared_state
test_group_writable_state
qd_finish
