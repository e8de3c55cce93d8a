#include "tools/array_names.h"

#include "kevu/kevu.h"

std::vector<std::string> SplitArrayNames(const std::string& sNames)
{
    std::vector<std::string> vsNames;
    size_t ichStart = 0;
    for (;;) {
        const size_t ichSeparator = sNames.find(';', ichStart);
        vsNames.push_back(sNames.substr(ichStart, ichSeparator - ichStart));
        if (ichSeparator == std::string::npos)
            return vsNames;
        ichStart = ichSeparator + 1;
    }
}

bool IsArrayName(const std::string& sName)
{
    return !sName.empty() && sName.size() <= KEVU_ARRAY_NAME_MAX;
}
