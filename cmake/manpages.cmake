# A manual page for each tool, written by help2man from what the built tool says to --help, at the
# project's version, so that a page always tells what its tool does; kevu's two long-running verbs, which
# have a --help of their own, get pages of their own (kevu-record, kevu-serve), as git's verbs do.
# Linux only: a Windows user reads the tools' --help and the HTML guides.
find_program(KEVU_HELP2MAN help2man REQUIRED)
find_program(KEVU_GZIP gzip REQUIRED)

set(KEVU_MAN_DIR ${CMAKE_BINARY_DIR}/man)
# The pages' date is the release's, from the changelog's newest entry, so that a page built again
# is the same file.
file(STRINGS ${CMAKE_SOURCE_DIR}/cmake/debian/changelog KEVU_RELEASE_LINE REGEX "^ -- " LIMIT_COUNT 1)
string(REGEX REPLACE "^.*>  " "" KEVU_RELEASE_DATE "${KEVU_RELEASE_LINE}")
execute_process(COMMAND date -d "${KEVU_RELEASE_DATE}" +%s OUTPUT_VARIABLE KEVU_SOURCE_DATE_EPOCH
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
# Every page, and a one-line description of what it is for: "kevu - ..." in its NAME section.
set(KEVU_MAN_PAGES kevu kevu-record kevu-serve kevusim kevuarray kevudump)
set(KEVU_MAN_NAME_kevu "check a KEVU device from the command line")
set(KEVU_MAN_NAME_kevu-record "relay a program to a KEVU device and record their exchanges")
set(KEVU_MAN_NAME_kevu-serve "the live view and Rcode console of a KEVU device in a web browser")
set(KEVU_MAN_NAME_kevusim "a simulated KEVU device")
set(KEVU_MAN_NAME_kevuarray "read telemetry arrays of a KEVU device")
set(KEVU_MAN_NAME_kevudump "print a recording of a KEVU device's exchanges")

set(KEVU_MAN_FILES)
set(KEVU_MAN_PROGRAMS)
foreach(page ${KEVU_MAN_PAGES})
  # A verb's page runs "kevu VERB --help" through a script of the page's name, which gives the
  # page its title. Every page takes the project's version as given: a tool's --version names its
  # library's version too, which help2man would leave as a stray paragraph of the page.
  if(page MATCHES "^kevu-(.+)$")
    set(verb ${CMAKE_MATCH_1})
    set(tool kevu)
    set(program ${KEVU_MAN_DIR}/bin/${page})
    file(GENERATE OUTPUT ${program} CONTENT "#!/bin/sh\nexec \"$<TARGET_FILE:kevu>\" ${verb} \"$@\"\n"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  else()
    set(tool ${page})
    set(program $<TARGET_FILE:${page}>)
  endif()
  # SEE ALSO: every other page.
  set(others ${KEVU_MAN_PAGES})
  list(REMOVE_ITEM others ${page})
  list(TRANSFORM others APPEND "(1)")
  list(JOIN others ", " see_also)
  file(WRITE ${KEVU_MAN_DIR}/${page}.h2m "[SEE ALSO]\n${see_also}\n")
  set(output ${KEVU_MAN_DIR}/${page}.1.gz)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${KEVU_SOURCE_DATE_EPOCH}
            ${KEVU_HELP2MAN} --no-info --section=1 "--name=${KEVU_MAN_NAME_${page}}" --version-string=${PROJECT_VERSION}
            --include=${KEVU_MAN_DIR}/${page}.h2m --output=${KEVU_MAN_DIR}/${page}.1 ${program}
    COMMAND ${KEVU_GZIP} -9nf ${KEVU_MAN_DIR}/${page}.1
    DEPENDS ${tool} ${KEVU_MAN_DIR}/${page}.h2m
    COMMENT "Manual page ${page}(1) from ${page} --help"
    VERBATIM)
  list(APPEND KEVU_MAN_FILES ${output})
  list(APPEND KEVU_MAN_PROGRAMS ${page}=${program})
endforeach()
add_custom_target(kevu_man_pages ALL DEPENDS ${KEVU_MAN_FILES})
install(FILES ${KEVU_MAN_FILES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)

add_test(NAME man_pages COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/check_man_pages.py ${PROJECT_VERSION}
                                ${KEVU_MAN_DIR} ${KEVU_MAN_PROGRAMS})
