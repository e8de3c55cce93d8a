# What `cmake --install` lays out, and what finds it again: the libraries with their headers, the
# Visual Basic module, the tools, the README and licence, CMake package files (find_package(VBKEVU)
# gives VBKEVU::kevu and VBKEVU::VBKEVU), pkg-config files, and on Windows an import library for
# Microsoft's linker beside mingw's.
# On Debian the libraries go into the multiarch folder (lib/x86_64-linux-gnu) under any prefix,
# where Debian installs its own and where its pkg-config and CMake look, cross-builds included.
# (A build tree configured before holds GNUInstallDirs' own "lib", which this replaces.)
if(NOT WIN32 AND CMAKE_LIBRARY_ARCHITECTURE AND EXISTS /etc/debian_version AND
   (NOT DEFINED CACHE{CMAKE_INSTALL_LIBDIR} OR "$CACHE{CMAKE_INSTALL_LIBDIR}" STREQUAL "lib"))
  set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH "Object code libraries (LIBDIR)" FORCE)
endif()
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# A SONAME of the major version on Linux; the image version in the DLLs.
set_target_properties(VBKEVU kevu_library PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
set_target_properties(kevu_library PROPERTIES EXPORT_NAME kevu)
# Installed programs find the libraries installed beside them.
set(KEVU_INSTALLED_TOOLS kevu kevuarray kevusim kevudump)
if(WIN32)
  list(APPEND KEVU_INSTALLED_TOOLS kevuview)
endif()
if(NOT WIN32)
  set_target_properties(${KEVU_INSTALLED_TOOLS} PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
endif()
# Release binaries ship without their debug information.
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  foreach(target VBKEVU kevu_library ${KEVU_INSTALLED_TOOLS})
    target_link_options(${target} PRIVATE -s)
  endforeach()
endif()

# Each file belongs to a component, and each component becomes a Debian package of its own
# (cmake/packaging.cmake): the two shared libraries, the files to build against them, the tools.
# A plain `cmake --install` installs them all.
install(TARGETS kevu_library EXPORT VBKEVUTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT kevu_runtime
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT kevu_runtime NAMELINK_COMPONENT development
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS VBKEVU EXPORT VBKEVUTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT vbkevu_runtime
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT vbkevu_runtime NAMELINK_COMPONENT development
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES VBKEVU/VBKEVU.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/VBKEVU COMPONENT development)
install(FILES kevu/kevu.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kevu COMPONENT development)
install(FILES VBKEVU/VBKEVU.bas DESTINATION ${CMAKE_INSTALL_DATADIR}/VBKEVU COMPONENT development)
install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT development)
# The guides the README links, with their pictures (the references' sources stay behind).
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs COMPONENT development
        FILES_MATCHING PATTERN "*.md" PATTERN "*.png" PATTERN "reference" EXCLUDE)
