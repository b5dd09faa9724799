# Copies manual page SOURCE to OUTPUT with VERSION after the package's name
# in the footer's field of its .TH line: cmake -DSOURCE=... -DOUTPUT=...
# -DVERSION=... -P page_version.cmake. A page without that field stops the build.
file(READ ${SOURCE} page)
string(REGEX MATCH "^\\.TH [^\n]* \"quill-daystone\" [^\n]*\n" title "${page}")
if(NOT title)
  message(FATAL_ERROR "${SOURCE}: the first line is not a .TH line with \"quill-daystone\" as its source")
endif()
string(REPLACE "\"quill-daystone\"" "\"quill-daystone ${VERSION}\"" versioned "${title}")
string(LENGTH "${title}" length)
string(SUBSTRING "${page}" ${length} -1 rest)
file(WRITE ${OUTPUT} "${versioned}${rest}")
