// The picture verbs: the camera frame and the colour-detection map, saved once or as a numbered
// series, in the format of the file's name, scaled, the map with its legend on request.
#include "VBKEVU/VBKEVU.h"
#include "kevu/kevu.h"
#include "tools/colour_legend.h"
#include "tools/kevu_verbs.h"
#include "tools/memory_picture.h"
#include "tools/numbers.h"
#include "tools/picture_writer.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

// The message in ParseOptions and the usage text spell these limits out as numbers, so a change
// here has to be made there too.
const long SCALE_MAX = 16;
const long CPICTURES_MAX = 1000000;
const double SECONDS_MAX = 3600;

// The initial values are what a line without options gets: one picture, unscaled, without legend.
// szFile points into the command line's first word, so the COMMAND_LINE must outlive this struct
// and stay unchanged.
struct PICTURE_OPTIONS {
    const char* szFile = nullptr;
    long nScale = 1;
    long cPictures = 1;
    double dSeconds = 1;
    bool bLegend = false;
};

bool ParseOptions(int cArguments, char** apszArguments, bool bLegendOffered, PICTURE_OPTIONS* pOptions,
                  std::string* psWhy)
{
    pOptions->szFile = apszArguments[0];
    PICTURE_FORMAT format;
    if (!PictureFormatOf(pOptions->szFile, &format)) {
        *psWhy = std::string("cannot tell the format of ") + pOptions->szFile +
                 ": give a name ending in .png, .bmp, .jpg or .jpeg, or - for a PNG picture on standard output";
        return false;
    }
    for (int i = 1; i < cArguments; ++i) {
        const char* szOption = apszArguments[i];
        const char* szValue = i + 1 < cArguments ? apszArguments[i + 1] : "";
        if (bLegendOffered && std::strcmp(szOption, "--legend") == 0) {
            pOptions->bLegend = true;
            continue;
        }
        if ((std::strcmp(szOption, "--scale") == 0 && ParseWholeNumber(szValue, 1, SCALE_MAX, &pOptions->nScale)) ||
            (std::strcmp(szOption, "--count") == 0 && ParseWholeNumber(szValue, 1, CPICTURES_MAX, &pOptions->cPictures)) ||
            (std::strcmp(szOption, "--every") == 0 && ParseSeconds(szValue, SECONDS_MAX, &pOptions->dSeconds))) {
            ++i;
            continue;
        }
        *psWhy = std::string("bad option ") + szOption + (*szValue != '\0' ? std::string(" ") + szValue : "") +
                 " (--scale 1 to 16, --count 1 to 1000000, --every seconds up to 3600" +
                 (bLegendOffered ? ", --legend)" : ")");
        return false;
    }
    if (pOptions->cPictures > 1 && std::strcmp(pOptions->szFile, STANDARD_OUTPUT_NAME) == 0) {
        *psWhy = "a series of pictures needs a file name to number, not -";
        return false;
    }
    return true;
}

int TakeCameraFrame(const PICTURE_OPTIONS&, RGB_PICTURE* pPicture)
{
    CMemoryPicture picture;
    if (!picture.Create(KEVU_FRAME_WIDTH, KEVU_FRAME_HEIGHT))
        return KevuFailure("draw", "cannot make a memory device context");
    if (!KEVU_GetLargeImage(picture.Dc()))
        return KevuFailure("fetch", "the device sent no camera frame");
    *pPicture = picture.Picture();
    return 0;
}

int TakeColourMap(const PICTURE_OPTIONS& options, RGB_PICTURE* pPicture)
{
    unsigned char abMap[KEVU_COLOR_MAP_WIDTH * KEVU_COLOR_MAP_HEIGHT];
    if (!KEVU_GetColorData(abMap))
        return KevuFailure("fetch", "the device sent no colour-detection map");
    CMemoryPicture picture;
    COLORREF acrColours[CCHANNELS];
    if (!picture.Create(KEVU_COLOR_MAP_WIDTH, KEVU_COLOR_MAP_HEIGHT) || (options.bLegend && !ChannelColours(acrColours)))
        return KevuFailure("draw", "cannot make a memory device context");
    KEVU_RenderMergedColorDetect(abMap, picture.Dc());
    *pPicture = picture.Picture();
    if (options.bLegend)
        *pPicture = StackedPictures(*pPicture, ColourLegend(KEVU_COLOR_MAP_WIDTH, acrColours));
    return 0;
}

// Takes and saves each picture of the series, one every so many seconds from the first.
int TakePictures(const PICTURE_OPTIONS& options, int (*pfnTake)(const PICTURE_OPTIONS&, RGB_PICTURE*),
                 const std::string& sWhat)
{
    const auto tStart = std::chrono::steady_clock::now();
    for (long iPicture = 0; iPicture < options.cPictures; ++iPicture) {
        std::this_thread::sleep_until(tStart + std::chrono::duration<double>(options.dSeconds * iPicture));
        RGB_PICTURE picture;
        const int nExit = pfnTake(options, &picture);
        if (nExit != 0)
            return nExit;
        std::string sDescription = sWhat + " (" + std::to_string(picture.cx) + " x " + std::to_string(picture.cy);
        if (options.nScale > 1)
            sDescription += std::string(", scaled ") + std::to_string(options.nScale) + " times";
        sDescription += ")";
        const std::string sPath = NumberedName(options.szFile, iPicture, options.cPictures);
        std::string sWhy;
        if (!WritePicture(sPath.c_str(), ScaledPicture(picture, static_cast<int>(options.nScale)), &sWhy))
            return KevuFailure("save", "cannot write " + (sPath == STANDARD_OUTPUT_NAME ? "standard output" : sPath) +
                                           ": " + sWhy);
        // The picture itself may be what standard output carries.
        if (sPath == STANDARD_OUTPUT_NAME) {
            std::fprintf(stderr, "wrote the %s on standard output\n", sDescription.c_str());
        } else {
            std::printf("saved the %s in %s\n", sDescription.c_str(), sPath.c_str());
            std::fflush(stdout);
        }
    }
    return 0;
}

} // namespace

bool CheckColoursArguments(int cArguments, char** apszArguments, std::string* psWhy)
{
    PICTURE_OPTIONS options;
    return ParseOptions(cArguments, apszArguments, true, &options, psWhy);
}

bool CheckSnapArguments(int cArguments, char** apszArguments, std::string* psWhy)
{
    PICTURE_OPTIONS options;
    return ParseOptions(cArguments, apszArguments, false, &options, psWhy);
}

int RunColours(int cArguments, char** apszArguments)
{
    PICTURE_OPTIONS options;
    std::string sWhy;
    ParseOptions(cArguments, apszArguments, true, &options, &sWhy);
    return TakePictures(options, TakeColourMap,
                        options.bLegend ? "colour-detection map with its legend" : "colour-detection map");
}

int RunSnap(int cArguments, char** apszArguments)
{
    PICTURE_OPTIONS options;
    std::string sWhy;
    ParseOptions(cArguments, apszArguments, false, &options, &sWhy);
    return TakePictures(options, TakeCameraFrame, "camera frame");
}
