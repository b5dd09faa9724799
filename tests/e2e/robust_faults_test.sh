# Real faults under both programs: a full file system, a file-size limit,
# permissions that bite (as an unprivileged user), a removed current
# directory, a dates.qd that is a directory, closed or broken standard
# output. Each run must end by itself with its own message (or the fatal
# path), with status 1 and one line on standard error when a fault ended it,
# leave the old dates.qd byte for byte and no temporary file, and give the
# terminal back as it was.
# Usage: bash robust_faults_test.sh BUILD_DIR
source "$(dirname "$0")/lib.sh"
qd_setup "$1"
# Every run below, with or without tmux, has the test's own home and state.
export HOME=$QD_HOME XDG_STATE_HOME=$QD_STATE

BIN=$(qd_programs_for_everyone)
VIEW=$BIN/qdview
DATES=$BIN/qddates
VIEW_ERROR="*** There Has Been An Error, Program Terminated ***"
DATES_ERROR="There Has Been An Error - Program Terminated"
# The unprivileged user: nobody when the test runs as root, else the user
# who runs it (whom the permissions bite as well). It has a state folder of
# its own: one made by another user is not used, and then no dates file is read.
NOBODY_STATE=$QD_TMP/nobody-state
NOBODY=(env XDG_STATE_HOME="$NOBODY_STATE")
[ "$(id -u)" = 0 ] && NOBODY=(setpriv --reuid=65534 --regid=65534 --clear-groups "${NOBODY[@]}")
# The unprivileged user must reach the test's directories.
chmod 0755 "$QD_TMP"
chmod 0777 "$QD_HOME" "$QD_STATE"
mkdir -p "$NOBODY_STATE"
chmod 0777 "$NOBODY_STATE"

# Fifty saved records: a file larger than the limits used below.
OLD=$QD_TMP/old.qd
for n in $(seq 1 50); do printf '01-02-2000\r\nName%d\r\nMessage number %d\r\n' "$n" "$n"; done > "$OLD"
printf 'END\r\n' >> "$OLD"

# Keys: load, enter one reminder, leave (which saves), quit.
ADD_ONE='N1\r12-26-1999\rAnn\rA new one\rYMENU\r4\r'

# A fresh directory for a case, with the old dates.qd in it; prints its path.
case_dir() {
  local dir
  dir=$(mktemp -d "$QD_TMP/case.XXXXXX")
  cp "$OLD" "$dir/dates.qd"
  chmod 0777 "$dir"
  echo "$dir"
}

# Checks the end of a run: `expect` in the output ("error", "prompt" or
# "menu", or "any" to only require an end), the status (1 after an error, 0
# after a prompt or the menu; `wanted` for "any") with, for status 1, one line
# on standard error (`out`.err) naming the program, the file in `dir` equal to
# file `want` (default: the old one), no temporary file.
check_run() {
  local what=$1 status=$2 out=$3 program=$4 expect=$5 dir=$6 want=${7:-$OLD} wanted=${8:-0}
  [ "$expect" = error ] && wanted=1
  qd_expect_eq "$wanted" "$status" "exit status of $what"
  if [ "$wanted" = 1 ] && [ -e "$out.err" ]; then
    qd_expect_error_line "$out.err" "$(basename "$program")" "$what" ": "
  fi
  local text
  case $expect in
    error) [ "$program" = "$VIEW" ] && text=$VIEW_ERROR || text=$DATES_ERROR ;;
    prompt) text="<Press Any Key To Continue" ;;
    menu) text=" 4.>  Quit" ;;
    any) text="" ;;
  esac
  if [ -n "$text" ] && ! grep -qF -- "$text" "$out"; then
    qd_expect_eq "$text" "$(tail -c 300 "$out" | tr -d '\r')" "the output of $what"
  fi
  if [ -n "$dir" ]; then
    cmp -s "$want" "$dir/dates.qd" ||
      qd_expect_eq "$(wc -c < "$want") bytes as expected" \
        "$(wc -c < "$dir/dates.qd" 2>&1) bytes, different" "dates.qd after $what"
    qd_expect_no_temporary "$dir" "$what"
  fi
}

