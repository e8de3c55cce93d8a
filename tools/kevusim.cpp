// kevusim: runs the simulated KEVU device until it is interrupted.
#include "simulator/device.h"
#include "tools/address.h"
#include "tools/interrupt.h"
#include "tools/report.h"

#include <cstdio>
#include <cstring>
#include <string>

static const char theUsage[] =
    "Usage: kevusim [ADDRESS] [--image FILE]\n"
    "\n"
    "Runs a simulated KEVU device at ADDRESS (dotted decimal, default 127.0.0.1): its telemetry\n"
    "server on port 21001 and its Rcode interpreter on port 21002, one client each at a time,\n"
    "until Ctrl-C (or SIGTERM). The camera shows a built-in moving scene.\n"
    "\n"
    "  --image FILE  the camera shows FILE (PNG or JPEG, scaled to 176 x 144) instead\n"
    "  --help        this text\n"
    "\n"
    "Exit status: 0 after a clean stop, 1 when the device cannot start, 2 for a bad command line.\n";

static int UsageError(const std::string& sWhy)
{
    return ReportUsageError("kevusim", sWhy, theUsage);
}

int main(int argc, char** argv)
{
    const char* szAddress = "127.0.0.1";
    const char* szImage = nullptr;
    bool bAddressGiven = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(theUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--image") == 0) {
            if (++i == argc)
                return UsageError("--image needs a file name");
            szImage = argv[i];
        } else if (argv[i][0] == '-' || bAddressGiven) {
            return UsageError(std::string("unexpected argument ") + argv[i]);
        } else {
            szAddress = argv[i];
            bAddressGiven = true;
        }
    }
    BYTE abAddress[4];
    if (!ParseAddressArgument(szAddress, abAddress))
        return UsageError(std::string("not a dotted-decimal IPv4 address: ") + szAddress);

    CSimulatedDevice device;
    if (!device.Start(abAddress, szImage))
        return ReportFailure("kevusim", "start",
                             std::string("cannot serve at ") + szAddress +
                                 ": ports 21001 and 21002 are taken there, or the address is not one of this machine's" +
                                 (szImage != nullptr ? std::string(", or ") + szImage + " is no PNG or JPEG picture" : ""));
    std::printf("kevusim: the simulated KEVU device serves at %s (telemetry port 21001, Rcode port 21002), "
                "showing %s; Ctrl-C stops it\n",
                szAddress, szImage != nullptr ? szImage : "the built-in scene");
    std::fflush(stdout);
    WaitForInterrupt();
    device.Stop();
    std::printf("kevusim: stopped\n");
    return 0;
}
