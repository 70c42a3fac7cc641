# Fills a template that the build generates: every "@NAME@" in it is
# replaced by the value of NAME, by configure_file(@ONLY), as CMake fills
# the templates it configures. The values are given as -DNAME=VALUE, or as
# the files of a folder (VALUES_DIR), each holding the value named after it
# (a final newline is not part of the value), as kv_doc_gen writes them.
# Lines that start with #cmakedefine are configure_file's too.
#
#   cmake -DTEMPLATE=IN -DOUTPUT=OUT [-DVALUES_DIR=DIR] [-DNAME=VALUE]... -P fill_template.cmake
#
# Stops without writing OUTPUT when a placeholder has no value: the template
# and its generator have drifted apart. OUTPUT is written under a temporary
# name and renamed, so that an interrupted build never leaves a partial
# document that looks up to date.

foreach(var TEMPLATE OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "fill_template.cmake: ${var} is not set")
  endif()
endforeach()

if(DEFINED VALUES_DIR)
  file(GLOB _kv_value_files RELATIVE "${VALUES_DIR}" "${VALUES_DIR}/*")
  foreach(_kv_name IN LISTS _kv_value_files)
    file(READ "${VALUES_DIR}/${_kv_name}" ${_kv_name})
    string(REGEX REPLACE "\n$" "" ${_kv_name} "${${_kv_name}}")
  endforeach()
endif()

file(READ "${TEMPLATE}" _kv_text)
# Every word configure_file would replace: none may go unnoticed.
string(REGEX MATCHALL "@[A-Za-z0-9_/.+-]+@" _kv_placeholders "${_kv_text}")
list(REMOVE_DUPLICATES _kv_placeholders)
foreach(_kv_placeholder IN LISTS _kv_placeholders)
  string(REGEX REPLACE "^@(.*)@$" "\\1" _kv_name "${_kv_placeholder}")
  if(NOT DEFINED ${_kv_name})
    message(FATAL_ERROR "${TEMPLATE}: no value for ${_kv_placeholder}")
  endif()
endforeach()

configure_file("${TEMPLATE}" "${OUTPUT}.tmp" @ONLY)
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
