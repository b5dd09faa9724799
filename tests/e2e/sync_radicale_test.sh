# qdical sync with Radicale, as the phone, vdirsyncer and the programs meet it
# (sync_caldav_flow.sh). Usage: bash sync_radicale_test.sh BUILD_DIR
QD_CALDAV_KIND_WANTED=radicale
source "$(dirname "$0")/sync_caldav_flow.sh"
