// The verbs on the Rcode channel: the version, a variable, and any command with its replies.
#include "VBKEVU/VBKEVU.h"
#include "tools/kevu_verbs.h"

#include <cstdio>
#include <string>

// The buffer size that VBKEVU.h gives for KEVU_GetValue.
static const int CCH_VALUE = 256;

// An Rcode variable's value by KEVU_GetValue: the text before the padding, which must be a number.
static int PrintValue(const char* szName)
{
    char achValue[CCH_VALUE];
    if (!KEVU_GetValue(szName, achValue))
        return KevuFailure("query", std::string("no value of ") + szName + " came back");
    std::string sValue(achValue, CCH_VALUE);
    sValue.erase(sValue.find_last_not_of(' ') + 1);
    const size_t ichDigits = sValue.find_first_not_of("+-");
    if (sValue.empty() || ichDigits == std::string::npos || ichDigits > 1 ||
        sValue.find_first_not_of("0123456789", ichDigits) != std::string::npos)
        return KevuFailure("query", std::string("the device answered \"") + sValue + "\" instead of a value of " + szName);
    std::printf("%s = %s\n", szName, sValue.c_str());
    std::fflush(stdout);
    return 0;
}

int RunVersion(int, char**)
{
    return PrintValue("NL_Version");
}

int RunGet(int, char** apszArguments)
{
    return PrintValue(apszArguments[0]);
}

static void PrintReplyString(std::string s)
{
    s.erase(s.find_last_not_of("\r\n") + 1);
    std::printf("%s\n", s.c_str());
}

int RunSend(int, char** apszArguments)
{
    KEVU_PurgeReply();
    if (!KEVU_SendCommandString(apszArguments[0]))
        return KevuFailure("send", "the command could not be handed to the Rcode channel");
    // Each byte has its own receive window: the replies are over when one passes with nothing.
    int cStrings = 0;
    std::string sReply;
    char ch;
    while (KEVU_ReceiveRcodeReply(&ch, 1)) {
        if (ch != '\0') {
            sReply += ch;
            continue;
        }
        PrintReplyString(sReply);
        sReply.clear();
        ++cStrings;
    }
    if (!sReply.empty())
        PrintReplyString(sReply);
    std::fflush(stdout);
    if (cStrings == 0 && sReply.empty())
        return KevuFailure("receive", "no reply came within the receive window");
    return 0;
}
