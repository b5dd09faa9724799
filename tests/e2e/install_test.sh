# Installing: `cmake --install` into a prefix of the test's own, the installed
# programs' --version and --help, the manual pages, the README's uninstall,
# and the Debian package, which lintian (where installed) must pass without
# a word, pedantic and informational tags included.
# Usage: bash install_test.sh BUILD_DIR
set -u
BUILD=${1:-}
if [ -z "$BUILD" ] || [ ! -f "$BUILD/CMakeCache.txt" ]; then
  echo "usage: $0 BUILD_DIR (a configured build directory)" >&2
  exit 2
fi
BUILD=$(cd "$BUILD" && pwd)
TMP=$(mktemp -d "${TMPDIR:-/tmp}/qd-install.XXXXXX")
trap 'rm -rf "$TMP"' EXIT
FAILURES=0

fail() {
  echo "FAIL: $*" >&2
  FAILURES=$((FAILURES + 1))
}

expect_eq() {  # expected actual what
  [ "$1" = "$2" ] || fail "$3: expected '$1', got '$2'"
}

# The programs: qdical comes with a build that found libical.
PROGRAMS="qdview qddates"
[ -x "$BUILD/qdical" ] && PROGRAMS="qdview qddates qdical"
# The files an installation must hold, relative to its prefix: the programs,
# their pages and the licence; the package has Debian's copyright file and
# changelog instead of the licence.
files_with() {  # extra-file...
  {
    for program in $PROGRAMS; do
      echo "bin/$program"
      echo "share/man/man1/$program.1.gz"
    done
    printf '%s\n' "$@"
  } | LC_ALL=C sort
}
EXPECTED_FILES=$(files_with share/doc/quill-daystone/LICENSE)
PACKAGE_FILES=$(files_with share/doc/quill-daystone/changelog.Debian.gz share/doc/quill-daystone/copyright)

# The release's version: the one the build was configured with (project(VERSION ...)).
VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$BUILD/CMakeCache.txt")
[ -n "$VERSION" ] || fail "no project version in $BUILD/CMakeCache.txt"

# --- cmake --install into a temporary prefix --------------------------------------
# The prefix has an empty bin/ already, as /usr/local has: it stays after the uninstall.
PREFIX=$TMP/prefix
mkdir -p "$PREFIX/bin"
# The install writes the lists of what it made into the build folder, as
# other tests' installs do: one at a time, and this one's lists kept here.
# It runs twice, as a user installs again over an earlier install: the
# uninstall must still remove the folders the first one made.
mkdir -p "$TMP/build"
if ! flock "$BUILD/install.lock" sh -c 'cmake --install "$1" --prefix "$2" &&
    cmake --install "$1" --prefix "$2" &&
    cp "$1/install_manifest.txt" "$1/install_folders.txt" "$3/"' \
    sh "$BUILD" "$PREFIX" "$TMP/build" > "$TMP/install.log" 2>&1; then
  cat "$TMP/install.log" >&2
  fail "cmake --install failed"
fi
expect_eq "$EXPECTED_FILES" "$(cd "$PREFIX" 2> /dev/null && find . -type f | sed 's|^\./||' | LC_ALL=C sort)" \
  "files installed into the prefix"
for program in qdview qddates; do
  [ -x "$PREFIX/bin/$program" ] || fail "$PREFIX/bin/$program is not executable"
  # At run time the C library and nothing else (sanitizer builds need their runtimes).
  if [ "${QD_SANITIZE:-OFF}" != ON ] && command -v readelf > /dev/null; then
    needed=$(readelf -d "$PREFIX/bin/$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' |
      grep -v -e '^libc\.so\.' -e '^ld-linux')
    [ -z "$needed" ] || fail "$program needs more than the C library: $needed"
  fi
done

# The installed programs, run from elsewhere, in a folder and HOME of the test's own.
mkdir -p "$TMP/home" "$TMP/work"
run() {  # program args... (stdin from /dev/null; prints stdout; status in $TMP/rc)
  (cd "$TMP/work" && env HOME="$TMP/home" XDG_STATE_HOME="$TMP/home/state" "$@" < /dev/null)
  echo $? > "$TMP/rc"
}
for program in $PROGRAMS; do
  expect_eq "$program $VERSION" "$(run "$PREFIX/bin/$program" --version)" "$program --version"
  expect_eq 0 "$(cat "$TMP/rc")" "$program --version exit status"
done
for program in qdview qddates; do
  help=$(run "$PREFIX/bin/$program" --help)
  expect_eq 0 "$(cat "$TMP/rc")" "$program --help exit status"
  expect_eq "Usage: $program" "$(head -n 1 <<< "$help" | cut -d' ' -f1-2)" "$program --help first line"
  [ "$(wc -l <<< "$help")" -ge 2 ] || fail "$program --help says no more than '$help'"
