# Installs the whole project with `cmake --install` under a staging folder
# (DESTDIR) and checks that the installed desktop program is the one without
# the test hook: no installed file holds the name of a variable that opens a
# test door, and the test build itself is not installed. The same look at the
# test build must find the names, or the look proves nothing.
# Run with -D BUILD_DIR=... -D WORK_DIR=... -D TEST_BUILD=... -P
file(REMOVE_RECURSE "${WORK_DIR}")
set(stage "${WORK_DIR}/stage")
set(prefix "/opt/quellin")
set(doors QUELLIN_DESKTOP_TEST_HOOK QUELLIN_DESKTOP_TEST_UPDATE_ENDPOINT QUELLIN_DESKTOP_TEST_UPDATE_PUBKEY)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env "DESTDIR=${stage}" ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}"
  RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(failed)
  message(FATAL_ERROR "cmake --install failed: ${out}")
endif()

# The doors' names that `file` holds as text.
function(doors_in file result)
  file(STRINGS "${file}" found REGEX "QUELLIN_DESKTOP_TEST_")
  set(names "")
  foreach(name IN LISTS doors)
    if(found MATCHES "${name}")
      list(APPEND names ${name})
    endif()
  endforeach()
  set(${result} "${names}" PARENT_SCOPE)
endfunction()

doors_in("${TEST_BUILD}" in_test_build)
if(NOT in_test_build STREQUAL "${doors}")
  message(FATAL_ERROR "the test build holds only '${in_test_build}' of '${doors}': the look cannot see them")
endif()

if(NOT EXISTS "${stage}${prefix}/bin/quellin_desktop")
  message(FATAL_ERROR "no program at ${stage}${prefix}/bin/quellin_desktop")
endif()
file(GLOB_RECURSE installed LIST_DIRECTORIES false "${stage}/*")
foreach(file IN LISTS installed)
  get_filename_component(name "${file}" NAME)
  if(name MATCHES "test_hook")
    message(FATAL_ERROR "the test build was installed: ${file}")
  endif()
  doors_in("${file}" found)
  if(found)
    message(FATAL_ERROR "${file} holds ${found}")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")
