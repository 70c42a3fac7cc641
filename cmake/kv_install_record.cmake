# The install record: what an install put where, for the uninstall target.
#
# CMake's install_manifest.txt names the files without DESTDIR and only
# those of the last install, so a removal by it can hit a packaged /usr.
# Each install therefore also writes a record of its own into
# <build>/install-records/, one per DESTDIR and prefix, which the uninstall
# (kv_uninstall.cmake) undoes:
#
#   kvinkjetopt install record
#   destdir<TAB>/tmp/stage                   (empty for the real root)
#   prefix<TAB>/usr
#   file<TAB><path><TAB><sha256><TAB><real folder>[<TAB>replaced]
#   link<TAB><path><TAB><target><TAB><real folder>[<TAB>replaced]
#   folder<TAB><path><TAB><real folder>
#
# Paths are without DESTDIR; <real folder> is where the entry's folder
# resolved to (DESTDIR included), so that an uninstall never follows a link
# swapped in since. "replaced" marks a name that stood there before the
# install and was no entry of this record: the uninstall leaves it. The
# folders are those the install created.
#
# Included by cmake_install.cmake: kv_install_record_begin() runs before
# every other install rule, kv_install_record_end() after them all.

# Install scripts start with CMake's oldest policies; include() gives this
# file a policy scope of its own, and its functions keep it.
cmake_policy(VERSION 3.25)

set(KV_INSTALL_RECORD_HEADER "kvinkjetopt install record")

# Sets `out` to DESTDIR as the install uses it: absolute (CMake resolves a
# relative one against the current folder), without a trailing slash.
function(kv_install_destdir out)
  set(destdir "$ENV{DESTDIR}")
  if(NOT destdir STREQUAL "")
    get_filename_component(destdir "${destdir}" ABSOLUTE)
    string(REGEX REPLACE "/+$" "" destdir "${destdir}")
  endif()
  set(${out} "${destdir}" PARENT_SCOPE)
endfunction()

# Sets `out` to the record file of this DESTDIR and prefix in `records`.
function(kv_install_record_file records destdir prefix out)
  string(SHA256 key "${destdir}\n${prefix}")
  string(SUBSTRING "${key}" 0 16 key)
  set(${out} "${records}/${key}.record" PARENT_SCOPE)
endfunction()

# Fails unless `text` can stand in a record line and in a CMake list.
function(kv_install_record_check_path what text)
  if(text MATCHES "[;\t\n\\[\\]]")
    message(FATAL_ERROR "${what} '${text}' holds a character the install record cannot hold "
                        "(';', '[', ']', a tab or a line end); nothing was installed")
  endif()
endfunction()

