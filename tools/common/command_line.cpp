#include "tools/common/command_line.h"

bool SplitCommandLine(const std::vector<std::string>& vsArguments, const OPTION_SPEC* aSpecs, size_t cSpecs,
                      COMMAND_LINE* pLine, std::string* psWhy)
{
    pLine->vsWords.clear();
    pLine->vOptions.clear();
    bool bOptionsOver = false;
    for (size_t i = 0; i < vsArguments.size(); ++i) {
        const std::string& sArgument = vsArguments[i];
        if (bOptionsOver || sArgument.compare(0, 2, "--") != 0) {
            pLine->vsWords.push_back(sArgument);
            continue;
        }
        if (sArgument == "--") {
            bOptionsOver = true;
            continue;
        }
        const OPTION_SPEC* pSpec = nullptr;
        for (size_t k = 0; k < cSpecs && pSpec == nullptr; ++k)
            if (sArgument == aSpecs[k].szName)
                pSpec = &aSpecs[k];
        if (pSpec == nullptr) {
            *psWhy = "unknown option " + sArgument;
            return false;
        }
        if (!pSpec->bTakesValue) {
            pLine->vOptions.push_back(OPTION_GIVEN{sArgument, ""});
            continue;
        }
        if (i + 1 == vsArguments.size()) {
            *psWhy = sArgument + " needs a value";
            return false;
        }
        pLine->vOptions.push_back(OPTION_GIVEN{sArgument, vsArguments[++i]});
    }
    return true;
}

std::vector<std::string> ArgumentsOf(int argc, char** argv, int iFirst)
{
    std::vector<std::string> vsArguments;
    for (int i = iFirst; i < argc; ++i)
        vsArguments.push_back(argv[i]);
    return vsArguments;
}

const std::string* OptionValue(const COMMAND_LINE& line, const char* szName)
{
    const std::string* psValue = nullptr;
    for (const OPTION_GIVEN& option : line.vOptions)
        if (option.sName == szName)
            psValue = &option.sValue;
    return psValue;
}
