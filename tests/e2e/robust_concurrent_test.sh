# Two editors saving the same dates.qd at once, and viewers reading it
# meanwhile: every state of the file that anyone can see is a whole file,
# and each save keeps what the other editor saved (the file lock makes the
# saves take turns, and each save merges its own new reminders into the file
# as it is then): at the end both editors' reminders are there, each
# editor's in the order it entered them. An editor killed in the middle of a
# save leaves the previous save whole.
# Usage: bash robust_concurrent_test.sh BUILD_DIR
source "$(dirname "$0")/lib.sh"
qd_setup "$1"
# Every run below, with or without tmux, has the test's own home and state.
export HOME=$QD_HOME XDG_STATE_HOME=$QD_STATE

VIEW=$QD_BUILD/qdview
DATES=$QD_BUILD/qddates
ROUNDS=${QD_CONCURRENT_ROUNDS:-5}  # concurrent runs of the two editors
VISITS=8                           # entry visits (and so saves) per editor run
PER_VISIT=15                       # reminders entered per visit

# Writes the keys of one editor (`tag` A or B) to `keys` and the file it
# would save last on its own to `final`: load the file (END alone at first),
# then VISITS visits of the entry screen of PER_VISIT reminders each (every
# visit ends in a save), then quit.
make_script() {
  local tag=$1 keys=$2 final=$3 visit n
  {
    printf 'N'
    for visit in $(seq 1 $VISITS); do
      printf '1\r'
      for n in $(seq 1 $PER_VISIT); do
        printf '12-26-1999\r%s%dx%d\rSaved by %s in visit %d number %d\rY' \
          "$tag" "$visit" "$n" "$tag" "$visit" "$n"
      done
      printf 'MENU\r'
    done
    printf '4\r'
  } > "$keys"
  {
    for visit in $(seq 1 $VISITS); do
      for n in $(seq 1 $PER_VISIT); do
        printf '12-26-1999\r\n%s%dx%d\r\nSaved by %s in visit %d number %d\r\n' \
          "$tag" "$visit" "$n" "$tag" "$visit" "$n"
      done
    done
  } > "$final.body"
  { cat "$final.body"; printf 'END\r\n'; } > "$final"
}

make_script A "$QD_TMP/keys.A" "$QD_TMP/final.A"
make_script B "$QD_TMP/keys.B" "$QD_TMP/final.B"
END_ONLY=$QD_TMP/end-only
printf 'END\r\n' > "$END_ONLY"

# Whether file `snapshot` is a whole save: records of the two editors, each
# editor's the first k it entered in their order (k = 0 .. VISITS *
# PER_VISIT), in any interleaving, then "END".
is_whole_save() {
  local snapshot=$1
  [ "$(tail -c 5 "$snapshot" | od -An -c | tr -s ' ')" = " E N D \r \n" ] || return 1
  head -c -5 "$snapshot" | awk -v per="$PER_VISIT" -v most=$((VISITS * PER_VISIT)) '
    BEGIN { RS = "\r\n"; count["A"] = 0; count["B"] = 0 }
    { line[NR % 3] = $0 }
    NR % 3 == 0 {
      date = line[1]; name = line[2]; message = $0
      if (date != "12-26-1999" || name !~ /^[AB][0-9]+x[0-9]+$/) exit 1
      tag = substr(name, 1, 1)
      split(substr(name, 2), part, "x")
      if (message != "Saved by " tag " in visit " part[1] " number " part[2]) exit 1
      # The next one this editor entered, never one twice or out of turn.
      if ((part[1] - 1) * per + part[2] != ++count[tag] || count[tag] > most) exit 1
    }
    END { if (NR % 3 != 0) exit 1 }'
}

# The records of file `path` by one editor `tag`, as text.
records_of() {
  local path=$1 tag=$2
  tr -d '\r' < "$path" | paste - - - | grep -c $'\t'"$tag"'[0-9]*x'
}

# Copies dates.qd over and over until file `stop` appears; counts the copies
# in `seen` and keeps any broken one as `broken`.
watch_file() {
  local dir=$1 stop=$2 seen=$3 broken=$4 count=0
  while [ ! -e "$stop" ]; do
    if cat "$dir/dates.qd" > "$dir.snapshot" 2> /dev/null; then
      count=$((count + 1))
      is_whole_save "$dir.snapshot" || cp "$dir.snapshot" "$broken"
    fi
  done
  echo "$count" > "$seen"
}

