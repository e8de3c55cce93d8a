# stb, the single-file libraries that read and write the picture files: headers only, the same for
# every target, so they are looked for outside a cross build's root too. Its include directory is a
# system one, so that stb's own warnings stay out of ours.
find_path(KEVU_STB_INCLUDE_DIR stb_image_write.h PATH_SUFFIXES stb NO_CMAKE_FIND_ROOT_PATH REQUIRED)
add_library(stb::stb INTERFACE IMPORTED GLOBAL)
set_target_properties(stb::stb PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${KEVU_STB_INCLUDE_DIR})
