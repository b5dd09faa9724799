# Shared helpers for the end-to-end tests: each test drives the programs in a
# tmux pane of its own server, with its own HOME, XDG_STATE_HOME and working
# directory, and waits for the screen instead of sleeping.
#
# Use:   source "$(dirname "$0")/lib.sh"; qd_setup "$1"
#        qd_start "$QD_BUILD/qdview"; qd_wait_for "MESSAGES"; qd_keys x; qd_wait_dead
#
# Every process a test starts carries QD_E2E_MARK (the test's own value) in
# its environment: when the test ends, each process group it started is
# ended, and a process still carrying the mark fails the test.
#
# A test that needs root calls qd_require_root first: as any other user it
# ends with status 77, which ctest counts as skipped.
#
# Variables after qd_setup:
#   QD_BUILD  the build directory (the programs are there)
#   QD_TMP    the test's temporary directory, removed at exit
#   QD_WORK   the programs' current directory (inside QD_TMP)
#   QD_HOME, QD_STATE   their HOME and XDG_STATE_HOME
# Settings read by qd_start:
#   QD_COLUMNS, QD_ROWS  the pane's size (80 x 25)
#   QD_PANE_TERM         TERM inside the pane (xterm-256color); empty leaves TERM unset
#   QD_DEADLINE          seconds a wait may take (20)
#   QD_RESIZE_SETTLE     milliseconds the pane's size must stay after a resize (1000)

QD_COLUMNS=${QD_COLUMNS:-80}
QD_ROWS=${QD_ROWS:-25}
QD_PANE_TERM=${QD_PANE_TERM-xterm-256color}
QD_DEADLINE=${QD_DEADLINE:-20}
QD_FAILURES=0
# Milliseconds after a resize during which tmux may still send the pane an
# older size (qd_start), and when the test last resized the window.
QD_RESIZE_SETTLE=${QD_RESIZE_SETTLE:-1000}
QD_RESIZED_AT=0

# Prepares the test's directories and tmux server; the first argument is the build directory.
qd_setup() {
  if [ -z "${1:-}" ] || [ ! -d "$1" ]; then
    echo "usage: $0 BUILD_DIR" >&2
    exit 2
  fi
  command -v tmux > /dev/null || { echo "tmux is not installed" >&2; exit 2; }
  QD_BUILD=$(cd "$1" && pwd)
  # A sanitizer build may run under libfaketime's preload (other builds ignore this).
  case ":${ASAN_OPTIONS:-}:" in
    *:verify_asan_link_order=0:*) ;;
    *) export ASAN_OPTIONS=verify_asan_link_order=0${ASAN_OPTIONS:+:$ASAN_OPTIONS} ;;
  esac
  QD_TMP=$(mktemp -d "${TMPDIR:-/tmp}/qd-e2e.XXXXXX")
  QD_HOME=$QD_TMP/home
  QD_STATE=$QD_TMP/state
  QD_WORK=$QD_TMP/work
  mkdir -p "$QD_HOME" "$QD_STATE" "$QD_WORK"
  QD_SOCKET="qd-e2e-$$-$RANDOM"
  QD_SERVER_STARTED=0
  # Inherited by everything the test starts; the pane's command gets it from qd_start.
  export QD_E2E_MARK="$QD_TMP"
  QD_GROUPS=()
  trap qd_cleanup EXIT
}

# Ends the test (status 77, skipped) with `reason` unless it runs as root.
qd_require_root() {
  if [ "$(id -u)" != 0 ]; then
    echo "SKIP: needs root: $*"
    exit 77
  fi
}

# Copies the programs into a folder of the test's own that every user may
# enter, and prints its path: a run as another user needs them there, since
# the build folder may lie where only its owner may go (a checkout in /root).
qd_programs_for_everyone() {
  local bin program
  bin=$(mktemp -d "$QD_TMP/bin.XXXXXX")
  chmod 0755 "$QD_TMP" "$bin"
  for program in qdview qddates qdical; do
    [ -x "$QD_BUILD/$program" ] && cp "$QD_BUILD/$program" "$bin/"
  done
  echo "$bin"
}

