# Undoes the install that this build recorded for the environment's DESTDIR
# (kv_install_record.cmake has the record's form):
#
#   DESTDIR=$HOME/stage cmake --build build/install --target uninstall
#   DESTDIR=... cmake -DKV_INSTALL_RECORDS=<build>/install-records \
#                     [-DPREFIX=<prefix>] -P cmake/kv_uninstall.cmake
#
# Only what the record lists goes: a file that still holds the bytes the
# install wrote, a link that still points where it did, then each folder
# the install created once it is empty. A name that stood there before the
# install, a file changed since (an admin's edited rc file), a folder that
# holds anything else, anything whose folder now resolves elsewhere than at
# the install (a link swapped in), and anything under a folder that someone
# other than root or the runner may change (kv_check_folders) are left and
# named. Nothing is removed when no record, or more than one (several
# prefixes), matches DESTDIR.

cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/kv_install_record.cmake")

# A refusal says why on one unwrapped line, then stops before anything is
# removed. It stops at the script's top level, where CMake names the line
# alone rather than a call stack, and its reason is never passed through a
# list, which would drop the "; " between recorded installs.

if(NOT KV_INSTALL_RECORDS)
  message(NOTICE "uninstall refused: give the build's record folder: -DKV_INSTALL_RECORDS=<build>/install-records")
  message(FATAL_ERROR "nothing was removed")
endif()
set(destdir "$ENV{DESTDIR}")
if(NOT destdir STREQUAL "" AND NOT IS_ABSOLUTE "${destdir}")
  message(NOTICE "uninstall refused: DESTDIR '${destdir}' is relative: give the absolute \
path the install resolved it to")
  message(FATAL_ERROR "nothing was removed")
endif()
string(REGEX REPLACE "/+$" "" destdir "${destdir}")
if(destdir STREQUAL "")
  set(where "the root (DESTDIR empty)")
else()
  set(where "DESTDIR ${destdir}")
endif()

file(GLOB records "${KV_INSTALL_RECORDS}/*.record")
set(chosen "")
set(prefixes "")
set(recorded "")
foreach(record IN LISTS records)
  kv_install_record_read("${record}" rec)
  list(APPEND recorded "DESTDIR '${rec_DESTDIR}' prefix ${rec_PREFIX}")
  if(rec_DESTDIR STREQUAL destdir AND (NOT DEFINED PREFIX OR rec_PREFIX STREQUAL PREFIX))
    list(APPEND chosen "${record}")
    list(APPEND prefixes "${rec_PREFIX}")
  endif()
endforeach()
list(LENGTH chosen count)
if(count EQUAL 0)
  list(JOIN recorded "; " recorded)
  if(recorded STREQUAL "")
    set(recorded "none")
  endif()
  set(asked "")
  if(DEFINED PREFIX)
    set(asked " with prefix ${PREFIX}")
  endif()
  message(NOTICE "uninstall refused: no install of this build to ${where}${asked} is recorded in \
${KV_INSTALL_RECORDS} (recorded: ${recorded})")
  message(FATAL_ERROR "nothing was removed")
elseif(count GREATER 1)
  list(JOIN prefixes ", " prefixes)
  message(NOTICE "uninstall refused: this build installed to ${where} with several prefixes (${prefixes}); \
name one: DESTDIR='${destdir}' ${CMAKE_COMMAND} -DKV_INSTALL_RECORDS=${KV_INSTALL_RECORDS} -DPREFIX=<prefix> -P ${CMAKE_CURRENT_LIST_FILE}")
  message(FATAL_ERROR "nothing was removed")
endif()
kv_install_record_read("${chosen}" rec)

# Besides root, the one owner a folder on the way to an entry may have.
execute_process(COMMAND id -u OUTPUT_VARIABLE runner RESULT_VARIABLE status
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT status EQUAL 0 OR NOT runner MATCHES "^[0-9]+$")
  message(NOTICE "uninstall refused: cannot tell who runs the uninstall: 'id -u' failed")
  message(FATAL_ERROR "nothing was removed")
endif()
message(STATUS "Uninstalling what ${chosen} records: ${where}, prefix ${rec_PREFIX}")

set(left "")
set(failed "")
set(removed 0)

# Whether the entry's folder still resolves to where the install wrote.
# Sets in_place: the entry still stands, in the folder it was installed in
# (a moved folder is noted in `left`).
macro(kv_still_in_place full real)
  set(in_place FALSE)
  if(EXISTS "${full}" OR IS_SYMLINK "${full}")
    kv_install_real_folder("${full}" now)
    if(now STREQUAL real)
      set(in_place TRUE)
    else()
      list(APPEND left "${full} (its folder now resolves to ${now}, not ${real})")
    endif()
  endif()
