# The upstream part of a Debian changelog's version, for every kind of
# version Debian's side may give the package.
#
#   cmake -P debian_version_test.cmake
include("${CMAKE_CURRENT_LIST_DIR}/../debian_version.cmake")

# "first line of the changelog|upstream part"
set(cases
  "kvinkjetopt (1.0.0) unstable\\; urgency=medium|1.0.0"
  "kvinkjetopt (1.0.0+b1) unstable\\; urgency=low, binary-only=yes|1.0.0"
  "kvinkjetopt (1.0.0+deb12u1) bookworm\\; urgency=medium|1.0.0"
  "kvinkjetopt (1.0.0~bpo12+1) bookworm-backports\\; urgency=medium|1.0.0"
  "kvinkjetopt (1.0.0+nmu1) unstable\\; urgency=medium|1.0.0"
  "kvinkjetopt (2:1.2.3-4) unstable\\; urgency=medium|1.2.3"
  "kvinkjetopt (1.0.1) unstable\\; urgency=medium|1.0.1"
  "kvinkjetopt (1.0.0.1) unstable\\; urgency=medium|1.0.0.1"
  "kvinkjetopt-sample (1.0.0) unstable\\; urgency=medium|"
  "kvinkjetopt 1.0.0 unstable|"
)
set(failures 0)
foreach(case IN LISTS cases)
  string(FIND "${case}" "|" bar REVERSE)
  string(SUBSTRING "${case}" 0 ${bar} line)
  math(EXPR after "${bar} + 1")
  string(SUBSTRING "${case}" ${after} -1 want)
  kv_debian_upstream_version("${line}" kvinkjetopt got)
  if(NOT got STREQUAL want)
    message("FAIL: '${line}' gave '${got}', want '${want}'")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} failed")
endif()
message("debian_version: all checks passed")