# Stops the test's tmux server and every process group the test started,
# removes the directories, and fails the test if a process it started is
# still there (which is then ended).
qd_cleanup() {
  local status=$?
  qd_stop_server
  # The server and its panes go a moment after they were told to.
  local left deadline=$((SECONDS + QD_DEADLINE))
  while left=$(qd_marked_processes) && [ -n "$left" ] && [ $SECONDS -lt $deadline ]; do
    sleep 0.05
  done
  if [ -n "$left" ]; then
    echo "FAIL: processes left behind by the test:" >&2
    ps -o pid=,pgid=,sid=,args= -p "${left// /,}" >&2
    # shellcheck disable=SC2086
    kill -KILL $left 2> /dev/null
    status=1
  fi
  [ -n "${QD_TMP:-}" ] && rm -rf "$QD_TMP"
  exit "$status"
}

# The pids of the running processes (zombies aside) that carry this test's
# mark. The search runs without it, and no other process of the test runs
# beside it (so no pipeline here).
qd_marked_processes() {
  local file pid found=()
  for file in $(env -u QD_E2E_MARK grep -lzxF -- "QD_E2E_MARK=$QD_E2E_MARK" /proc/[0-9]*/environ 2> /dev/null); do
    pid=${file#/proc/}
    pid=${pid%/environ}
    case "$(ps -o stat= -p "$pid" 2> /dev/null)" in "" | Z*) ;; *) found+=("$pid") ;; esac
  done
  echo "${found[*]}"
}

# The running members of process group `pgid` that this test started.
qd_group_members() {
  local pid
  for pid in $(ps -A -o pid=,pgid=,stat= | awk -v g="$1" '$2 == g && $3 !~ /^Z/ { print $1 }'); do
    grep -qzxF -- "QD_E2E_MARK=$QD_E2E_MARK" "/proc/$pid/environ" 2> /dev/null && echo "$pid"
  done
}

# Ends the process groups in QD_GROUPS (pane commands and the sessions of
# logged runs): a hang-up, as when their terminal goes away, and after the
# deadline a kill; then forgets them.
qd_end_groups() {
  local group deadline=$((SECONDS + QD_DEADLINE)) alive
  for group in "${QD_GROUPS[@]}"; do
    [ -n "$(qd_group_members "$group")" ] && kill -HUP -- "-$group" 2> /dev/null
  done
  for group in "${QD_GROUPS[@]}"; do
    while alive=$(qd_group_members "$group") && [ -n "$alive" ]; do
      if [ $SECONDS -ge $deadline ]; then
        # shellcheck disable=SC2086
        kill -KILL $alive 2> /dev/null
        break
      fi
      sleep 0.05
    done
  done
  QD_GROUPS=()
}

# Kills the test's tmux server, after ending what runs in its panes.
qd_stop_server() {
  qd_end_groups
  if [ "$QD_SERVER_STARTED" = 1 ]; then
    qd_tmux kill-server 2> /dev/null
    QD_SERVER_STARTED=0
  fi
}

# Runs tmux on the test's own server.
qd_tmux() {
  tmux -L "$QD_SOCKET" -f /dev/null "$@"
}

# Starts the server once, with a placeholder pane that holds the options.
qd_start_server() {
  [ "$QD_SERVER_STARTED" = 1 ] && return
  # A pane keeps the shell it was made with when it is respawned, and that
  # shell is the server's default-shell when the session is made: the
  # server is started with bash as SHELL, whatever the user's login shell
  # (/bin/sh cannot read the $'...' quoting of qd_start's command lines).
  SHELL=$(command -v bash) qd_tmux new-session -d -s qd -x "$QD_COLUMNS" -y "$QD_ROWS" "sleep 1000000" || exit 2
  QD_SERVER_STARTED=1
  # window-size manual only once a session exists (3.3a crashes otherwise).
  qd_tmux set -g window-size manual
  qd_tmux set -g default-size "${QD_COLUMNS}x${QD_ROWS}"
  qd_tmux set -g status off
  qd_tmux set -g remain-on-exit on
  qd_tmux set -g remain-on-exit-format ''
  qd_tmux set -g escape-time 0
  # qd_start quotes the command line the way bash reads it.
  qd_tmux set -g default-shell "$(command -v bash)"
}

