# Installs the bridge with `cmake --install` under a staging folder (DESTDIR)
# and checks that every browser folder got a manifest that names the
# installed program by its absolute path, which browsers require, and the
# configured extension: once with an absolute prefix, once with a prefix
# relative to where the install runs.
# Run with -D BUILD_DIR=... -D WORK_DIR=... -D ORIGIN=... -D FOLDERS=... -P
file(REMOVE_RECURSE "${WORK_DIR}")
set(stage "${WORK_DIR}/stage")
set(here "${WORK_DIR}/here")
file(MAKE_DIRECTORY "${here}")

# Each case: the prefix given, then the absolute folder it stands for.
set(cases "/opt/quellin test" "/opt/quellin test"
          "relative/quellin" "${here}/relative/quellin")
while(cases)
  list(POP_FRONT cases prefix absolute)
  file(REMOVE_RECURSE "${stage}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "DESTDIR=${stage}"
            ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}" --component native_host
    WORKING_DIRECTORY "${here}"
    RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(failed)
    message(FATAL_ERROR "cmake --install --prefix '${prefix}' failed: ${out}")
  endif()

  set(program "${absolute}/bin/quellin_native_host")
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
      message(FATAL_ERROR "wrong manifest at ${file} for the prefix '${prefix}':\n${manifest}")
    endif()
  endforeach()
endwhile()
file(REMOVE_RECURSE "${WORK_DIR}")
