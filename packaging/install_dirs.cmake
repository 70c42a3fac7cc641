# For the install scripts run by cmake_install.cmake.

# Sets `out` to the destination folder `dir` as an absolute path without
# DESTDIR, resolved as install() does: against the prefix given at install
# time.
function(_kv_full_dir dir out)
  if(NOT IS_ABSOLUTE "${dir}")
    set(dir "${CMAKE_INSTALL_PREFIX}/${dir}")
  endif()
  set(${out} "${dir}" PARENT_SCOPE)
endfunction()
