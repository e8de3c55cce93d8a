/*
 * Compiles stb_image's implementation here, with the side limit built in.
 */
#include "pictures/picture_reading.h"

#define STBI_MAX_DIMENSIONS PICTURE_READ_SIDE_MAX
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
