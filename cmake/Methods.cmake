# Methods.cmake: the methods read beyond stored and Deflate, each where its library is found:
# bzip2 (libbz2), LZMA and xz (liblzma), zstd (libzstd). The Windows build has none of them and
# reads stored and Deflate entries only.
#
# Gives FOLDERPACK_METHODS_SOURCES (the dispatch below Compression.h and the found libraries'
# streams, for the library's own objects), FOLDERPACK_METHODS_DEFINITIONS (FOLDERPACK_HAVE_BZIP2,
# _LZMA and _ZSTD as 0 or 1), FOLDERPACK_METHODS_LINK (the libraries) and FOLDERPACK_METHODS_TEXT.
set(engine_dir ${PROJECT_SOURCE_DIR}/src/foundation/engine)
set(FOLDERPACK_METHODS_SOURCES ${engine_dir}/methods/MethodDecoder.cpp)
set(FOLDERPACK_METHODS_DEFINITIONS "")
set(FOLDERPACK_METHODS_LINK "")
set(FOLDERPACK_METHODS_TEXT "stored, Deflate")

# One method library: its header and library looked for, its stream's folder taken where found.
function(folderpack_method name header library folder text)
  string(TOUPPER "${name}" upper)
  find_path(FOLDERPACK_${upper}_INCLUDE_DIR ${header})
  find_library(FOLDERPACK_${upper}_LIBRARY ${library})
  set(found 0)
  if(FOLDERPACK_${upper}_INCLUDE_DIR AND FOLDERPACK_${upper}_LIBRARY)
    set(found 1)
    add_library(folderpack_${name} UNKNOWN IMPORTED)
    set_target_properties(folderpack_${name} PROPERTIES IMPORTED_LOCATION "${FOLDERPACK_${upper}_LIBRARY}"
      INTERFACE_INCLUDE_DIRECTORIES "${FOLDERPACK_${upper}_INCLUDE_DIR}")
    file(GLOB sources CONFIGURE_DEPENDS ${engine_dir}/${folder}/*.cpp)
    set(FOLDERPACK_METHODS_SOURCES ${FOLDERPACK_METHODS_SOURCES} ${sources} PARENT_SCOPE)
    set(FOLDERPACK_METHODS_LINK ${FOLDERPACK_METHODS_LINK} folderpack_${name} PARENT_SCOPE)
    set(FOLDERPACK_METHODS_TEXT "${FOLDERPACK_METHODS_TEXT}, ${text}" PARENT_SCOPE)
  endif()
  set(FOLDERPACK_METHODS_DEFINITIONS ${FOLDERPACK_METHODS_DEFINITIONS} FOLDERPACK_HAVE_${upper}=${found} PARENT_SCOPE)
endfunction()

folderpack_method(bzip2 bzlib.h bz2 bzip2 "bzip2")
folderpack_method(lzma lzma.h lzma lzma "LZMA, xz")
folderpack_method(zstd zstd.h zstd zstd "zstd")
message(STATUS "FolderPack methods read: ${FOLDERPACK_METHODS_TEXT}")