# Runs `program` in a fresh case directory with `keys` (printf form) under
# the prefix command `runner...`; checks the outcome. LAST_CASE names the directory.
run_case() {
  local what=$1 program=$2 keys=$3 expect=$4
  shift 4
  local dir status
  dir=$(case_dir)
  LAST_CASE=$dir
  printf "$keys" > "$dir.keys"
  status=$(qd_run_redirected "$dir" "$dir.keys" "$dir.out" "$@" "$program")
  check_run "$what" "$status" "$dir.out" "$program" "$expect" "$dir" "$OLD" "${WANTED_STATUS:-0}"
}

# --- Permissions, as an unprivileged user ------------------------------------------
test_permissions() {
  local what program file_mode dir_mode keys expect dir status
  while read -r what program file_mode dir_mode keys expect; do
    [ -z "$what" ] && continue
    program=${!program}
    dir=$(case_dir)
    chmod "$file_mode" "$dir/dates.qd"
    printf "$keys" > "$dir.keys"
    chmod "$dir_mode" "$dir"
    status=$(qd_run_redirected "$dir" "$dir.keys" "$dir.out" "${NOBODY[@]}" "$program")
    chmod 0777 "$dir"
    # The check reads the file, as its owner (who may not be root).
    chmod u+r "$dir/dates.qd"
    check_run "$what ($(basename "$program"))" "$status" "$dir.out" "$program" "$expect" "$dir"
  done << 'TABLE'
read-only-file     DATES 0444 0777 N1\r12-26-1999\rAnn\rHi\rYMENU\r4\r error
read-only-file     VIEW  0444 0777 x                                   prompt
unreadable-file    DATES 0000 0777 N4\r                                error
unreadable-file    VIEW  0000 0777 x                                   error
read-only-dir      VIEW  0666 0555 x                                   prompt
read-only-new-file DATES 0444 0777 YY1\rMENU\r4\r                        error
TABLE

  # A writable file in a folder the user may not write is saved where it stands.
  local dir status n
  dir=$(case_dir)
  chmod 0666 "$dir/dates.qd"
  printf "$ADD_ONE" > "$dir.keys"
  { head -c -5 "$OLD"; printf '12-26-1999\r\nAnn\r\nA new one\r\nEND\r\n'; } > "$dir.want"
  chmod 0555 "$dir"
  status=$(qd_run_redirected "$dir" "$dir.keys" "$dir.out" "${NOBODY[@]}" "$DATES")
  chmod 0777 "$dir"
  check_run "read-only-dir (qddates)" "$status" "$dir.out" "$DATES" menu "$dir" "$dir.want"

  # 5000 records in a read-only file: the rewrite right after the load fails.
  dir=$(case_dir)
  for n in $(seq 1 5000); do printf '01-02-2000\r\nN%d\r\nM%d\r\n' "$n" "$n"; done > "$dir/dates.qd"
  printf 'END\r\n' >> "$dir/dates.qd"
  cp "$dir/dates.qd" "$dir.want"
  chmod 0444 "$dir/dates.qd"
  printf 'N4\r' > "$dir.keys"
  status=$(qd_run_redirected "$dir" "$dir.keys" "$dir.out" "${NOBODY[@]}" "$DATES")
  check_run "the rewrite of 5000 read-only records" "$status" "$dir.out" "$DATES" error "$dir" \
    "$dir.want"
}

