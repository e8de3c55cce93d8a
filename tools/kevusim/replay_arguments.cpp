/*
 * Gathers the replay options one argument at a time, then judges them as a set, then loads the
 * recording. The order of the options on the command line does not matter, because
 * TakeReplayArgument only records them and CheckReplayArguments looks at combinations afterwards.
 */
#include "tools/kevusim/replay_arguments.h"

#include "tools/kevusim/kevusim_messages.h"

#include <cstdio>
#include <cstring>

bool TakeReplayArgument(int argc, char** argv, int* pi, REPLAY_ARGUMENTS* pArguments, std::string* psError)
{
    const char* szArgument = argv[*pi];
    if (std::strcmp(szArgument, "--replay") == 0) {
        // A missing name still counts as a replay option: the result is true and bAnyGiven is set,
        // so the caller has to look at *psError as well.
        if (*pi + 1 == argc)
            *psError = "--replay needs a file name";
        else
            pArguments->szFile = argv[++*pi];
    } else if (std::strcmp(szArgument, "--hold") == 0) {
        pArguments->options.bHoldLast = true;
    } else if (std::strcmp(szArgument, "--realtime") == 0) {
        pArguments->options.bRealtime = true;
    } else {
        // Leaves before bAnyGiven is set, so an argument of another kind does not make --replay
        // required.
        return false;
    }
    pArguments->bAnyGiven = true;
    return true;
}

std::string CheckReplayArguments(const REPLAY_ARGUMENTS& arguments, const char* szImage)
{
    if (arguments.bAnyGiven && arguments.szFile == nullptr)
        return "--hold and --realtime need --replay FILE";
    if (arguments.szFile != nullptr && szImage != nullptr)
        return "--replay and --image cannot be used together";
    return "";
}

std::unique_ptr<CReplay> LoadReplayOf(const REPLAY_ARGUMENTS& arguments, std::string* psError)
{
    if (arguments.szFile == nullptr)
        return nullptr;
    std::unique_ptr<CReplay> pReplay = LoadReplay(arguments.szFile, arguments.options, SayWhatKevusimDid, psError);
    // Puts the file's name before the cause that LoadReplay left.
    if (pReplay == nullptr)
        *psError = std::string(arguments.szFile) + ": " + *psError;
    return pReplay;
}
