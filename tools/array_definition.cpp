#include "tools/array_definition.h"

#include <cstdlib>

namespace {

const int CCH_REPLY = 256;
const int CCH_QUERY = 64;

// The interpreter's answer to a value query, which comes after its echo; false when either
// string did not come within its receive window.
bool AskValue(CRcodeSocket* pRcode, const std::string& sName, std::string* psAnswer)
{
    char szQuery[CCH_QUERY];
    char szReply[CCH_REPLY];
    pRcode->Purge();
    if (!FormatValueQuery(szQuery, sizeof szQuery, sName.c_str()) || !pRcode->SendString(szQuery) ||
        !pRcode->ReceiveString(szReply, sizeof szReply) || !pRcode->ReceiveString(szReply, sizeof szReply))
        return false;
    *psAnswer = szReply;
    psAnswer->erase(psAnswer->find_last_not_of("\r\n") + 1);
    return true;
}

bool IsNumber(const std::string& s)
{
    char* pchEnd;
    std::strtol(s.c_str(), &pchEnd, 10);
    // The whole text must be used up: "12" passes, "12V" stops at the V. An empty text also ends
    // at the null and needs its own test.
    return !s.empty() && *pchEnd == '\0';
}

// The variable that the declaration of array iArray makes on the device.
std::string ArrayVariable(int iArray)
{
    return "_telem_array" + std::to_string(iArray);
}

} // namespace

bool DefineArrayOfKnownNames(CRcodeSocket* pRcode, int iArray, const std::string& sNames,
                             const std::vector<std::string>& vsNames, std::string* psWhy)
{
    for (const std::string& sName : vsNames) {
        std::string sAnswer;
        if (!AskValue(pRcode, sName, &sAnswer)) {
            *psWhy = "the Rcode interpreter did not answer the query of " + sName;
            return false;
        }
        if (!IsNumber(sAnswer)) {
            *psWhy = "the Rcode interpreter does not know " + sName + ": it answers \"" + sAnswer + "\"";
            return false;
        }
    }
    const unsigned int cbValues = static_cast<unsigned int>(vsNames.size() * sizeof(rcword));
    if (!pRcode->DefineTelemetryArray(iArray, sNames.c_str(), cbValues)) {
        *psWhy = "the commands that declare the array could not be sent";
        return false;
    }
    return true;
}

bool ArrayRefused(CRcodeSocket* pRcode, int iArray, std::string* psWhy)
{
    std::string sAnswer;
    if (!AskValue(pRcode, ArrayVariable(iArray), &sAnswer) || IsNumber(sAnswer))
        return false;
    *psWhy = "the Rcode interpreter did not take array " + std::to_string(iArray) + ": asked after " +
             ArrayVariable(iArray) + ", it answers \"" + sAnswer + "\"";
    return true;
}
