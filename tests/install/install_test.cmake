# Installs the built tree into a temporary prefix and uses it as a library user would: a
# consumer project through find_package and through pkg-config, the server registered with the
# installed regsvr into a temporary registry file, and both programs run against it.
# Arguments: -DBUILD_DIR=<build tree> -DWORK_DIR=<scratch folder> -DSOURCE_DIR=<this folder>
#            -DCXX=<C++ compiler>
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# Nothing of the build tree is named by the installed text files.
file(GLOB_RECURSE texts ${prefix}/*.cmake ${prefix}/*.pc ${prefix}/*.h)
foreach(f IN LISTS texts)
  file(READ ${f} content)
  string(FIND "${content}" "${BUILD_DIR}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${f} names the build tree ${BUILD_DIR}")
  endif()
endforeach()
foreach(f ${prefix}/lib/libplatform.so.12 ${prefix}/lib/libquodex.so.12 ${prefix}/bin/regsvr)
  if(NOT EXISTS ${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()

# The server registered into a registry file of its own, with the installed command.
set(ENV{QUODEX_REGISTRY} ${WORK_DIR}/registry)
run(${prefix}/bin/regsvr ${prefix}/lib/libquodex.so.12)

# Through find_package.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/consumer -B ${WORK_DIR}/consumer -G Ninja
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
run(${WORK_DIR}/consumer/consumer)
string(FIND "${run_output}" "AdoNetDataSet" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the find_package consumer wrote no data set:\n${run_output}")
endif()

# Through pkg-config.
set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
run(pkg-config --cflags --libs quodex)
string(STRIP "${run_output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run(${CXX} ${SOURCE_DIR}/consumer/consumer.cpp ${flags} -Wl,-rpath,${prefix}/lib -o ${WORK_DIR}/consumer-pc)
run(${WORK_DIR}/consumer-pc)
string(FIND "${run_output}" "AdoNetDataSet" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the pkg-config consumer wrote no data set:\n${run_output}")
endif()
message(STATUS "installed, registered and used from ${prefix}")
