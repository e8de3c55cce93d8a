# Wine for the Windows targets: the loader that runs a program of the target, the wrapper that the
# tests run programs through (wine-run.sh, the toolchain's CMAKE_CROSSCOMPILING_EMULATOR), and the
# build tree's own prefix of the target's architecture.
set(KEVU_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
# The loader of the target's architecture, which runs the program in its own process: Debian's
# wine command is the 32-bit loader, which starts a 64-bit program in another process, out of
# reach of the signals sent to the one the tests started.
find_program(KEVU_WINE_LOADER NAMES ${KEVU_WINE_LOADER_NAME} PATHS /usr/lib/wine REQUIRED)
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# Made once here, before any test runs: tests started in parallel would race to create it. Its
# architecture is the target's: with 64-bit Wine installed, a prefix made without WINEARCH is a
# 64-bit one, and one of the wrong architecture is made again.
set(KEVU_WINEPREFIX_ARCH "")
if(EXISTS ${KEVU_WINEPREFIX}/system.reg)
  file(STRINGS ${KEVU_WINEPREFIX}/system.reg KEVU_WINEPREFIX_ARCH REGEX "^#arch=" LIMIT_COUNT 1)
endif()
if(NOT KEVU_WINEPREFIX_ARCH STREQUAL "#arch=${KEVU_WINEARCH}")
  message(STATUS "Creating the ${KEVU_WINEARCH} Wine prefix ${KEVU_WINEPREFIX}")
  file(REMOVE_RECURSE ${KEVU_WINEPREFIX})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${KEVU_WINEPREFIX} WINEARCH=${KEVU_WINEARCH}
                          WINEDEBUG=-all ${KEVU_WINE_LOADER} wineboot -i
                  OUTPUT_QUIET ERROR_QUIET)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${KEVU_WINEPREFIX} wineserver -w)
endif()
