/*
 * Turns three kinds of text into data that can be compared: a Visual Basic module, a
 * module-definition file and a C header. ReadVbModule joins continued lines into one statement and
 * passes it to FollowDirective if it starts with #, otherwise to FollowProcedures and, where it
 * mentions Declare, to ParseVbDeclare. A directive or Declare that does not parse goes to the
 * module's errors and reading goes on. The width functions give the bytes of a Visual Basic or C
 * type for a pointer size, which can be set against the byte count that DecoratedArgumentBytes
 * takes from an exported name.
 */
#include "tests/test_vb_module.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

namespace {

// Visual Basic ignores the case of keywords and names, so its patterns do too. The C header's and
// the exports' patterns leave this flag out, because case matters there.
const std::regex::flag_type VB_SYNTAX = std::regex::ECMAScript | std::regex::icase;

bool ReadFile(const char* szPath, std::string* pstrText)
{
    // Binary mode keeps each CR. Text mode on Windows would drop it before the LF, and
    // ReadVbModule could no longer tell how lines end.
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
    // A doubled quote inside a literal flips the flag twice, so the scan is still inside the
    // string after it and an apostrophe further on is kept.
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
    // An empty or blank list gives no items, not one empty item, so a Declare with "()" has no
    // arguments. An empty item between two commas is kept, and ParseVbArgument then refuses it.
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
    // tolower is undefined for negative values, which a plain char above 127 can be, hence the
    // cast first.
    for (char ch : str)
        strLower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return strLower;
}

bool ParseVbArgument(const std::string& strText, VbArgument* pArg)
{
    // "ByVal hdc As Long" gives ByVal, hdc and Long; "abMap() As Byte" gives an array without
    // ByVal. Forms such as Optional or a default value do not match, so they make the whole
    // Declare an error.
    static const std::regex reArgument(R"(^(?:(ByVal|ByRef)\s+)?(\w+)(\(\))?(?:\s+As\s+(\w+))?$)", VB_SYNTAX);
    std::smatch match;
    if (!std::regex_match(strText, match, reArgument))
        return false;
    // A group that took no part in the match reads as an empty string, so a missing keyword gives
    // false just as ByRef does.
    pArg->bByVal = Lowercase(match.str(1)) == "byval";
    pArg->strName = match.str(2);
    pArg->bArray = match[3].matched;
    // Visual Basic gives an argument without As the type Variant.
    pArg->strType = match[4].matched ? match.str(4) : "Variant";
    return true;
}

bool ParseVbDeclare(const std::string& strCode, VbDeclare* pDeclare)
{
    // The argument list is made of characters other than parentheses or of the pair "()". That
    // lets an array argument stand in the list without its closing parenthesis ending it.
    static const std::regex reDeclare(
        R"re(^(?:(?:Public|Private)\s+)?Declare\s+(PtrSafe\s+)?(Function|Sub)\s+(\w+)\s+Lib\s+"([^"]*)")re"
        R"re((?:\s+Alias\s+"([^"]*)")?\s*\(((?:[^()]|\(\))*)\)(?:\s+As\s+(\w+))?$)re",
        VB_SYNTAX);
    std::smatch match;
    if (!std::regex_match(strCode, match, reDeclare))
        return false;
    pDeclare->bPtrSafe = match[1].matched;
    pDeclare->bFunction = Lowercase(match.str(2)) == "function";
    pDeclare->strName = match.str(3);
    pDeclare->strLib = match.str(4);
    pDeclare->strAlias = match[5].matched ? match.str(5) : match.str(3);
    // Empty for a Sub, and for a Function written without As.
    pDeclare->strResultType = match.str(7);
    pDeclare->args.clear();
    // One argument that does not parse fails the statement. The fields set so far stay in
    // pDeclare, so a caller must drop it on false.
    for (const std::string& strArgument : SplitArguments(match.str(6))) {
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
    // "Foo=Bar @1" gives Foo, and "Foo=Bar == Baz" gives Baz. When the first word has no "=", find
    // returns npos and substr keeps the whole word.
    const size_t ichExported = strCode.find("==");
    if (ichExported == std::string::npos)
        return strFirst.substr(0, strFirst.find('='));
    std::stringstream words(strCode.substr(ichExported + 2));
    std::string strExported;
    words >> strExported;
    return strExported;
}

// Follows the module's one "#If VBA7 Then ... #Else ... #End If"; false for any other directive
// or one out of place.
bool FollowDirective(const std::string& strStatement, VbBranch* pBranch)
{
    static const std::regex reIf(R"(^#If\s+VBA7\s+Then$)", VB_SYNTAX);
    static const std::regex reElse(R"(^#Else$)", VB_SYNTAX);
    static const std::regex reEnd(R"(^#End\s+If$)", VB_SYNTAX);
    // Each directive is accepted only from the state before it: every, then VBA7, then before
    // VBA7, then every again. An #End If straight after the VBA7 part is accepted, a nested #If is
    // not. On false the branch stays as it was.
    if (std::regex_match(strStatement, reIf) && *pBranch == VB_EVERY)
        *pBranch = VB_VBA7;
    else if (std::regex_match(strStatement, reElse) && *pBranch == VB_VBA7)
        *pBranch = VB_BEFORE_VBA7;
    else if (std::regex_match(strStatement, reEnd) && *pBranch != VB_EVERY)
        *pBranch = VB_EVERY;
    else
        return false;
    return true;
}

// Adds the statement to the procedures: a header begins one (a second header of the same name,
// the other branch's, goes on with it), an End Function or End Sub ends it.
void FollowProcedures(const std::string& strStatement, bool* pbInProcedure, VbModule* pModule)
{
    // Function or Sub must come first or right after Public or Private, so a Declare statement
    // never begins a procedure.
    static const std::regex reHeader(R"(^(?:(Public|Private)\s+)?(?:Function|Sub)\s+(\w+)\b.*$)", VB_SYNTAX);
    static const std::regex reEnd(R"(^End\s+(?:Function|Sub)$)", VB_SYNTAX);
    std::smatch match;
    if (std::regex_match(strStatement, match, reHeader)) {
        // Both branches can hold a header for one body, so the second must not open a new entry.
        // back() exists here because the flag is set only after a push_back.
        if (*pbInProcedure && pModule->procedures.back().strName == match.str(2))
            return;
        pModule->procedures.push_back(VbProcedure{Lowercase(match.str(1)) != "private", match.str(2), std::string()});
        *pbInProcedure = true;
    } else if (std::regex_match(strStatement, reEnd)) {
        *pbInProcedure = false;
    } else if (*pbInProcedure) {
        // Blank and comment-only lines arrive as empty statements and leave empty lines in the
        // body. Directives never arrive here.
        pModule->procedures.back().strBody += strStatement + "\n";
    }
}

} // namespace

bool ReadVbModule(const char* szPath, VbModule* pModule)
{
    std::string strText;
    if (!ReadFile(szPath, &strText))
        return false;
    // Starts from whether the last line is ended at all; the loop then clears it at the first line
    // without a CR. An empty file gives false.
    pModule->bCrlf = !strText.empty() && strText.back() == '\n';
    pModule->declares.clear();
    pModule->procedures.clear();
    pModule->errors.clear();

    static const std::regex reMentionsDeclare(R"(\bDeclare\b)", VB_SYNTAX);
    std::string strLogical;
    int iLineOfLogical = 0;
    int iLine = 0;
    size_t ichLine = 0;
    VbBranch branch = VB_EVERY;
    bool bInProcedure = false;
    while (ichLine < strText.size()) {
        size_t ichEnd = strText.find('\n', ichLine);
        // A last line without LF runs to the end of the text, and ichLine then passes the size and
        // ends the loop.
        if (ichEnd == std::string::npos)
            ichEnd = strText.size();
        ++iLine;
        std::string strLine = strText.substr(ichLine, ichEnd - ichLine);
        ichLine = ichEnd + 1;
        if (strLine.empty() || strLine.back() != '\r')
            pModule->bCrlf = false;
        else
            strLine.pop_back();

        // Nothing is pending, so this physical line is the first of a statement and its number is
        // the one reported.
        if (strLogical.empty())
            iLineOfLogical = iLine;
        // A line ending in " _" goes on in the next one.
        const std::string strCode = Trim(StripVbComment(strLine));
        const bool bContinued = strCode.size() >= 2 && strCode.compare(strCode.size() - 2, 2, " _") == 0;
        // Only the underscore is cut. The space before it stays and keeps the words apart:
        // "Declare _" followed by "Function" becomes "Declare Function".
        strLogical += bContinued ? strCode.substr(0, strCode.size() - 1) : strCode;
        if (bContinued)
            continue;

        const std::string strStatement = Trim(strLogical);
        // Cleared before the branches below, which can continue the loop; otherwise the next line
        // would be added to this statement.
        strLogical.clear();
        const std::string strWhere = "line " + std::to_string(iLineOfLogical) + ": " + strStatement;
        if (!strStatement.empty() && strStatement[0] == '#') {
            if (!FollowDirective(strStatement, &branch))
                pModule->errors.push_back(strWhere);
            continue;
        }
        FollowProcedures(strStatement, &bInProcedure, pModule);
        // The search is looser than ParseVbDeclare on purpose of coverage: a Declare with an
        // unexpected form lands in errors instead of going missing from the list.
        if (!std::regex_search(strStatement, reMentionsDeclare))
            continue;
        VbDeclare declare;
        declare.iLine = iLineOfLogical;
        declare.branch = branch;
        if (ParseVbDeclare(strStatement, &declare))
            pModule->declares.push_back(declare);
        else
            pModule->errors.push_back(strWhere);
    }
    if (branch != VB_EVERY)
        pModule->errors.push_back("#If VBA7 without its #End If");
    return true;
}

namespace {

struct TypeWidth {
    const char* szType;
    int cb; // 0: a pointer's width
};

// Compares case exactly, so the Visual Basic callers lowercase the type first while C types are
// passed as written. A type outside the table gives -1.
int WidthOf(const std::string& strType, const TypeWidth* pWidths, size_t cWidths, int cbPointer)
{
    for (size_t i = 0; i < cWidths; ++i)
        if (strType == pWidths[i].szType)
            return pWidths[i].cb == 0 ? cbPointer : pWidths[i].cb;
    return -1;
}

// Visual Basic's types by value; a String by value passes the address of an ANSI copy.
const TypeWidth theVbWidths[] = {
    {"byte", 1}, {"integer", 2}, {"boolean", 2}, {"long", 4}, {"single", 4}, {"longptr", 0}, {"string", 0},
    {"double", 8}, {"currency", 8}, {"date", 8}, {"longlong", 8}, {"variant", 16},
};

} // namespace

// A ByVal Integer gives 2, while a ByRef one gives 4 or 8 with the pointer size. For an address
// the type is not looked up, so even an unknown type name gives a width there.
int VbArgumentBytes(const VbArgument& arg, int cbPointer)
{
    if (!arg.bByVal || arg.bArray)
        return cbPointer; // an address
    return WidthOf(Lowercase(arg.strType), theVbWidths, sizeof theVbWidths / sizeof theVbWidths[0], cbPointer);
}

int VbResultBytes(const std::string& strType, int cbPointer)
{
    // The table's String entry describes an argument, so a String result is refused before the
    // lookup. The empty type of a Sub gives -1 as well.
    return Lowercase(strType) == "string" ? -1
                                          : WidthOf(Lowercase(strType), theVbWidths,
                                                    sizeof theVbWidths / sizeof theVbWidths[0], cbPointer);
}

int CTypeBytes(const std::string& strType, int cbPointer)
{
    static const TypeWidth theCWidths[] = {{"int", 4}, {"short", 2}, {"KEVU_BOOL", 2}, {"HDC", 0}, {"HMODULE", 0}};
    // Any pointer is recognised by its last character, so the type must have no space after the
    // star. ReadCHeaderFunctions trims it for this.
    if (!strType.empty() && strType.back() == '*')
        return cbPointer;
    return WidthOf(strType, theCWidths, sizeof theCWidths / sizeof theCWidths[0], cbPointer);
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
        // A semicolon starts a comment in a module-definition file. Without one, find returns npos
        // and the whole line is kept.
        const std::string strCode = Trim(strLine.substr(0, strLine.find(';')));
        if (strCode.empty())
            continue;
        std::stringstream words(strCode);
        std::string strFirst;
        words >> strFirst;
        // Names are taken only after EXPORTS and until one of the other section keywords, so the
        // operands of those sections do not count as exports.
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
    // The closing semicolon limits this to declarations; a function with a body does not match.
    // The result type is the single word before KEVUAPI.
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
            // The last word is the parameter's name and what stands before it is the type: "const
            // unsigned char *pb" leaves "const unsigned char *".
            const std::string strType = std::regex_match(strParameter, match, reParameter) ? match.str(1) : strParameter;
            // A star with the spaces around it becomes "* " and other white space becomes one
            // space, since $1 is then empty. "const unsigned char *" thus ends as "const unsigned
            // char*" after Trim.
            function.parameterTypes.push_back(Trim(std::regex_replace(strType, reSpaces, "$1 ")));
        }
        functions.push_back(function);
    }
    return functions;
}

// -1 rather than 0 marks an undecorated name, because 0 is a real count: "_KEVU_Disconnect@0"
// takes no arguments.
int DecoratedArgumentBytes(const std::string& strExport)
{
    static const std::regex reDecorated(R"(^_\w+@(\d+)$)");
    std::smatch match;
    return std::regex_match(strExport, match, reDecorated) ? std::stoi(match.str(1)) : -1;
}

std::string UndecoratedName(const std::string& strExport)
{
    // The same shape as in DecoratedArgumentBytes with the name captured instead of the number, so
    // both accept the same names.
    static const std::regex reDecorated(R"(^_(\w+)@\d+$)");
    std::smatch match;
    return std::regex_match(strExport, match, reDecorated) ? match.str(1) : std::string();
}
