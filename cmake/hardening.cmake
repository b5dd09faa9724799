# The flags Debian builds its own packages with (dpkg-buildflags with every
# hardening feature), for the programs and the libraries they are made of: a
# stack protector, format strings checked, the C library's checked
# functions, position-independent executables, and relocations made
# read-only and bound at start-up. The tests and tools keep the compiler's
# defaults.
include(CheckPIESupported)
check_pie_supported()

# Gives `target` the hardening flags.
function(qd_harden target)
  target_compile_options(${target} PRIVATE -fstack-protector-strong -Wformat
                         -Werror=format-security)
  # The checked functions need optimisation (glibc warns without it), and
  # the sanitizers check the same calls their own way.
  if(NOT QD_SANITIZE AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
    target_compile_definitions(${target} PRIVATE
      $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
  endif()
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_link_options(${target} PRIVATE LINKER:-z,relro LINKER:-z,now)
  endif()
endfunction()
