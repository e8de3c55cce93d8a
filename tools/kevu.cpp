// kevu: checks a KEVU device from the command line through the VBKEVU library's nine exports,
// just as a Visual Basic program uses it.
#include "VBKEVU/VBKEVU.h"
#include "tools/address.h"
#include "tools/memory_picture.h"
#include "tools/record.h"
#include "tools/report.h"

#include <cstdio>
#include <cstring>
#include <string>

static const char theUsage[] =
    "Usage: kevu COMMAND ADDRESS [ARGUMENT]\n"
    "\n"
    "Checks the KEVU device at ADDRESS (dotted decimal, such as 127.0.0.1) through the VBKEVU library.\n"
    "\n"
    "  kevu version ADDRESS           connect both channels and print the device's NL_Version\n"
    "  kevu get ADDRESS NAME          print the value of the Rcode variable NAME\n"
    "  kevu send ADDRESS TEXT         send the Rcode command TEXT and print the reply strings that\n"
    "                                 arrive until the receive window (1 to 2 seconds) passes\n"
    "  kevu colours ADDRESS FILE.png  fetch the colour-detection map and save it drawn (88 x 72)\n"
    "  kevu snap ADDRESS FILE.png     fetch a camera frame and save it (176 x 144)\n"
    "  kevu record DEVICE FILE [--listen ADDRESS]\n"
    "                                 relay ADDRESS (127.0.0.1) to the device at DEVICE, recording\n"
    "                                 every exchange in FILE until Ctrl-C (kevu record --help)\n"
    "  kevu --help                    this text\n"
    "\n"
    "Telemetry arrays are class operations, not exports: kevuarray reads them.\n"
    "Exit status: 0 on success; 1 when a step fails, named in the message (connect, version check,\n"
    "query, send, receive, fetch, draw, save); 2 for a bad command line or address.\n";

// The buffer sizes that VBKEVU.h gives for the exports.
static const int CCH_VALUE = 256;
static const int CX_COLOR_MAP = 88;
static const int CY_COLOR_MAP = 72;
static const int CX_CAMERA_FRAME = 176;
static const int CY_CAMERA_FRAME = 144;

static int Fail(const char* szStep, const std::string& sWhy)
{
    return ReportFailure("kevu", szStep, sWhy);
}

static int UsageError(const std::string& sWhy)
{
    return ReportUsageError("kevu", sWhy, theUsage);
}

// KEVU_Connect tells only whether every channel asked for came up; when it fails with the Rcode
// channel, a second try with the telemetry channel alone tells which step it was.
static bool ConnectDevice(const BYTE* pbAddress, const char* szAddress, bool bRcode)
{
    if (KEVU_Connect(pbAddress, bRcode ? 1 : 0))
        return true;
    KEVU_Disconnect();
    if (!bRcode || !KEVU_Connect(pbAddress, 0)) {
        Fail("connect", NoTelemetryServerAt(szAddress));
        return false;
    }
    KEVU_Disconnect();
    Fail("version check", NoRecentInterpreterAt(szAddress));
    return false;
}

// An Rcode variable's value by KEVU_GetValue: the text before the padding, which must be a number.
static int PrintValue(const char* szName)
{
    char achValue[CCH_VALUE];
    if (!KEVU_GetValue(szName, achValue))
        return Fail("query", std::string("no value of ") + szName + " came back");
    std::string sValue(achValue, CCH_VALUE);
    sValue.erase(sValue.find_last_not_of(' ') + 1);
    const size_t ichDigits = sValue.find_first_not_of("+-");
    if (sValue.empty() || ichDigits == std::string::npos || ichDigits > 1 ||
        sValue.find_first_not_of("0123456789", ichDigits) != std::string::npos)
        return Fail("query", std::string("the device answered \"") + sValue + "\" instead of a value of " + szName);
    std::printf("%s = %s\n", szName, sValue.c_str());
    return 0;
}

static int RunVersion(char**)
{
    return PrintValue("NL_Version");
}

static int RunGet(char** argv)
{
    return PrintValue(argv[0]);
}

static void PrintReplyString(std::string s)
{
    s.erase(s.find_last_not_of("\r\n") + 1);
    std::printf("%s\n", s.c_str());
}

static int RunSend(char** argv)
{
    KEVU_PurgeReply();
    if (!KEVU_SendCommandString(argv[0]))
        return Fail("send", "the command could not be handed to the Rcode channel");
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
    if (cStrings == 0 && sReply.empty())
        return Fail("receive", "no reply came within the receive window");
    return 0;
}

static int SavePicture(const CMemoryPicture& picture, const char* szPath, const char* szWhat)
{
    if (!picture.SavePng(szPath))
        return Fail("save", std::string("cannot write ") + szPath);
    std::printf("saved the %s in %s\n", szWhat, szPath);
    return 0;
}

static int RunColours(char** argv)
{
    BYTE abMap[CX_COLOR_MAP * CY_COLOR_MAP];
    if (!KEVU_GetColorData(abMap))
        return Fail("fetch", "the device sent no colour-detection map");
    CMemoryPicture picture;
    if (!picture.Create(CX_COLOR_MAP, CY_COLOR_MAP))
        return Fail("draw", "cannot make a memory device context");
    KEVU_RenderMergedColorDetect(abMap, picture.Dc());
    return SavePicture(picture, argv[0], "colour-detection map (88 x 72)");
}

static int RunSnap(char** argv)
{
    CMemoryPicture picture;
    if (!picture.Create(CX_CAMERA_FRAME, CY_CAMERA_FRAME))
        return Fail("draw", "cannot make a memory device context");
    if (!KEVU_GetLargeImage(picture.Dc()))
        return Fail("fetch", "the device sent no camera frame");
    return SavePicture(picture, argv[0], "camera frame (176 x 144)");
}

struct COMMAND {
    const char* szName;
    // What follows the address, for the usage message; the count of those arguments.
    const char* szArgument;
    int cArguments;
    bool bRcode;
    int (*pfnRun)(char** argv);
};

static const COMMAND theCommands[] = {
    {"version", "", 0, true, RunVersion},
    {"get", " NAME", 1, true, RunGet},
    {"send", " TEXT", 1, true, RunSend},
    {"colours", " FILE.png", 1, false, RunColours},
    {"colors", " FILE.png", 1, false, RunColours},
    {"snap", " FILE.png", 1, false, RunSnap},
};

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(theUsage, stdout);
        return 0;
    }
    if (argc < 2)
        return UsageError("no command given");
    if (std::strcmp(argv[1], "record") == 0)
        return RunRecord(argc - 2, argv + 2);
    const COMMAND* pCommand = nullptr;
    for (const COMMAND& command : theCommands)
        if (std::strcmp(argv[1], command.szName) == 0)
            pCommand = &command;
    if (pCommand == nullptr)
        return UsageError(std::string("unknown command ") + argv[1]);
    if (argc != 3 + pCommand->cArguments)
        return UsageError(std::string("usage: kevu ") + pCommand->szName + " ADDRESS" + pCommand->szArgument);
    BYTE abAddress[4];
    if (!ParseAddressArgument(argv[2], abAddress))
        return UsageError(std::string("not a dotted-decimal IPv4 address: ") + argv[2]);
    if (!ConnectDevice(abAddress, argv[2], pCommand->bRcode))
        return EXIT_STEP_FAILED;
    const int nExit = pCommand->pfnRun(argv + 3);
    KEVU_Disconnect();
    return nExit;
}
