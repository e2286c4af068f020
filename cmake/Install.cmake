# Install.cmake: what `cmake --install` puts down: header, library, tool, CMake package, folderpack.pc,
# the licence and, on Windows, the C++ runtime DLLs the library shares with its host.
include(CMakePackageConfigHelpers)

set(FOLDERPACK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/FolderPack)

# Only the shared library is exported: the object library stays a build detail, and the Deflate
# engine (ISA-L or zlib) is linked privately, so a host's link line names libFolderPack alone. The
# package and folderpack.pc still name ISA-L where it is the engine: the host's system must have it.
install(TARGETS FolderPack EXPORT FolderPackTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES include/FolderPack.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS folderpack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# FolderPack.dll and its host must load one libstdc++ and one libgcc (see the top level's WIN32
# block), so those DLLs go into bin/ beside it and travel with it.
if(FOLDERPACK_RUNTIME_DLLS)
  install(FILES ${FOLDERPACK_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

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
# ISA-L as the engine is a dependency a host's system must have: pkg-config checks for it, and
# names it for a static link.
if(FOLDERPACK_DEFLATE_ENGINE STREQUAL "isal")
  set(FOLDERPACK_PC_REQUIRES_PRIVATE "Requires.private: libisal")
else()
  set(FOLDERPACK_PC_REQUIRES_PRIVATE "")
endif()
configure_file(cmake/folderpack.pc.in ${CMAKE_CURRENT_BINARY_DIR}/folderpack.pc.in @ONLY)
install(CODE "
  set(FOLDERPACK_INSTALL_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${CMAKE_CURRENT_BINARY_DIR}/folderpack.pc.in\"
    \"${CMAKE_CURRENT_BINARY_DIR}/folderpack.pc\" @ONLY)
")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/folderpack.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# A host linked by hand has no rpath: installed into a folder the dynamic linker already searches
# (/usr/local/lib), the library is found only once the linker's cache knows it. The cache is
# rebuilt only then, so an install anywhere else (a staging DESTDIR, a private prefix) touches
# nothing outside its own tree.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  install(CODE "set(FOLDERPACK_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")")
  install(CODE [[
    find_program(FOLDERPACK_LDCONFIG ldconfig PATHS /sbin /usr/sbin)
    if("$ENV{DESTDIR}" STREQUAL "" AND FOLDERPACK_LDCONFIG)
      if(IS_ABSOLUTE "${FOLDERPACK_LIBDIR}")
        set(libdir "${FOLDERPACK_LIBDIR}")
      else()
        set(libdir "${CMAKE_INSTALL_PREFIX}/${FOLDERPACK_LIBDIR}")
      endif()
      get_filename_component(libdir "${libdir}" REALPATH)
      # -N -X: only list the folders searched, change nothing.
      execute_process(COMMAND "${FOLDERPACK_LDCONFIG}" -N -X -v
        OUTPUT_VARIABLE listing ERROR_QUIET RESULT_VARIABLE status)
      string(REGEX MATCHALL "(^|\n)/[^:\n]*:" folders "${listing}")
      foreach(folder IN LISTS folders)
        string(REGEX REPLACE "^\n?(.*):$" "\\1" folder "${folder}")
        get_filename_component(folder "${folder}" REALPATH)
        if(folder STREQUAL libdir)
          message(STATUS "Updating the dynamic linker's cache for ${libdir}")
          execute_process(COMMAND "${FOLDERPACK_LDCONFIG}" RESULT_VARIABLE status)
          if(NOT status EQUAL 0)
            message(WARNING "ldconfig failed; run it as root before starting hosts")
          endif()
          break()
        endif()
      endforeach()
    endif()
  ]])
endif()
