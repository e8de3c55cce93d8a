/*
 * Answers the commands with which a program declares telemetry arrays, and ties each finished list
 * to one of the device's arrays. Declare parses a command, updates the entry for its number under
 * the mutex, and appends an echo with the answer or refusal. NL_DIM starts a list afresh and
 * NL_SETVARADDR names one element; once all are tied, TakeArray asks the shared slots for a device
 * array, defining it through the pump if the slot is new. Find hands that array to readers, and
 * GiveBack returns the slot before a list changes.
 */
#include "tools/serve/program_arrays.h"

#include "simulator/rcode_interpreter.h"
#include "tools/serve/pump_call.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

const char ARRAY_VARIABLE[] = "_telem_array";
// The most values a device array holds that kevu_define_array takes.
const int CVALUES_MAX = KEVU_RAW_BLOCK_BYTES / 2;

enum DECLARATION_STEP { STEP_SET, STEP_DIM, STEP_TIE, STEP_QUERY };
// How the library asks after an array's variable: once answered, the declaration has been taken.
const char ARRAY_QUERY[] = "PRINT:%d:_telem_array";

struct DECLARATION {
    DECLARATION_STEP eStep;
    int iNumber;
    long nValue;
    std::string sName;
};

// szKeyword must be in capitals, since only the program's word is raised to upper case: "set"
// matches "SET".
bool SameWord(const std::string& sWord, const char* szKeyword)
{
    if (sWord.size() != std::strlen(szKeyword))
        return false;
    for (size_t i = 0; i < sWord.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(sWord[i])) != szKeyword[i])
            return false;
    return true;
}

// A whole decimal number of at most 9 digits, with an optional sign.
bool ReadNumber(const std::string& sText, long* pn)
{
    const size_t iDigits = !sText.empty() && (sText[0] == '-' || sText[0] == '+') ? 1 : 0;
    // A sign alone is refused, and nine digits at most (999999999) keep the value within a 32-bit
    // long.
    if (sText.size() <= iDigits || sText.size() > iDigits + 9)
        return false;
    for (size_t i = iDigits; i < sText.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(sText[i])))
            return false;
    *pn = std::strtol(sText.c_str(), nullptr, 10);
    return true;
}

// The next word of sCommand from *pi, to the next blank or the end.
std::string NextWord(const std::string& sCommand, size_t* pi)
{
    // At the end of the line this yields an empty word; so do two blanks in a row, which makes the
    // number or variable after them fail to parse.
    const size_t iEnd = std::min(sCommand.find(' ', *pi), sCommand.size());
    std::string sWord = sCommand.substr(*pi, iEnd - *pi);
    *pi = iEnd < sCommand.size() ? iEnd + 1 : iEnd;
    return sWord;
}

// The commands with which the library declares an array, as it writes them: one blank between the
// words; an element's name is the rest of the line, empty included.
bool ParseDeclaration(const std::string& sCommand, DECLARATION* pDeclaration)
{
    long nNumber;
    if (sCommand.compare(0, sizeof ARRAY_QUERY - 1, ARRAY_QUERY) == 0) {
        pDeclaration->eStep = STEP_QUERY;
        // -1 stands for an unreadable number, so the range check below refuses it along with
        // numbers over 255.
        pDeclaration->iNumber = ReadNumber(sCommand.substr(sizeof ARRAY_QUERY - 1), &nNumber) ? static_cast<int>(nNumber) : -1;
        return pDeclaration->iNumber >= 0 && pDeclaration->iNumber <= 255;
    }
    size_t i = 0;
    const std::string sKeyword = NextWord(sCommand, &i);
    if (SameWord(sKeyword, "SET"))
        pDeclaration->eStep = STEP_SET;
    else if (SameWord(sKeyword, "NL_DIM"))
        pDeclaration->eStep = STEP_DIM;
    else if (SameWord(sKeyword, "NL_SETVARADDR"))
        pDeclaration->eStep = STEP_TIE;
    else
        return false;
    const std::string sVariable = NextWord(sCommand, &i);
    if (sVariable.compare(0, sizeof ARRAY_VARIABLE - 1, ARRAY_VARIABLE) != 0 ||
        !ReadNumber(sVariable.substr(sizeof ARRAY_VARIABLE - 1), &nNumber) || nNumber < 0 || nNumber > 255)
        return false;
    pDeclaration->iNumber = static_cast<int>(nNumber);
    if (!ReadNumber(NextWord(sCommand, &i), &pDeclaration->nValue))
        return false;
    if (pDeclaration->eStep == STEP_TIE)
        pDeclaration->sName = sCommand.substr(i);
    // SET and NL_DIM must end after their number: "NL_DIM _telem_array3 8" is taken, but with
    // another word behind the 8 it is not a declaration and Declare returns false.
    return pDeclaration->eStep == STEP_TIE || i == sCommand.size();
}

// Empty names keep their places, as position is what identifies an element: "a", "" and "b" give
// "a;;b".
std::string JoinNames(const std::vector<std::string>& asNames)
{
    std::string s;
    for (size_t i = 0; i < asNames.size(); ++i)
        s += (i == 0 ? "" : ";") + asNames[i];
    return s;
}

} // namespace

CProgramArrays::CProgramArrays(CArraySlots* pSlots) : m_pSlots(pSlots) {}

CProgramArrays::~CProgramArrays()
{
    // The slots are shared with other programs, so those still held go back here; m_pSlots must
    // outlive this object.
    for (auto& entry : m_arrays)
        GiveBack(&entry.second);
}

void CProgramArrays::GiveBack(ARRAY* pArray)
{
    // 0 means no slot is held, as for an unfinished or empty list, so calling this twice gives a
    // slot back only once.
    if (pArray->iArray != 0)
        m_pSlots->Give(pArray->iArray);
    pArray->iArray = 0;
    pArray->bWhole = false;
}

