# The tests of qdical, tests/qdical/NAME_test.cpp as test_ical_NAME, where qdical is built.
if(TARGET qdicalcore)
  file(GLOB QD_ICAL_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/qdical/*_test.cpp)
  foreach(src ${QD_ICAL_TESTS})
    get_filename_component(name ${src} NAME_WE)
    string(REGEX REPLACE "_test$" "" name ${name})
    add_executable(test_ical_${name} ${src})
    target_link_libraries(test_ical_${name} PRIVATE qdtestsupport qdicalcore GTest::gtest_main)
    target_compile_definitions(test_ical_${name} PRIVATE
      QD_ICAL_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/qdical/fixtures")
    gtest_discover_tests(test_ical_${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endforeach()
endif()
# The end-to-end import test says 77 where qdical is not built.
if(TEST e2e.ical_import_test)
  set_tests_properties(e2e.ical_import_test PROPERTIES SKIP_RETURN_CODE 77)
endif()
