/* Reading picture files (PNG, JPEG, BMP, ...) with stb_image, whose one implementation for the
 * simulated device and the tests is picture_reading.c. C and C++ include it alike. */
#ifndef KEVU_PICTURE_READING_H
#define KEVU_PICTURE_READING_H

/* A picture wider or higher than this is refused from its header, before any memory is taken for
 * its pixels: stbi_failure_reason() then says "too large". */
#define PICTURE_READ_SIDE_MAX 8192

#include <stb_image.h>

#endif
