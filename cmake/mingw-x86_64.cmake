# 64-bit Windows, its programs under 64-bit Wine.
set(KEVU_MINGW_PROCESSOR x86_64)
set(KEVU_WINEARCH win64)
set(KEVU_WINE_LOADER_NAME wine64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
