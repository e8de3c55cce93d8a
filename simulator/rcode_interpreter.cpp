/*
 * Runs one command text at a time against a variable table and adds the replies to a string that
 * the caller sends. ExecuteRcodeCommand splits the text into words, appends the echo and hands
 * over to the first matching row of theCommands. The handlers report failure only through the
 * reply string, so the return value says just whether the command was known. Nothing is kept here
 * between commands: what lasts is in the caller's table.
 */
#include "simulator/rcode_interpreter.h"

#include <cctype>
#include <cstdio>
#include <vector>

static const char END_OF_LINE[] = "\r\n";

// "OK" goes out as five bytes: O, K, CR, LF, NUL. The NUL needs its own push_back, since appending
// END_OF_LINE as a C string stops before it.
static void AppendString(std::string* psReplies, const std::string& s)
{
    psReplies->append(s);
    psReplies->append(END_OF_LINE);
    psReplies->push_back('\0');
}

static void AppendError(std::string* psReplies, const std::string& sReason)
{
    AppendString(psReplies, "ERROR: " + sReason);
}

// Runs of spaces and tabs count as one gap, so no word is ever empty, and a blank command gives an
// empty list.
static std::vector<std::string> SplitWords(const std::string& s)
{
    std::vector<std::string> vsWords;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
            ++i;
        const size_t iStart = i;
        while (i < s.size() && s[i] != ' ' && s[i] != '\t')
            ++i;
        if (i > iStart)
            vsWords.push_back(s.substr(iStart, i - iStart));
    }
    return vsWords;
}

// Only the typed word is raised to upper case, so szKeyword must be upper case already. Both must
// end together: neither "SE" nor "SETX" passes for SET.
static bool IsKeyword(const std::string& sWord, const char* szKeyword)
{
    size_t i = 0;
    for (; i < sWord.size() && szKeyword[i] != '\0'; ++i)
        if (std::toupper(static_cast<unsigned char>(sWord[i])) != szKeyword[i])
            return false;
    return i == sWord.size() && szKeyword[i] == '\0';
}

// A decimal number, optionally signed, from nMin to nMax.
static bool ParseNumber(const std::string& s, long nMin, long nMax, long* pn)
{
    size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
    // Refuses a lone sign. Eight characters at most keep n within 99999999, so the sum below
    // cannot overflow a 32-bit long.
    if (i == s.size() || s.size() > 8)
        return false;
    long n = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        n = n * 10 + (s[i] - '0');
    }
    if (s[0] == '-')
        n = -n;
    if (n < nMin || n > nMax)
        return false;
    *pn = n;
    return true;
}

// One conversion of a 16-bit word, with flags and a width of at most two digits, amid any other
// text ("%%" for a percent sign); its conversion character in *pchConversion.
static bool IsValueFormat(const std::string& sFormat, char* pchConversion)
{
    int cConversions = 0;
    for (size_t i = 0; i < sFormat.size(); ++i) {
        if (sFormat[i] != '%')
            continue;
        ++i;
        if (i < sFormat.size() && sFormat[i] == '%')
            continue;
        // The text becomes snprintf's own format with one integer argument, so whatever would take
        // another argument or type ("%*d", "%s", "%ld") has to fail here. In "%05d" the 0 is a
        // flag and the 5 a width; the third width digit of "%100d" is refused.
        while (i < sFormat.size() && std::string("-+ 0").find(sFormat[i]) != std::string::npos)
            ++i;
        for (int cDigits = 0; i < sFormat.size() && sFormat[i] >= '0' && sFormat[i] <= '9'; ++cDigits, ++i)
            if (cDigits == 2)
                return false;
        if (i == sFormat.size() || std::string("diuxXo").find(sFormat[i]) == std::string::npos)
            return false;
        *pchConversion = sFormat[i];
        ++cConversions;
    }
    return cConversions == 1;
}

// On null the error reply is already in psReplies, so a caller must not add its own.
static const CVariable* FindVariable(const CVariableTable& variables, const std::string& sName, std::string* psReplies)
{
    const CVariable* pVariable = IsVariableName(sName) ? variables.Find(sName) : nullptr;
    if (pVariable == nullptr)
        AppendError(psReplies, "no variable " + sName);
    return pVariable;
}