# Starts `VAR=value ... command args...` in the pane, in QD_WORK with the test's environment.
# The command runs only once the pane's terminal, seen from inside the pane,
# has the size the test set (QD_COLUMNS x QD_ROWS), and has kept it long
# enough after a resize that tmux has no older size still to send it: a
# program that reads its size at start never starts on the size of the test
# before. A terminal that never gets the size fails the test here.
qd_start() {
  qd_start_server
  qd_pane_size "$QD_COLUMNS" "$QD_ROWS"
  local -a environment=(PATH="$PATH" HOME="$QD_HOME" XDG_STATE_HOME="$QD_STATE" LANG=C.UTF-8
    QD_E2E_MARK="$QD_E2E_MARK")
  [ -n "$QD_PANE_TERM" ] && environment+=(TERM="$QD_PANE_TERM")
  local name
  for name in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS QD_TEST_RUN; do
    [ -n "${!name:-}" ] && environment+=("$name=${!name}")
  done
  # tmux 3.3a sends a pane's terminal the sizes it was given at most every
  # quarter of a second, from a queue that a respawned pane keeps: for a while
  # after a resize the terminal may still be told an older size (and, when the
  # sizes went there and back, is told the one between for a moment). Within
  # QD_RESIZE_SETTLE of the last resize the size must be seen to stay until
  # then. The size seen from inside goes to the report file, then the command
  # runs; a size that is not right by the deadline is reported and nothing runs.
  local settle=0 now
  now=$(qd_now_ms)
  [ $((QD_RESIZED_AT + QD_RESIZE_SETTLE)) -gt "$now" ] && settle=$((QD_RESIZED_AT + QD_RESIZE_SETTLE - now))
  local wait_size='want="$1 $2" settle=$3 polls=$4 report=$5; shift 5
    n=0 steady=0 size=$(stty size 2> /dev/null)
    while [ "$size" != "$want" ] || [ $((steady * 50)) -lt "$settle" ]; do
      [ $n -ge "$polls" ] && { echo "$size" > "$report.tmp"; mv "$report.tmp" "$report"; exit 1; }
      sleep 0.05; n=$((n + 1))
      if [ "$size" = "$want" ]; then steady=$((steady + 1)); else steady=0; fi
      size=$(stty size 2> /dev/null)
    done
    echo "$size" > "$report.tmp"; mv "$report.tmp" "$report"; exec "$@"'
  local report=$QD_TMP/pane-size line
  rm -f "$report"
  line=$(printf '%q ' sh -c "$wait_size" sh "$QD_ROWS" "$QD_COLUMNS" "$settle" $((QD_DEADLINE * 20)) \
    "$report" env -i "${environment[@]}" "$@")
  [ -d "$QD_WORK" ] || { echo "no working directory $QD_WORK" >&2; exit 2; }
  qd_tmux respawn-pane -k -t qd -c "$QD_WORK" "$line" || exit 2
  # The pane's program before this one had its hang-up from tmux: what is
  # left of it is ended now. tmux makes each pane's program a session leader.
  qd_end_groups
  QD_GROUPS=("$(qd_tmux display-message -p -t qd '#{pane_pid}')")
  local deadline=$((SECONDS + QD_DEADLINE + settle / 1000 + 5))
  until [ -e "$report" ]; do
    [ $SECONDS -ge $deadline ] && qd_fail "the pane never reported its size"
    sleep 0.01
  done
  [ "$(cat "$report")" = "$QD_ROWS $QD_COLUMNS" ] ||
    qd_fail "the terminal in the pane never became ${QD_COLUMNS}x${QD_ROWS} (stty size: $(cat "$report"))"
}

