# qddates' first run between two login syncs of the phone recipe, with
# Xandikos (phone_first_run_flow.sh). Usage: bash phone_first_run_xandikos_test.sh BUILD_DIR
QD_CALDAV_KIND_WANTED=xandikos
source "$(dirname "$0")/phone_first_run_flow.sh"