endmacro()

# Whether `name` in the folder `real` (resolved, as the record has it) may
# be removed by that path; sets `why` (empty when it may, else the reason
# in parentheses) and `entry_type` (folder, link, file or other; empty when
# the entry is gone).
#
# CMake holds no folder open between a hash and a removal, so the path is
# only as stable as the folders on it. Each folder from / down must belong
# to root or the runner and be writable by no one else, unless it is sticky
# (as /tmp) and the next name on the way belongs to root or the runner.
# Then no other user can rename, exchange or replace anything on the path,
# and this check is what makes the entry hashed the entry removed. As root
# a folder its group may write fails too: a 2775 model folder lets the
# group plant names, so its entries are left (not the whole run refused).
# Without root only the owner and write by others count: the runner
# removes only what it could remove by hand, and the group of a user's
# folders is commonly the user's own (umask 002).
function(kv_check_folders real name)
  set(paths "/")
  set(path "")
  string(REPLACE "/" ";" parts "${real}")
  foreach(part IN LISTS parts)
    if(NOT part STREQUAL "")
      string(APPEND path "/${part}")
      list(APPEND paths "${path}")
    endif()
  endforeach()
  list(APPEND paths "${path}/${name}")
  # stat looks at each name without following it, one line per name found:
  # owner, group, the raw mode in hex, the owner's and group's names.
  execute_process(COMMAND stat "--printf=%u\t%g\t%f\t%U\t%G\t%n\n" -- ${paths}
                  OUTPUT_VARIABLE lines ERROR_QUIET)
  string(REPLACE "\n" ";" lines "${lines}")
  foreach(line IN LISTS lines)
    string(REPLACE "\t" ";" fields "${line}")
    list(LENGTH fields count)
    if(count EQUAL 6)
      list(GET fields 5 path)
      list(FIND paths "${path}" index)
      if(index GREATER_EQUAL 0)
        set(stat_${index} "${fields}")
      endif()
    endif()
  endforeach()

  set(why "" PARENT_SCOPE)
  set(entry_type "" PARENT_SCOPE)
  list(LENGTH paths count)
  math(EXPR last "${count} - 1")
  set(sticky_before "")
  foreach(index RANGE 0 ${last})
    list(GET paths ${index} path)
    if(NOT DEFINED stat_${index})
      if(index LESS last)
        set(why "(folder ${path} cannot be looked at)" PARENT_SCOPE)
      endif()
      return()
    endif()
    list(GET stat_${index} 0 uid)
    list(GET stat_${index} 1 gid)
    list(GET stat_${index} 2 mode)
    list(GET stat_${index} 3 user)
    list(GET stat_${index} 4 group)
    if(user STREQUAL "UNKNOWN")
      set(user "${uid}")
    endif()
    if(group STREQUAL "UNKNOWN")
      set(group "${gid}")
    endif()
    set(trusted FALSE)
    if(uid EQUAL 0 OR uid EQUAL runner)
      set(trusted TRUE)
    endif()
    # The type bits (S_IFMT) and, in octal, 01000 sticky, 020 and 02 write.
    math(EXPR type "0x${mode} & 0xF000")
    math(EXPR sticky "0x${mode} & 0x200")
    math(EXPR group_write "0x${mode} & 0x10")
    math(EXPR other_write "0x${mode} & 0x2")
    if(index EQUAL last)
      if(sticky_before AND NOT trusted)
        set(why "(owned by ${user}, in the sticky folder ${sticky_before})" PARENT_SCOPE)
      endif()
      if(type EQUAL 16384)
        set(entry_type folder PARENT_SCOPE)
      elseif(type EQUAL 40960)
        set(entry_type link PARENT_SCOPE)
      elseif(type EQUAL 32768)
        set(entry_type file PARENT_SCOPE)
      else()
        set(entry_type other PARENT_SCOPE)
      endif()
      return()
    endif()
    if(NOT type EQUAL 16384)
      set(why "(${path} is no longer a folder)" PARENT_SCOPE)
      return()
    endif()
    if(NOT trusted)
      set(why "(folder ${path} owned by ${user})" PARENT_SCOPE)
      return()
    endif()
    if(NOT runner EQUAL 0)
      set(group_write 0)
    endif()
    set(sticky_before "")
    if(other_write OR group_write)
      if(sticky)
        set(sticky_before "${path}")
      elseif(other_write)
        set(why "(folder ${path} writable by others)" PARENT_SCOPE)
        return()
      else()
        set(why "(folder ${path} writable by group ${group})" PARENT_SCOPE)
        return()
      endif()
    endif()
  endforeach()
