# What `cmake --install` puts where (GNU folders under the prefix):
#   lib/        libplatform.so, libquodex.so (both versioned), libquodex_host.a
#   bin/        regsvr
#   include/quodex/       com/, atl/, xmldom/, support/ (the platform), quodex_i.h, internal_i.h
#   include/quodex/host/  the callers' components
#   share/quodex/         quodex.idl, internal.idl (the type library's source)
#   lib/cmake/Quodex/     the CMake package: find_package(Quodex) gives Quodex::platform and
#                         Quodex::host, and QUODEX_SERVER_LIBRARY / QUODEX_REGSVR
#   lib/pkgconfig/        quodex.pc
include(CMakePackageConfigHelpers)

set(QUODEX_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Quodex)

install(TARGETS platform EXPORT QuodexTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
)
install(TARGETS regsvr RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET quodex)
  # The server is loaded by path from the registry, never linked against.
  install(TARGETS quodex LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_SKIP)
endif()
if(TARGET quodex_host)
  set_target_properties(quodex_host PROPERTIES EXPORT_NAME host)
  install(TARGETS quodex_host EXPORT QuodexTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/host/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quodex/host
    FILES_MATCHING PATTERN "*.h")
endif()

# The platform's public headers; the files of its own implementation stay behind.
foreach(dir com atl xmldom support)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/platform/${dir} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quodex
    FILES_MATCHING PATTERN "*.h"
    PATTERN "*_internal.h" EXCLUDE PATTERN "xmldom_impl.h" EXCLUDE)
endforeach()
install(FILES ${QUODEX_GENERATED_DIR}/quodex_i.h ${QUODEX_GENERATED_DIR}/internal_i.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quodex)
install(FILES ${CMAKE_SOURCE_DIR}/resources/quodex.idl ${CMAKE_SOURCE_DIR}/resources/internal.idl
  DESTINATION ${CMAKE_INSTALL_DATADIR}/quodex)

install(EXPORT QuodexTargets NAMESPACE Quodex:: DESTINATION ${QUODEX_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/QuodexConfig.cmake.in
  ${CMAKE_BINARY_DIR}/QuodexConfig.cmake INSTALL_DESTINATION ${QUODEX_INSTALL_CMAKEDIR}
  PATH_VARS CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_BINDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/QuodexConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/QuodexConfig.cmake ${CMAKE_BINARY_DIR}/QuodexConfigVersion.cmake
  DESTINATION ${QUODEX_INSTALL_CMAKEDIR})

# pkg-config: the paths are relative to the prefix the file is found under.
file(RELATIVE_PATH QUODEX_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" QUODEX_PC_TO_PREFIX "${QUODEX_PC_TO_PREFIX}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/quodex.pc.in ${CMAKE_BINARY_DIR}/quodex.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/quodex.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
