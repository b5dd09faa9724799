# README.md's "Reminders on your phone" as a new user follows it, against a
# real CalDAV server that the test starts (caldav_lib.sh): vdirsyncer's
# configuration and the password file as the README gives them, `vdirsyncer
# discover` answered in a terminal, the folder found from what discover
# listed, and the README's own sync lines run in the tmux pane as a login
# runs them. Every line the user runs is read from README.md (and must be
# the same in qdical(1)), so a change there is tested here.
#
# The user's HOME is QD_HOME; the pane has the user's environment: PATH with
# the programs (USER_BIN) and the system's, TZ=UTC0, QUILL_DAYSTONE_DIR
# ~/reminders. The programs, vdirsyncer and the server run on the real
# clock; the phone's events are dated from today on (`day N`).
# Use: QD_CALDAV_KIND_WANTED=radicale; source "$(dirname "$0")/phone_lib.sh"
# (the script's first argument is the build directory)
#
#   phone_set_up [N]      the README's steps up to the first sync, for N calendars
#                         (1); sets FOLDER_OF[name] to each calendar's folder name
#   login_sync ID...      runs the README's login lines (the folders' names for ID,
#                         ID2); sets LOGIN_ASKED (1: they asked for Enter) and LOGIN_SCREEN
#   user_run TEXT         runs shell text in the pane as the user; waits for its end
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/caldav_lib.sh"
qd_setup "$1"
QD_DEADLINE=60
qd_caldav_require "$QD_CALDAV_KIND_WANTED"
command -v setsid > /dev/null && command -v timeout > /dev/null ||
  { echo "SKIP: setsid or timeout is missing"; exit 77; }
SOURCE=${QD_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
# Radicale lets the user in with this password only: a sync that works shows
# that vdirsyncer fetched it from the file. (Xandikos asks for none.)
export QD_CALDAV_PASSWORD="correct horse 7"

# The login lines must show something within this many seconds (their
# timeout is 60): a blank screen until then is a wait for a key.
LOGIN_LIMIT=45

USER_BIN=$QD_TMP/user-bin
mkdir -p "$USER_BIN" "$QD_HOME/reminders"
for program in qdical qddates qdview; do ln -s "$QD_BUILD/$program" "$USER_BIN/$program"; done
DATES=$QD_HOME/reminders/dates.qd
CALENDARS=$QD_HOME/.calendars

# --- The README's lines ------------------------------------------------------

# The indented blocks of README.md's "Reminders on your phone", without their
# indentation, each followed by a line "--".
readme_phone_blocks() {
  awk '/^## / { on = ($0 ~ /^## Reminders on your phone/); next }
       !on { next }
       /^    / { printf "%s", held; held = ""; print substr($0, 5); inblock = 1; next }
       /^$/ { if (inblock) held = held "\n"; next }
       { if (inblock) print "--"; inblock = 0; held = "" }
       END { if (inblock) print "--" }' "$SOURCE/README.md"
}

# The .nf blocks of qdical(1)'s REMINDERS ON YOUR PHONE as the reader sees
# them, in the same form.
page_phone_blocks() {
  awk '/^\.SH / { on = ($0 ~ /^\.SH REMINDERS ON YOUR PHONE/) }
       on && /^\.nf/ { copy = 1; next }
       on && /^\.fi/ { copy = 0; print "--"; next }
       on && copy { sub(/^    /, ""); gsub(/\\-/, "-"); gsub(/\\e/, "\\\\"); print }' "$SOURCE/man/qdical.1"
}

# The README's block that holds `text`; fails the test when there is none.
readme_block() {
  local block="" line
  while IFS= read -r line; do
    if [ "$line" = "--" ]; then
      case $block in *"$1"*) printf '%s' "$block"; return 0 ;; esac
      block=""
    else
      block+="$line"$'\n'
    fi
  done < <(readme_phone_blocks)
  qd_fail "README.md's phone section has no block with '$1'"
}

# `text` with the README's ~/.calendars/ID and ~/.calendars/ID2 naming the
# folders of the next arguments.
with_folders() {
  sed -e "s#~/\.calendars/ID2\b#~/.calendars/${3:-ID2}#g" -e "s#~/\.calendars/ID\b#~/.calendars/$2#g" <<< "$1"
}