# Milliseconds since the epoch.
qd_now_ms() {
  local now=${EPOCHREALTIME/[.,]/}
  echo $((10#$now / 1000))
}

# Resizes the test's window to `columns` x `rows`, and notes when, so that the
# next qd_start waits for the pane's terminal to settle at its size.
qd_resize_window() {
  qd_tmux resize-window -t qd -x "$1" -y "$2"
  QD_RESIZED_AT=$(qd_now_ms)
}

# Makes the pane `columns` x `rows` as tmux sees it, asking again each second
# until it is; fails at the deadline.
qd_pane_size() {
  local columns=$1 rows=$2 deadline=$((SECONDS + QD_DEADLINE)) polls=0
  while [ "$(qd_tmux display-message -p -t qd '#{pane_width}x#{pane_height}')" != "${columns}x${rows}" ]; do
    [ $SECONDS -ge $deadline ] && qd_fail "the pane never became ${columns}x${rows}"
    [ $((polls % 20)) -eq 0 ] && qd_resize_window "$columns" "$rows"
    polls=$((polls + 1))
    sleep 0.05
  done
}

# Starts `command args...` from a shell in the pane that records the terminal's
# settings before (QD_WORK/stty.before) and after (stty.after) and its exit
# status (QD_WORK/status); the shell stays until qd_start runs the next program.
qd_start_recorded() {
  rm -f "$QD_WORK/stty.before" "$QD_WORK/stty.after" "$QD_WORK/status"
  qd_start sh -c 'stty -g > stty.before; "$@"; echo $? > status; stty -g > stty.after; exec sleep 1000000' \
    sh "$@"
}

# Sends tmux key names (or, with -l first, literal text) to the pane.
qd_keys() {
  qd_tmux send-keys -t qd "$@"
}

# The pane's screen as text, every row padded to its full width.
qd_screen() {
  qd_tmux capture-pane -p -N -t qd
}

# The pane's screen with its colours as SGR sequences.
qd_screen_colours() {
  qd_tmux capture-pane -p -e -N -t qd
}

# Row `n` (1-based) of the screen.
qd_row() {
  qd_screen | sed -n "${1}p"
}

# Fails the test with a message, showing the screen.
qd_fail() {
  echo "FAIL: $*" >&2
  echo "--- screen ---" >&2
  qd_screen >&2 2> /dev/null
  echo "--------------" >&2
  exit 1
}

# Waits until `text` shows on the screen; fails at the deadline.
qd_wait_for() {
  local text=$1 deadline=$((SECONDS + QD_DEADLINE))
  while ! qd_screen | grep -qF -- "$text"; do
    [ $SECONDS -ge $deadline ] && qd_fail "the screen never showed '$text'"
    sleep 0.05
  done
}

# Waits until row `n` reads `text` (trailing blanks ignored); fails at the deadline.
qd_wait_row() {
  local n=$1 text=$2 deadline=$((SECONDS + QD_DEADLINE))
  while [ "$(qd_row "$n" | sed 's/ *$//')" != "$text" ]; do
    [ $SECONDS -ge $deadline ] && qd_fail "row $n never read '$text' (it reads '$(qd_row "$n")')"
    sleep 0.05
  done
}

# Waits until file `path` exists and is not empty; fails at the deadline.
qd_wait_file() {
  local path=$1 deadline=$((SECONDS + QD_DEADLINE))
  while [ ! -s "$path" ]; do
    [ $SECONDS -ge $deadline ] && qd_fail "$path never appeared"
    sleep 0.05
  done
}

# Presses `key` about once a second until file `path` exists (a program that
# drops keys typed ahead takes one only once it waits); fails at the deadline.
qd_press_until_file() {
  local key=$1 path=$2 deadline=$((SECONDS + QD_DEADLINE)) polls=0
  while [ ! -s "$path" ]; do
    [ $SECONDS -ge $deadline ] && qd_fail "$path never appeared"
    [ $((polls % 20)) -eq 0 ] && qd_keys "$key"
    polls=$((polls + 1))
    sleep 0.05
  done
}

# The cursor as "column row", both 1-based.
qd_cursor() {
  local x y
  read -r x y < <(qd_tmux display-message -p -t qd '#{cursor_x} #{cursor_y}')
  echo "$((x + 1)) $((y + 1))"
}

# Waits until the pane's program has ended and prints its exit status
# ("signal N" when a signal killed it).
qd_wait_dead() {
  local deadline=$((SECONDS + QD_DEADLINE)) state dead status signal
  while :; do
    state=$(qd_tmux display-message -p -t qd '#{pane_dead}|#{pane_dead_status}|#{pane_dead_signal}')
    IFS='|' read -r dead status signal <<< "$state"
    if [ "$dead" = 1 ]; then
      if [ -n "$signal" ] && [ "$signal" != 0 ]; then echo "signal $signal"; return; fi
      if [ -n "$status" ]; then echo "$status"; return; fi
      # Debian's tmux sometimes misses the child's exit until told to look.
      kill -CHLD "$(qd_tmux display-message -p '#{pid}')" 2> /dev/null
    fi
    [ $SECONDS -ge $deadline ] && qd_fail "the program did not end"
    sleep 0.05
  done
}

# Waits until the recorded program (qd_start_recorded) has ended and prints its exit status.
qd_wait_recorded() {
  qd_wait_file "$QD_WORK/stty.after"
  cat "$QD_WORK/status"
}

# Checks the end of a recorded run: status 0 (or `status`), the terminal's
# settings as they were, the cursor shown (at row 25, column 1 unless `cursor`
# says otherwise).
qd_expect_clean_end() {
  local what=$1 cursor=${2:-1 25} status=${3:-0}
  qd_expect_eq "$status" "$(qd_wait_recorded)" "exit status after $what"
  qd_expect_eq "$(cat "$QD_WORK/stty.before")" "$(cat "$QD_WORK/stty.after")" \
    "terminal settings after $what"
  qd_expect_eq 1 "$(qd_cursor_shown)" "cursor shown after $what"
  qd_expect_eq "$cursor" "$(qd_cursor)" "cursor position after $what"
}

# Checks that `actual` equals `expected`; reports and counts a difference.
qd_expect_eq() {
  local expected=$1 actual=$2 what=$3
  if [ "$expected" != "$actual" ]; then
    echo "FAIL: $what: expected '$expected', got '$actual'" >&2
    QD_FAILURES=$((QD_FAILURES + 1))
  fi
}

# Checks that the screen shows `text` now.
qd_expect_screen() {
  if ! qd_screen | grep -qF -- "$1"; then
    echo "FAIL: the screen does not show '$1'" >&2
    qd_screen >&2
    QD_FAILURES=$((QD_FAILURES + 1))
  fi
}

# Ends the test: status 1 if any check failed.
qd_finish() {
  if [ "$QD_FAILURES" -ne 0 ]; then
    echo "$QD_FAILURES check(s) failed" >&2
    exit 1
  fi
  echo "ok"
  exit 0
}

# --- Whole screens against the expected screen files in tests/screens/ ----------
# (format in tests/screens/README.md; the converter is qd_screen_capture)

QD_SCREENS=$(cd "$(dirname "${BASH_SOURCE[0]}")/../screens" 2> /dev/null && pwd)
QD_FAKETIME_LIB=${QD_FAKETIME_LIB:-/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1}

# Prints the differences between the screen now and tests/screens/NAME.txt;
# status 0 when they match.
qd_screen_diff() {
  local tool=$QD_BUILD/qd_screen_capture file=$QD_SCREENS/$1.txt
  [ -x "$tool" ] || { echo "no $tool: build the qd_screen_capture target" >&2; exit 2; }
  [ -f "$file" ] || { echo "no expected screen $file" >&2; exit 2; }
  qd_screen_colours | "$tool" --compare "$file"
}

# Checks that the screen now is tests/screens/NAME.txt; reports and counts a difference.
qd_expect_screen_file() {
  local report
  if ! report=$(qd_screen_diff "$1"); then
    echo "FAIL: the screen is not $1:" >&2
    echo "$report" >&2
    QD_FAILURES=$((QD_FAILURES + 1))
  fi
}

# Waits until the screen is tests/screens/NAME.txt; fails at the deadline with the differences.
qd_wait_screen_file() {
  local deadline=$((SECONDS + QD_DEADLINE)) report
  while ! report=$(qd_screen_diff "$1"); do
    if [ $SECONDS -ge $deadline ]; then
      echo "FAIL: the screen never became $1:" >&2
      echo "$report" >&2
      qd_fail "screen $1"
    fi
    sleep 0.05
  done
}

# Whether the cursor shows: 1 or 0.
qd_cursor_shown() {
  qd_tmux display-message -p -t qd '#{cursor_flag}'
}

# The version the build was configured with (project(VERSION ...)), as CMake recorded it.
qd_release_version() {
  sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$QD_BUILD/CMakeCache.txt"
}

# Installs the build into QD_TMP/prefix, as a user would; sets QD_BIN to its bin directory.
qd_install() {
  QD_BIN=$QD_TMP/prefix/bin
  # One install at a time into the build's manifest (install_test.sh reads it).
  flock "$QD_BUILD/install.lock" cmake --install "$QD_BUILD" --prefix "$QD_TMP/prefix" \
    > "$QD_TMP/install.log" 2>&1 ||
    { cat "$QD_TMP/install.log" >&2; echo "cmake --install failed" >&2; exit 2; }
  [ -x "$QD_BIN/qdview" ] && [ -x "$QD_BIN/qddates" ] ||
    { echo "the installed programs are missing in $QD_BIN" >&2; exit 2; }
  [ -r "$QD_FAKETIME_LIB" ] || { echo "libfaketime is not installed ($QD_FAKETIME_LIB)" >&2; exit 2; }
}

# Starts `program args...` as qd_start_recorded does, with its clock starting
# at `time` ("1999-12-25 10:00:00") and running on from there.
qd_start_at() {
  local time=$1
  shift
  qd_start_recorded env LD_PRELOAD="$QD_FAKETIME_LIB" FAKETIME="@$time" "$@"
}

# Writes the dates file QD_WORK/dates.qd from its lines (CR LF ends), "END" added.
qd_dates_file() {
  local line
  : > "$QD_WORK/dates.qd"
  for line in "$@" END; do printf '%s\r\n' "$line" >> "$QD_WORK/dates.qd"; done
}

# From the editor's menu: choice 1 and `date` at the date prompt; waits for
# the name prompt.
qd_editor_new_reminder() {
  qd_keys 1 Enter
  qd_wait_for "Enter <Menu> To Return To Menu: ?"
  qd_keys -l "$1"
  qd_keys Enter
  qd_wait_for "Who This Message Is For. (Max. 10 Char.): ?"
}

# With a reminder's message typed: Enter, Y to confirm it, MENU at the next
# date prompt (which saves); waits for the menu.
qd_editor_confirm_and_save() {
  qd_keys Enter
  qd_wait_for "Is This Correct? (Y/N):"
  qd_keys Y
  qd_wait_for "Enter <Menu> To Return To Menu: ?"
  qd_keys -l MENU
  qd_keys Enter
  qd_wait_for "Enter Choice: ?"
}

# --- Robustness helpers: logged terminal runs, headless runs, leftovers -------------

# Starts `command args...` in the pane under `script`, which records every
# byte the program writes to the terminal (QD_LOG/typescript, written as it
# goes). A small shell on that terminal saves `stty -g` before
# (QD_LOG/stty.before) and after (QD_LOG/stty.after), the program's pid
# (QD_LOG/pid) and its exit status (QD_LOG/status). QD_LOG is QD_TMP/log,
# outside the programs' directory. No core file is written. Settings:
#   QD_LOG_STDERR=1  the program's standard error goes to QD_LOG/err
#   QD_LOG_PROMPT    once the program has ended, this text is written where it
#                    left the cursor, as a shell's prompt would be, and the
#                    pane stays (wait for stty.after, not qd_wait_logged); the
#                    shell's own messages (a signal's name) go to QD_LOG/shell.err
qd_start_logged() {
  QD_LOG=$QD_TMP/log
  rm -rf "$QD_LOG"
  mkdir -p "$QD_LOG"
  cat > "$QD_LOG/run.sh" << 'SCRIPT'
log=$1 stderr=$2 prompt=$3
shift 3
ps -o pgid= -p $$ | tr -d ' ' > "$log/group"
ulimit -c 0
[ -n "$prompt" ] && exec 4>&2 2> "$log/shell.err" || exec 4>&2
[ "$stderr" = 1 ] && exec 4> "$log/err"
stty -g > "$log/stty.before"
sh -c 'echo $$ > "$0/pid"; exec "$@" 2>&4 4>&-' "$log" "$@"
echo $? > "$log/status"
stty -g > "$log/stty.after"
[ -n "$prompt" ] && printf '%s' "$prompt" && exec sleep 1000000
SCRIPT
  qd_start script -q -e -f -c \
    "sh $(printf '%q ' "$QD_LOG/run.sh" "$QD_LOG" "${QD_LOG_STDERR:-0}" "${QD_LOG_PROMPT:-}" "$@")" \
    "$QD_LOG/typescript"
  qd_wait_file "$QD_LOG/pid"
  QD_GROUPS+=("$(cat "$QD_LOG/group")")
}

# The pid of the program started by qd_start_logged.
qd_logged_pid() {
  cat "$QD_LOG/pid"
}

# Waits until the logged program has ended and `script` has written out all
# it got (its closing line), then prints the program's exit status.
qd_wait_logged() {
  qd_wait_file "$QD_LOG/stty.after"
  local deadline=$((SECONDS + QD_DEADLINE))
  until grep -aq "^Script done" "$QD_LOG/typescript" 2> /dev/null; do
    [ $SECONDS -ge $deadline ] && qd_fail "script never finished its typescript"
    sleep 0.05
  done
  cat "$QD_LOG/status"
}

# Checks that the logged run gave the terminal back as it found it: the same
# settings, and the last cursor and colour sequences the program wrote show
# the cursor (ESC [?25h) and reset the colours (ESC [0m).
qd_expect_terminal_restored() {
  local what=$1 e=$'\e' sequences last_cursor last_colour
  qd_expect_eq "$(cat "$QD_LOG/stty.before")" "$(cat "$QD_LOG/stty.after")" \
    "terminal settings after $what"
  sequences=$(grep -aoE "$e\[[0-9;?]*[hlm]" "$QD_LOG/typescript")
  last_cursor=$(grep -aE "^$e\[\?25[hl]$" <<< "$sequences" | tail -n 1)
  last_colour=$(grep -aE "^$e\[[0-9;]*m$" <<< "$sequences" | tail -n 1)
  qd_expect_eq "^[[?25h" "$(cat -v <<< "$last_cursor")" "the last cursor sequence after $what"
  case "$last_colour" in
    "$e[0m" | "$e[m") ;;
    *) qd_expect_eq "^[[0m" "$(cat -v <<< "$last_colour")" "the last colour sequence after $what" ;;
  esac
}

