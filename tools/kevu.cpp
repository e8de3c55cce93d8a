// kevu: checks a KEVU device from the command line through the VBKEVU library's nine exports,
// just as a Visual Basic program uses it.
#include "VBKEVU/VBKEVU.h"
#include "tools/address.h"
#include "tools/kevu_connect.h"
#include "tools/kevu_verbs.h"
#include "tools/record.h"
#include "tools/report.h"
#include "tools/serve/serve.h"

#include <cstdio>
#include <cstring>
#include <string>

// Printed on standard output when help is asked for, and handed to ReportUsageError with each
// complaint about the command line. The exit statuses it promises are the ones main returns, so
// the two change together.
static const char theUsage[] =
    "Usage: kevu COMMAND ADDRESS [ARGUMENT...]\n"
    "\n"
    "Checks the KEVU device at ADDRESS (dotted decimal, such as 127.0.0.1) through the VBKEVU library.\n"
    "\n"
    "  kevu version ADDRESS           connect both channels and print the device's NL_Version\n"
    "  kevu get ADDRESS NAME          print the value of the Rcode variable NAME\n"
    "  kevu send ADDRESS TEXT         send the Rcode command TEXT and print the reply strings that\n"
    "                                 arrive until the receive window (1 to 2 seconds) passes\n"
    "  kevu colours ADDRESS FILE      fetch the colour-detection map and save it drawn (88 x 72)\n"
    "  kevu snap ADDRESS FILE         fetch a camera frame and save it (176 x 144)\n"
    "  kevu shell ADDRESS             connect once, then run commands read from standard input\n"
    "  kevu record DEVICE FILE [--listen ADDRESS]\n"
    "                                 relay ADDRESS (127.0.0.1) to the device at DEVICE, recording\n"
    "                                 every exchange in FILE until Ctrl-C (kevu record --help)\n"
    "  kevu serve ADDRESS [--listen HOST:PORT]  the live view and console in a web browser\n"
    "                                 (kevu serve --help tells more)\n"
    "  kevu --help, -h                this text\n"
    "  kevu --version                 the version of kevu and its library\n"
    "\n"
    "FILE ends in .png, .bmp, .jpg or .jpeg and is written in that format; - writes a PNG picture\n"
    "on standard output. Options of colours and snap:\n"
    "  --scale N       each pixel as an N by N square (1 to 16), so that the cells stay sharp\n"
    "  --count K       K pictures (default 1), numbered in their names: FILE-1.png ... FILE-K.png,\n"
    "                  the numbers as wide as K's\n"
    "  --every S       one every S seconds from the first (default 1; 0.5 is allowed)\n"
    "  --legend        colours only: a strip under the map with each channel's colour and number\n"
    "\n"
    "kevu shell reads one command a line, from a terminal or a script: the commands above without\n"
    "kevu and the address (get NL_Battery, snap camera.png --scale 2), any other line as Rcode text\n"
    "to send (SET NL_MotorLeft 50); \"double quotes\" keep spaces in one argument; lines beginning\n"
    "with # and empty lines are skipped; quit, exit or the end of input ends it.\n"
    "\n"
    "Telemetry arrays are class operations, not exports: kevuarray reads them.\n"
    "Exit status: 0 on success; 1 when a step fails, named in the message (connect, version check,\n"
    "query, send, receive, fetch, draw, save; in a shell, when any command failed); 2 for a bad\n"
    "command line or address.\n";

// Returns ReportUsageError's status, so that main can report and leave in one statement.
static int UsageError(const std::string& sWhy)
{
    return ReportUsageError("kevu", sWhy, theUsage);
}

// Checks the whole command line before it connects, so that a mistyped argument costs no
// connection. After the connect there is one way out, through KEVU_Disconnect.
int main(int argc, char** argv)
{
    if (argc == 2 && PrintedVersion("kevu", argv[1]))
        return 0;
    if (argc == 2 && IsHelpOption(argv[1])) {
        std::fputs(theUsage, stdout);
        return 0;
    }
    if (argc < 2)
        return UsageError("no command given");
    // The two relaying commands leave before the verb table is searched and before main connects
    // to anything. RunRecord gets only what follows its name, so "kevu record DEVICE FILE", with
    // argc 4, passes 2 arguments. RunServe gets its own name first, as a main function would.
    if (std::strcmp(argv[1], "record") == 0)
        return RunRecord(argc - 2, argv + 2);
    if (std::strcmp(argv[1], "serve") == 0)
        return RunServe(argc - 1, argv + 1);
    const KEVU_VERB* pVerb = FindVerb(argv[1]);
    if (pVerb == nullptr)
        return UsageError(std::string("unknown command ") + argv[1]);
    // The verb is known by now, so the message can show its own usage line rather than the general
    // one.
    if (argc < 3)
        return UsageError(std::string("usage: kevu ") + pVerb->szName + " ADDRESS" + pVerb->szArguments);
    std::string sWhy;
    // The program, the verb and the address are skipped: "kevu snap ADDRESS cam.png --scale 2" has
    // argc 6 and leaves the 3 arguments from cam.png on.
    if (!CheckArguments(*pVerb, argc - 3, argv + 3, false, &sWhy))
        return UsageError(sWhy);
    BYTE abAddress[4];
    // The bytes are for the connect, while the text as typed is kept for the messages.
    if (!ParseAddressArgument(argv[2], abAddress))
        return UsageError(std::string("not a dotted-decimal IPv4 address: ") + argv[2]);
    // ConnectDevice has already reported the failed step and closed both channels, so only the
    // status is left to return.
    if (!ConnectDevice(abAddress, argv[2], pVerb->bRcode))
        return EXIT_STEP_FAILED;
    // The status is held in a variable because the channels must stay open while the verb runs and
    // be closed before main returns. The verb takes no handle: it works on the connection that
    // KEVU_Connect made.
    const int nExit = pVerb->pfnRun(argc - 3, argv + 3);
    KEVU_Disconnect();
    return nExit;
}
