// kevu: checks a KEVU device from the command line through the C interface kevu.h, on one handle
// for every verb.
#include "kevu/kevu.h"
#include "tools/common/connect_failure.h"
#include "tools/common/device_address.h"
#include "tools/common/interrupt.h"
#include "tools/kevu/kevu_verbs.h"
#include "tools/common/numbers.h"
#include "tools/kevu/record.h"
#include "tools/common/report.h"
#include "tools/serve/serve.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

static const char theUsage[] =
    "Usage: kevu COMMAND ADDRESS [ARGUMENT...] [OPTION...]\n"
    "\n"
    "Checks the KEVU device at ADDRESS through the kevu library (kevu.h). ADDRESS is four\n"
    "dotted-decimal numbers (192.168.0.10) or a host name (robot.local, localhost, a name of the\n"
    "hosts file).\n"
    "\n"
    "  kevu version ADDRESS           connect both channels and print the device's NL_Version\n"
    "  kevu get ADDRESS NAME...       print the value of each Rcode variable NAME\n"
    "  kevu send ADDRESS TEXT [--wait SECONDS]\n"
    "                                 send the Rcode command TEXT and print its reply strings as\n"
    "                                 they come: the first within the receive window (1 to 2\n"
    "                                 seconds) or SECONDS, the rest until a quiet gap passes\n"
    "  kevu colors ADDRESS FILE       fetch the colour-detection map and save it drawn (88 x 72)\n"
    "  kevu snap ADDRESS FILE         fetch a camera frame and save it (176 x 144)\n"
    "  kevu shell ADDRESS [--wait SECONDS]\n"
    "                                 connect once, then run commands read from standard input\n"
    "  kevu record DEVICE FILE [--listen ADDRESS]\n"
    "                                 relay ADDRESS (127.0.0.1) to the device at DEVICE, recording\n"
    "                                 every exchange in FILE until Ctrl-C (kevu record --help)\n"
    "  kevu serve ADDRESS [--listen HOST:PORT]\n"
    "                                 the live view and console in a web browser (kevu serve\n"
    "                                 --help tells more)\n"
    "  kevu --help, -h                this text\n"
    "  kevu --version                 the version of kevu and of the kevu library it runs with\n"
    "\n"
    "FILE ends in .png, .bmp, .jpg or .jpeg and is written in that format; - writes a PNG picture\n"
    "on standard output (into a file or a program, not onto a terminal). The options of colors and\n"
    "snap, anywhere on the line:\n"
    "  --scale N       each pixel as an N by N square (1 to 16), so that the cells stay sharp\n"
    "  --count K       K pictures (default 1), numbered in their names: FILE-1.png ... FILE-K.png,\n"
    "                  the numbers as wide as K's\n"
    "  --every S       one every S seconds from the first (default 1; 0.5 is allowed)\n"
    "  --legend        colors only: a strip under the map with each channel's colour and number\n"
    "\n"
    "Every command above but record and serve also takes --timeout SECONDS: every exchange, the\n"
    "connect's among them, then has that long for its replies, for a link slower than the\n"
    "library's windows of 1 to 2 seconds serve.\n"
    "\n"
    "The replies to an Rcode command (of send, and of a shell's line of Rcode text) are over once\n"
    "the quiet gap passes after the last: twice the longest time the device took to answer the\n"
    "connection's own queries, at least 50 ms. --wait SECONDS gives the first reply that long\n"
    "instead of the receive window (or --timeout), for a command whose answer comes later.\n"
    "\n"
    "kevu shell reads one command a line, from a terminal (with line editing and history) or a\n"
    "script: the commands above without kevu and the address (get NL_Battery, snap camera.png\n"
    "--scale 2), any other line as Rcode text to send (SET NL_MotorLeft 50); \"double quotes\" keep\n"
    "spaces in one argument; lines beginning with # and empty lines are skipped; help lists the\n"
    "commands; quit, exit or the end of input ends it. A connection the device closes meanwhile\n"
    "(or that is given up for a reply that never came) is made again by the next command.\n"
    "\n"
    "Ctrl-C stops the exchange in progress at once; the pictures saved before it stay whole.\n"
    "\n"
    "kevuarray reads telemetry arrays.\n"
    "\n"
    "Exit status: 0 on success; 1 when a step fails, named in the message (resolve, connect,\n"
    "version check, query, send, receive, fetch, save; an Rcode command the interpreter answers\n"
    "with ERROR; in a shell, when any command failed); 2 for a bad command line or address; 130\n"
    "after Ctrl-C.\n";

static int UsageError(const std::string& sWhy)
{
    return ReportUsageError("kevu", sWhy);
}

int main(int argc, char** argv)
{
    if (argc == 2 && PrintedVersion("kevu", argv[1], kevu_version()))
        return 0;
    if (argc == 2 && std::strcmp(argv[1], "-h") == 0) {
        std::fputs(theUsage, stdout);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "record") == 0)
        return RunRecord(argc - 2, argv + 2);
    if (argc >= 2 && std::strcmp(argv[1], "serve") == 0)
        return RunServe(argc - 1, argv + 1);
    COMMAND_LINE line;
    std::string sWhy;
    if (!SplitCommandLine(ArgumentsOf(argc, argv, 1), theKevuOptions, cKevuOptions, &line, &sWhy))
        return UsageError(sWhy);
    if (OptionValue(line, "--help") != nullptr) {
        std::fputs(theUsage, stdout);
        return 0;
    }
    if (line.vsWords.empty())
        return UsageError("no command given");
    const KEVU_VERB* pVerb = FindVerb(line.vsWords[0]);
    if (pVerb == nullptr)
        return UsageError("unknown command " + line.vsWords[0]);
    if (line.vsWords.size() < 2)
        return UsageError(std::string("usage: kevu ") + pVerb->szName + " ADDRESS" + pVerb->szArguments);
    const std::string sAddress = line.vsWords[1];
    line.vsWords.erase(line.vsWords.begin(), line.vsWords.begin() + 2);
    // The timeout is the handle's, not the verb's.
    int msTimeout = 0;
    const std::string* psTimeout = OptionValue(line, "--timeout");
    if (psTimeout != nullptr && !ParseTimeoutOption(*psTimeout, &msTimeout))
        return UsageError(BadSecondsOption("--timeout", *psTimeout));
    line.vOptions.erase(std::remove_if(line.vOptions.begin(), line.vOptions.end(),
                                       [](const OPTION_GIVEN& option) { return option.sName == "--timeout"; }),
                        line.vOptions.end());
    if (!CheckArguments(*pVerb, line, false, &sWhy))
        return UsageError(sWhy);
    BYTE abAddress[4];
    const int nAddressExit = TakeAddressArgument("kevu", sAddress.c_str(), abAddress);
    if (nAddressExit != 0)
        return nAddressExit;
    if (pVerb->pfnRun == RunShell)
        TakeShellInput();
    kevu_device* pDevice = nullptr;
    std::string sStep;
    if (!OpenDevice(abAddress, sAddress.c_str(), pVerb->bRcode, msTimeout, &pDevice, &sStep, &sWhy))
        return KevuFailure(sStep.c_str(), sWhy);
    CancelOnInterrupt(pDevice);
    // A session lasts: a connection the device closed meanwhile is made again by the next command.
    if (pVerb->pfnRun == RunShell)
        kevu_set_reconnect(pDevice, 1);
    const int nExit = pVerb->pfnRun(pDevice, line);
    kevu_close(pDevice);
    return Interrupted() ? EXIT_INTERRUPTED : nExit;
}
