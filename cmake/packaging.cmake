# The packages: on every target the Python package's wheel; on Linux the Debian packages, one for
# each part a Debian user installs on its own, as Debian splits a library: each shared library in a
# package named after its soname, the files to build against them in a -dev package, the tools, the
# Python package for Debian's Python, and the HTML references in a -doc package. Each carries its
# dependencies, the copyright file and the changelog. (The Windows download is one zip of both
# bitnesses, which scripts/release.sh makes from the two release builds.)

# The Python package's wheel with this build's library inside, tagged for the library's platform:
# build/<preset>/wheels/kevu-VERSION-py3-none-PLATFORM.whl (scripts/build-wheels.py). Built with the
# tests, whose packages hold what builds it (pip, setuptools, wheel), and with what ships; checked
# as pip will take it by the test python_wheel.
if(BUILD_TESTING)
  if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(KEVU_WHEEL_PLATFORM win32)
  elseif(WIN32)
    set(KEVU_WHEEL_PLATFORM win_amd64)
  else()
    string(TOLOWER linux_${CMAKE_SYSTEM_PROCESSOR} KEVU_WHEEL_PLATFORM)
  endif()
  set(KEVU_WHEEL ${CMAKE_BINARY_DIR}/wheels/kevu-${PROJECT_VERSION}-py3-none-${KEVU_WHEEL_PLATFORM}.whl)
  file(GLOB KEVU_PYTHON_MODULES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/python/kevu/*.py)
  add_custom_command(OUTPUT ${KEVU_WHEEL}
    COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/scripts/build-wheels.py $<TARGET_FILE:kevu_library>
            ${KEVU_WHEEL_PLATFORM} ${PROJECT_VERSION} ${CMAKE_BINARY_DIR}/wheels
    DEPENDS kevu_library ${CMAKE_SOURCE_DIR}/scripts/build-wheels.py ${CMAKE_SOURCE_DIR}/python/pyproject.toml
            ${CMAKE_SOURCE_DIR}/python/kevu/py.typed ${KEVU_PYTHON_MODULES}
    COMMENT "The Python package's wheel for ${KEVU_WHEEL_PLATFORM}")
  add_custom_target(kevu_wheel ALL DEPENDS ${KEVU_WHEEL})
  add_dependencies(kevu_shipped kevu_wheel)
  add_test(NAME python_wheel COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/install/check_wheel.py ${KEVU_WHEEL}
                                     ${KEVU_WHEEL_PLATFORM} ${PROJECT_VERSION})
endif()

if(WIN32)
  return()
endif()

set(KEVU_PACKAGE_MAINTAINER "VBKEVU maintainers <maintainers@users.noreply.c-seed-5d6d6122.example>"
    CACHE STRING "The Maintainer of the Debian packages: a name and an address")
set(KEVU_DEBIAN_DIR ${CMAKE_SOURCE_DIR}/cmake/debian)
set(KEVU_DEBIAN_BUILD_DIR ${CMAKE_BINARY_DIR}/debian)

# The changelog's newest entry is the version being packaged.
file(STRINGS ${KEVU_DEBIAN_DIR}/changelog KEVU_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT KEVU_CHANGELOG_TOP MATCHES "^vbkevu \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "cmake/debian/changelog begins \"${KEVU_CHANGELOG_TOP}\": its newest entry is not ${PROJECT_VERSION}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KEVU_DEBIAN_DIR}/changelog
             ${KEVU_DEBIAN_DIR}/copyright.in ${CMAKE_SOURCE_DIR}/LICENSE)
# The copyright file in Debian's machine-readable form, its licence text the project's LICENSE.
file(READ ${CMAKE_SOURCE_DIR}/LICENSE KEVU_LICENSE_TEXT)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" KEVU_COPYRIGHT_LINE "${KEVU_LICENSE_TEXT}")
set(KEVU_COPYRIGHT ${CMAKE_MATCH_1})
string(REGEX REPLACE "^.*\nPermission" "Permission" KEVU_LICENSE_TEXT "${KEVU_LICENSE_TEXT}")
string(STRIP "${KEVU_LICENSE_TEXT}" KEVU_LICENSE_TEXT)
# Continuation lines begin with a space; an empty line is " .".
string(REGEX REPLACE "\n\n" "\n.\n" KEVU_LICENSE_TEXT "${KEVU_LICENSE_TEXT}")
string(REGEX REPLACE "\n" "\n " KEVU_LICENSE_TEXT " ${KEVU_LICENSE_TEXT}")
configure_file(${KEVU_DEBIAN_DIR}/copyright.in ${KEVU_DEBIAN_BUILD_DIR}/copyright @ONLY)
# Compressed as Debian ships changelogs: no name or time stamp in the gzip header.
add_custom_command(OUTPUT ${KEVU_DEBIAN_BUILD_DIR}/changelog.gz
  COMMAND gzip -9nc ${KEVU_DEBIAN_DIR}/changelog > ${KEVU_DEBIAN_BUILD_DIR}/changelog.gz
  DEPENDS ${KEVU_DEBIAN_DIR}/changelog)
add_custom_target(kevu_debian_changelog ALL DEPENDS ${KEVU_DEBIAN_BUILD_DIR}/changelog.gz)
# The ldconfig trigger of a shared library's package, in place of a call in its scripts.
file(WRITE ${KEVU_DEBIAN_BUILD_DIR}/triggers "activate-noawait ldconfig\n")

# The Python package, where Debian's Python finds it. Only in its package: a plain `cmake --install`
# leaves Python's folders alone (docs/python.md says how to install it into an environment). Pure
# Python: it loads libkevu1's library by its soname.
set(KEVU_PYTHON_DESTINATION lib/python3/dist-packages)
install(DIRECTORY python/kevu DESTINATION ${KEVU_PYTHON_DESTINATION} COMPONENT python EXCLUDE_FROM_ALL
        FILES_MATCHING PATTERN "*.py" PATTERN "py.typed" PATTERN "__pycache__" EXCLUDE)

# The HTML references, from a build with the tests (cmake/reference.cmake): a package of their own,
# as Debian ships a library's documentation.
if(TARGET kevu_reference)
  install(DIRECTORY ${KEVU_REFERENCE_DIR}/c ${KEVU_REFERENCE_DIR}/python
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/libkevu-doc/html COMPONENT reference EXCLUDE_FROM_ALL
          PATTERN ".buildinfo" EXCLUDE)
  add_dependencies(kevu_shipped kevu_reference)
endif()

# Each package: its name, section, summary and description, and the packages it needs besides
# those its programs link (which dpkg-shlibdeps finds).
set(KEVU_EXACT "(= ${PROJECT_VERSION})")
set(KEVU_PACKAGES kevu_runtime vbkevu_runtime development tools python)
if(TARGET kevu_reference)
  list(APPEND KEVU_PACKAGES reference)
endif()
# A KEVU device, as each description begins.
set(KEVU_DEVICE "A KEVU device is a small robot with a camera, watched and commanded over TCP.")

set(KEVU_PACKAGE_kevu_runtime libkevu${PROJECT_VERSION_MAJOR})
set(KEVU_SECTION_kevu_runtime libs)
set(KEVU_SUMMARY_kevu_runtime "KEVU camera robots over TCP: the C library kevu.h")
set(KEVU_ABOUT_kevu_runtime
    "${KEVU_DEVICE}"
    "The shared library libkevu: a handle for each device, so several at once,"
    "camera pictures and colour-detection maps as bytes, Rcode variables and"
    "commands, telemetry arrays, and a reason for every failure.")

set(KEVU_PACKAGE_vbkevu_runtime libvbkevu${PROJECT_VERSION_MAJOR})
set(KEVU_SECTION_vbkevu_runtime libs)
set(KEVU_SUMMARY_vbkevu_runtime "KEVU camera robots over TCP: the nine functions of VBKEVU.h")
set(KEVU_ABOUT_vbkevu_runtime
    "${KEVU_DEVICE}"
    "The shared library libVBKEVU: the nine KEVU_ functions of the Visual Basic DLL"
    "VBKEVU.dll under their plain names, for programs written against them. New"
    "programs use libkevu.")

set(KEVU_PACKAGE_development libkevu-dev)
set(KEVU_SECTION_development libdevel)
set(KEVU_SUMMARY_development "KEVU camera robots over TCP: files to build programs")
set(KEVU_ABOUT_development
    "${KEVU_DEVICE}"
    "The headers kevu/kevu.h and VBKEVU/VBKEVU.h, the libraries to link, CMake"
    "package files (find_package(VBKEVU)), pkg-config files (kevu, VBKEVU), the"
    "Visual Basic module and the README.")
set(KEVU_DEPENDS_development "libkevu${PROJECT_VERSION_MAJOR} ${KEVU_EXACT}, libvbkevu${PROJECT_VERSION_MAJOR} ${KEVU_EXACT}")

set(KEVU_PACKAGE_tools kevu-tools)
set(KEVU_SECTION_tools utils)
set(KEVU_SUMMARY_tools "KEVU camera robots over TCP: command-line client, simulated device")
set(KEVU_ABOUT_tools
    "${KEVU_DEVICE}"
    "kevu checks a device, saves its pictures, sends Rcode commands, records a"
    "session (kevu record) and serves a live view in a web browser (kevu serve)."
    "kevuarray reads telemetry arrays. kevusim is a simulated device, which also"
    "replays a recording, and kevudump prints a recording.")
set(KEVU_DEPENDS_tools "libkevu${PROJECT_VERSION_MAJOR} ${KEVU_EXACT}")

set(KEVU_PACKAGE_python python3-kevu)
set(KEVU_SECTION_python python)
set(KEVU_SUMMARY_python "KEVU camera robots over TCP: the Python package kevu")
set(KEVU_ABOUT_python
    "${KEVU_DEVICE}"
    "The package kevu for Python 3, over libkevu: camera pictures as numpy arrays,"
    "the colour-detection map, Rcode variables and commands, telemetry arrays,"
    "picture files, and an exception for each cause of failure.")
set(KEVU_DEPENDS_python "python3:any, python3-numpy, python3-pil, libkevu${PROJECT_VERSION_MAJOR} ${KEVU_EXACT}")
set(KEVU_ARCHITECTURE_python all)

set(KEVU_PACKAGE_reference libkevu-doc)
set(KEVU_SECTION_reference doc)
set(KEVU_SUMMARY_reference "KEVU camera robots over TCP: the HTML references")
set(KEVU_ABOUT_reference
    "${KEVU_DEVICE}"
    "The references of the C interface kevu.h and of the Python package kevu, as"
    "HTML pages in /usr/share/doc/libkevu-doc/html: c/index.html and"
    "python/index.html.")
set(KEVU_ARCHITECTURE_reference all)

foreach(component ${KEVU_PACKAGES})
  string(TOUPPER ${component} COMPONENT)
  set(package ${KEVU_PACKAGE_${component}})
  set(CPACK_DEBIAN_${COMPONENT}_PACKAGE_NAME ${package})
  set(CPACK_DEBIAN_${COMPONENT}_PACKAGE_SECTION ${KEVU_SECTION_${component}})
  list(JOIN KEVU_ABOUT_${component} "\n" about)
  set(CPACK_COMPONENT_${COMPONENT}_DESCRIPTION "${KEVU_SUMMARY_${component}}\n${about}")
  if(KEVU_DEPENDS_${component})
    set(CPACK_DEBIAN_${COMPONENT}_PACKAGE_DEPENDS ${KEVU_DEPENDS_${component}})
  endif()
  if(KEVU_ARCHITECTURE_${component})
    set(CPACK_DEBIAN_${COMPONENT}_PACKAGE_ARCHITECTURE ${KEVU_ARCHITECTURE_${component}})
  endif()
  install(FILES ${KEVU_DEBIAN_BUILD_DIR}/copyright ${KEVU_DEBIAN_BUILD_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()
foreach(COMPONENT KEVU_RUNTIME VBKEVU_RUNTIME)
  set(CPACK_DEBIAN_${COMPONENT}_PACKAGE_CONTROL_EXTRA ${KEVU_DEBIAN_BUILD_DIR}/triggers)
endforeach()

set(CPACK_PACKAGE_NAME vbkevu)
set(CPACK_PACKAGE_VENDOR "The VBKEVU developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${KEVU_PACKAGES})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KEVU_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Each package's dependencies from what its programs and libraries link (dpkg-shlibdeps), the
# libraries of this build found where they were built; and a shlibs file for each library.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
include(CPack)
add_dependencies(kevu_shipped kevu_debian_changelog)