done
# --help and --version touch no file: the folder and HOME stay empty.
expect_eq "" "$(ls -A "$TMP/work" "$TMP/home" | grep -v ':$' | grep .)" "files made by --help and --version"

# The installed viewer finds the installed editor beside it: "*" from a
# redirected input starts it, and the editor's title shows in the transcript.
printf '*N4' > "$TMP/keys"
printf 'END\r\n' > "$TMP/work/dates.qd"
(cd "$TMP/work" && env HOME="$TMP/home" XDG_STATE_HOME="$TMP/home/state" PATH=/usr/bin:/bin \
  timeout 60 "$PREFIX/bin/qdview" < "$TMP/keys" > "$TMP/star.out" 2>&1)
grep -q 'Bad command or file name' "$TMP/star.out" &&
  fail "the installed qdview did not find qddates beside it"
grep -q 'Version 1.1' "$TMP/star.out" ||
  fail "the installed qdview did not start the installed qddates: $(tr -d '\r' < "$TMP/star.out" | tail -n 5)"

# --- The manual pages ------------------------------------------------------------
check_sections() {  # page.gz section...
  local page=$1 section
  shift
  for section in "$@"; do
    zcat "$page" | grep -q "^\.SH \"\?$section\"\?\$" || fail "$(basename "$page") has no section $section"
  done
}
check_rendered() {  # rendered-text section...
  local text=$1 section
  shift
  for section in "$@"; do
    grep -q "^$section\$" <<< "$text" || fail "the rendered page has no heading $section"
  done
}
SOURCE=${QD_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
for page in $PROGRAMS; do
  file=$PREFIX/share/man/man1/$page.1.gz
  [ -f "$file" ] || continue
  # The installed page is the page in man/, whole, with the version in its footer.
  cmp -s <(zcat "$file") <(sed "1s/ \"quill-daystone\" / \"quill-daystone $VERSION\" /" "$SOURCE/man/$page.1") ||
    fail "$page.1.gz is not man/$page.1 with version $VERSION: $(zcat "$file" | head -n 1)"
  if command -v man > /dev/null; then
    footer=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l -P cat "$file" 2> /dev/null | grep . | tail -n 1)
    [[ $footer == "quill-daystone $VERSION "* ]] || fail "the footer of $page.1 is '$footer'"
  fi
  [ "$page" = qdical ] && continue
  check_sections "$file" NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES "SEE ALSO"
  if command -v man > /dev/null; then
    rendered=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l -P cat "$file" 2> "$TMP/man.err")
    [ $? -eq 0 ] || fail "man -l $page.1 failed"
    [ -s "$TMP/man.err" ] && fail "man -l $page.1 warns: $(cat "$TMP/man.err")"
    upper=$(tr '[:lower:]' '[:upper:]' <<< "$page")
    grep -q "^$upper(1)" <<< "$rendered" || fail "the rendered $page.1 has no $upper(1) header"
    grep -q "^ *$page - " <<< "$rendered" || fail "the rendered $page.1 has no NAME line"
    check_rendered "$rendered" NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES "SEE ALSO"
  else
    echo "man is not installed: checked $page.1 by its section lines only"
  fi
done

