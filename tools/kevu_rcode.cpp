// The verbs on the Rcode channel: the version, variables, and any command with its replies.
#include "VBKEVU/VBKEVU.h"
#include "tools/kevu_verbs.h"
#include "tools/rcode_answers.h"

#include <cstdio>
#include <string>

// The buffer size that VBKEVU.h gives for KEVU_GetValue.
static const int CCH_VALUE = 256;

// An Rcode variable's value by KEVU_GetValue: the text before the padding, which must be a number.
static int PrintValue(const std::string& sName)
{
    char achValue[CCH_VALUE];
    if (!KEVU_GetValue(sName.c_str(), achValue))
        return KevuFailure("query", "no value of " + sName + " came back");
    std::string sValue(achValue, CCH_VALUE);
    sValue.erase(sValue.find_last_not_of(' ') + 1);
    if (!IsNumberAnswer(sValue))
        return KevuFailure("query", NotAValue(sName, sValue));
    std::printf("%s = %s\n", sName.c_str(), sValue.c_str());
    std::fflush(stdout);
    return 0;
}

int RunVersion(const COMMAND_LINE&)
{
    return PrintValue("NL_Version");
}

// Each name in turn; one that fails is reported and the rest are still asked.
int RunGet(const COMMAND_LINE& line)
{
    int nExit = 0;
    for (const std::string& sName : line.vsWords)
        if (PrintValue(sName) != 0)
            nExit = 1;
    return nExit;
}

static void PrintReplyString(std::string s)
{
    s.erase(s.find_last_not_of("\r\n") + 1);
    std::printf("%s\n", s.c_str());
}

int SendAndPrintReplies(const std::string& sText)
{
    KEVU_PurgeReply();
    if (!KEVU_SendCommandString(sText.c_str()))
        return KevuFailure("send", "the command could not be handed to the Rcode channel");
    // Each byte has its own receive window: the replies are over when one passes with nothing.
    std::string sRefusal;
    bool bAny = false;
    std::string sReply;
    char ch;
    while (KEVU_ReceiveRcodeReply(&ch, 1)) {
        bAny = true;
        if (ch != '\0') {
            sReply += ch;
            continue;
        }
        PrintReplyString(sReply);
        if (sRefusal.empty() && IsErrorAnswer(sReply))
            sRefusal = sReply;
        sReply.clear();
    }
    if (!sReply.empty())
        PrintReplyString(sReply);
    std::fflush(stdout);
    if (!bAny)
        return KevuFailure("receive", "no reply came within the receive window");
    if (!sRefusal.empty())
        return KevuFailure("send", "the Rcode interpreter refused the command: " + StrippedLine(sRefusal));
    return 0;
}

int RunSend(const COMMAND_LINE& line)
{
    return SendAndPrintReplies(line.vsWords[0]);
}
