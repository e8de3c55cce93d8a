// The verbs on the Rcode channel: the version, variables, and any command with its replies.
#include "tools/common/interrupt.h"
#include "tools/kevu/kevu_verbs.h"
#include "tools/common/numbers.h"
#include "tools/kevu/rcode_answers.h"

#include <cstdio>
#include <cstring>
#include <string>

// Room for any value the interpreter prints, as the exports' value buffer has.
static const int CCH_VALUE = 256;
// Reply strings are read in pieces of up to this many characters and a NUL.
static const int CCH_REPLY_PIECE = 4096;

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

bool CheckWaitOption(const COMMAND_LINE& line, std::string* psWhy)
{
    const std::string* psWait = OptionValue(line, "--wait");
    int msWait = 0;
    if (psWait == nullptr || ParseTimeoutOption(*psWait, &msWait))
        return true;
    *psWhy = BadSecondsOption("--wait", *psWait);
    return false;
}

int WaitOf(const COMMAND_LINE& line)
{
    const std::string* psWait = OptionValue(line, "--wait");
    int msWait = KEVU_WAIT_WINDOW;
    if (psWait != nullptr)
        ParseTimeoutOption(*psWait, &msWait);
    return msWait;
}

// One reply string, whatever its length, once it has begun within msWait: a piece that fills the
// buffer has the rest of its string behind it, its NUL at least, and the rest has the time of any
// reply.
static int ReceiveReplyString(kevu_device* pDevice, int msWait, std::string* psReply)
{
    char szPiece[CCH_REPLY_PIECE];
    psReply->clear();
    int nResult = kevu_receive_text_timeout(pDevice, szPiece, sizeof szPiece, msWait);
    while (nResult == KEVU_OK) {
        *psReply += szPiece;
        if (std::strlen(szPiece) < sizeof szPiece - 1)
            return KEVU_OK;
        nResult = kevu_receive_text_timeout(pDevice, szPiece, sizeof szPiece, KEVU_WAIT_WINDOW);
    }
    return nResult;
}

int SendAndPrintReplies(kevu_device* pDevice, const std::string& sText, int msWait)
{
    kevu_purge(pDevice);
    if (kevu_send(pDevice, sText.c_str()) != KEVU_OK)
        return KevuFailure("send", "the command could not be handed to the Rcode channel");
    // The first string has the receive window (or --wait); the answer is over once the handle's
    // quiet gap passes after a string with nothing more.
    std::string sRefusal;
    bool bAny = false;
    std::string sReply;
    int nResult = ReceiveReplyString(pDevice, msWait, &sReply);
    for (; nResult == KEVU_OK; nResult = ReceiveReplyString(pDevice, kevu_quiet_gap(pDevice), &sReply)) {
        bAny = true;
        PrintReplyString(sReply);
        if (sRefusal.empty() && IsErrorAnswer(sReply))
            sRefusal = sReply;
    }
    std::fflush(stdout);
    if (!bAny && nResult == KEVU_ERROR_TIMEOUT)
        return KevuFailure("receive", msWait == KEVU_WAIT_WINDOW ? "no reply came within the receive window"
                                                                 : "no reply came within the wait of --wait");
    if (nResult != KEVU_ERROR_TIMEOUT)
        return KevuFailure("receive", kevu_error_text(nResult));
    if (!sRefusal.empty())
        return KevuFailure("send", "the Rcode interpreter refused the command: " + StrippedLine(sRefusal));
    return 0;
}

int RunSend(kevu_device* pDevice, const COMMAND_LINE& line)
{
    return SendAndPrintReplies(pDevice, line.vsWords[0], WaitOf(line));
}
