# kevu_undecorated_def(SOURCE OUTPUT): writes OUTPUT, the 64-bit form of the 32-bit module
# definition file SOURCE. x64 has one calling convention and decorates no C name: each function's
# symbol, and so that of the import library, is its plain name. A line "name@8 @1 == _name@8"
# becomes "name @1 == _name@8" (exported under the same decorated name, at the same ordinal), and
# one exported under its plain name, "name@8 == name", becomes "name".
function(kevu_undecorated_def source output)
  file(STRINGS ${source} lines REGEX "^[^;]")
  list(TRANSFORM lines REPLACE "^( +[A-Za-z_]+)@[0-9]+ == [A-Za-z_]+$" "\\1")
  list(TRANSFORM lines REPLACE "^( +[A-Za-z_]+)@[0-9]+ " "\\1 ")
  list(JOIN lines "\n" text)
  file(RELATIVE_PATH name ${CMAKE_SOURCE_DIR} ${source})
  file(WRITE ${output}.new "; Written from ${name} by cmake/undecorated_def.cmake.\n${text}\n")
  # Copied only when it changed, so that configuring again does not relink the DLL.
  configure_file(${output}.new ${output} COPYONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()