# Runs the viewer (keys: none, so it ends at its prompt) over and over until
# `stop` appears; counts the runs and keeps the output of any run that failed.
watch_viewer() {
  local dir=$1 stop=$2 seen=$3 broken=$4 count=0 status
  : > "$dir.view.keys"
  while [ ! -e "$stop" ]; do
    status=$(qd_run_redirected "$dir" "$dir.view.keys" "$dir.view.out" "$VIEW")
    count=$((count + 1))
    if [ "$status" != 0 ] || ! grep -qF "<Press Any Key To Continue" "$dir.view.out" ||
      grep -qF "Error" "$dir.view.out"; then
      { echo "status $status"; cat "$dir.view.out"; } > "$broken"
    fi
  done
  echo "$count" > "$seen"
}

test_two_editors_and_readers() {
  local round dir stop status_a status_b pid_a pid_b pid_w pid_v
  for round in $(seq 1 "$ROUNDS"); do
    dir=$QD_TMP/round$round
    mkdir -p "$dir"
    cp "$END_ONLY" "$dir/dates.qd"
    stop=$dir.stop
    watch_file "$dir" "$stop" "$dir.copies" "$dir.broken-copy" &
    pid_w=$!
    watch_viewer "$dir" "$stop" "$dir.views" "$dir.broken-view" &
    pid_v=$!
    qd_run_redirected "$dir" "$QD_TMP/keys.A" "$dir.out.A" "$DATES" > "$dir.status.A" &
    pid_a=$!
    qd_run_redirected "$dir" "$QD_TMP/keys.B" "$dir.out.B" "$DATES" > "$dir.status.B" &
    pid_b=$!
    wait "$pid_a" "$pid_b"
    : > "$stop"
    wait "$pid_w" "$pid_v"

    qd_expect_eq 0 "$(cat "$dir.status.A")" "exit status of editor A in round $round"
    qd_expect_eq 0 "$(cat "$dir.status.B")" "exit status of editor B in round $round"
    grep -qF "Error" "$dir.out.A" "$dir.out.B" &&
      qd_expect_eq "no error" "$(grep -hF Error "$dir.out.A" "$dir.out.B")" "the editors in round $round"
    # Both editors' reminders, all of them.
    is_whole_save "$dir/dates.qd" ||
      qd_expect_eq "a whole file" "$(tail -c 300 "$dir/dates.qd" | od -c | tail -n 4)" \
        "dates.qd after round $round"
    qd_expect_eq "$((VISITS * PER_VISIT)) $((VISITS * PER_VISIT))" \
      "$(records_of "$dir/dates.qd" A) $(records_of "$dir/dates.qd" B)" \
      "the reminders of A and of B in dates.qd after round $round"
    [ -e "$dir.broken-copy" ] &&
      qd_expect_eq "whole files" "$(tail -c 200 "$dir.broken-copy" | od -c | tail -n 4)" \
        "a copy of dates.qd taken during round $round"
    [ -e "$dir.broken-view" ] &&
      qd_expect_eq "a whole file" "$(tail -n 5 "$dir.broken-view")" "a viewer during round $round"
    # The watchers must have seen the file while it changed.
    [ "$(cat "$dir.copies")" -ge 1 ] || qd_expect_eq "copies" "none" "copies in round $round"
    [ "$(cat "$dir.views")" -ge 1 ] || qd_expect_eq "viewer runs" "none" "viewers in round $round"
    qd_expect_no_temporary "$dir" "round $round"
    echo "round $round: $(cat "$dir.copies") copies, $(cat "$dir.views") viewer runs," \
      "$(records_of "$dir/dates.qd" A) reminders of A and $(records_of "$dir/dates.qd" B) of B kept"
  done
}