# Waits until process `pid` is gone (or only a zombie); fails at the deadline.
qd_wait_gone() {
  local pid=$1 what=$2 deadline=$((SECONDS + QD_DEADLINE)) state
  while :; do
    state=$(ps -o stat= -p "$pid" 2> /dev/null)
    case "$state" in "" | Z*) return 0 ;; esac
    if [ $SECONDS -ge $deadline ]; then
      echo "FAIL: $what: process $pid still runs ($(ps -o pid=,stat=,args= -p "$pid"))" >&2
      QD_FAILURES=$((QD_FAILURES + 1))
      kill -KILL "$pid" 2> /dev/null
      return 1
    fi
    sleep 0.05
  done
}

# Runs `command args...` without a terminal in directory `dir` with the test's
# HOME and XDG_STATE_HOME, keys from file `keys` and output to file `out`,
# under a time limit; prints the exit status (124: it hung).
qd_run_redirected() {
  local dir=$1 keys=$2 out=$3
  shift 3
  (if [ "$dir" != . ]; then cd "$dir" || exit 2; fi
    exec env HOME="$QD_HOME" XDG_STATE_HOME="$QD_STATE" LANG=C.UTF-8 \
    timeout -k 5 "${QD_RUN_LIMIT:-60}" "$@" < "$keys" > "$out" 2> "$out.err")
  echo $?
}

