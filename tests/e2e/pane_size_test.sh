# The harness itself: a program started by qd_start sees, from its first
# moment on, the size the test set, also right after the window was resized
# there and back (tmux then still has older sizes queued for the pane's
# terminal) and when the size changes from one program to the next.
# Usage: bash pane_size_test.sh BUILD_DIR
source "$(dirname "$0")/lib.sh"
qd_setup "$1"

# Starts a program at `columns` x `rows` that reads its terminal's size every
# 10 ms for half a second, as a program reading it at its start would at
# any moment of that time; checks every reading.
expect_size_throughout() {
  local columns=$1 rows=$2 what=$3
  rm -f "$QD_WORK/sizes"
  QD_COLUMNS=$columns QD_ROWS=$rows qd_start sh -c \
    'for k in $(seq 50); do stty size >> sizes.tmp; sleep 0.01; done; mv sizes.tmp sizes; exec sleep 1000000'
  qd_wait_file "$QD_WORK/sizes"
  qd_expect_eq "$rows $columns" "$(sort -u "$QD_WORK/sizes" | tr '\n' ' ' | sed 's/ $//')" \
    "the sizes the program read $what"
}

qd_start sh -c 'exec sleep 1000000'
round=1
while [ $round -le 2 ]; do
  # There and back and there again, quicker than tmux passes sizes on.
  qd_resize_window 79 24
  qd_resize_window 80 25
  qd_resize_window 79 24
  expect_size_throughout 79 24 "after resizes there and back (round $round)"
  expect_size_throughout 80 25 "on 80x25 after 79x24 (round $round)"
  expect_size_throughout 80 24 "on 80x24 after 80x25 (round $round)"
  expect_size_throughout 80 24 "on the same size again (round $round)"
  round=$((round + 1))
done

qd_finish