# --- A full file system and a file-size limit --------------------------------------
# The save of a table larger than what is left on a 64 KiB tmpfs, mounted in
# a mount namespace of the test's own.
test_full_file_system() {
  local dir=$QD_TMP/full status
  mkdir -p "$dir"
  chmod 0777 "$dir"
  if ! unshare -m sh -c 'mount -t tmpfs -o size=64k tmpfs "$1"' sh "$dir" 2> /dev/null; then
    echo "note: no tmpfs can be mounted here; the file-size limit stands in for a full disk" >&2
    return
  fi
  printf "$ADD_ONE" > "$QD_TMP/full.keys"
  # In the namespace: fill the file system, run the editor, then report what is left.
  status=$(unshare -m bash -c '
    mount -t tmpfs -o size=64k tmpfs "$1" || exit 99
    cp "$2" "$1/dates.qd"
    dd if=/dev/zero of="$1/filler" bs=1k 2> /dev/null
    cd "$1" && env HOME="$3" XDG_STATE_HOME="$3" timeout -k 5 60 "$4" < "$5" > "$6" 2> "$6.err"
    status=$?
    cp "$1/dates.qd" "$7"
    find "$1" -maxdepth 1 -name ".*" -type f -printf "%f\n" > "$8"
    exit $status' sh "$dir" "$OLD" "$QD_HOME" "$DATES" "$QD_TMP/full.keys" "$QD_TMP/full.out" \
    "$QD_TMP/full.after" "$QD_TMP/full.left")
  status=$?
  check_run "a save on a full file system" "$status" "$QD_TMP/full.out" "$DATES" error ""
  cmp -s "$OLD" "$QD_TMP/full.after" ||
    qd_expect_eq "the old file" "a changed file" "dates.qd after a save on a full file system"
  qd_expect_eq "" "$(cat "$QD_TMP/full.left")" "temporary files left on the full file system"
}

# Runs "$@" with its output (and standard error) through a pipe each, so that
# a file-size limit on it reaches neither file; exits with its status.
UNLIMITED_PIPES='"$@" 2> >(cat >&2) | cat; status=${PIPESTATUS[0]}; wait $!; exit $status'
# The same for standard error alone: the output goes straight to its file.
UNLIMITED_ERROR='"$@" 2> >(cat >&2); status=$?; wait $!; exit $status'

test_file_size_limit() {
  # Below the old file's size, and far below: the first block already fails.
  # The output and standard error go through pipes, which the limit does not touch.
  local limit
  for limit in 1000 10; do
    run_case "a save over a file-size limit of $limit" "$DATES" "$ADD_ONE" error \
      bash -c "$UNLIMITED_PIPES" bash prlimit --fsize="$limit"
  done
  # The viewer only reads: the limit does not touch it.
  run_case "the viewer under a file-size limit" "$VIEW" x prompt \
    bash -c "$UNLIMITED_PIPES" bash prlimit --fsize=10
  # With the output going to a file the limit bites the output itself: the
  # handler's message cannot be written either, and the fatal path ends the run.
  local program
  for program in "$VIEW" "$DATES"; do
    WANTED_STATUS=1 run_case "$(basename "$program") printing over a file-size limit" "$program" \
      "$ADD_ONE" any bash -c "$UNLIMITED_ERROR" bash prlimit --fsize=10
    qd_expect_error_line "$LAST_CASE.out.err" "$(basename "$program")" \
      "$(basename "$program") printing over a file-size limit" "standard output"
    qd_expect_eq 10 "$(wc -c < "$LAST_CASE.out")" \
      "the output written under a limit of 10 bytes"
  done
}

# --- The current directory removed under the program -------------------------------
test_removed_directory() {
  local what program keys expect dir status
  while read -r what program keys expect; do
    [ -z "$what" ] && continue
    program=${!program}
    dir=$(mktemp -d "$QD_TMP/gone.XXXXXX")
    cp "$OLD" "$dir/dates.qd"
    printf "$keys" > "$dir.keys"
    # The program starts with a current directory that has just been removed.
    status=$(cd "$dir" && rm dates.qd && rmdir "$dir" &&
      qd_run_redirected . "$dir.keys" "$dir.out" "$program")
    check_run "$what" "$status" "$dir.out" "$program" "$expect" ""
    qd_expect_no_temporary "$QD_TMP" "$what"
    [ -e "$dir" ] && qd_expect_eq "gone" "there" "the removed directory after $what"
  done << 'TABLE'
load-in-a-removed-directory   DATES N4\r                                 error
save-in-a-removed-directory   DATES YY1\r12-26-1999\rAnn\rHi\rYMENU\r4\r error
read-in-a-removed-directory   VIEW  x                                    error
TABLE

  # Removed while the editor waits at its menu, after loading: the save fails.
  dir=$(case_dir)
  mkfifo "$QD_TMP/menu.fifo"
  (cd "$dir" && exec timeout -k 5 60 "$DATES" < "$QD_TMP/menu.fifo" > "$dir.out") &
  local pid=$!
  exec 3> "$QD_TMP/menu.fifo"
  printf 'N' >&3
  local deadline=$((SECONDS + QD_DEADLINE))
  until grep -qF "Enter Choice" "$dir.out"; do
    [ $SECONDS -ge $deadline ] && { qd_expect_eq "the menu" "no menu" "the editor before rm"; break; }
    sleep 0.05
  done
  rm -rf "$dir"
  printf '1\r12-26-1999\rAnn\rHi\rYMENU\r4\r' >&3
  exec 3>&-
  wait "$pid"
  check_run "a save after the directory was removed" "$?" "$dir.out" "$DATES" error ""
  qd_expect_no_temporary "$QD_TMP" "a save after the directory was removed"
}

# --- dates.qd is a directory ---------------------------------------------------------
test_dates_file_is_a_directory() {
  local what program keys expect dir status
  while read -r what program keys expect; do
    [ -z "$what" ] && continue
    program=${!program}
    dir=$(mktemp -d "$QD_TMP/isdir.XXXXXX")
    mkdir "$dir/dates.qd"
    : > "$dir/dates.qd/inside"
    printf "$keys" > "$dir.keys"
    status=$(qd_run_redirected "$dir" "$dir.keys" "$dir.out" "$program")
    check_run "$what" "$status" "$dir.out" "$program" "$expect" ""
    qd_expect_eq "inside" "$(ls "$dir/dates.qd" 2>&1)" "the directory dates.qd after $what"
    qd_expect_no_temporary "$dir" "$what"
  done << 'TABLE'
load-from-a-directory  DATES N4\r                                 error
save-over-a-directory  DATES YY1\r12-26-1999\rAnn\rHi\rYMENU\r4\r error
read-from-a-directory  VIEW  x                                    error
TABLE
}

# --- dates.qd is a device, a dangling link or a FIFO ---------------------------------
# A device never ends (/dev/zero is all bytes 0, which the item rules drop):
# both programs must refuse it rather than read for ever, and a save must
# never put a file in a device's place.
test_special_files() {
  local what program kind keys expect dir status
  while read -r what program kind keys expect; do
    [ -z "$what" ] && continue
    program=${!program}
    dir=$(mktemp -d "$QD_TMP/special.XXXXXX")
    case $kind in
      zero) ln -s /dev/zero "$dir/dates.qd" ;;
      null) ln -s /dev/null "$dir/dates.qd" ;;
      fifo) mkfifo "$dir/dates.qd" ;;
    esac
    printf "$keys" > "$dir.keys"
    status=$(qd_run_redirected "$dir" "$dir.keys" "$dir.out" "$program")
    check_run "$what" "$status" "$dir.out" "$program" "$expect" ""
    qd_expect_no_temporary "$dir" "$what"
    case $kind in
      zero | null)
        [ -L "$dir/dates.qd" ] || qd_expect_eq "the link" "something else" "dates.qd after $what"
        [ -c "/dev/$kind" ] || qd_expect_eq "a device" "something else" "/dev/$kind after $what"
        ;;
      fifo) [ -p "$dir/dates.qd" ] || qd_expect_eq "the FIFO" "something else" "dates.qd after $what" ;;
    esac
  done << 'TABLE'
