// Command lines as people type them: options may stand anywhere among the other words
// (kevu snap ADDRESS --scale 2 cam.png as well as kevu snap ADDRESS cam.png --scale 2).
#pragma once

#include <string>
#include <vector>

struct OPTION_SPEC {
    // With its dashes: "--scale".
    const char* szName;
    bool bTakesValue;
};

struct OPTION_GIVEN {
    std::string sName;
    std::string sValue;
};

struct COMMAND_LINE {
    // Everything that is no option, in order.
    std::vector<std::string> vsWords;
    std::vector<OPTION_GIVEN> vOptions;
};

// Splits the arguments: one that begins with "--" is an option of aSpecs, with the next argument
// as its value when it takes one; after "--" alone every argument is a word; "-" (standard output)
// and the rest are words. False, and why in *psWhy, for an option that is not in aSpecs or lacks
// its value.
bool SplitCommandLine(const std::vector<std::string>& vsArguments, const OPTION_SPEC* aSpecs, size_t cSpecs,
                      COMMAND_LINE* pLine, std::string* psWhy);
// The arguments of a program's command line from argv[iFirst] on.
std::vector<std::string> ArgumentsOf(int argc, char** argv, int iFirst);
// The value of the last time the option was given, or null when it was not.
const std::string* OptionValue(const COMMAND_LINE& line, const char* szName);
