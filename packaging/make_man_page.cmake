# Splices the generated option list into the configured manual page and
# compresses the result.
#
#   cmake -DPAGE_IN=... -DOPTIONS=... -DPAGE_OUT=... [-DGZIP=...] -P make_man_page.cmake
#
# With GZIP set, PAGE_OUT.gz is written as well (-n: no name or time stamp,
# so the package's bytes depend on the sources alone).

foreach(var PAGE_IN OPTIONS PAGE_OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "make_man_page.cmake: ${var} is not set")
  endif()
endforeach()

set(placeholder "@KV_MAN_OPTIONS@\n")
file(READ "${PAGE_IN}" page)
file(READ "${OPTIONS}" options)
string(FIND "${page}" "${placeholder}" first)
string(FIND "${page}" "${placeholder}" last REVERSE)
if(first EQUAL -1 OR NOT first EQUAL last)
  message(FATAL_ERROR "${PAGE_IN}: the options placeholder must stand exactly once on a line of its own")
endif()
string(REPLACE "${placeholder}" "${options}" page "${page}")

# Written under a temporary name and renamed, so that an interrupted build
# never leaves a partial page that looks up to date.
file(WRITE "${PAGE_OUT}.tmp" "${page}")
file(RENAME "${PAGE_OUT}.tmp" "${PAGE_OUT}")

if(GZIP)
  execute_process(COMMAND "${GZIP}" -9 -n -c "${PAGE_OUT}"
                  OUTPUT_FILE "${PAGE_OUT}.gz.tmp"
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    file(REMOVE "${PAGE_OUT}.gz.tmp")
    message(FATAL_ERROR "${GZIP} failed on ${PAGE_OUT}: ${result}")
  endif()
  file(RENAME "${PAGE_OUT}.gz.tmp" "${PAGE_OUT}.gz")
endif()
