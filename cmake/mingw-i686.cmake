# 32-bit Windows, its programs under 32-bit Wine.
set(KEVU_MINGW_PROCESSOR i686)
set(KEVU_WINEARCH win32)
set(KEVU_WINE_LOADER_NAME wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
