# README.md's phone recipe with Radicale, as a new user meets it
# (phone_recipe_flow.sh). Usage: bash phone_recipe_radicale_test.sh BUILD_DIR
QD_CALDAV_KIND_WANTED=radicale
source "$(dirname "$0")/phone_recipe_flow.sh"
