# Runs an example as a user would after registering the server: the server registered with
# regsvr into a fresh registry file, then the program with that registry, in the work folder.
#   cmake -DREGSVR=... -DSERVER=... -DPROGRAM=... -DWORK_DIR=... [-DARGS=...] -P run_example.cmake
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(ENV{QUODEX_REGISTRY} ${WORK_DIR}/registry)
execute_process(COMMAND ${REGSVR} ${SERVER} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "registering ${SERVER} failed (${rc})")
endif()
separate_arguments(args UNIX_COMMAND "${ARGS}")
execute_process(COMMAND ${PROGRAM} ${args} WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} failed (${rc})")
endif()