static void Print(CVariableTable* pVariables, const std::string& sCommand, const std::vector<std::string>&,
                  std::string* psReplies)
{
    // PRINT:<format>:<name>; names have no colons, so the format ends at the last one.
    const size_t ichFormat = sizeof "PRINT:" - 1;
    // In "PRINT:%d:x" the format starts at 6 and the last colon is at 8, which leaves "%d".
    // "PRINT:x" has its only colon at 5, below 6, and gets the usage reply.
    const size_t ichName = sCommand.rfind(':');
    if (ichName < ichFormat) {
        AppendError(psReplies, "usage: PRINT:<format>:<name>");
        return;
    }
    const std::string sFormat = sCommand.substr(ichFormat, ichName - ichFormat);
    char chConversion;
    if (!IsValueFormat(sFormat, &chConversion)) {
        AppendError(psReplies, "bad format " + sFormat);
        return;
    }
    const CVariable* pVariable = FindVariable(*pVariables, sCommand.substr(ichName + 1), psReplies);
    if (pVariable == nullptr)
        return;
    char szValue[CCH_RCODE_COMMAND_MAX + 1];
    // The conversion decides how the word reads: -1 prints as -1 with %d, while the cast through
    // WORD makes %u print 65535 and %x ffff, not a sign-extended ffffffff.
    if (chConversion == 'd' || chConversion == 'i')
        std::snprintf(szValue, sizeof szValue, sFormat.c_str(), static_cast<int>(pVariable->nValue));
    else
        std::snprintf(szValue, sizeof szValue, sFormat.c_str(), static_cast<unsigned int>(static_cast<WORD>(pVariable->nValue)));
    AppendString(psReplies, szValue);
}

// The first check to fail gives the one answer. Room is asked about before Set is called, so a
// false from Set can be reported as read-only. The range covers signed and unsigned readings of a
// word: -1 and 65535 both become FFFF.
static void Set(CVariableTable* pVariables, const std::string&, const std::vector<std::string>& vsWords,
                std::string* psReplies)
{
    long n;
    if (vsWords.size() != 3)
        AppendError(psReplies, "usage: SET <name> <value>");
    else if (!IsVariableName(vsWords[1]))
        AppendError(psReplies, "bad name " + vsWords[1]);
    else if (!ParseNumber(vsWords[2], -32768, 65535, &n))
        AppendError(psReplies, "bad value " + vsWords[2]);
    else if (!pVariables->HasRoomFor(vsWords[1]))
        AppendError(psReplies, "no room for " + vsWords[1]);
    else if (!pVariables->Set(vsWords[1], static_cast<rcword>(static_cast<WORD>(n & 0xFFFF))))
        AppendError(psReplies, vsWords[1] + " is read-only");
    else
        AppendString(psReplies, "OK");
}

// Sizes come in bytes but the table is given a count of 2-byte elements: 6 bytes make 3, and 7 are
// refused as odd.
static void Dimension(CVariableTable* pVariables, const std::string&, const std::vector<std::string>& vsWords,
                      std::string* psReplies)
{
    long cb;
    if (vsWords.size() != 3)
        AppendError(psReplies, "usage: NL_DIM <name> <bytes>");
    else if (!IsVariableName(vsWords[1]))
        AppendError(psReplies, "bad name " + vsWords[1]);
    else if (!ParseNumber(vsWords[2], 0, 2 * CELEMENTS_ARRAY_MAX, &cb) || cb % 2 != 0)
        AppendError(psReplies, "bad size " + vsWords[2] + ": 0 to 128 bytes, even");
    else if (!pVariables->HasRoomFor(vsWords[1]))
        AppendError(psReplies, "no room for " + vsWords[1]);
    else if (!pVariables->Dimension(vsWords[1], static_cast<int>(cb / 2)))
        AppendError(psReplies, vsWords[1] + " is read-only");
    else
        AppendString(psReplies, "OK");
}

static void Tie(CVariableTable* pVariables, const std::string&, const std::vector<std::string>& vsWords,
                std::string* psReplies)
{
    long i;
    if (vsWords.size() != 4) {
        AppendError(psReplies, "usage: NL_SETVARADDR <name> <index> <variable>");
        return;
    }
    const CVariable* pArray = FindVariable(*pVariables, vsWords[1], psReplies);
    if (pArray == nullptr)
        return;
    // For an array without elements the upper limit is -1, which refuses every index; the cast to
    // long comes before the subtraction because an unsigned 0 - 1 would wrap.
    if (!pArray->bDimensioned)
        AppendError(psReplies, vsWords[1] + " is not an array");
    else if (!ParseNumber(vsWords[2], 0, static_cast<long>(pArray->vsElements.size()) - 1, &i))
        AppendError(psReplies, "no element " + vsWords[2] + " in " + vsWords[1]);
    else if (FindVariable(*pVariables, vsWords[3], psReplies) != nullptr) {
        pVariables->Tie(vsWords[1], static_cast<int>(i), vsWords[3]);
        AppendString(psReplies, "OK");
    }
}

