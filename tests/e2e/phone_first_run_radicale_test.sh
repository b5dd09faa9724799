# qddates' first run between two login syncs of the phone recipe, with
# Radicale (phone_first_run_flow.sh). Usage: bash phone_first_run_radicale_test.sh BUILD_DIR
QD_CALDAV_KIND_WANTED=radicale
source "$(dirname "$0")/phone_first_run_flow.sh"
