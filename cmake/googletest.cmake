# GoogleTest for the test programs, as GTest::gtest and GTest::gtest_main: the system's build where
# there is one for the target (Linux), and otherwise built here from the system's sources, as for
# the Windows targets, which Debian ships no prebuilt GoogleTest for.
if(NOT CMAKE_CROSSCOMPILING)
  find_package(GTest REQUIRED)
else()
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()
include(GoogleTest)
