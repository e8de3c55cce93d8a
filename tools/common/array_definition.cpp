#include "tools/common/array_definition.h"

#include <cstdlib>

namespace {

const int CCH_ANSWER = 256;

// The interpreter's answer to a value query of the name; false, and why in *psWhy, when none came.
bool AskValue(kevu_device* pDevice, const std::string& sName, std::string* psAnswer, std::string* psWhy)
{
    char szAnswer[CCH_ANSWER];
    const int code = kevu_value_text(pDevice, sName.c_str(), szAnswer, sizeof szAnswer);
    // A refusal is an answer too, told in the interpreter's words.
    if (code != KEVU_OK && code != KEVU_ERROR_RCODE) {
        *psWhy = "the Rcode interpreter did not answer the query of " + sName + ": " + kevu_error_text(code);
        return false;
    }
    *psAnswer = szAnswer;
    return true;
}

bool IsNumber(const std::string& s)
{
    char* pchEnd;
    std::strtol(s.c_str(), &pchEnd, 10);
    return !s.empty() && *pchEnd == '\0';
}

// The variable that the declaration of array iArray makes on the device.
std::string ArrayVariable(int iArray)
{
    return "_telem_array" + std::to_string(iArray);
}

} // namespace

bool DefineArrayOfKnownNames(kevu_device* pDevice, int iArray, const std::string& sNames,
                             const std::vector<std::string>& vsNames, std::string* psWhy)
{
    for (const std::string& sName : vsNames) {
        std::string sAnswer;
        if (!AskValue(pDevice, sName, &sAnswer, psWhy))
            return false;
        if (!IsNumber(sAnswer)) {
            *psWhy = "the Rcode interpreter does not know " + sName + ": it answers \"" + sAnswer + "\"";
            return false;
        }
    }
    const int code = kevu_define_array(pDevice, iArray, sNames.c_str(), static_cast<int>(vsNames.size()));
    if (code != KEVU_OK) {
        *psWhy = std::string("the commands that declare the array could not be sent: ") + kevu_error_text(code);
        return false;
    }
    // The interpreter answers in turn: once it has answered a query of the array's variable, it has
    // taken the whole declaration, so that the first read finds the array however busy the device.
    std::string sAnswer;
    if (!AskValue(pDevice, ArrayVariable(iArray), &sAnswer, psWhy))
        return false;
    if (!IsNumber(sAnswer)) {
        *psWhy = "the Rcode interpreter did not take array " + std::to_string(iArray) + ": asked after " +
                 ArrayVariable(iArray) + ", it answers \"" + sAnswer + "\"";
        return false;
    }
    return true;
}