// The number of strings varies with the table, so the closing OK is what marks the end; for an
// empty table it is the whole answer.
static void List(CVariableTable* pVariables, const std::string&, const std::vector<std::string>&, std::string* psReplies)
{
    for (const auto& entry : pVariables->All()) {
        std::string sLine = entry.first + " = " + std::to_string(entry.second.nValue);
        if (entry.second.bDimensioned)
            sLine += " (array of " + std::to_string(entry.second.vsElements.size()) + ")";
        AppendString(psReplies, sLine);
    }
    AppendString(psReplies, "OK");
}

// How a command's first word names it.
enum KEYWORD_FORM {
    KEYWORD_WORD,     // the keyword, then the arguments as words
    KEYWORD_COLON,    // the keyword and a colon, the rest of the command after it
    KEYWORD_ALONE,    // the keyword and nothing else
};

struct RCODE_COMMAND {
    const char* szKeyword;
    KEYWORD_FORM form;
    RCODE_COMMAND_FORM help;
    void (*pfnRun)(CVariableTable* pVariables, const std::string& sCommand, const std::vector<std::string>& vsWords,
                   std::string* psReplies);
};

// ExecuteRcodeCommand and RcodeCommandForms walk this same table, so a row added here is both run
// and listed. Keywords stand in upper case for IsKeyword.
static const RCODE_COMMAND theCommands[] = {
    {"PRINT", KEYWORD_COLON, {"PRINT:<format>:<name>", "the value, formatted with one %d, %i, %u, %x, %X or %o"}, Print},
    {"SET", KEYWORD_WORD, {"SET <name> <value>", "OK; makes the variable if needed (-32768 to 65535)"}, Set},
    {"NL_DIM", KEYWORD_WORD, {"NL_DIM <name> <bytes>", "OK; the variable becomes a telemetry array (0 to 128 bytes, even)"},
     Dimension},
    {"NL_SETVARADDR", KEYWORD_WORD,
     {"NL_SETVARADDR <name> <index> <var>", "OK; element index of the array reads variable var"}, Tie},
    {"LIST", KEYWORD_ALONE, {"LIST", "one string \"name = value\" per variable, then OK"}, List},
};

// Needs at least one word. The form decides what a malformed command gets: "SET x" still matches
// and is answered with Set's usage, while "LIST x", or "PRINT" without its colon, ends as an
// unknown command.
static bool Names(const RCODE_COMMAND& command, const std::vector<std::string>& vsWords)
{
    const std::string& sFirst = vsWords[0];
    switch (command.form) {
    case KEYWORD_COLON:
        return sFirst.find(':') != std::string::npos && IsKeyword(sFirst.substr(0, sFirst.find(':')), command.szKeyword);
    case KEYWORD_ALONE:
        return vsWords.size() == 1 && IsKeyword(sFirst, command.szKeyword);
    default:
        return IsKeyword(sFirst, command.szKeyword);
    }
}

bool ExecuteRcodeCommand(CVariableTable* pVariables, const std::string& sCommand, std::string* psReplies)
{
    const std::vector<std::string> vsWords = SplitWords(sCommand);
    if (vsWords.empty())
        return false;
    AppendString(psReplies, sCommand);
    for (const RCODE_COMMAND& command : theCommands)
        if (Names(command, vsWords)) {
            // Leading blanks are cut because Print counts its offsets from the keyword; the echo
            // above keeps them. A non-blank character must exist here, or vsWords would have been
            // empty.
            command.pfnRun(pVariables, sCommand.substr(sCommand.find_first_not_of(" \t")), vsWords, psReplies);
            return true;
        }
    AppendError(psReplies, "unknown command " + vsWords[0]);
    return false;
}

std::vector<RCODE_COMMAND_FORM> RcodeCommandForms()
{
    std::vector<RCODE_COMMAND_FORM> vForms;
    for (const RCODE_COMMAND& command : theCommands)
        vForms.push_back(command.help);
    return vForms;
}

void RefuseLongCommand(std::string* psReplies)
{
    AppendError(psReplies, "command longer than " + std::to_string(CCH_RCODE_COMMAND_MAX) + " characters");
}

// Uses the interpreter's own helpers, so the framing cannot differ from that of its replies.
void AppendEchoAndAnswer(std::string* psReplies, const std::string& sCommand, const std::string& sAnswer)
{
    AppendString(psReplies, sCommand);
    AppendString(psReplies, sAnswer);
}

void AppendEchoAndRefusal(std::string* psReplies, const std::string& sCommand, const std::string& sReason)
{
    AppendString(psReplies, sCommand);
    AppendError(psReplies, sReason);
}
