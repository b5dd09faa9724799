# The screen converter of the end-to-end tests: tmux captures into screen files
# and comparisons with the expected screens in tests/screens/.
add_executable(qd_screen_capture ${CMAKE_CURRENT_SOURCE_DIR}/e2e/screen_capture.cpp)
set_target_properties(qd_screen_capture PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
