#include "tests/test_vb_module.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

namespace {

const std::regex::flag_type VB_SYNTAX = std::regex::ECMAScript | std::regex::icase;

bool ReadFile(const char* szPath, std::string* pstrText)
{
    std::ifstream file(szPath, std::ios::binary);
    if (!file)
        return false;
    pstrText->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

std::string Trim(const std::string& str)
{
    const size_t ichFirst = str.find_first_not_of(" \t");
    if (ichFirst == std::string::npos)
        return std::string();
    return str.substr(ichFirst, str.find_last_not_of(" \t") - ichFirst + 1);
}

// The code of a Visual Basic line without its comment: an apostrophe outside a string literal.
std::string StripVbComment(const std::string& strLine)
{
    bool bInString = false;
    for (size_t ich = 0; ich < strLine.size(); ++ich) {
        if (strLine[ich] == '"')
            bInString = !bInString;
        else if (strLine[ich] == '\'' && !bInString)
            return strLine.substr(0, ich);
    }
    return strLine;
}

std::vector<std::string> SplitArguments(const std::string& strList)
{
    std::vector<std::string> items;
    if (Trim(strList).empty())
        return items;
    std::stringstream stream(strList);
    std::string strItem;
    while (std::getline(stream, strItem, ','))
        items.push_back(Trim(strItem));
    return items;
}

std::string Lowercase(const std::string& str)
{
    std::string strLower;
    for (char ch : str)
        strLower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return strLower;
}

bool ParseVbArgument(const std::string& strText, VbArgument* pArg)
{
    static const std::regex reArgument(R"(^(?:(ByVal|ByRef)\s+)?(\w+)(\(\))?(?:\s+As\s+(\w+))?$)", VB_SYNTAX);
    std::smatch match;
    if (!std::regex_match(strText, match, reArgument))
        return false;
    pArg->bByVal = Lowercase(match.str(1)) == "byval";
    pArg->strName = match.str(2);
    pArg->bArray = match[3].matched;
    pArg->strType = match[4].matched ? match.str(4) : "Variant";
    return true;
}

bool ParseVbDeclare(const std::string& strCode, VbDeclare* pDeclare)
{
    static const std::regex reDeclare(
        R"re(^(?:(?:Public|Private)\s+)?Declare\s+(Function|Sub)\s+(\w+)\s+Lib\s+"([^"]*)")re"
        R"re((?:\s+Alias\s+"([^"]*)")?\s*\(((?:[^()]|\(\))*)\)(?:\s+As\s+(\w+))?$)re",
        VB_SYNTAX);
    std::smatch match;
    if (!std::regex_match(strCode, match, reDeclare))
        return false;
    pDeclare->bFunction = Lowercase(match.str(1)) == "function";
    pDeclare->strName = match.str(2);
    pDeclare->strLib = match.str(3);
    pDeclare->strAlias = match.str(4);
    pDeclare->strResultType = match.str(6);
    pDeclare->args.clear();
    for (const std::string& strArgument : SplitArguments(match.str(5))) {
        VbArgument arg;
        if (!ParseVbArgument(strArgument, &arg))
            return false;
        pDeclare->args.push_back(arg);
    }
    return true;
}

// An EXPORTS line is "name[=internal] [@ordinal] [== exported name]": without ==, the DLL
// exports the first name.
std::string ExportedName(const std::string& strCode, const std::string& strFirst)
{
    const size_t ichExported = strCode.find("==");
    if (ichExported == std::string::npos)
        return strFirst.substr(0, strFirst.find('='));
    std::stringstream words(strCode.substr(ichExported + 2));
    std::string strExported;
    words >> strExported;
    return strExported;
}

} // namespace

bool ReadVbModule(const char* szPath, VbModule* pModule)
{
    std::string strText;
    if (!ReadFile(szPath, &strText))
        return false;
    pModule->bCrlf = !strText.empty() && strText.back() == '\n';
    pModule->declares.clear();
    pModule->errors.clear();

    static const std::regex reMentionsDeclare(R"(\bDeclare\b)", VB_SYNTAX);
    std::string strLogical;
    int iLineOfLogical = 0;
    int iLine = 0;
    size_t ichLine = 0;
    while (ichLine < strText.size()) {
        size_t ichEnd = strText.find('\n', ichLine);
        if (ichEnd == std::string::npos)
            ichEnd = strText.size();
        ++iLine;
        std::string strLine = strText.substr(ichLine, ichEnd - ichLine);
        ichLine = ichEnd + 1;
        if (strLine.empty() || strLine.back() != '\r')
            pModule->bCrlf = false;
        else
            strLine.pop_back();

        if (strLogical.empty())
            iLineOfLogical = iLine;
        // A line ending in " _" goes on in the next one.
        const std::string strCode = Trim(StripVbComment(strLine));
        const bool bContinued = strCode.size() >= 2 && strCode.compare(strCode.size() - 2, 2, " _") == 0;
        strLogical += bContinued ? strCode.substr(0, strCode.size() - 1) : strCode;
        if (bContinued)
            continue;

        const std::string strStatement = Trim(strLogical);
        strLogical.clear();
        if (!std::regex_search(strStatement, reMentionsDeclare))
            continue;
        VbDeclare declare;
        declare.iLine = iLineOfLogical;
        if (ParseVbDeclare(strStatement, &declare))
            pModule->declares.push_back(declare);
        else
            pModule->errors.push_back("line " + std::to_string(iLineOfLogical) + ": " + strStatement);
    }
    return true;
}

int VbArgumentBytes(const VbArgument& arg)
{
    if (!arg.bByVal || arg.bArray)
        return 4; // an address
    static const struct {
        const char* szType;
        int cb;
    } theByValSizes[] = {
        {"byte", 4}, {"integer", 4}, {"boolean", 4}, {"long", 4}, {"single", 4}, {"string", 4},
        {"double", 8}, {"currency", 8}, {"date", 8}, {"variant", 16},
    };
    const std::string strType = Lowercase(arg.strType);
    for (const auto& size : theByValSizes)
        if (strType == size.szType)
            return size.cb;
    return -1;
}

std::vector<std::string> ReadDefExports(const char* szPath)
{
    std::vector<std::string> names;
    std::string strText;
    if (!ReadFile(szPath, &strText))
        return names;
    std::stringstream stream(strText);
    std::string strLine;
    bool bInExports = false;
    while (std::getline(stream, strLine)) {
        const std::string strCode = Trim(strLine.substr(0, strLine.find(';')));
        if (strCode.empty())
            continue;
        std::stringstream words(strCode);
        std::string strFirst;
        words >> strFirst;
        if (strFirst == "EXPORTS")
            bInExports = true;
        else if (strFirst == "LIBRARY" || strFirst == "DESCRIPTION" || strFirst == "HEAPSIZE")
            bInExports = false;
        else if (bInExports)
            names.push_back(ExportedName(strCode, strFirst));
    }
    return names;
}

std::vector<CFunction> ReadCHeaderFunctions(const char* szPath)
{
    std::vector<CFunction> functions;
    std::string strText;
    if (!ReadFile(szPath, &strText))
        return functions;
    static const std::regex reFunction(R"((\w+)\s+KEVUAPI\s+(KEVU_\w+)\s*\(([^)]*)\)\s*;)");
    static const std::regex reParameter(R"(^(.*?)\s*\b\w+$)");
    static const std::regex reSpaces(R"(\s*(\*)\s*|\s+)");
    for (std::sregex_iterator it(strText.begin(), strText.end(), reFunction), itEnd; it != itEnd; ++it) {
        CFunction function;
        function.strResultType = it->str(1);
        function.strName = it->str(2);
        for (const std::string& strParameter : SplitArguments(it->str(3))) {
            if (strParameter == "void")
                continue;
            std::smatch match;
            const std::string strType = std::regex_match(strParameter, match, reParameter) ? match.str(1) : strParameter;
            function.parameterTypes.push_back(Trim(std::regex_replace(strType, reSpaces, "$1 ")));
        }
        functions.push_back(function);
    }
    return functions;
}

int DecoratedArgumentBytes(const std::string& strExport)
{
    static const std::regex reDecorated(R"(^_\w+@(\d+)$)");
    std::smatch match;
    return std::regex_match(strExport, match, reDecorated) ? std::stoi(match.str(1)) : -1;
}

std::string UndecoratedName(const std::string& strExport)
{
    static const std::regex reDecorated(R"(^_(\w+)@\d+$)");
    std::smatch match;
    return std::regex_match(strExport, match, reDecorated) ? match.str(1) : std::string();
}
