#include "tools/kevu_verbs.h"

#include "tools/report.h"

#include <cstdio>
#include <cstring>

static const KEVU_VERB theVerbs[] = {
    {"version", "", 0, 0, true, nullptr, RunVersion},
    {"get", " NAME", 1, 1, true, nullptr, RunGet},
    {"send", " TEXT", 1, 1, true, nullptr, RunSend},
    {"colours", " FILE [OPTIONS]", 1, 8, false, CheckColoursArguments, RunColours},
    {"colors", " FILE [OPTIONS]", 1, 8, false, CheckColoursArguments, RunColours},
    {"snap", " FILE [OPTIONS]", 1, 7, false, CheckSnapArguments, RunSnap},
    {"shell", "", 0, 0, true, nullptr, RunShell},
};

const KEVU_VERB* FindVerb(const char* szName)
{
    for (const KEVU_VERB& verb : theVerbs)
        if (std::strcmp(szName, verb.szName) == 0)
            return &verb;
    return nullptr;
}

bool CheckArguments(const KEVU_VERB& verb, int cArguments, char** apszArguments, bool bInShell, std::string* psWhy)
{
    if (cArguments < verb.cArgumentsMin || cArguments > verb.cArgumentsMax) {
        *psWhy = std::string("usage: ") + (bInShell ? "" : "kevu ") + verb.szName + (bInShell ? "" : " ADDRESS") +
                 verb.szArguments;
        return false;
    }
    return verb.pfnCheck == nullptr || verb.pfnCheck(cArguments, apszArguments, psWhy);
}

void PrintVerbs()
{
    for (const KEVU_VERB& verb : theVerbs)
        std::printf("  %s%s\n", verb.szName, verb.szArguments);
}

int KevuFailure(const char* szStep, const std::string& sWhy)
{
    return ReportFailure("kevu", szStep, sWhy);
}
