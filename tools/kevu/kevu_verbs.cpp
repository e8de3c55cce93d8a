#include "tools/kevu/kevu_verbs.h"

#include "tools/common/interrupt.h"
#include "tools/common/report.h"

#include <cstdio>
#include <cstring>

const OPTION_SPEC theKevuOptions[] = {
    {"--scale", true}, {"--count", true}, {"--every", true}, {"--legend", false}, {"--timeout", true},
    {"--wait", true},
    {"--help", false},
};
const size_t cKevuOptions = sizeof theKevuOptions / sizeof theKevuOptions[0];

static const int CNAMES_MAX = 1000;

static const KEVU_VERB theVerbs[] = {
    {"version", "", 0, 0, "", true, nullptr, RunVersion},
    {"get", " NAME...", 1, CNAMES_MAX, "", true, nullptr, RunGet},
    {"send", " TEXT [--wait S]", 1, 1, " --wait", true, CheckWaitOption, RunSend},
    {"colors", " FILE [--scale N] [--count K --every S] [--legend]", 1, 1, " --scale --count --every --legend", false,
     CheckPictureArguments, RunColors},
    {"snap", " FILE [--scale N] [--count K --every S]", 1, 1, " --scale --count --every", false, CheckPictureArguments,
     RunSnap},
    {"shell", " [--wait S]", 0, 0, " --wait", true, CheckWaitOption, RunShell},
};

const KEVU_VERB* FindVerb(const std::string& sName)
{
    for (const KEVU_VERB& verb : theVerbs)
        if (sName == verb.szName)
            return &verb;
    return nullptr;
}

bool CheckArguments(const KEVU_VERB& verb, const COMMAND_LINE& line, bool bInShell, std::string* psWhy)
{
    for (const OPTION_GIVEN& option : line.vOptions)
        if (std::strstr(verb.szOptions, (" " + option.sName).c_str()) == nullptr) {
            *psWhy = std::string(verb.szName) + " takes no option " + option.sName;
            return false;
        }
    const int cArguments = static_cast<int>(line.vsWords.size());
    if (cArguments < verb.cArgumentsMin || cArguments > verb.cArgumentsMax) {
        *psWhy = std::string("usage: ") + (bInShell ? "" : "kevu ") + verb.szName + (bInShell ? "" : " ADDRESS") +
                 verb.szArguments;
        return false;
    }
    return verb.pfnCheck == nullptr || verb.pfnCheck(line, psWhy);
}

void PrintShellVerbs()
{
    for (const KEVU_VERB& verb : theVerbs)
        if (verb.pfnRun != RunShell)
            std::printf("  %s%s\n", verb.szName, verb.szArguments);
}

int KevuFailure(const char* szStep, const std::string& sWhy)
{
    // A step that Ctrl-C stopped did not fail: the person stopped it.
    if (Interrupted())
        return EXIT_INTERRUPTED;
    return ReportFailure("kevu", szStep, sWhy);
}
