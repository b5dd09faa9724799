# Typed characters in a real terminal with a UTF-8 locale: those that have a
# code page 437 code are taken as that code, those that have none are
# refused with the bell, wherever a key is typed. The pasted text
# "Café €5 łódź" rings for €, ł and ź and stores "Café 5 ód" in code page 437.
# Usage: bash typing_test.sh BUILD_DIR
source "$(dirname "$0")/lib.sh"
qd_setup "$1"
export HOME=$QD_HOME XDG_STATE_HOME=$QD_STATE

VIEW=$QD_BUILD/qdview
DATES=$QD_BUILD/qddates
PASTED='Café €5 łódź'
TAKEN='Café 5 ód'
TAKEN_CP437='Caf\202 5 \242d'  # é is 130, ó is 162
FIRST_RUN="Is This Your First Time Running Quill-Daystone. (Y/N):"

# The number of bells written to the terminal so far.
bells() {
  tr -cd '\a' < "$QD_LOG/typescript" | wc -c
}

# Waits until `n` bells have been written; fails at the deadline.
wait_bells() {
  local n=$1 what=$2 deadline=$((SECONDS + QD_DEADLINE))
  until [ "$(bells)" -ge "$n" ]; do
    [ $SECONDS -ge $deadline ] && qd_fail "$what: $(bells) bells, not $n"
    sleep 0.05
  done
}

# Pastes `text` into the pane as a terminal's paste does.
paste_text() {
  qd_tmux set-buffer -b typed -- "$1"
  qd_tmux paste-buffer -b typed -t qd
}

# The editor: a single-key question, then a name and a message pasted.
test_editor() {
  printf 'END\r\n' > "$QD_WORK/dates.qd"
  qd_start_logged "$DATES"
  qd_wait_for "$FIRST_RUN"
  # ł has no code: the bell, and the question waits on.
  paste_text 'ł'
  wait_bells 1 "ł at the first-run question"
  qd_expect_eq "$FIRST_RUN" "$(qd_screen | grep -F "$FIRST_RUN" | sed 's/ *$//')" \
    "the first-run question after ł"
  qd_keys N
  qd_wait_for "Enter Choice: ?"
  qd_editor_new_reminder 12-25-2030
  paste_text "$PASTED"
  qd_wait_for "(Max. 10 Char.): ? $TAKEN"
  wait_bells 4 "the name"
  qd_expect_eq 4 "$(bells)" "the bells after the pasted name"
  qd_keys Enter
  qd_wait_for "(Max. 70 Char.):"
  paste_text "$PASTED"
  qd_wait_for "? $TAKEN"
  wait_bells 7 "the message"
  qd_expect_eq 7 "$(bells)" "the bells after the pasted message"
  qd_editor_confirm_and_save
  qd_expect_eq "$(printf "12-25-2030\r\n$TAKEN_CP437\r\n$TAKEN_CP437\r\nEND\r\n" | od -An -c)" \
    "$(od -An -c < "$QD_WORK/dates.qd")" "the stored bytes"
  qd_keys 4 Enter
  qd_expect_eq 0 "$(qd_wait_logged)" "the editor's status"
}

# The viewer's prompt, where any other key ends it: a character without a
# code rings and is not that key.
test_viewer_prompt() {
  printf 'END\r\n' > "$QD_WORK/dates.qd"
  qd_start_logged "$VIEW"
  qd_wait_for "<If The Time Or Date Shown Is Incorrect Then Press [C]>"
  paste_text '€'
  wait_bells 1 "€ at the viewer's prompt"
  [ -s "$QD_LOG/status" ] && qd_expect_eq "still running" "ended" "the viewer after €"
  qd_keys x
  qd_expect_eq 0 "$(qd_wait_logged)" "the viewer's status after x"
  qd_expect_eq 1 "$(bells)" "the bells at the viewer's prompt"
}

test_editor
test_viewer_prompt
qd_finish
