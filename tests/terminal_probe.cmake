# A small program on the terminal console, for the end-to-end tests of the
# terminal display, the raw mode and the ways a program ends.
add_executable(qd_terminal_probe ${CMAKE_CURRENT_SOURCE_DIR}/e2e/terminal_probe.cpp)
target_link_libraries(qd_terminal_probe PRIVATE qdhost)
set_target_properties(qd_terminal_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