read-from-dev-zero       VIEW  zero x                                    error
load-from-dev-zero       DATES zero N4\r                                 error
save-over-dev-null       DATES null YY1\r12-26-1999\rAnn\rHi\rYMENU\r4\r error
read-from-a-silent-fifo  VIEW  fifo x                                    error
load-from-a-silent-fifo  DATES fifo N4\r                                 error
TABLE
}

# --- Standard output closed or broken, standard input closed ------------------------
test_standard_descriptors() {
  local dir status program
  # Closed output: the program runs on (its output goes nowhere) and the save is whole.
  dir=$(case_dir)
  printf "$ADD_ONE" > "$dir.keys"
  { head -c -5 "$OLD"; printf '12-26-1999\r\nAnn\r\nA new one\r\nEND\r\n'; } > "$dir.want"
  (cd "$dir" && timeout -k 5 60 "$DATES" < "$dir.keys" >&-)
  check_run "the editor with its output closed" "$?" /dev/null "$DATES" any "$dir" "$dir.want"

  # Closed input: the input has ended at once.
  for program in "$VIEW" "$DATES"; do
    dir=$(case_dir)
    (cd "$dir" && timeout -k 5 60 "$program" <&- > "$dir.out")
    check_run "$(basename "$program") with its input closed" "$?" "$dir.out" "$program" any "$dir"
  done

  # A broken pipe: the reader goes after one byte, while the editor's title
  # stands for its second. The editor then runs through its keys without
  # writing (the keys come from a file) and fails at its next write; the save
  # may or may not come before that; either way the file is whole, the status
  # 1 and the line on standard error names the output.
  local round
  for round in 1 2 3; do
    dir=$(case_dir)
    printf "$ADD_ONE" > "$dir.keys"
    { head -c -5 "$OLD"; printf '12-26-1999\r\nAnn\r\nA new one\r\nEND\r\n'; } > "$dir.want"
    (cd "$dir" && timeout -k 5 60 "$DATES" < "$dir.keys" 2> "$dir.out.err" | head -c 1 > /dev/null
      exit "${PIPESTATUS[0]}")
    status=$?
    if cmp -s "$dir/dates.qd" "$dir.want"; then
      check_run "the editor into a broken pipe (saved)" "$status" "$dir.out" "$DATES" any "$dir" \
        "$dir.want" 1
    else
      check_run "the editor into a broken pipe" "$status" "$dir.out" "$DATES" any "$dir" "$OLD" 1
    fi
    qd_expect_error_line "$dir.out.err" qddates "the editor into a broken pipe" "standard output"
  done
  # The viewer writes its whole list at once, at its end: into the pipe while
  # head still reads (status 0, nothing on standard error), or after head has
  # gone (status 1 and the line).
  dir=$(case_dir)
  (cd "$dir" && timeout -k 5 60 "$VIEW" < /dev/null 2> "$dir.out.err" | head -c 1 > /dev/null
    exit "${PIPESTATUS[0]}")
  status=$?
  if [ -s "$dir.out.err" ]; then
    check_run "the viewer into a broken pipe" "$status" "$dir.out" "$VIEW" any "$dir" "$OLD" 1
  else
    check_run "the viewer into a broken pipe" "$status" "$dir.out" "$VIEW" any "$dir" "$OLD" 0
  fi

  # A full disk at standard output: the first write fails, so the editor ends
  # at once (no key read, nothing saved), with status 1 and the line.
  for program in "$DATES" "$VIEW"; do
    dir=$(case_dir)
    printf "$ADD_ONE" > "$dir.keys"
    (cd "$dir" && timeout -k 5 60 "$program" < "$dir.keys" > /dev/full 2> "$dir.out.err")
    status=$?
    check_run "$(basename "$program") > /dev/full" "$status" "$dir.out" "$program" any "$dir" "$OLD" 1
    qd_expect_error_line "$dir.out.err" "$(basename "$program")" "$(basename "$program") > /dev/full" \
      "standard output: No space left on device"
  done
  dir=$(case_dir)
  (cd "$dir" && timeout -k 5 60 "$VIEW" < /dev/null > /dev/full 2> "$dir.out.err")
  check_run "qdview < /dev/null > /dev/full" "$?" "$dir.out" "$VIEW" any "$dir" "$OLD" 1
}

