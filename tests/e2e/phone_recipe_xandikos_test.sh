# README.md's phone recipe with Xandikos, as a new user meets it
# (phone_recipe_flow.sh). Usage: bash phone_recipe_xandikos_test.sh BUILD_DIR
QD_CALDAV_KIND_WANTED=xandikos
source "$(dirname "$0")/phone_recipe_flow.sh"
