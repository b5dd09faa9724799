# The events that qdical makes from reminders alert on the reminder's day as
# khal and python3-icalendar read them: the items of a sync and the events of
# an export, at 09:00, at the time of --alarm HH:MM, or not at all with
# --alarm none, each leaving its day free (TRANSP:TRANSPARENT). A later sync
# with another --alarm leaves the alarm of an item it made as it was, and
# gives only its new items the new one.
# Usage: bash sync_alarm_test.sh BUILD_DIR
#   (77: qdical, khal, python3-icalendar or libfaketime missing)
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sync_lib.sh"
qd_setup "$1"
[ -x "$QD_BUILD/qdical" ] || { echo "SKIP: qdical is not built"; exit 77; }
command -v khal > /dev/null || { echo "SKIP: khal is not installed"; exit 77; }
# Debian's own Python, where python3-icalendar installs its module.
PYTHON=/usr/bin/python3
"$PYTHON" -c 'import icalendar' 2> /dev/null || { echo "SKIP: python3-icalendar is not installed"; exit 77; }
[ -r "$QD_FAKETIME_LIB" ] || { echo "SKIP: libfaketime is not installed"; exit 77; }
READER=$(cd "$(dirname "$0")/../qdical" && pwd)/alarm_reader.py

# khal keeps to the test's folders.
export HOME=$QD_HOME XDG_CONFIG_HOME=$QD_TMP/config XDG_DATA_HOME=$QD_TMP/data XDG_CACHE_HOME=$QD_TMP/cache
# Runs a command in the folder $1 on 2030-03-10, with a state folder of that folder's own.
at_today() {
  local folder=$1
  shift
  (cd "$folder" && env HOME="$QD_HOME" XDG_STATE_HOME="$folder/state" TZ=UTC0 LANG=C.UTF-8 \
    LD_PRELOAD="$QD_FAKETIME_LIB" FAKETIME="@2030-03-10 10:00:00" "$@")
}
# Writes the dates file of the folder $1 from the date, name and message triples after it.
dates_file() {
  local folder=$1 line
  shift
  : > "$folder/dates.qd"
  for line in "$@" END; do printf '%s\r\n' "$line" >> "$folder/dates.qd"; done
}
# Writes the configuration of khal for the calendar folder $1/cal, as $1/khal.conf.
khal_config() {
  write_khal_config "$1/khal.conf" "$1/cal" "$1/khal.db"
}
# khal's days of the folder $1/cal, "(A)" after each event that has an alarm.
khal_days() {
  at_today "$1" khal -c "$1/khal.conf" list --format "{start-date} {title}{alarm-symbol}" \
    --day-format "" 03-10-2030 365d 2> "$1/khal.err" | grep -v '^$' | LC_ALL=C sort ||
    qd_fail "khal failed: $(cat "$1/khal.err")"
}
# The alarms of the event of the folder $1/cal that the text $2 finds, as
# khal's edit offers to change them: how long before the event's start each
# goes off ("-7h -15m": 7 hours 15 minutes after it), or None. The edit ends
# at the end of its input, before it writes anything.
khal_alarm() {
  printf 'a\n' | at_today "$1" khal -c "$1/khal.conf" edit --show-past "$2" 2> /dev/null |
    tr -d '\n' | grep -o 'alarm (or "None") \[[^]]*\]' | sed 's/.*\[\(.*\)\]/\1/'
}

# Each case: its name, its --alarm option (none: the default), khal's offset
# of its alarm from the day's start, and the time of day python3-icalendar
# works out for it ("" for no alarm).
cases=("nine||-9h|09:00" "early|--alarm 07:15|-7h -15m|07:15" "late|--alarm=23:59|-23h -59m|23:59"
  "none|--alarm none|None|")
