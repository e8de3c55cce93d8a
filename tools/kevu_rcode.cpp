// The verbs on the Rcode channel: the version, variables, and any command with its replies.
#include "tools/interrupt.h"
#include "tools/kevu_verbs.h"
#include "tools/rcode_answers.h"

#include <cstdio>
#include <string>

// Room for any value the interpreter prints, as the exports' value buffer has.
static const int CCH_VALUE = 256;

// An Rcode variable's value, without the blanks after it, which must be a number.
static int PrintValue(kevu_device* pDevice, const std::string& sName)
{
    char szValue[CCH_VALUE];
    const int code = kevu_value_text(pDevice, sName.c_str(), szValue, sizeof szValue);
    // A refusal is told in the interpreter's words, below.
    if (code != KEVU_OK && code != KEVU_ERROR_RCODE)
        return KevuFailure("query", "no value of " + sName + " came back");
    std::string sValue(szValue);
    sValue.erase(sValue.find_last_not_of(' ') + 1);
    if (!IsNumberAnswer(sValue))
        return KevuFailure("query", NotAValue(sName, sValue));
    std::printf("%s = %s\n", sName.c_str(), sValue.c_str());
    std::fflush(stdout);
    return 0;
}

int RunVersion(kevu_device* pDevice, const COMMAND_LINE&)
{
    return PrintValue(pDevice, "NL_Version");
}

// Each name in turn; one that fails is reported and the rest are still asked, until Ctrl-C.
int RunGet(kevu_device* pDevice, const COMMAND_LINE& line)
{
    int nExit = 0;
    for (const std::string& sName : line.vsWords) {
        if (Interrupted())
            return EXIT_INTERRUPTED;
        if (PrintValue(pDevice, sName) != 0)
            nExit = 1;
    }
    return nExit;
}

static void PrintReplyString(std::string s)
{
    s.erase(s.find_last_not_of("\r\n") + 1);
    std::printf("%s\n", s.c_str());
}

int SendAndPrintReplies(kevu_device* pDevice, const std::string& sText)
{
    kevu_purge(pDevice);
    if (kevu_send(pDevice, sText.c_str()) != KEVU_OK)
        return KevuFailure("send", "the command could not be handed to the Rcode channel");
    // Each byte has its own receive window: the replies are over when one passes with nothing.
    std::string sRefusal;
    bool bAny = false;
    std::string sReply;
    char ch;
    while (kevu_receive(pDevice, &ch, 1) == KEVU_OK) {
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

int RunSend(kevu_device* pDevice, const COMMAND_LINE& line)
{
    return SendAndPrintReplies(pDevice, line.vsWords[0]);
}
