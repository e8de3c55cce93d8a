/*
 * Encodes RGB pixels, three bytes each, as JPEG or PNG: the encoder hands its output to a callback
 * that appends it to one string.
 */
#include "tools/serve/image_encoding.h"

#include "pictures/picture_encoder.h"

namespace {

void AppendTo(void* pvText, const void* pb, int cb)
{
    static_cast<std::string*>(pvText)->append(static_cast<const char*>(pb), static_cast<size_t>(cb));
}

std::string Encoded(const PICTURE_TO_ENCODE& picture)
{
    // Grows with each callback; emptied on failure, so no partial picture gets out.
    std::string s;
    if (!EncodePicture(picture, AppendTo, &s))
        s.clear();
    return s;
}

} // namespace

std::string EncodeJpeg(const unsigned char* pbRgb, int cx, int cy, int nQuality)
{
    return Encoded({pbRgb, cx, cy, 3, FORMAT_JPEG, nQuality});
}

std::string EncodePng(const unsigned char* pbRgb, int cx, int cy)
{
    return Encoded({pbRgb, cx, cy, 3, FORMAT_PNG, 0});
}