bool CProgramArrays::Declare(const std::string& sCommand, CDevicePump* pPump, int msWait, std::string* psReplies)
{
    DECLARATION declaration;
    if (!ParseDeclaration(sCommand, &declaration))
        return false;
    // Held to the end, through the pump call too, so Find never sees a list half changed.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (declaration.eStep == STEP_QUERY) {
        // Its value, once declared whole; the device's own words for a variable it lacks, or the
        // refusal of the declaration.
        const auto it = m_arrays.find(declaration.iNumber);
        if (it == m_arrays.end() || !it->second.bSet)
            AppendEchoAndRefusal(psReplies, sCommand, "no variable " + sCommand.substr(sizeof "PRINT:%d:" - 1));
        else if (!it->second.sRefusal.empty())
            AppendEchoAndRefusal(psReplies, sCommand, it->second.sRefusal);
        else
            AppendEchoAndAnswer(psReplies, sCommand, std::to_string(it->second.nValue));
        return true;
    }
    // Makes the entry on first use, whichever step comes first. Its size is then 0, so tying an
    // element before NL_DIM is refused.
    ARRAY& array = m_arrays[declaration.iNumber];
    std::string sRefusal;
    switch (declaration.eStep) {
    case STEP_QUERY:
        break;
    case STEP_SET:
        array.bSet = true;
        array.nValue = static_cast<short>(declaration.nValue);
        break;
    case STEP_DIM:
        // A new size discards the old list, so its device array is released even if the size turns
        // out to be refused.
        GiveBack(&array);
        // Each value takes two bytes: 8 gives 4 values, while 7 is refused. After a refusal the
        // size is 0, so later ties fail too, and the reason is kept for the query.
        if (declaration.nValue < 0 || declaration.nValue % 2 != 0 || declaration.nValue / 2 > CVALUES_MAX) {
            array.cValues = 0;
            array.sRefusal = sRefusal = "an array takes 0 to " + std::to_string(2 * CVALUES_MAX) + " bytes, an even number";
            break;
        }
        array.cValues = static_cast<int>(declaration.nValue / 2);
        array.asNames.assign(static_cast<size_t>(array.cValues), std::string());
        array.abTied.assign(static_cast<size_t>(array.cValues), false);
        array.sRefusal.clear();
        // An array of no values reads as nothing, and needs none of the device's.
        array.bWhole = array.cValues == 0;
        break;
    case STEP_TIE: {
        const long i = declaration.nValue;
        if (i < 0 || i >= array.cValues) {
            sRefusal = "no element " + std::to_string(i) + " in " + ARRAY_VARIABLE + std::to_string(declaration.iNumber);
            break;
        }
        // The names are joined with ";" for the device, so a name holding one would count as two
        // elements.
        if (declaration.sName.size() > KEVU_ARRAY_NAME_MAX || declaration.sName.find(';') != std::string::npos) {
            sRefusal = "no variable can be named " + declaration.sName;
            break;
        }
        // The slot was taken for the old names, so it goes back before one changes. Tying an
        // element again in a whole list therefore takes a slot anew.
        GiveBack(&array);
        array.asNames[static_cast<size_t>(i)] = declaration.sName;
        // Kept apart from the names because an empty name is a valid tie; elements may be tied in
        // any order.
        array.abTied[static_cast<size_t>(i)] = true;
        bool bAllTied = true;
        for (bool bTied : array.abTied)
            bAllTied = bAllTied && bTied;
        if (bAllTied) {
            sRefusal = TakeArray(&array, pPump, msWait);
            // Kept for the query as well, which reports why a fully tied list got no array; a
            // later success clears it.
            array.sRefusal = sRefusal;
        }
        break;
    }
    }
    if (sRefusal.empty())
        AppendEchoAndAnswer(psReplies, sCommand, "OK");
    else
        AppendEchoAndRefusal(psReplies, sCommand, sRefusal);
    return true;
}

// Called with m_mutex held and every element tied. The entry becomes whole only at the end, so on
// failure it still holds no slot.
std::string CProgramArrays::TakeArray(ARRAY* pArray, CDevicePump* pPump, int msWait)
{
    const std::string sNames = JoinNames(pArray->asNames);
    bool bNew = false;
    const int iArray = m_pSlots->Take(sNames, pArray->cValues, &bNew);
    if (iArray == 0)
        return "all 5 telemetry arrays carry other programs' lists";
    // A slot that is not new already carries this list, so the device is not asked again.
    if (bNew) {
        const int cValues = pArray->cValues;
        std::vector<unsigned char> vbUnused;
        const int nCode = CallOnPump(
            pPump,
            [iArray, sNames, cValues](kevu_device* pDevice, std::vector<unsigned char>*) {
                // The names and count are captured by copy, so the call does not depend on this
                // frame's variables.
                return kevu_define_array(pDevice, iArray, sNames.c_str(), cValues);
            },
            msWait, &vbUnused);
        if (nCode != KEVU_OK) {
            // The device did not confirm the definition, so the slot must not go on as the carrier
            // of this list.
            m_pSlots->Forget(iArray);
            return std::string("the array was not declared: ") + kevu_error_text(nCode);
        }
    }
    pArray->iArray = iArray;
    pArray->bWhole = true;
    return std::string();
}

bool CProgramArrays::Find(int iNumber, int* piArray, int* pcValues)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_arrays.find(iNumber);
    if (it == m_arrays.end() || !it->second.bWhole)
        return false;
    *piArray = it->second.iArray;
    *pcValues = it->second.cValues;
    return true;
}