# --- The user at a terminal ------------------------------------------------------

# The pane's screen with wrapped rows joined, blank rows left out.
joined_screen() {
  qd_tmux capture-pane -p -J -t qd | sed 's/ *$//' | grep .
}

# Starts the shell text `text` in the pane with sh, as the user types it or
# a login runs it; "SCRIPT ENDED <status>" shows when it ends.
user_start() {
  printf '%s\n' "$1" > "$QD_TMP/user-script"
  qd_start env PATH="$USER_BIN:/usr/bin:/bin" TZ=UTC0 QUILL_DAYSTONE_DIR="$QD_HOME/reminders" \
    sh -c '. "$0"; echo "SCRIPT ENDED $?"; exec sleep 1000000' "$QD_TMP/user-script"
}

# Runs `text` as user_start does and waits for its end.
user_run() {
  user_start "$1"
  qd_wait_for "SCRIPT ENDED"
}

# Milliseconds since `start` (an EPOCHREALTIME) as seconds, "12.3".
seconds_since() {
  local start=${1/[.,]/} now=${EPOCHREALTIME/[.,]/}
  local ms=$(((10#$now - 10#$start) / 1000))
  printf '%d.%d' $((ms / 1000)) $((ms % 1000 / 100))
}

# Runs the README's login lines for the folders `first` [`second`] in the
# pane, as ~/.profile runs them, pressing no key; when they ask for Enter,
# presses it once what they said is on the screen. Fails the test when the
# screen shows nothing for LOGIN_LIMIT seconds. Prints how long they took.
login_sync() {
  local recipe start deadline=$((SECONDS + LOGIN_LIMIT)) took
  recipe=$(readme_block 'if command -v vdirsyncer' | sed '/^fi$/q')
  recipe=$(with_folders "$recipe" "$@")
  start=$EPOCHREALTIME
  user_start "$recipe"
  LOGIN_ASKED=0
  until joined_screen | grep -q -e "SCRIPT ENDED" -e "reminders not synced; press Enter"; do
    [ $SECONDS -ge $deadline ] &&
      qd_fail "the login lines showed nothing for $LOGIN_LIMIT s: they wait for something"
    sleep 0.05
  done
  took=$(seconds_since "$start")
  LOGIN_SCREEN=$(joined_screen)
  if grep -q "reminders not synced; press Enter" <<< "$LOGIN_SCREEN"; then
    LOGIN_ASKED=1
    qd_keys Enter
    qd_wait_for "SCRIPT ENDED"
  fi
  echo "the login sync took $took s$([ "$LOGIN_ASKED" = 1 ] && echo ", then asked for Enter")"
}

# --- The README's set-up, step by step ----------------------------------------------

# Writes the README's configuration with the test server's address and user,
# and `fetch` in place of its password.fetch line when given.
write_config() {
  local config fetch=${1:-}
  config=$(readme_block '[storage server]')
  config=$(sed -e "s#^url = \"https://dav.example.org/\"#url = \"$QD_CALDAV_URL\"#" \
    -e 's#^username = "ann"#username = "alice"#' <<< "$config")
  [ -n "$fetch" ] && config=$(sed "s#^password.fetch = .*#password.fetch = $fetch#" <<< "$config")
  grep -qxF "url = \"$QD_CALDAV_URL\"" <<< "$config" || qd_fail "no url line in the README's configuration"
  grep -qx 'username = "alice"' <<< "$config" || qd_fail "no username line in the README's configuration"
  mkdir -p "$QD_HOME/.config/vdirsyncer"
  printf '%s\n' "$config" > "$QD_HOME/.config/vdirsyncer/config"
}

# Types the password into the README's line that makes the password file.
write_password_file() {
  user_start "$(readme_block 'umask 077')"
  qd_keys -l "$QD_CALDAV_PASSWORD"
  qd_keys Enter
  qd_keys C-d
  qd_wait_for "SCRIPT ENDED 0"
  local file=$QD_HOME/.config/vdirsyncer/password
  qd_expect_eq 600 "$(stat -c %a "$file" 2> /dev/null)" "the password file's mode"
  qd_expect_eq "$QD_CALDAV_PASSWORD" "$(cat "$file")" "the password file"
}

# Runs `vdirsyncer discover` in the pane and answers y to each of its `n`
# questions; sets FOLDER_OF[name] from the calendars it lists (- "ID" ("name")).
discover() {
  local n=$1 asked=0 line
  user_start "vdirsyncer discover"
  while [ $asked -lt "$n" ]; do
    local deadline=$((SECONDS + QD_DEADLINE))
    until [ "$(joined_screen | grep -c '\[y/N\]:')" -gt $asked ]; do
      [ $SECONDS -ge $deadline ] && qd_fail "vdirsyncer discover asked $asked of $n questions"
      sleep 0.05
    done
    qd_keys y Enter
    asked=$((asked + 1))
  done
  qd_wait_for "SCRIPT ENDED"
  joined_screen | grep -qx "SCRIPT ENDED 0" || qd_fail "vdirsyncer discover failed"
  declare -gA FOLDER_OF=()
  local listed='^ *- "([^"]+)"( \("([^"]*)"\))?'
  while IFS= read -r line; do
    [[ $line =~ $listed ]] || continue
    FOLDER_OF[${BASH_REMATCH[3]:-${BASH_REMATCH[1]}}]=${BASH_REMATCH[1]}
  done < <(joined_screen)
  qd_expect_eq "$n" "${#FOLDER_OF[@]}" "the calendars discover listed"
  # What discover made is what `ls ~/.calendars/` shows.
  qd_expect_eq "$(printf '%s\n' "${FOLDER_OF[@]}" | LC_ALL=C sort)" "$(ls "$CALENDARS" | LC_ALL=C sort)" \
    "the folders in ~/.calendars/ against the calendars discover listed"
}

# The README's set-up for `n` calendars (1): configuration, password file,
# discover.
phone_set_up() {
  write_config
  write_password_file
  discover "${1:-1}"
}

# --- Both sides --------------------------------------------------------------

# The date `n` days from the test's start (UTC), as yyyymmdd, or in the
# format `format`. (From one start, so that a test across midnight dates
# every event from the same day.)
TODAY=$(date -u +%Y-%m-%d)
day() {
  date -u -d "$TODAY +$1 days" "+${2:-%Y%m%d}"
}

# The records of dates.qd as "mm-dd-yyyy name - message", one a line, sorted.
file_records() {
  tr -d '\r' < "$DATES" | awk '$0 == "END" { exit } { d = $0; getline n; getline m;
    print d " " (n == "" ? m : n " - " m) }' | LC_ALL=C sort
}

# The record a timed event of the phone gives in the pane's zone (UTC):
# day, time, zone, name, message.
timed_record() {
  local when
  when=$(qd_phone utc "$1" "$2" "$3")
  echo "${when% *} $4 - ${when#* } $5"
}

# The record an all-day event gives: day, then "name - message" or the message.
all_day_record() {
  echo "$(date -u -d "$1" +%m-%d-%Y) $2"
}

# Every item in `folder` as "file checksum", to tell any change.
folder_state() {
  (cd "$1" && find . -type f -printf '%P\n' | LC_ALL=C sort | xargs -r -d '\n' sha256sum)
}

# The phone's week: four timed events, each in a zone of its own with its
# VTIMEZONE and an alarm, and two all-day ones, from the day after tomorrow on.
phone_adds_its_week() {
  qd_phone add-timed dentist "$(day 2)" 1000 Europe/Berlin "Anna - Dentist"
  qd_phone add-timed boston "$(day 3)" 0900 America/New_York "Ben - Call with Boston"
  qd_phone add-timed tokyo "$(day 4)" 1800 Asia/Tokyo "Carl - Stand-up"
  qd_phone add-timed pune "$(day 5)" 1530 Asia/Kolkata "Dora - Review"
  qd_phone add birthday "$(day 6)" "Eve - Birthday"
  qd_phone add bins "$(day 7)" "Bins out"
}