# Checks that directory `dir` holds no temporary file of a save (.dates.qd.*.tmp).
qd_expect_no_temporary() {
  local dir=$1 what=$2 left
  left=$(find "$dir" -maxdepth 1 -name '.*.tmp' -printf '%f ' 2> /dev/null)
  qd_expect_eq "" "$left" "temporary files left after $what"
}

# --- The line a failed run leaves on standard error -----------------------------

# Checks that `file` holds exactly one line, that it begins with "PROGRAM: "
# and that it holds at least one of the TEXTs (the file it names, or the
# cause); reports and counts what is wrong.
# Use: qd_expect_error_line FILE PROGRAM WHAT TEXT...
qd_expect_error_line() {
  local file=$1 program=$2 what=$3 lines line text found=0
  shift 3
  lines=$(wc -l < "$file" 2> /dev/null || echo 0)
  line=$(head -n 1 "$file" 2> /dev/null)
  qd_expect_eq 1 "$lines" "lines on standard error after $what"
  case $line in
    "$program: "?*) ;;
    *) qd_expect_eq "$program: ..." "$line" "the line on standard error after $what" ;;
  esac
  for text in "$@"; do
    case $line in *"$text"*) found=1 ;; esac
  done
  [ "$found" = 1 ] || qd_expect_eq "a line naming one of: $*" "$line" \
    "the line on standard error after $what"
}
