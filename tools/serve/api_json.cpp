#include "tools/serve/api_json.h"

#include "tools/serve/json_text.h"
#include "tools/serve/server_limits.h"

#include <cstdio>

namespace {

// The colours in which kevu_color_picture draws each channel's cells, and cells of none.
std::string PaletteJson()
{
    unsigned char abMap[KEVU_COLOR_MAP_BYTES] = {};
    for (int iChannel = 0; iChannel < KEVU_COLOR_CHANNELS; ++iChannel)
        abMap[iChannel] = static_cast<unsigned char>(1u << iChannel);
    unsigned char abPixels[KEVU_COLOR_PICTURE_BYTES];
    kevu_color_picture(abMap, abPixels, KEVU_LAYOUT_RGB);
    std::string s = "[";
    for (int iCell = 0; iCell <= KEVU_COLOR_CHANNELS; ++iCell) {
        const unsigned char* pb = abPixels + 3 * iCell;
        s += (iCell > 0 ? ",[" : "[") + std::to_string(pb[0]) + "," + std::to_string(pb[1]) + "," +
             std::to_string(pb[2]) + "]";
    }
    return s + "]";
}

} // namespace

std::string InfoJson(const PUMP_SETTINGS& settings)
{
    std::string s = "{\"address\":" + JsonString(settings.sAddress) + ",\"frame_width\":" +
                    std::to_string(KEVU_FRAME_WIDTH) + ",\"frame_height\":" + std::to_string(KEVU_FRAME_HEIGHT) +
                    ",\"map_width\":" + std::to_string(KEVU_COLOR_MAP_WIDTH) +
                    ",\"map_height\":" + std::to_string(KEVU_COLOR_MAP_HEIGHT) +
                    ",\"command_max\":" + std::to_string(CB_COMMAND_MAX) + ",\"variables\":[";
    for (size_t i = 0; i < settings.asWatched.size(); ++i)
        s += (i > 0 ? "," : "") + JsonString(settings.asWatched[i]);
    // The last colour is that of cells no channel detects.
    return s + "],\"colors\":" + PaletteJson() + "}";
}

std::string ProgramsJson(const PROGRAMS_CALL& fnPrograms)
{
    std::string s = std::string("{\"front\":") + (fnPrograms ? "true" : "false") + ",\"programs\":[";
    const std::vector<PROGRAM_SUMMARY> programs = fnPrograms ? fnPrograms() : std::vector<PROGRAM_SUMMARY>();
    for (size_t i = 0; i < programs.size(); ++i) {
        const long long msSince =
            std::chrono::duration_cast<std::chrono::milliseconds>(programs[i].tSince.time_since_epoch()).count();
        char szNumbers[96];
        std::snprintf(szNumbers, sizeof szNumbers, ",\"since_ms\":%lld,\"exchanges_per_second\":%.1f}", msSince,
                      programs[i].dExchangesPerSecond);
        s += (i > 0 ? ",{\"address\":" : "{\"address\":") + JsonString(programs[i].sAddress) + szNumbers;
    }
    return s + "]}";
}

std::string CommandJson(const COMMAND_RESULT& result)
{
    std::string s = "{\"problem\":" + JsonString(result.sProblem) + ",\"dropped\":" + std::to_string(result.cDropped) +
                    ",\"replies\":[";
    for (size_t i = 0; i < result.asReplies.size(); ++i)
        s += (i > 0 ? "," : "") + JsonString(result.asReplies[i]);
    return s + "]}";
}