# --- The README's uninstall -------------------------------------------------------
# Its lines, run as written (without sudo, with the copies of this install's
# lists for build/), remove every file and every folder the install made,
# and nothing else.
uninstall=$(awk '/^## Install and uninstall/ { on = 1; next } /^## / { on = 0 }
    on && /to uninstall.*:$/ { take = 1; next } take && /^    / { print; found = 1; next }
    take && found { exit }' "$SOURCE/README.md" | sed -e 's/^ *//' -e 's/sudo //g' -e "s|build/|$TMP/build/|g")
if [ -z "$uninstall" ]; then
  fail "no uninstall lines in README.md"
else
  (cd "$TMP" && sh -e -c "$uninstall") > "$TMP/uninstall.log" 2>&1 ||
    fail "the README's uninstall failed: $(cat "$TMP/uninstall.log")"
  expect_eq ". ./bin" "$(cd "$PREFIX" && find . | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')" \
    "what the uninstall left in the prefix"
fi

# --- The Debian package ----------------------------------------------------------
# Runs lintian on package `deb`, which must pass without a word (errors,
# warnings, notes, informational and pedantic tags alike). As root, lintian
# runs as user 65534 on a copy in a folder of its own (lintian itself warns
# when run as root), from that folder. A sanitizer build cannot fortify the C
# library's calls (the sanitizers check them their own way): lintian's
# informational tag for that is all it may say there.
run_lintian() {
  local deb=$1
  if ! command -v lintian > /dev/null; then
    echo "SKIP: lintian is not installed; the package was not checked by it"
    return
  fi
  local -a as=()
  local copy=$deb
  if [ "$(id -u)" = 0 ]; then
    mkdir -p "$TMP/lintian"
    cp "$deb" "$TMP/lintian/"
    copy=$TMP/lintian/$(basename "$deb")
    chmod 755 "$TMP" "$TMP/lintian"
    chmod 644 "$copy"
    as=(setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$TMP/lintian")
  fi
  local said
  said=$(cd "$(dirname "$copy")" && "${as[@]}" lintian -EvI --pedantic "$copy" 2>&1)
  local status=$?
  [ $status -eq 0 ] || fail "lintian failed (exit status $status): $said"
  if [ "${QD_SANITIZE:-OFF}" = ON ]; then
    said=$(grep -v '^I: quill-daystone: hardening-no-fortify-functions \[usr/bin/qd[a-z]*\]$' <<< "$said")
  fi
  expect_eq "" "$said" "what lintian says about $(basename "$deb")"
}

if ! command -v dpkg-deb > /dev/null || ! command -v cpack > /dev/null; then
  echo "SKIP: dpkg-deb or cpack is not installed; the Debian package was not built"
else
  DEBDIR=$TMP/deb
  if (cd "$BUILD" && cpack -G DEB -B "$DEBDIR") > "$TMP/cpack.log" 2>&1; then
    deb=$(find "$DEBDIR" -maxdepth 1 -name '*.deb' | head -n 1)
    if [ -z "$deb" ]; then
      fail "cpack made no .deb: $(cat "$TMP/cpack.log")"
    else
      # Files in the package, under its prefix /usr.
      listed=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sed 's|^\./usr/||' | LC_ALL=C sort)
      expect_eq "$PACKAGE_FILES" "$listed" "files in the Debian package"
      expect_eq quill-daystone "$(dpkg-deb -f "$deb" Package)" "package name"
      expect_eq "$VERSION-1" "$(dpkg-deb -f "$deb" Version)" "package version"
      arch=$(dpkg-deb -f "$deb" Architecture)
      if command -v dpkg > /dev/null; then
        expect_eq "$(dpkg --print-architecture)" "$arch" "package architecture"
      fi
      depends=$(dpkg-deb -f "$deb" Depends)
      grep -q '\blibc6\b' <<< "$depends" || fail "package Depends '$depends' lacks libc6"
      expect_eq utils "$(dpkg-deb -f "$deb" Section)" "package section"
      expect_eq optional "$(dpkg-deb -f "$deb" Priority)" "package priority"
      # qdview and qddates carry the C++ runtime: they need the C library alone
      # (a sanitizer build also needs the sanitizers' libraries and libstdc++;
      # without dpkg-shlibdeps the package names a fixed list). qdical brings
      # libical's needs, so with it the two are asked about by themselves.
      if [ "${QD_SANITIZE:-OFF}" != ON ] && command -v dpkg-shlibdeps > /dev/null; then
        if [ -x "$BUILD/qdical" ]; then
          mkdir -p "$TMP/shlibs/debian" && : > "$TMP/shlibs/debian/control"
          depends=$(cd "$TMP/shlibs" && dpkg-shlibdeps -O "$BUILD/qdview" "$BUILD/qddates" 2> /dev/null |
            sed -n 's/^shlibs:Depends=//p')
        fi
        others=$(tr ',' '\n' <<< "$depends" | sed 's/^ *//; s/ .*//' | grep -v '^libc6$')
        [ -z "$others" ] || fail "qdview and qddates need '$depends', more than libc6"
      fi
      # The packaged programs are the built ones.
      mkdir -p "$TMP/unpacked"
      dpkg-deb -x "$deb" "$TMP/unpacked"
      for program in $PROGRAMS; do
        expect_eq "$program $VERSION" "$("$TMP/unpacked/usr/bin/$program" --version < /dev/null)" \
          "packaged $program --version"
        # No compiler's note in a packaged program.
        if command -v readelf > /dev/null && readelf -S "$TMP/unpacked/usr/bin/$program" | grep -qF .comment; then
          fail "the packaged $program has a .comment section"
        fi
      done
      run_lintian "$deb"
    fi
  else
    fail "cpack -G DEB failed: $(tail -n 20 "$TMP/cpack.log")"
  fi
fi

if [ "$FAILURES" -ne 0 ]; then
  echo "$FAILURES check(s) failed" >&2
  exit 1
fi
echo "ok"
