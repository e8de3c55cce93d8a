#include "tools/kevu/rcode_answers.h"

bool IsNumberAnswer(const std::string& sAnswer)
{
    const size_t ichDigits = sAnswer.find_first_not_of("+-");
    return !sAnswer.empty() && ichDigits != std::string::npos && ichDigits <= 1 &&
           sAnswer.find_first_not_of("0123456789", ichDigits) == std::string::npos;
}

bool IsErrorAnswer(const std::string& sReply)
{
    return sReply.compare(0, 5, "ERROR") == 0;
}

std::string NotAValue(const std::string& sName, const std::string& sAnswer)
{
    return "the device answered \"" + StrippedLine(sAnswer) + "\" instead of a value of " + sName;
}

std::string StrippedLine(std::string s)
{
    s.erase(s.find_last_not_of("\r\n") + 1);
    return s;
}
