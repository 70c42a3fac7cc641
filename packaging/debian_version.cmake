# Sets `out` to the upstream part of the version that the first line of a
# Debian changelog (`line`) gives package `package`: the version without an
# epoch and without what Debian adds after the upstream version (a binNMU's
# "+b1", a stable update's "+deb12u1", a backport's "~bpo12+1", an NMU's
# "+nmu1", a Debian revision). Empty when the line is not the package's.
function(kv_debian_upstream_version line package out)
  set(version "")
  if(line MATCHES "^${package} \\(([0-9]+:)?([^)+~-]*)[^)]*\\) ")
    set(version "${CMAKE_MATCH_2}")
  endif()
  set(${out} "${version}" PARENT_SCOPE)
endfunction()
