# Replays the dates file fuzz corpus through the fuzz target in the ordinary build (no libFuzzer).
add_executable(dates_file_fuzz_replay ${CMAKE_SOURCE_DIR}/fuzz/dates_file_fuzz.cpp
                                      ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
target_link_libraries(dates_file_fuzz_replay PRIVATE qdcommon)
add_test(NAME dates_file_fuzz_replay
         COMMAND dates_file_fuzz_replay ${CMAKE_CURRENT_SOURCE_DIR}/corpus/dates_file)
set_tests_properties(dates_file_fuzz_replay PROPERTIES TIMEOUT 300)
