// The page's files (HTML, CSS, JavaScript from tools/serve/page/), built into the program by
// embed_page.cmake, so that the server needs no files beside it and fetches nothing.
#pragma once

#include <cstddef>

struct PAGE_FILE {
    // The path the page asks for, such as "/app.js".
    const char* szPath;
    const char* szContentType;
    const unsigned char* pb;
    size_t cb;
};

extern const PAGE_FILE thePageFiles[];
extern const size_t theCountOfPageFiles;
