// The picture verbs: the camera frame and the colour-detection map, saved once or as a numbered
// series, in the format of the file's name, scaled, the map with its legend on request.
#include "kevu/kevu.h"
#include "tools/picture_files/binary_output.h"
#include "tools/picture_files/colour_legend.h"
#include "tools/common/interrupt.h"
#include "tools/kevu/kevu_verbs.h"
#include "tools/common/numbers.h"
#include "tools/picture_files/picture_writer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const long SCALE_MAX = 16;
const long CPICTURES_MAX = 1000000;
const double SECONDS_MAX = 3600;

struct PICTURE_OPTIONS {
    const char* szFile = nullptr;
    long nScale = 1;
    long cPictures = 1;
    double dSeconds = 1;
    bool bLegend = false;
};

// The picture options of the line, each checked; its one word is the file.
bool ParseOptions(const COMMAND_LINE& line, PICTURE_OPTIONS* pOptions, std::string* psWhy)
{
    pOptions->szFile = line.vsWords[0].c_str();
    PICTURE_FORMAT format;
    if (!PictureFormatOf(pOptions->szFile, &format)) {
        *psWhy = std::string("cannot tell the format of ") + pOptions->szFile +
                 ": give a name ending in .png, .bmp, .jpg or .jpeg, or - for a PNG picture on standard output";
        return false;
    }
    for (const OPTION_GIVEN& option : line.vOptions) {
        const char* szValue = option.sValue.c_str();
        if (option.sName == "--legend")
            pOptions->bLegend = true;
        else if ((option.sName == "--scale" && !ParseWholeNumber(szValue, 1, SCALE_MAX, &pOptions->nScale)) ||
                 (option.sName == "--count" && !ParseWholeNumber(szValue, 1, CPICTURES_MAX, &pOptions->cPictures)) ||
                 (option.sName == "--every" && !ParseSeconds(szValue, SECONDS_MAX, &pOptions->dSeconds))) {
            *psWhy = "bad option " + option.sName + " " + option.sValue +
                     " (--scale 1 to 16, --count 1 to 1000000, --every seconds above 0, up to 3600)";
            return false;
        }
    }
    const bool bStandardOutput = std::strcmp(pOptions->szFile, STANDARD_OUTPUT_NAME) == 0;
    if (pOptions->cPictures > 1 && bStandardOutput) {
        *psWhy = "a series of pictures needs a file name to number, not -";
        return false;
    }
    // The picture's bytes would only scramble the terminal.
    if (bStandardOutput && IsTerminal(stdout)) {
        *psWhy = "standard output is a terminal, which shows no picture: give a file name, or send - into a file or "
                 "a program (kevu snap ADDRESS - > camera.png)";
        return false;
    }
    return true;
}

// The pictures come from kevu.h in the layout they are saved in, straight into the picture.
int TakeCameraFrame(kevu_device* pDevice, const PICTURE_OPTIONS&, RGB_PICTURE* pPicture)
{
    *pPicture = BlackPicture(KEVU_FRAME_WIDTH, KEVU_FRAME_HEIGHT);
    if (kevu_frame(pDevice, pPicture->vbRgb.data(), KEVU_LAYOUT_RGB) != KEVU_OK)
        return KevuFailure("fetch", "the device sent no camera frame");
    return 0;
}

int TakeColourMap(kevu_device* pDevice, const PICTURE_OPTIONS& options, RGB_PICTURE* pPicture)
{
    unsigned char abMap[KEVU_COLOR_MAP_BYTES];
    if (kevu_color_map(pDevice, abMap) != KEVU_OK)
        return KevuFailure("fetch", "the device sent no colour-detection map");
    *pPicture = BlackPicture(KEVU_COLOR_MAP_WIDTH, KEVU_COLOR_MAP_HEIGHT);
    kevu_color_picture(abMap, pPicture->vbRgb.data(), KEVU_LAYOUT_RGB);
    if (options.bLegend) {
        COLORREF acrColours[KEVU_COLOR_CHANNELS];
        ChannelColours(acrColours);
        *pPicture = StackedPictures(*pPicture, ColourLegend(KEVU_COLOR_MAP_WIDTH, acrColours));
    }
    return 0;
}

// Takes and saves each picture of the series, one every so many seconds from the first. Ctrl-C
// ends the series at the next wait: the picture being written is finished first.
int TakePictures(kevu_device* pDevice, const PICTURE_OPTIONS& options,
                 int (*pfnTake)(kevu_device*, const PICTURE_OPTIONS&, RGB_PICTURE*), const std::string& sWhat)
{
    const auto tStart = std::chrono::steady_clock::now();
    for (long iPicture = 0; iPicture < options.cPictures; ++iPicture) {
        const auto tDue = tStart + std::chrono::duration<double>(options.dSeconds * iPicture);
        const std::chrono::duration<double> left = tDue - std::chrono::steady_clock::now();
        if (!PauseUnlessInterrupted(std::max(0.0, left.count())))
            return EXIT_INTERRUPTED;
        RGB_PICTURE picture;
        const int nExit = pfnTake(pDevice, options, &picture);
        if (nExit != 0)
            return nExit;
        std::string sDescription = sWhat + " (" + std::to_string(picture.cx) + " x " + std::to_string(picture.cy);
        if (options.nScale > 1)
            sDescription += std::string(", scaled ") + std::to_string(options.nScale) + " times";
        sDescription += ")";
        const std::string sPath = NumberedName(options.szFile, iPicture, options.cPictures);
        std::string sWhy;
        if (options.nScale > 1)
            picture = ScaledPicture(picture, static_cast<int>(options.nScale));
        if (!WritePicture(sPath.c_str(), picture, &sWhy))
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

bool CheckPictureArguments(const COMMAND_LINE& line, std::string* psWhy)
{
    PICTURE_OPTIONS options;
    return ParseOptions(line, &options, psWhy);
}

int RunColors(kevu_device* pDevice, const COMMAND_LINE& line)
{
    PICTURE_OPTIONS options;
    std::string sWhy;
    ParseOptions(line, &options, &sWhy);
    return TakePictures(pDevice, options, TakeColourMap,
                        options.bLegend ? "colour-detection map with its legend" : "colour-detection map");
}

int RunSnap(kevu_device* pDevice, const COMMAND_LINE& line)
{
    PICTURE_OPTIONS options;
    std::string sWhy;
    ParseOptions(line, &options, &sWhy);
    return TakePictures(pDevice, options, TakeCameraFrame, "camera frame");
}
