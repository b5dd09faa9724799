# How the programs meet their run-time libraries.
#
# qdview and qddates carry the parts of the C++ runtime they use (libstdc++
# and libgcc, linked statically), so that they need only the C library at run
# time and start without the dynamic linker resolving libstdc++'s symbols.
# Every function in a section of its own lets the linker leave out what the
# program never calls, which keeps the file, and the pages it maps, small.
# Sanitizer and fuzz builds keep the shared runtime, which their own run-time
# libraries expect to intercept; the tests and tools keep it as well.
if(NOT QD_SANITIZE AND NOT QD_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  foreach(part qdcore qdos qdstore qdconsole qdterminal qdhost qdviewer qdeditor qdview qddates)
    target_compile_options(${part} PRIVATE -ffunction-sections -fdata-sections)
  endforeach()
  foreach(program qdview qddates)
    target_link_options(${program} PRIVATE -static-libstdc++ -static-libgcc
                        LINKER:--as-needed LINKER:--gc-sections)
  endforeach()
endif()
