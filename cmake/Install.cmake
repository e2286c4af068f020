# Install.cmake: what `cmake --install` puts down: header, library, tool, CMake package, folderpack.pc.
include(CMakePackageConfigHelpers)

set(FOLDERPACK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/FolderPack)

# Only the shared library is exported: the object library stays a build detail, and zlib is linked
# privately, so a host's link line names libFolderPack alone.
install(TARGETS FolderPack EXPORT FolderPackTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES include/FolderPack.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS folderpack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(EXPORT FolderPackTargets NAMESPACE FolderPack:: FILE FolderPackTargets.cmake
  DESTINATION ${FOLDERPACK_CMAKE_DIR})
configure_package_config_file(cmake/FolderPackConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/FolderPackConfig.cmake INSTALL_DESTINATION ${FOLDERPACK_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/FolderPackConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/FolderPackConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/FolderPackConfigVersion.cmake
  DESTINATION ${FOLDERPACK_CMAKE_DIR})

# The pkg-config file names the prefix given at install time (`cmake --install --prefix`), not the
# one configured, so it is written while installing.
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(FOLDERPACK_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(FOLDERPACK_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
set(FOLDERPACK_PC_PREFIX "@FOLDERPACK_INSTALL_PREFIX@")
configure_file(cmake/folderpack.pc.in ${CMAKE_CURRENT_BINARY_DIR}/folderpack.pc.in @ONLY)
install(CODE "
  set(FOLDERPACK_INSTALL_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${CMAKE_CURRENT_BINARY_DIR}/folderpack.pc.in\"
    \"${CMAKE_CURRENT_BINARY_DIR}/folderpack.pc\" @ONLY)
")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/folderpack.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