# Reads the record `file` into the variables <prefix>_DESTDIR, <prefix>_PREFIX
# and <prefix>_ENTRIES (its entry lines, as a list). Fails on anything else.
function(kv_install_record_read file prefix)
  file(READ "${file}" text)
  string(REPLACE ";" "\\;" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  list(POP_FRONT lines header)
  if(NOT header STREQUAL KV_INSTALL_RECORD_HEADER)
    message(FATAL_ERROR "${file} is no install record")
  endif()
  set(entries "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^destdir\t(.*)$")
      set(${prefix}_DESTDIR "${CMAKE_MATCH_1}" PARENT_SCOPE)
    elseif(line MATCHES "^prefix\t(.*)$")
      set(${prefix}_PREFIX "${CMAKE_MATCH_1}" PARENT_SCOPE)
    elseif(line MATCHES "^(file|link|folder)\t")
      list(APPEND entries "${line}")
    elseif(NOT line STREQUAL "")
      message(FATAL_ERROR "${file}: unexpected line '${line}'")
    endif()
  endforeach()
  set(${prefix}_ENTRIES "${entries}" PARENT_SCOPE)
endfunction()

# Sets `out` to the folder of `path` as it resolves now, links followed.
function(kv_install_real_folder path out)
  get_filename_component(folder "${path}" DIRECTORY)
  file(REAL_PATH "${folder}" real)
  set(${out} "${real}" PARENT_SCOPE)
endfunction()

# Stops a root install, before it installs anything, where it would create
# or replace a name in a folder that another user may write: there a name
# can be swapped for a link between the check and the copy, and CMake's
# copy follows it. A folder counts as writable by others when root does not
# own it, or its group (other than root's) or everyone may write it; a
# sticky folder of root's above the deepest one that stands (/tmp above a
# DESTDIR of root's) lets nobody swap what root owns in it, so it passes.
# Only the machine's root is checked: root of a user namespace has no more
# rights than the user who made it. `paths` are the installed paths without
# DESTDIR.
function(kv_install_check_folders destdir paths)
  execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT uid STREQUAL "0")
    return()
  endif()
  if(EXISTS /proc/self/uid_map)
    file(READ /proc/self/uid_map uid_map)
    if(NOT uid_map MATCHES "^ *0 +0 +4294967295 *\n?$")
      return()
    endif()
  endif()
  # Each path's deepest folder that stands, as named and resolved, and the
  # folders above both: a link on the way is as safe as the folder it lies in.
  set(deepest "")
  set(chain "")
  foreach(path IN LISTS paths)
    get_filename_component(named "${destdir}${path}" DIRECTORY)
    while(NOT IS_DIRECTORY "${named}" AND NOT named STREQUAL "/")
      get_filename_component(named "${named}" DIRECTORY)
    endwhile()
    file(REAL_PATH "${named}" real)
    foreach(folder IN ITEMS "${named}" "${real}")
      if(folder IN_LIST deepest)
        continue()
      endif()
      list(APPEND deepest "${folder}")
      set_property(GLOBAL PROPERTY "KV_CHECK_PATH_${folder}" "${path}")
      while(NOT folder IN_LIST chain)
        list(APPEND chain "${folder}")
        if(folder STREQUAL "/")
          break()
        endif()
        get_filename_component(folder "${folder}" DIRECTORY)
      endwhile()
    endforeach()
  endforeach()
  execute_process(COMMAND stat -L -c "%u %g %f %a %n" -- ${chain}
                  OUTPUT_VARIABLE listing RESULT_VARIABLE status ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot read the owners and modes of the install's folders: ${error}")
  endif()
  string(REGEX REPLACE "\n$" "" listing "${listing}")
  string(REPLACE "\n" ";" listing "${listing}")
  foreach(line IN LISTS listing)
    if(NOT line MATCHES "^([0-9]+) ([0-9]+) ([0-9a-f]+) ([0-7]+) (.*)$")
      message(FATAL_ERROR "unexpected output of stat: '${line}'")
    endif()
    set(owner "${CMAKE_MATCH_1}")
    set(group "${CMAKE_MATCH_2}")
    set(octal "${CMAKE_MATCH_4}")
    set(folder "${CMAKE_MATCH_5}")
    math(EXPR others_write "0x${CMAKE_MATCH_3} & 2")        # 0002
    math(EXPR group_write "0x${CMAKE_MATCH_3} & 16")        # 0020
    math(EXPR sticky "0x${CMAKE_MATCH_3} & 512")            # 1000
    if(owner STREQUAL "0" AND NOT others_write AND (NOT group_write OR group STREQUAL "0"))
      continue()
    endif()
    if(owner STREQUAL "0" AND sticky AND NOT folder IN_LIST deepest)
      continue()
    endif()
    # A path the install would put below that folder, for the message.
    foreach(where IN LISTS deepest)
      string(FIND "${where}/" "${folder}/" at)
      if(folder STREQUAL "/" OR at EQUAL 0)
        get_property(path GLOBAL PROPERTY "KV_CHECK_PATH_${where}")
        break()
      endif()
    endforeach()
    message(NOTICE "install refused: ${folder} may be written by others than root (owner uid "
                   "${owner}, group gid ${group}, mode ${octal}), and the install would create "
                   "or replace ${destdir}${path} below it; make the folder root's alone, or "
                   "install elsewhere")
    message(FATAL_ERROR "nothing was installed")
  endforeach()
endfunction()

# Before the install: installs once into a scratch folder to learn the paths
# it will write, and notes which of their folders do not exist yet (those
# the install creates) and which names already stand (those it replaces).
function(kv_install_record_begin build_dir)
  if(KV_INSTALL_PROBING)
    return()
  endif()
  kv_install_destdir(destdir)
  kv_install_record_check_path(DESTDIR "${destdir}")
  kv_install_record_check_path("the prefix" "${CMAKE_INSTALL_PREFIX}")
  set(probe "${build_dir}/install-records/probe")
  file(REMOVE_RECURSE "${probe}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env "DESTDIR=${probe}"
            "${CMAKE_COMMAND}" "-DCMAKE_INSTALL_PREFIX=${CMAKE_INSTALL_PREFIX}"
            "-DCMAKE_INSTALL_CONFIG_NAME=${CMAKE_INSTALL_CONFIG_NAME}"
            "-DCMAKE_INSTALL_COMPONENT=${CMAKE_INSTALL_COMPONENT}"
            -DKV_INSTALL_PROBING=ON -P "${build_dir}/cmake_install.cmake"
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  file(REMOVE_RECURSE "${probe}")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the trial install for the install record failed:\n${output}")
  endif()
  set(manifest "${build_dir}/install_manifest.txt")
  if(CMAKE_INSTALL_COMPONENT)
    set(manifest "${build_dir}/install_manifest_${CMAKE_INSTALL_COMPONENT}.txt")
  endif()
  file(STRINGS "${manifest}" paths)
  kv_install_check_folders("${destdir}" "${paths}")
  set(new_folders "")
  set(standing "")
  foreach(path IN LISTS paths)
    kv_install_record_check_path("the installed path" "${path}")
    if(EXISTS "${destdir}${path}" OR IS_SYMLINK "${destdir}${path}")
      list(APPEND standing "${path}")
    endif()
    get_filename_component(folder "${path}" DIRECTORY)
    while(NOT folder STREQUAL "/" AND NOT folder IN_LIST new_folders)
      if(EXISTS "${destdir}${folder}" OR IS_SYMLINK "${destdir}${folder}")
        break()
      endif()
      list(APPEND new_folders "${folder}")
      get_filename_component(folder "${folder}" DIRECTORY)
    endwhile()
  endforeach()
  set_property(GLOBAL PROPERTY KV_INSTALL_NEW_FOLDERS "${new_folders}")
  set_property(GLOBAL PROPERTY KV_INSTALL_STANDING "${standing}")
endfunction()

# After the install: merges what it installed into the record of its
# DESTDIR and prefix, written whole through a new file renamed over it.
function(kv_install_record_end build_dir)
  if(KV_INSTALL_PROBING)
    return()
  endif()
  kv_install_destdir(destdir)
  set(records "${build_dir}/install-records")
  kv_install_record_file("${records}" "${destdir}" "${CMAKE_INSTALL_PREFIX}" record)
  get_property(new_folders GLOBAL PROPERTY KV_INSTALL_NEW_FOLDERS)
  get_property(standing GLOBAL PROPERTY KV_INSTALL_STANDING)

  # An earlier install to the same place: its entries stay (an install of
  # fewer models leaves the others' files), its folders stay its own.
  set(old_ENTRIES "")
  set(old_paths "")
  if(EXISTS "${record}")
    kv_install_record_read("${record}" old)
    foreach(entry IN LISTS old_ENTRIES)
      string(REGEX MATCH "^[a-z]+\t[^\t]*" key "${entry}")
      list(APPEND old_paths "${key}")
    endforeach()
  endif()

  set(entries "")
  set(paths "")
  foreach(path IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
    if("file\t${path}" IN_LIST paths OR "link\t${path}" IN_LIST paths)
      continue()
    endif()
    set(full "${destdir}${path}")
    kv_install_real_folder("${full}" real)
    if(IS_SYMLINK "${full}")
      file(READ_SYMLINK "${full}" target)
      set(entry "link\t${path}\t${target}\t${real}")
      set(key "link\t${path}")
    elseif(EXISTS "${full}" AND NOT IS_DIRECTORY "${full}")
      file(SHA256 "${full}" sum)
      set(entry "file\t${path}\t${sum}\t${real}")
      set(key "file\t${path}")
    else()
      message(FATAL_ERROR "${full} was installed but is no file or link now")
    endif()
    list(FIND old_paths "${key}" old)
    if(old GREATER_EQUAL 0)
      list(GET old_ENTRIES ${old} old_entry)
      if(old_entry MATCHES "\treplaced$")
        string(APPEND entry "\treplaced")
      endif()
    elseif(path IN_LIST standing)
      string(APPEND entry "\treplaced")
    endif()
    list(APPEND entries "${entry}")
    list(APPEND paths "${key}")
  endforeach()
  foreach(folder IN LISTS new_folders)
    kv_install_real_folder("${destdir}${folder}" real)
    list(APPEND entries "folder\t${folder}\t${real}")
    list(APPEND paths "folder\t${folder}")
  endforeach()
  set(index 0)
  foreach(key IN LISTS old_paths)
    if(NOT key IN_LIST paths)
      list(GET old_ENTRIES ${index} old_entry)
      list(APPEND entries "${old_entry}")
    endif()
    math(EXPR index "${index} + 1")
  endforeach()

  list(JOIN entries "\n" body)
  file(MAKE_DIRECTORY "${records}")
  file(WRITE "${record}.new"
       "${KV_INSTALL_RECORD_HEADER}\ndestdir\t${destdir}\nprefix\t${CMAKE_INSTALL_PREFIX}\n${body}\n")
  file(RENAME "${record}.new" "${record}")
  message(STATUS "Install record: ${record}")
endfunction()