for one in "${cases[@]}"; do
  IFS='|' read -r name option offset time <<< "$one"
  folder=$QD_TMP/$name
  mkdir -p "$folder/cal" "$folder/state"
  dates_file "$folder" 03-20-2030 Ann "Tea" 12-31-2030 "" "New year's eve; \"quoted\""
  # shellcheck disable=SC2086 # the option and its value are two words
  at_today "$folder" "$QD_BUILD/qdical" sync $option cal > "$folder/sync.out" 2>&1 ||
    qd_fail "$name: qdical sync failed: $(cat "$folder/sync.out")"
  khal_config "$folder"
  mark=$([ -n "$time" ] && echo " (A)")
  qd_expect_eq "03-20-2030 Ann - Tea$mark
12-31-2030 New year's eve; \"quoted\"$mark" "$(khal_days "$folder")" "$name: khal's days"
  qd_expect_eq "$offset" "$(khal_alarm "$folder" Tea)" "$name: khal's alarm of Tea"
  qd_expect_eq "$offset" "$(khal_alarm "$folder" "New year")" "$name: khal's alarm of New year's eve"
  alarm() {  # DATE DESCRIPTION: python3-icalendar's reading of the alarm expected on DATE
    if [ -n "$time" ]; then echo "DISPLAY START ${1}T$time:00 $2"; else echo "-"; fi
  }
  expected="2030-03-20|TRANSPARENT|Ann - Tea|$(alarm 2030-03-20 "Ann - Tea")
2030-12-31|TRANSPARENT|New year's eve; \"quoted\"|$(alarm 2030-12-31 "New year's eve; \"quoted\"")"
  qd_expect_eq "$expected" "$("$PYTHON" "$READER" "$folder"/cal/*.ics | LC_ALL=C sort)" \
    "$name: python3-icalendar's reading of the items"
  # The export makes the same events.
  # shellcheck disable=SC2086
  at_today "$folder" "$QD_BUILD/qdical" export $option -o export.ics 2> "$folder/export.err" ||
    qd_fail "$name: qdical export failed: $(cat "$folder/export.err")"
  qd_expect_eq "$expected" "$("$PYTHON" "$READER" "$folder/export.ics" | LC_ALL=C sort)" \
    "$name: python3-icalendar's reading of the export"
  qd_expect_eq "2 events found in $folder/export.ics
03-20-2030 Ann - Tea$mark
12-31-2030 New year's eve; \"quoted\"$mark" \
    "$(at_today "$folder" khal -c "$folder/khal.conf" printics \
      --format "{start-date} {title}{alarm-symbol}" "$folder/export.ics" 2>&1)" \
    "$name: khal's reading of the export"
done

# The items made at 07:15 keep their alarm through syncs with other ones;
# a reminder added meanwhile alerts as the sync that makes it says.
folder=$QD_TMP/early
before=$(cd "$folder/cal" && sha256sum -- *.ics)
dates_file "$folder" 03-20-2030 Ann "Tea" 12-31-2030 "" "New year's eve; \"quoted\"" \
  04-01-2030 Bob "Party"
at_today "$folder" "$QD_BUILD/qdical" sync --alarm none cal > "$folder/sync.out" 2>&1 ||
  qd_fail "the second sync failed: $(cat "$folder/sync.out")"
at_today "$folder" "$QD_BUILD/qdical" sync --alarm 12:00 cal > "$folder/sync.out" 2>&1 ||
  qd_fail "the third sync failed: $(cat "$folder/sync.out")"
grep -q '^nothing changed; ' "$folder/sync.out" || qd_fail "the third sync changed: $(cat "$folder/sync.out")"
after=$(cd "$folder/cal" && sha256sum -- *.ics | grep -F -f <(cut -d' ' -f3- <<< "$before"))
qd_expect_eq "$before" "$after" "the items of the first sync, byte for byte"
qd_expect_eq "-7h -15m" "$(khal_alarm "$folder" Tea)" "khal's alarm of Tea after the later syncs"
qd_expect_eq "None" "$(khal_alarm "$folder" Party)" "khal's alarm of the Party added with --alarm none"
qd_expect_eq "03-20-2030 Ann - Tea (A)
04-01-2030 Bob - Party
12-31-2030 New year's eve; \"quoted\" (A)" "$(khal_days "$folder")" "khal's days after the later syncs"
qd_finish