# The checker itself tells a whole save from a cut or mixed one.
test_checker() {
  local f=$QD_TMP/check
  cp "$QD_TMP/final.A" "$f"
  is_whole_save "$f" || qd_expect_eq "whole" "broken" "the checker on A's last save"
  cp "$END_ONLY" "$f"
  is_whole_save "$f" || qd_expect_eq "whole" "broken" "the checker on END alone"
  head -c -2 "$QD_TMP/final.A" > "$f"
  is_whole_save "$f" && qd_expect_eq "broken" "whole" "the checker on a file without its CR LF"
  { head -n 3 "$QD_TMP/final.A"; printf 'END\r\n'; } > "$f"
  is_whole_save "$f" || qd_expect_eq "whole" "broken" "the checker on A's first reminder"
  { head -n 2 "$QD_TMP/final.A"; printf 'END\r\n'; } > "$f"
  is_whole_save "$f" && qd_expect_eq "broken" "whole" "the checker on a cut reminder"
  { head -n 3 "$QD_TMP/final.B"; head -n 6 "$QD_TMP/final.A"; head -n 6 "$QD_TMP/final.B" |
    tail -n 3; printf 'END\r\n'; } > "$f"
  is_whole_save "$f" || qd_expect_eq "whole" "broken" "the checker on A and B in turns"
  { head -n 3 "$QD_TMP/final.A"; head -n 3 "$QD_TMP/final.A"; printf 'END\r\n'; } > "$f"
  is_whole_save "$f" && qd_expect_eq "broken" "whole" "the checker on a reminder twice"
  { head -n $((3 * PER_VISIT)) "$QD_TMP/final.A"; tail -n +$((3 * PER_VISIT + 1)) "$QD_TMP/final.B" |
    head -n $((3 * PER_VISIT)); printf 'END\r\n'; } > "$f"
  is_whole_save "$f" && qd_expect_eq "broken" "whole" "the checker on B's second visit without its first"
  { cat "$QD_TMP/final.A.body" "$QD_TMP/final.B.body"; printf 'END\r\n'; } > "$f"
  qd_expect_eq "$((VISITS * PER_VISIT)) $((VISITS * PER_VISIT))" \
    "$(records_of "$f" A) $(records_of "$f" B)" "the count of the records of A and of B"
}

# An editor ended by a signal in the middle of a save: dates.qd is still the
# whole previous save and no temporary file is left; only SIGKILL, which
# cannot be caught, may leave its temporary file, and the next editor still
# loads the file and saves over it. strace delivers the signal at an exact
# system call of a save (its fsync of the new file, its renameat, its fsync
# of the directory); without strace, signals come after a few delays instead.
test_killed_while_saving() {
  local row signal status call when dir got
  if ! command -v strace > /dev/null; then
    echo "note: no strace; signals come at chosen delays instead of chosen calls" >&2
  fi
  for row in "TERM 143" "INT 130" "HUP 129" "KILL 137"; do
    read -r signal status <<< "$row"
    # Each save makes two fsync calls (new file, directory) and one renameat.
    for call in fsync:3 fsync:4 renameat:2 fsync:11 renameat:6; do
      IFS=: read -r call when <<< "$call"
      dir=$QD_TMP/killed-$signal-$call-$when
      mkdir -p "$dir"
      cp "$END_ONLY" "$dir/dates.qd"
      if command -v strace > /dev/null; then
        # (The shell's own note of a killed child is silenced; the status tells.)
        got=$( { (cd "$dir" && exec timeout -k 5 60 strace -qq -o /dev/null -e trace="$call" \
          -e inject="$call:signal=$signal:when=$when" "$DATES" < "$QD_TMP/keys.A" > "$dir.out")
          echo $?; } 2> /dev/null)
      else
        (cd "$dir" && exec timeout -k 5 60 "$DATES" < "$QD_TMP/keys.A" > "$dir.out") &
        sleep "1.$when"
        kill -"$signal" "$(pgrep -P "$!")"
        wait "$!"
        got=$?
        [ "$got" = 0 ] && got=$status  # it had quit already
      fi
      qd_expect_eq "$status" "$got" "exit status after SIG$signal at $call $when"
      is_whole_save "$dir/dates.qd" ||
        qd_expect_eq "a whole save" "$(tail -c 100 "$dir/dates.qd" | od -c | tail -n 3)" \
          "dates.qd after SIG$signal at $call $when"
      if [ "$signal" != KILL ]; then
        qd_expect_no_temporary "$dir" "SIG$signal at $call $when"
        continue
      fi
      # After SIGKILL: the next editor loads what is there and saves over it.
      cp "$dir/dates.qd" "$dir.before"
      printf 'N1\r12-27-1999\rNext\rAfter the kill\rYMENU\r4\r' > "$dir.keys"
      qd_expect_eq 0 "$(qd_run_redirected "$dir" "$dir.keys" "$dir.next" "$DATES")" \
        "exit status of the editor after SIGKILL at $call $when"
      { head -c -5 "$dir.before"; printf '12-27-1999\r\nNext\r\nAfter the kill\r\nEND\r\n'; } \
        > "$dir.want"
      cmp -s "$dir.want" "$dir/dates.qd" ||
        qd_expect_eq "the file plus one record" "$(tail -n 4 "$dir/dates.qd")" \
          "the save after SIGKILL at $call $when"
    done
  done
}

test_checker
test_two_editors_and_readers
test_killed_while_saving
qd_finish
