# The login recipe of the README and of qdview(1): the same lines in both,
# and run by sh as ~/.profile is, it starts the viewer only on a terminal,
# outside tmux and screen, where qdview is installed, in the folder it names.
# Usage: bash login_recipe_test.sh BUILD_DIR
source "$(dirname "$0")/lib.sh"
qd_setup "$1"
SOURCE=${QD_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}

# The recipe's lines, without their indentation: the README's indented block
# under "Running at login", and the .nf block of the page's RUNNING AT LOGIN.
readme_recipe() {
  awk '/^## Running at login/ { on = 1; next } /^## / { on = 0 }
       on && /^    / { print; found = 1; next } on && found && /^$/ { exit }' "$SOURCE/README.md" |
    sed 's/^ *//'
}
page_recipe() {
  awk '/^\.SH RUNNING AT LOGIN/ { on = 1 } on && /^\.fi/ { exit } on && copy { print }
       on && /^\.nf/ { copy = 1 }' "$SOURCE/man/qdview.1" | sed 's/^ *//'
}

recipe=$(readme_recipe)
[ -n "$recipe" ] || qd_fail "no login recipe in README.md"
qd_expect_eq "$recipe" "$(page_recipe)" "the login recipe of qdview(1) against the README's"
printf '%s\n' "$recipe" > "$QD_TMP/profile"

# A stand-in qdview that says where it was started and from which folder variable.
mkdir -p "$QD_TMP/bin"
cat > "$QD_TMP/bin/qdview" << 'STUB'
#!/bin/sh
echo "VIEWER STARTED in $QUILL_DAYSTONE_DIR"
STUB
chmod +x "$QD_TMP/bin/qdview"
# A PATH without any qdview, whether or not the programs are installed on
# this machine: the shell and sleep alone.
mkdir -p "$QD_TMP/no-qdview"
ln -s "$(command -v sh)" "$(command -v sleep)" "$QD_TMP/no-qdview/"

# Runs the recipe with sh in the pane (a terminal) with `variables`, then
# DONE; prints what the pane shows. (Called in a subshell: the server is
# started beforehand.)
run_recipe_in_pane() {
  qd_start env "$@" HOME="$QD_HOME" sh -c '. "$0"; echo DONE; exec sleep 1000000' "$QD_TMP/profile"
  qd_wait_for DONE
  qd_screen | sed 's/ *$//' | grep .
}

qd_start_server
qd_expect_eq "VIEWER STARTED in $QD_HOME/reminders
DONE" "$(run_recipe_in_pane PATH="$QD_TMP/bin:$PATH")" "the recipe on a terminal"
qd_expect_eq "DONE" "$(run_recipe_in_pane PATH="$QD_TMP/bin:$PATH" TMUX=/tmp/tmux-0/default,1,0)" \
  "the recipe inside tmux"
qd_expect_eq "DONE" "$(run_recipe_in_pane PATH="$QD_TMP/bin:$PATH" STY=1234.pts-0.host)" \
  "the recipe inside screen"
qd_expect_eq "DONE" "$(run_recipe_in_pane PATH="$QD_TMP/no-qdview")" "the recipe without qdview installed"
qd_expect_eq "DONE" "$(env -i PATH="$QD_TMP/bin:$PATH" HOME="$QD_HOME" \
  sh -c '. "$0"; echo DONE' "$QD_TMP/profile" < /dev/null 2>&1)" "the recipe without a terminal"
qd_finish
