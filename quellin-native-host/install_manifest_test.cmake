# Installs the bridge with `cmake --install` under a staging folder (DESTDIR)
# and checks that every browser folder got a manifest that names the
# installed program and the configured extension.
# Run with -D BUILD_DIR=... -D WORK_DIR=... -D ORIGIN=... -D FOLDERS=... -P
file(REMOVE_RECURSE "${WORK_DIR}")
set(stage "${WORK_DIR}/stage")
set(prefix "/opt/quellin test")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env "DESTDIR=${stage}"
          ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}" --component native_host
  RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(failed)
  message(FATAL_ERROR "cmake --install failed: ${out}")
endif()

set(program "${prefix}/bin/quellin_native_host")
if(NOT EXISTS "${stage}${program}")
  message(FATAL_ERROR "no program at ${stage}${program}")
endif()

foreach(folder IN LISTS FOLDERS)
  set(file "${stage}${folder}/com.pellmark.quellin.json")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "no manifest at ${file}")
  endif()
  file(READ "${file}" manifest)
  string(JSON name GET "${manifest}" name)
  string(JSON path GET "${manifest}" path)
  string(JSON type GET "${manifest}" type)
  string(JSON origins LENGTH "${manifest}" allowed_origins)
  set(origin "")
  if(origins GREATER 0)
    string(JSON origin GET "${manifest}" allowed_origins 0)
  endif()
  if(NOT name STREQUAL "com.pellmark.quellin" OR NOT path STREQUAL program OR NOT type STREQUAL "stdio"
     OR origins GREATER 1 OR NOT origin STREQUAL ORIGIN)
    message(FATAL_ERROR "wrong manifest at ${file}:\n${manifest}")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")
