# Replays each fuzz target's kept corpus (tests/corpus/NAME/ for fuzz/NAME_fuzz.cpp)
# through the target in the ordinary build, without libFuzzer: an input that
# once found a fault keeps failing loudly here. A target without a corpus fails.
file(GLOB QD_FUZZ_TARGET_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*_fuzz.cpp)
foreach(src ${QD_FUZZ_TARGET_SOURCES})
  get_filename_component(target ${src} NAME_WE)
  string(REGEX REPLACE "_fuzz$" "" corpus ${target})
  # The ical_ targets need qdical, which is built only where libical is.
  if(corpus MATCHES "^ical_" AND NOT TARGET qdicalcore)
    continue()
  endif()
  add_executable(${target}_replay ${src} ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
  target_link_libraries(${target}_replay PRIVATE qdviewer qdeditor qdheadless qdterminal)
  if(corpus MATCHES "^ical_")
    target_link_libraries(${target}_replay PRIVATE qdicalcore)
  endif()
  add_test(NAME ${target}_replay
           COMMAND ${target}_replay ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${corpus})
  set_tests_properties(${target}_replay PROPERTIES TIMEOUT 300 LABELS fuzz)
endforeach()