# Loads the file in the editor on the terminal, leaves the entry screen at
# once (which saves) and waits for the editor's error message.
save_at_once_on_terminal() {
  qd_wait_for "(Y/N):"
  qd_keys N
  qd_wait_for "Enter Choice: ?"
  qd_keys 1 Enter
  qd_wait_for "Enter <Menu> To Return To Menu: ?"
  qd_keys -l "$1"
  qd_keys Enter
  qd_wait_for "$DATES_ERROR"
}

# --- On a real terminal: the handler's message and the terminal restored -------------
test_on_a_terminal() {
  # A read-only dates.qd, as the unprivileged user.
  cp "$OLD" "$QD_WORK/dates.qd"
  chmod 0444 "$QD_WORK/dates.qd"
  chmod 0777 "$QD_WORK"
  qd_start_logged "${NOBODY[@]}" "$DATES"
  save_at_once_on_terminal MENU
  qd_expect_eq 1 "$(qd_wait_logged)" "exit status of the read-only save on a terminal"
  qd_expect_terminal_restored "the read-only save on a terminal"
  cmp -s "$OLD" "$QD_WORK/dates.qd" || qd_expect_eq "old" "changed" "the read-only dates.qd"
  qd_expect_no_temporary "$QD_WORK" "the read-only save on a terminal"
  chmod 0644 "$QD_WORK/dates.qd"

  # A save over a file-size limit.
  qd_start_logged prlimit --fsize=100 "$DATES"
  save_at_once_on_terminal menu
  qd_expect_eq 1 "$(qd_wait_logged)" "exit status of the limited save on a terminal"
  qd_expect_terminal_restored "the limited save on a terminal"
  cmp -s "$OLD" "$QD_WORK/dates.qd" || qd_expect_eq "old" "changed" "dates.qd after the limit"
  qd_expect_no_temporary "$QD_WORK" "the limited save on a terminal"

  # A save on a full file system (when a tmpfs can be mounted here).
  mkdir -p "$QD_TMP/full-tty"
  if unshare -m sh -c 'mount -t tmpfs -o size=64k tmpfs "$1"' sh "$QD_TMP/full-tty" 2> /dev/null; then
    local fill='mount -t tmpfs -o size=64k tmpfs "$1" && cp "$2" "$1/dates.qd" && cd "$1"'
    fill+=' && { dd if=/dev/zero of=filler bs=1k 2> /dev/null; exec "$3"; }'
    qd_start_logged unshare -m sh -c "$fill" \
      sh "$QD_TMP/full-tty" "$OLD" "$DATES"
    save_at_once_on_terminal MENU
    qd_expect_eq 1 "$(qd_wait_logged)" "exit status of the save on a full file system on a terminal"
    qd_expect_terminal_restored "the save on a full file system on a terminal"
  fi

  # The viewer on an unreadable file.
  chmod 0000 "$QD_WORK/dates.qd"
  qd_start_logged "${NOBODY[@]}" "$VIEW"
  qd_wait_for "$VIEW_ERROR"
  qd_expect_eq 1 "$(qd_wait_logged)" "exit status of the viewer on an unreadable file"
  qd_expect_terminal_restored "the viewer on an unreadable file"
  chmod 0644 "$QD_WORK/dates.qd"
}

test_permissions
test_full_file_system
test_file_size_limit
test_removed_directory
test_dates_file_is_a_directory
test_special_files
test_standard_descriptors
test_on_a_terminal
qd_finish
