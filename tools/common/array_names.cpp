#include "tools/common/array_names.h"

#include "kevu/kevu.h"

// The name without the blanks around it.
static std::string Trimmed(const std::string& s)
{
    const size_t ichFirst = s.find_first_not_of(" \t");
    return ichFirst == std::string::npos ? std::string() : s.substr(ichFirst, s.find_last_not_of(" \t") - ichFirst + 1);
}

std::vector<std::string> SplitArrayNames(const std::string& sNames)
{
    std::vector<std::string> vsNames;
    size_t ichStart = 0;
    for (;;) {
        const size_t ichSeparator = sNames.find(';', ichStart);
        vsNames.push_back(Trimmed(sNames.substr(ichStart, ichSeparator - ichStart)));
        if (ichSeparator == std::string::npos)
            return vsNames;
        ichStart = ichSeparator + 1;
    }
}

bool IsArrayName(const std::string& sName)
{
    return !sName.empty() && sName.size() <= KEVU_ARRAY_NAME_MAX;
}
