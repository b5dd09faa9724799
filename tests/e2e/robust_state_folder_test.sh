# The clock correction with a state folder that may not be used, in a real
# terminal: the date is corrected in the viewer, "*" starts the editor, and
# the editor's clean-up runs on the corrected date although the correction
# could not be stored. As an unprivileged user the state folder is a shared
# one that another user made first, with links at the names a correction
# writes, all to the user's own private file: that file and the folder stay
# as they were. As root the folder is the user's own but its group may write.
# Usage: bash robust_state_folder_test.sh BUILD_DIR
source "$(dirname "$0")/lib.sh"
qd_setup "$1"
qd_require_root "the shared state folder is made by another user"
export HOME=$QD_HOME XDG_STATE_HOME=$QD_STATE
QD_DEADLINE=40

CHRISTMAS="1999-12-25 10:00:00"
# The unprivileged user runs copies of the programs from a folder it can reach.
chmod 0755 "$QD_TMP"
chmod 0777 "$QD_WORK"
BIN=$(mktemp -d "$QD_TMP/bin.XXXXXX")
chmod 0755 "$BIN"
cp "$QD_BUILD/qdview" "$QD_BUILD/qddates" "$BIN/"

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

# Corrects the date to 12-31-1999 in the viewer, run as `runner...`, with
# XDG_STATE_HOME `state`; starts the editor with "*" and cleans up there.
correct_and_clean() {
  local what=$1 state=$2
  shift 2
  qd_dates_file 12-25-1999 Anna "Buy the goose" 01-05-2000 Emil "Dentist"
  chmod 0666 "$QD_WORK/dates.qd"
  [ "$what" = nobody ] && chown 65534:65534 "$QD_WORK/dates.qd"
  # The clock library is loaded by the user who runs the programs, after setpriv.
  qd_start_recorded "$@" env LD_PRELOAD="$QD_FAKETIME_LIB" FAKETIME="@$CHRISTMAS" \
    XDG_STATE_HOME="$state" "$BIN/qdview"
  qd_wait_for " 1 > Anna - Buy the goose"
  qd_keys C
  qd_wait_for "4) No Changes"
  qd_keys 1
  qd_wait_for "Enter new date (mm-dd-yy): "
  qd_keys -l 12-31-99
  qd_keys Enter
  qd_wait_for "[ 12-31-1999 ] <--- Is This Correct Now? (Y/N):"
  qd_keys Y
  qd_wait_for "Checked For <12-31-1999>"
  qd_wait_for "Press Any Key"
  # The editor started from the viewer runs on the corrected date.
  qd_keys '*'
  qd_wait_for "Is This Your First Time Running Quill-Daystone. (Y/N):"
  qd_keys N
  qd_wait_for "Enter Choice: ?"
  qd_keys 3 Enter
  qd_wait_for "12-31-1999 <------ Is This The Correct Date For Today? (Y/N):"
  qd_keys Y
  qd_wait_for "Do You Want To Continue With Reminder Clean? (Y/N):"
  qd_keys Y
  qd_wait_for "Enter Choice: ?"
  qd_keys 4 Enter
  qd_expect_eq 0 "$(qd_wait_recorded)" "exit status ($what)"
  # The clean-up went by 31 December: Anna's reminder of the 25th is gone.
  qd_expect_eq "$(printf '01-05-2000\r\nEmil\r\nDentist\r\nEND\r\n' | od -An -c)" \
    "$(od -An -c < "$QD_WORK/dates.qd")" "dates.qd after the clean-up ($what)"
}

test_hostile_shared_state() {
  local state before
  state=$(hostile_state)
  before=$(cd "$state/quill-daystone" && find . -printf '%p %y %l\n' | sort | md5sum)
  correct_and_clean nobody "$state" setpriv --reuid=65534 --regid=65534 --clear-groups
  qd_expect_eq "the user's own secret" "$(cat "$QD_TMP/private/secret")" \
    "the user's private file after the correction"
  qd_expect_eq "$before" \
    "$(cd "$state/quill-daystone" && find . -printf '%p %y %l\n' | sort | md5sum)" \
    "the shared state folder after the correction"
  echo "an unprivileged user with a hostile shared state folder: the editor saw the corrected date"
}

test_group_writable_state() {
  local state
  state=$(group_writable_state)
  correct_and_clean root "$state"
  qd_expect_eq "" "$(ls -A "$state/quill-daystone")" "the group-writable state folder afterwards"
  echo "root with a state folder its group may write: the editor saw the corrected date"
}

test_hostile_shared_state
test_group_writable_state
qd_finish
