# qdical sync with Xandikos, as the phone, vdirsyncer and the programs meet it
# (sync_caldav_flow.sh). Usage: bash sync_xandikos_test.sh BUILD_DIR
QD_CALDAV_KIND_WANTED=xandikos
source "$(dirname "$0")/sync_caldav_flow.sh"
