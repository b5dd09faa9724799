# Installation (cmake --install) and the Debian package (cpack -G DEB) of the
# programs named in QD_INSTALLED_PROGRAMS.
#
# cmake --install puts each program in bin/ and its manual page man/NAME.1
# gzipped in share/man/man1/ (component "programs"), and the licence in
# share/doc/quill-daystone/ (component "local", with the note of the folders
# it makes). The package holds the programs and pages under /usr with
# Debian's own files instead: the copyright file and changelog.Debian.gz
# (component "debian", which cmake --install leaves out).
include(GNUInstallDirs)

set(QD_PACKAGE_NAME quill-daystone)
# The project's one version; the Debian revision counts packagings of it.
set(QD_PACKAGE_VERSION ${PROJECT_VERSION})
set(QD_PACKAGE_RELEASE 1)
set(QD_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${QD_PACKAGE_NAME})
set(QD_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(QD_PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)

find_program(QD_GZIP gzip REQUIRED)

# Adds a build step that makes OUTPUT (a .gz) from SOURCE with the maximal
# compression Debian asks for and no name or time stamp in the header, so
# that the same source always gives the same bytes. A manual page (PAGE)
# gets the version in its footer on the way.
function(qd_gzip source output)
  cmake_parse_arguments(PARSE_ARGV 2 arg "PAGE" "" "")
  get_filename_component(name ${output} NAME_WLE)
  set(copy ${QD_PACKAGING_OUT}/${name})
  if(arg_PAGE)
    set(make_copy ${CMAKE_COMMAND} -DSOURCE=${source} -DOUTPUT=${copy}
      -DVERSION=${PROJECT_VERSION} -P ${QD_PACKAGING_DIR}/page_version.cmake)
  else()
    set(make_copy ${CMAKE_COMMAND} -E copy ${source} ${copy})
  endif()
  add_custom_command(OUTPUT ${output}
    COMMAND ${make_copy}
    COMMAND ${QD_GZIP} -9nf ${copy}
    DEPENDS ${source} ${QD_PACKAGING_DIR}/page_version.cmake
    COMMENT "Compressing ${name}"
    VERBATIM)
endfunction()

# Before anything is installed, cmake --install notes in install_folders.txt
# (beside install_manifest.txt, which lists the files of the last install)
# each folder it is about to make, so that an uninstall removes those folders
# again and no folder that was there before. Folders that an earlier install
# into the same prefix made stay noted while they are there.
set(QD_INSTALL_FOLDERS ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_MANDIR}/man1 ${QD_DOC_DIR})
install(CODE "
  set(record \"${CMAKE_BINARY_DIR}/install_folders.txt\")
  set(prefix \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  set(kept)
  if(EXISTS \"\${record}\")
    file(STRINGS \"\${record}\" earlier)
    foreach(folder IN LISTS earlier)
      string(FIND \"\${folder}\" \"\${prefix}/\" at)
      if(at EQUAL 0 AND IS_DIRECTORY \"\${folder}\")
        list(APPEND kept \"\${folder}\")
      endif()
    endforeach()
  endif()
  foreach(relative ${QD_INSTALL_FOLDERS})
    set(folder \"\${prefix}/\${relative}\")
    while(NOT IS_DIRECTORY \"\${folder}\")
      list(APPEND kept \"\${folder}\")
      get_filename_component(folder \"\${folder}\" DIRECTORY)
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES kept)
  list(JOIN kept \"\\n\" lines)
  if(lines)
    string(APPEND lines \"\\n\")
  endif()
  file(WRITE \"\${record}\" \"\${lines}\")"
  COMPONENT local)

set(QD_GZIPPED_FILES)
foreach(program IN LISTS QD_INSTALLED_PROGRAMS)
  set(page ${CMAKE_SOURCE_DIR}/man/${program}.1)
  if(NOT EXISTS ${page})
    message(FATAL_ERROR "${program} is installed without a manual page: write man/${program}.1")
  endif()
  qd_gzip(${page} ${QD_PACKAGING_OUT}/${program}.1.gz PAGE)
  list(APPEND QD_GZIPPED_FILES ${QD_PACKAGING_OUT}/${program}.1.gz)
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
  # The compilers' names and versions (.comment) are no part of an installed
  # program: Debian strips them too.
  install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\"
      COMMAND_ERROR_IS_FATAL ANY)"
    COMPONENT programs)
  install(FILES ${QD_PACKAGING_OUT}/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    COMPONENT programs)
endforeach()

# The changelog's latest entry must name the version being packaged.
file(STRINGS ${QD_PACKAGING_DIR}/changelog QD_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT QD_CHANGELOG_TOP MATCHES "^${QD_PACKAGE_NAME} \\(${QD_PACKAGE_VERSION}-${QD_PACKAGE_RELEASE}\\) ")
  message(FATAL_ERROR "packaging/changelog begins with '${QD_CHANGELOG_TOP}', "
    "not an entry for ${QD_PACKAGE_VERSION}-${QD_PACKAGE_RELEASE}")
endif()
qd_gzip(${QD_PACKAGING_DIR}/changelog ${QD_PACKAGING_OUT}/changelog.Debian.gz)
list(APPEND QD_GZIPPED_FILES ${QD_PACKAGING_OUT}/changelog.Debian.gz)
add_custom_target(qd_packaging_files ALL DEPENDS ${QD_GZIPPED_FILES})

install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${QD_DOC_DIR} COMPONENT local)
install(FILES ${QD_PACKAGING_OUT}/changelog.Debian.gz ${QD_PACKAGING_DIR}/copyright
  DESTINATION ${QD_DOC_DIR} COMPONENT debian EXCLUDE_FROM_ALL)

# --- The Debian package --------------------------------------------------------
set(CPACK_PACKAGE_NAME ${QD_PACKAGE_NAME})
# One package of the programs and Debian's files (the licence stays out: the
# copyright file states it; and what cmake --install notes for an uninstall).
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL programs debian)
set(CPACK_PACKAGE_VERSION ${QD_PACKAGE_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${QD_PACKAGE_RELEASE})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGE_CONTACT "Quill-Daystone developers <dev@quill-daystone.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "daily reminders on an 80x25 text screen")
# Lines of at most 80 columns; CPack indents them and marks the empty line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "\
Two small console programs that share one reminder file, dates.qd.
qdview, meant to run at login, lists the day's reminders and waits at a
prompt with a running clock; from there it lists the reminders to come
this month or in a chosen month, or starts the editor. qddates enters
reminders (a date, a name and a message), lists them all and removes
those whose date has passed.

Both draw a PC-style colour text screen in any terminal of at least 80x24
and keep the file in code page 437 with CR LF line ends.")
if(qdical IN_LIST QD_INSTALLED_PROGRAMS)
  string(APPEND CPACK_DEBIAN_PACKAGE_DESCRIPTION "

qdical exchanges the reminders with other calendars: it exports them as
one iCalendar file and imports the events of calendars made elsewhere.")
endif()
# Binaries without symbols and directories that only root may change, as
# Debian ships them whatever the build type and umask.
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# The architecture of the machine it is built on (amd64, arm64, ...), and the
# libraries the programs link against found by dpkg-shlibdeps (package
# dpkg-dev), with a fallback when it is missing.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
find_program(QD_DPKG dpkg)
if(QD_DPKG)
  execute_process(COMMAND ${QD_DPKG} --print-architecture
    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
find_program(QD_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NOT QD_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  # qdview and qddates carry the C++ runtime; qdical links it, libical and utf8proc.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6")
  if(qdical IN_LIST QD_INSTALLED_PROGRAMS)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libical3, libutf8proc2, libstdc++6, libgcc-s1")
  endif()
endif()
include(CPack)