endfunction()

# The path by which `name` in the resolved folder `real` is looked at and
# removed: that folder was checked, the recorded path may lead through links.
macro(kv_checked_path real name)
  if(real STREQUAL "/")
    set(at "/${name}")
  else()
    set(at "${real}/${name}")
  endif()
endmacro()

# Removes the entry at `at`, which the log names by its recorded path `full`.
macro(kv_remove full at)
  file(REMOVE "${at}")
  if(EXISTS "${at}" OR IS_SYMLINK "${at}")
    list(APPEND failed "${full}")
  else()
    message(STATUS "Removed: ${full}")
    math(EXPR removed "${removed} + 1")
  endif()
endmacro()

# Files and links, the latest installed first; then the folders.
set(entries "${rec_ENTRIES}")
list(REVERSE entries)
set(folders "")
foreach(entry IN LISTS entries)
  if(entry MATCHES "^folder\t([^\t]*)\t([^\t]*)$")
    list(APPEND folders "${CMAKE_MATCH_1}\t${CMAKE_MATCH_2}")
    continue()
  endif()
  if(NOT entry MATCHES "^(file|link)\t([^\t]*)\t([^\t]*)\t([^\t]*)(\treplaced)?$")
    message(FATAL_ERROR "${chosen}: malformed entry '${entry}'; nothing more was removed")
  endif()
  set(kind "${CMAKE_MATCH_1}")
  set(full "${destdir}${CMAKE_MATCH_2}")
  set(value "${CMAKE_MATCH_3}")
  set(real "${CMAKE_MATCH_4}")
  set(replaced "${CMAKE_MATCH_5}")
  kv_still_in_place("${full}" "${real}")
  if(NOT in_place)
    continue()
  endif()
  if(replaced)
    list(APPEND left "${full} (it stood there before the install)")
    continue()
  endif()
  get_filename_component(name "${full}" NAME)
  kv_check_folders("${real}" "${name}")
  if(NOT why STREQUAL "")
    list(APPEND left "${full} ${why}")
    continue()
  endif()
  kv_checked_path("${real}" "${name}")
  if(kind STREQUAL "link")
    set(target "")
    if(entry_type STREQUAL "link")
      file(READ_SYMLINK "${at}" target)
    endif()
    if(target STREQUAL value)
      kv_remove("${full}" "${at}")
    else()
      list(APPEND left "${full} (no longer the link the install made)")
    endif()
  else()
    # Only a regular file is read: a FIFO put there would block the hash.
    set(sum "")
    if(entry_type STREQUAL "file")
      file(SHA256 "${at}" sum)
    endif()
    if(sum STREQUAL value)
      kv_remove("${full}" "${at}")
    else()
      list(APPEND left "${full} (changed since the install)")
    endif()
  endif()
endforeach()

# Deepest first: a folder sorts after the folder that holds it.
list(SORT folders ORDER DESCENDING)
foreach(folder IN LISTS folders)
  string(REGEX MATCH "^([^\t]*)\t(.*)$" unused "${folder}")
  set(full "${destdir}${CMAKE_MATCH_1}")
  set(real "${CMAKE_MATCH_2}")
  kv_still_in_place("${full}" "${real}")
  if(NOT in_place)
    continue()
  endif()
  get_filename_component(name "${full}" NAME)
  kv_check_folders("${real}" "${name}")
  if(NOT why STREQUAL "")
    list(APPEND left "${full} ${why}")
    continue()
  endif()
  if(NOT entry_type STREQUAL "folder")
    list(APPEND left "${full} (no longer a folder)")
    continue()
  endif()
  kv_checked_path("${real}" "${name}")
  file(GLOB children LIST_DIRECTORIES true "${at}/*")
  if(NOT children STREQUAL "")
    list(APPEND left "${full} (not empty)")
    continue()
  endif()
  # rmdir removes only an empty folder, whatever appears in it meanwhile.
  execute_process(COMMAND rmdir -- "${at}" RESULT_VARIABLE status ERROR_QUIET)
  if(status EQUAL 0)
    message(STATUS "Removed: ${full}/")
    math(EXPR removed "${removed} + 1")
  else()
    list(APPEND failed "${full}/")
  endif()
endforeach()

foreach(path IN LISTS left)
  message(STATUS "Left: ${path}")
endforeach()
if(NOT failed STREQUAL "")
  list(JOIN failed "\n  " failed)
  message(FATAL_ERROR "could not remove (the record stays, for another try):\n  ${failed}")
endif()
file(REMOVE "${chosen}")
list(LENGTH left left_count)
message(STATUS "Uninstalled: ${removed} removed, ${left_count} left")
