#include "tools/serve/image_encoding.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

namespace {

void AppendTo(void* pContext, void* pb, int cb)
{
    static_cast<std::string*>(pContext)->append(static_cast<const char*>(pb), static_cast<size_t>(cb));
}

} // namespace

std::string EncodeJpeg(const unsigned char* pbRgb, int cx, int cy, int nQuality)
{
    std::string s;
    if (!stbi_write_jpg_to_func(AppendTo, &s, cx, cy, 3, pbRgb, nQuality))
        s.clear();
    return s;
}

std::string EncodePng(const unsigned char* pbRgb, int cx, int cy)
{
    std::string s;
    if (!stbi_write_png_to_func(AppendTo, &s, cx, cy, 3, pbRgb, 3 * cx))
        s.clear();
    return s;
}
