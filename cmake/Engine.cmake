# Engine.cmake: the Deflate engine below Compression.h: which one, where ISA-L is, its object libraries.
#
# FOLDERPACK_DEFLATE: auto (ISA-L where it is found on x86-64 or aarch64 Linux, else zlib), isal
# (a configure error where ISA-L is missing) or zlib. Gives FOLDERPACK_DEFLATE_ENGINE (isal or zlib),
# FOLDERPACK_ENGINE_TARGET (the chosen engine's object library), FOLDERPACK_ENGINE_LINK (what the
# library links for it), FOLDERPACK_ENGINE_TEXT ("ISA-L 2.30", "zlib 1.2.13") and
# FOLDERPACK_HAVE_ISAL; both engines' object libraries exist wherever ISA-L does, for the tests that
# hold both.
set(FOLDERPACK_DEFLATE "auto" CACHE STRING "Deflate engine: auto, isal or zlib")
set_property(CACHE FOLDERPACK_DEFLATE PROPERTY STRINGS auto isal zlib)
string(TOLOWER "${FOLDERPACK_DEFLATE}" folderpack_deflate)
if(NOT folderpack_deflate MATCHES "^(auto|isal|zlib)$")
  message(FATAL_ERROR "FOLDERPACK_DEFLATE is '${FOLDERPACK_DEFLATE}'; use auto, isal or zlib")
endif()

# ISA-L is looked for on the platforms it is the default on, and wherever it is asked for.
set(folderpack_isal_platform FALSE)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|aarch64|arm64)$")
  set(folderpack_isal_platform TRUE)
endif()
set(FOLDERPACK_HAVE_ISAL FALSE)
if(folderpack_isal_platform OR folderpack_deflate STREQUAL "isal")
  find_path(FOLDERPACK_ISAL_INCLUDE_DIR isa-l/igzip_lib.h)
  find_library(FOLDERPACK_ISAL_LIBRARY isal)
  if(FOLDERPACK_ISAL_INCLUDE_DIR AND FOLDERPACK_ISAL_LIBRARY)
    set(FOLDERPACK_HAVE_ISAL TRUE)
  endif()
endif()

if(folderpack_deflate STREQUAL "isal" AND NOT FOLDERPACK_HAVE_ISAL)
  message(FATAL_ERROR "FOLDERPACK_DEFLATE=isal, but ISA-L (isa-l/igzip_lib.h and libisal) was not found; "
    "install libisal-dev or configure with -DFOLDERPACK_DEFLATE=zlib")
endif()
if(folderpack_deflate STREQUAL "zlib" OR (folderpack_deflate STREQUAL "auto" AND NOT
   (folderpack_isal_platform AND FOLDERPACK_HAVE_ISAL)))
  set(FOLDERPACK_DEFLATE_ENGINE zlib)
else()
  set(FOLDERPACK_DEFLATE_ENGINE isal)
endif()

# One object library per engine, apart from the library's own objects: Compression.h declares
# each engine in a namespace of its own, so a test can link both.
function(folderpack_engine name)
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/foundation/engine/${name}/*.cpp)
  add_library(folderpack_engine_${name} OBJECT ${sources})
  set_target_properties(folderpack_engine_${name} PROPERTIES
    POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(folderpack_engine_${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_compile_definitions(folderpack_engine_${name} PRIVATE
    FOLDERPACK_DEFLATE_ISAL=$<STREQUAL:${FOLDERPACK_DEFLATE_ENGINE},isal>)
  folderpack_warnings(folderpack_engine_${name})
endfunction()

folderpack_engine(zlib)
target_link_libraries(folderpack_engine_zlib PUBLIC ZLIB::ZLIB)
set(FOLDERPACK_ZLIB_TEXT "zlib ${ZLIB_VERSION_STRING}")

if(FOLDERPACK_HAVE_ISAL)
  add_library(folderpack_isal UNKNOWN IMPORTED)
  set_target_properties(folderpack_isal PROPERTIES IMPORTED_LOCATION "${FOLDERPACK_ISAL_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${FOLDERPACK_ISAL_INCLUDE_DIR}")
  folderpack_engine(isal)
  target_link_libraries(folderpack_engine_isal PUBLIC folderpack_isal)
  set(FOLDERPACK_ISAL_TEXT "ISA-L")
  if(EXISTS "${FOLDERPACK_ISAL_INCLUDE_DIR}/isa-l.h")
    file(STRINGS "${FOLDERPACK_ISAL_INCLUDE_DIR}/isa-l.h" isal_version_lines
      REGEX "^#define ISAL_(MAJOR|MINOR)_VERSION [0-9]+")
    string(REGEX REPLACE ".*ISAL_MAJOR_VERSION ([0-9]+).*" "\\1" isal_major "${isal_version_lines}")
    string(REGEX REPLACE ".*ISAL_MINOR_VERSION ([0-9]+).*" "\\1" isal_minor "${isal_version_lines}")
    set(FOLDERPACK_ISAL_TEXT "ISA-L ${isal_major}.${isal_minor}")
  endif()
endif()

set(FOLDERPACK_ENGINE_TARGET folderpack_engine_${FOLDERPACK_DEFLATE_ENGINE})
# FOLDERPACK_ENGINE_TARGETS: every engine object library the library is made of. The writer
# deflates above level 1 with zlib in every build (src/writer/LevelDeflater.h), so an ISA-L build
# takes the zlib engine's objects too.
set(FOLDERPACK_ENGINE_TARGETS ${FOLDERPACK_ENGINE_TARGET})
if(FOLDERPACK_DEFLATE_ENGINE STREQUAL "isal")
  list(APPEND FOLDERPACK_ENGINE_TARGETS folderpack_engine_zlib)
  set(FOLDERPACK_ENGINE_LINK folderpack_isal ZLIB::ZLIB)
  set(FOLDERPACK_ENGINE_TEXT "${FOLDERPACK_ISAL_TEXT}")
else()
  set(FOLDERPACK_ENGINE_LINK ZLIB::ZLIB)
  set(FOLDERPACK_ENGINE_TEXT "${FOLDERPACK_ZLIB_TEXT}")
endif()
message(STATUS "FolderPack Deflate engine: ${FOLDERPACK_ENGINE_TEXT}")
