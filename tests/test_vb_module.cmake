# The Visual Basic module against the export list and the C header, and on Windows against the
# built DLL, which Visual Basic loads by name from beside the program; the VB6 sample project on it.
set(KEVU_VB_MODULE_SOURCES test_vb_module.cpp test_vb_module_read.cpp)
if(WIN32)
  list(APPEND KEVU_VB_MODULE_SOURCES test_vb_module_dll.cpp)
endif()
add_executable(test_vb_module ${KEVU_VB_MODULE_SOURCES})
target_compile_definitions(test_vb_module PRIVATE
  KEVU_VB_MODULE="${CMAKE_SOURCE_DIR}/VBKEVU/VBKEVU.bas"
  KEVU_DEF_FILE="${CMAKE_SOURCE_DIR}/VBKEVU/VBKEVU.def"
  KEVU_C_HEADER="${CMAKE_SOURCE_DIR}/VBKEVU/VBKEVU.h"
  KEVU_VB6_PROJECT="${CMAKE_SOURCE_DIR}/samples/vb6/KevuViewer.vbp"
  KEVU_VB6_FORM="${CMAKE_SOURCE_DIR}/samples/vb6/KevuViewer.frm")
target_link_libraries(test_vb_module PRIVATE GTest::gtest_main)
add_dependencies(test_vb_module VBKEVU)
kevu_target(test_vb_module)
gtest_discover_tests(test_vb_module DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 ${KEVU_TEST_FIXTURES})
