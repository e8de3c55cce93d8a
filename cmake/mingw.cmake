# Windows with the posix thread model (std::thread for the test peer and the simulator), for the
# processor and Wine architecture that the toolchain file including this one names in
# KEVU_MINGW_PROCESSOR (i686, x86_64), KEVU_WINEARCH (win32, win64) and KEVU_WINE_LOADER_NAME
# (wine, wine64).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${KEVU_MINGW_PROCESSOR})
set(KEVU_MINGW_TRIPLET ${KEVU_MINGW_PROCESSOR}-w64-mingw32)
set(CMAKE_C_COMPILER ${KEVU_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KEVU_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KEVU_MINGW_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${KEVU_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Written by cmake/wine.cmake from cmake/wine-run.sh.in.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)
