# The sources follow the project's .clang-format style.
find_program(QD_CLANG_FORMAT clang-format)
if(QD_CLANG_FORMAT)
  add_test(NAME format
    COMMAND sh -c "find core console os store terminal host headless viewer editor icalendar sync qdical tests bench tools fuzz \\( -name '*.cpp' -o -name '*.h' \\) -print | xargs '${QD_CLANG_FORMAT}' --dry-run -Werror"
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
endif()
