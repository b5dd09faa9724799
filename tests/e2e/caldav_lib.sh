# Helpers for the end-to-end tests of qdical sync against real CalDAV
# servers: Radicale or Xandikos started by the test on 127.0.0.1 on a free
# port with its storage in the test's temporary folder, vdirsyncer between
# the server and a calendar folder, and the phone (caldav_phone.py, on
# python3-caldav). Source it after lib.sh and qd_setup.
#
# Every process started here keeps QD_E2E_MARK in its environment; the
# server runs in a session of its own and is ended by its own process id
# and group when the test ends, passed or failed.
#
#   qd_caldav_require           skips the test (77) when a component is missing
#   qd_caldav_start KIND        radicale or xandikos; sets QD_CALDAV_URL (with
#                               QD_CALDAV_PASSWORD set, Radicale lets alice in with
#                               that password alone; Xandikos has no log-in)
#   qd_phone COMMAND ARGS...    the phone against that server
#   qd_vdirsyncer_setup         config, discover, first sync; sets QD_VDIR (the collection)
#   qd_vdirsyncer_sync          one vdirsyncer sync

QD_PHONE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/caldav_phone.py
QD_CALDAV_PID=

# Ends the test (status 77, skipped) when a component the test needs is
# missing; after qd_setup.
qd_caldav_require() {
  local kind=$1
  # vdirsyncer, the servers and the phone keep to the test's folders, in a
  # UTF-8 locale (CI may have none).
  export HOME=$QD_HOME XDG_CONFIG_HOME=$QD_TMP/config XDG_DATA_HOME=$QD_TMP/data \
    XDG_CACHE_HOME=$QD_TMP/cache LANG=C.UTF-8
  unset LC_ALL
  [ -x "$QD_BUILD/qdical" ] || { echo "SKIP: qdical is not built"; exit 77; }
  /usr/bin/python3 -c 'import caldav' 2> /dev/null || { echo "SKIP: python3-caldav is not installed"; exit 77; }
  command -v vdirsyncer > /dev/null || { echo "SKIP: vdirsyncer is not installed"; exit 77; }
  case $kind in
    radicale) /usr/bin/python3 -c 'import radicale' 2> /dev/null || { echo "SKIP: radicale is not installed"; exit 77; } ;;
    xandikos) command -v xandikos > /dev/null || { echo "SKIP: xandikos is not installed"; exit 77; } ;;
  esac
}

# A TCP port on 127.0.0.1 that nothing listens on now.
qd_free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Whether something accepts connections on 127.0.0.1:`port`.
qd_port_open() {
  /usr/bin/python3 -c 'import socket, sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 1)' "$1" 2> /dev/null
}

# Starts the server `kind` in a session of its own; waits until it answers.
qd_caldav_start() {
  local kind=$1 port store=$QD_TMP/server
  port=$(qd_free_port)
  mkdir -p "$store"
  case $kind in
    radicale)
      local auth='type = none'
      if [ -n "${QD_CALDAV_PASSWORD:-}" ]; then
        printf 'alice:%s\n' "$QD_CALDAV_PASSWORD" > "$store/users"
        auth="type = htpasswd
htpasswd_filename = $store/users
htpasswd_encryption = plain"
      fi
      printf '[server]\nhosts = 127.0.0.1:%s\n[auth]\n%s\n[storage]\nfilesystem_folder = %s\n[rights]\ntype = owner_only\n' \
        "$port" "$auth" "$store/collections" > "$store/config"
      setsid /usr/bin/python3 -m radicale --config "$store/config" > "$store/log" 2>&1 < /dev/null &
      QD_CALDAV_URL=http://127.0.0.1:$port/
      ;;
    xandikos)
      setsid xandikos --defaults -d "$store/data" -l 127.0.0.1 -p "$port" > "$store/log" 2>&1 < /dev/null &
      QD_CALDAV_URL=http://127.0.0.1:$port/
      ;;
  esac
  QD_CALDAV_PID=$!
  trap qd_caldav_exit EXIT
  local deadline=$((SECONDS + QD_DEADLINE))
  until qd_port_open "$port"; do
    if [ $SECONDS -ge $deadline ] || ! kill -0 "$QD_CALDAV_PID" 2> /dev/null; then
      cat "$store/log" >&2
      qd_fail "$kind did not start on port $port"
    fi
    sleep 0.1
  done
  QD_CALDAV_KIND=$kind
}

# Ends the server's session: SIGTERM, and SIGKILL if it is still there at the deadline.
qd_caldav_stop() {
  [ -n "$QD_CALDAV_PID" ] || return 0
  kill -TERM -- "-$QD_CALDAV_PID" 2> /dev/null
  local deadline=$((SECONDS + QD_DEADLINE))
  while [ -n "$(qd_group_members "$QD_CALDAV_PID")" ]; do
    if [ $SECONDS -ge $deadline ]; then
      kill -KILL -- "-$QD_CALDAV_PID" 2> /dev/null
      break
    fi
    sleep 0.1
  done
  wait "$QD_CALDAV_PID" 2> /dev/null
  QD_CALDAV_PID=
}

# The test's end: the server first, then lib.sh's clean-up with the test's status.
qd_caldav_exit() {
  local status=$?
  qd_caldav_stop
  (exit "$status")
  qd_cleanup
}

# The phone against the test's server.
qd_phone() {
  /usr/bin/python3 "$QD_PHONE" "$QD_CALDAV_URL" "$@"
}

# Writes vdirsyncer's configuration (the server as a `caldav` storage, the
# folder QD_TMP/vdir as a `filesystem` one), discovers the server's calendar
# and syncs once; QD_VDIR is then that calendar's folder.
qd_vdirsyncer_setup() {
  export VDIRSYNCER_CONFIG=$QD_TMP/vdirsyncer.conf
  mkdir -p "$QD_TMP/vdir" "$QD_TMP/vdirsyncer-status"
  cat > "$VDIRSYNCER_CONFIG" << CONF
[general]
status_path = "$QD_TMP/vdirsyncer-status/"

[pair reminders]
a = "local"
b = "server"
collections = ["from b"]
conflict_resolution = "b wins"

[storage local]
type = "filesystem"
path = "$QD_TMP/vdir/"
fileext = ".ics"

[storage server]
type = "caldav"
url = "$QD_CALDAV_URL"
username = "alice"
password = "x"
CONF
  yes | vdirsyncer discover > "$QD_TMP/vdirsyncer.log" 2>&1 ||
    { cat "$QD_TMP/vdirsyncer.log" >&2; qd_fail "vdirsyncer discover failed"; }
  qd_vdirsyncer_sync
  QD_VDIR=$(find "$QD_TMP/vdir" -mindepth 1 -maxdepth 1 -type d | head -n 1)
  [ -d "$QD_VDIR" ] || qd_fail "vdirsyncer made no calendar folder in $QD_TMP/vdir"
}

# One vdirsyncer sync between the server and the folder.
qd_vdirsyncer_sync() {
  vdirsyncer sync >> "$QD_TMP/vdirsyncer.log" 2>&1 ||
    { tail -n 30 "$QD_TMP/vdirsyncer.log" >&2; qd_fail "vdirsyncer sync failed"; }
}
