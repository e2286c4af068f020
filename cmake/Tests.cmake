# Tests.cmake: whether GoogleTest is there for the tests. Gives FOLDERPACK_HAVE_GTEST, the default of
# FOLDERPACK_TESTS: the library and the tool need no GoogleTest, so a machine without it still
# builds them. CMAKE_DISABLE_FIND_PACKAGE_GTest hides it in both kinds of build.
set(FOLDERPACK_HAVE_GTEST FALSE)
if(CMAKE_CROSSCOMPILING)
  # No GoogleTest comes built for the target: tests/ builds it from the sources Debian installs.
  set(FOLDERPACK_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for a cross build")
  if(NOT CMAKE_DISABLE_FIND_PACKAGE_GTest AND EXISTS "${FOLDERPACK_GTEST_SOURCE}/CMakeLists.txt")
    set(FOLDERPACK_HAVE_GTEST TRUE)
  endif()
  set(folderpack_gtest_hint "its sources in FOLDERPACK_GTEST_SOURCE, ${FOLDERPACK_GTEST_SOURCE}")
else()
  find_package(GTest QUIET)
  if(GTest_FOUND)
    set(FOLDERPACK_HAVE_GTEST TRUE)
  endif()
  set(folderpack_gtest_hint "libgtest-dev")
endif()
