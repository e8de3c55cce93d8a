// kevusim's replay options: --replay FILE, --hold and --realtime, and their checks, kept apart
// from the device's own options.
#pragma once

#include "simulator/replay.h"

#include <memory>
#include <string>

struct REPLAY_ARGUMENTS {
    // The recording to answer from; null for none.
    const char* szFile;
    REPLAY_OPTIONS options;
    // An option of the replay was given.
    bool bAnyGiven;
};

// Takes argv[*pi] when it is a replay option, with the file name after --replay (advancing *pi);
// false when it is none. *psError is set for --replay without a file name.
bool TakeReplayArgument(int argc, char** argv, int* pi, REPLAY_ARGUMENTS* pArguments, std::string* psError);
// Why the options cannot be used together with the camera's picture file, or empty.
std::string CheckReplayArguments(const REPLAY_ARGUMENTS& arguments, const char* szImage);
// The replay of the recording, having said on standard output what it holds; null, with the
// place and cause in *psError, when it cannot be replayed. Null with no error when none is asked.
std::unique_ptr<CReplay> LoadReplayOf(const REPLAY_ARGUMENTS& arguments, std::string* psError);