install(TARGETS ${KEVU_INSTALLED_TOOLS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
if(NOT WIN32)
  include(cmake/manpages.cmake)
endif()

set(KEVU_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/VBKEVU)
install(EXPORT VBKEVUTargets NAMESPACE VBKEVU:: DESTINATION ${KEVU_CMAKE_DIR} COMPONENT development)
configure_package_config_file(cmake/VBKEVUConfig.cmake.in ${CMAKE_BINARY_DIR}/VBKEVUConfig.cmake
                              INSTALL_DESTINATION ${KEVU_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/VBKEVUConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/VBKEVUConfig.cmake ${CMAKE_BINARY_DIR}/VBKEVUConfigVersion.cmake
        DESTINATION ${KEVU_CMAKE_DIR} COMPONENT development)

# pkg-config: kevu and VBKEVU, with the prefix the files are installed under.
file(RELATIVE_PATH KEVU_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" KEVU_PC_TO_PREFIX ${KEVU_PC_TO_PREFIX})
set(KEVU_PC_PREFIX "\${pcfiledir}/${KEVU_PC_TO_PREFIX}")
foreach(library kevu VBKEVU)
  set(KEVU_PC_NAME ${library})
  set(KEVU_PC_LIBRARY ${library})
  if(library STREQUAL kevu)
    set(KEVU_PC_DESCRIPTION "KEVU devices over TCP: the handle-based C interface kevu.h")
  else()
    set(KEVU_PC_DESCRIPTION "KEVU devices over TCP: the nine functions of VBKEVU.h")
  endif()
  configure_file(cmake/library.pc.in ${CMAKE_BINARY_DIR}/pkgconfig/${library}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/${library}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
          COMPONENT development)
endforeach()

# An import library for Microsoft's linker, made with LLVM's dlltool from the DLL's .def: each
# function under its C symbol (stdcall-decorated on 32 bits), imported by ordinal where the .def
# fixes one and by its plain name otherwise.
function(kevu_msvc_import_library target dll def)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(machine i386)
  else()
    set(machine i386:x86-64)
  endif()
  file(STRINGS ${def} lines REGEX "^ +[A-Za-z_]")
  set(text "LIBRARY ${dll}\nEXPORTS\n")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "^ +([A-Za-z0-9_]+)(@[0-9]+)?( +@([0-9]+))?" matched "${line}")
    set(entry ${CMAKE_MATCH_1})
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      set(entry ${entry}${CMAKE_MATCH_2})
    endif()
    if(CMAKE_MATCH_4)
      set(entry "${entry} @${CMAKE_MATCH_4} NONAME")
    endif()
    string(APPEND text "    ${entry}\n")
  endforeach()
  set(msvc_def ${CMAKE_BINARY_DIR}/msvc/${target}.def)
  file(WRITE ${msvc_def} "${text}")
  get_filename_component(name ${dll} NAME_WE)
  set(lib ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/${name}.lib)
  add_custom_command(OUTPUT ${lib} COMMAND ${KEVU_LLVM_DLLTOOL} -m ${machine} -k -d ${msvc_def} -l ${lib}
                     DEPENDS ${def} COMMENT "Import library for Microsoft's linker: ${name}.lib")
  add_custom_target(${target}_msvc_lib ALL DEPENDS ${lib})
  install(FILES ${lib} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
endfunction()

if(WIN32)
  find_program(KEVU_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
  foreach(target VBKEVU kevu_library)
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    list(FILTER sources INCLUDE REGEX "\\.def$")
    # The 64-bit .def files are written into the build tree, and named by their full paths.
    get_filename_component(def ${sources} ABSOLUTE BASE_DIR ${source_dir})
    get_target_property(output_name ${target} OUTPUT_NAME)
    kevu_msvc_import_library(${target} ${output_name}.dll ${def})
  endforeach()
endif()

# The version resource of each DLL and program that ships.
function(kevu_version_resource target description)
  get_target_property(type ${target} TYPE)
  get_target_property(output_name ${target} OUTPUT_NAME)
  if(NOT output_name)
    set(output_name ${target})
  endif()
  set(KEVU_RC_NAME ${output_name})
  set(KEVU_RC_DESCRIPTION ${description})
  if(type STREQUAL "EXECUTABLE")
    set(KEVU_RC_FILE ${output_name}.exe)
    set(KEVU_RC_TYPE VFT_APP)
  else()
    set(KEVU_RC_FILE ${output_name}.dll)
    set(KEVU_RC_TYPE VFT_DLL)
  endif()
  configure_file(${CMAKE_SOURCE_DIR}/cmake/version.rc.in ${CMAKE_BINARY_DIR}/version/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_BINARY_DIR}/version/${target}.rc)
endfunction()

if(WIN32)
  kevu_version_resource(VBKEVU "KEVU devices from Visual Basic: the nine functions")
  kevu_version_resource(kevu_library "KEVU devices from C: the handle-based interface")
  kevu_version_resource(kevu "Checks a KEVU device from the command line")
  kevu_version_resource(kevuarray "Reads telemetry arrays of a KEVU device")
  kevu_version_resource(kevusim "A simulated KEVU device")
  kevu_version_resource(kevudump "Prints a recording of a KEVU device's exchanges")
  kevu_version_resource(kevuview "The live view of a KEVU device")
endif()

# What ships, and nothing of the tests or the benchmarks: what a release build makes before it is
# installed and packed (scripts/test-install.sh, scripts/release.sh).
add_custom_target(kevu_shipped)
add_dependencies(kevu_shipped VBKEVU kevu_library ${KEVU_INSTALLED_TOOLS})
foreach(target kevu_man_pages VBKEVU_msvc_lib kevu_library_msvc_lib)
  if(TARGET ${target})
    add_dependencies(kevu_shipped ${target})
  endif()
endforeach()
