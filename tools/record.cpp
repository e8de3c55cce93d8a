#include "tools/record.h"

#include "relay/relay.h"
#include "tools/address.h"
#include "tools/interrupt.h"
#include "tools/report.h"

#include <cstdio>
#include <cstring>
#include <string>

static const char theUsage[] =
    "Usage: kevu record DEVICE FILE [--listen ADDRESS]\n"
    "\n"
    "Relays the telemetry (21001) and Rcode (21002) ports of ADDRESS (dotted decimal, default\n"
    "127.0.0.1) to the KEVU device at DEVICE, unchanged both ways, and records every exchange in\n"
    "FILE as it goes, until Ctrl-C (or SIGTERM). Connect the program to ADDRESS instead of the\n"
    "device; kevusim --replay FILE plays the recording back, kevudump FILE prints it.\n"
    "\n"
    "Exit status: 0 after a clean stop; 1 when the relay cannot start or the file cannot be written;\n"
    "2 for a bad command line.\n";

static int UsageError(const std::string& sWhy)
{
    return ReportUsageError("kevu record", sWhy, theUsage);
}

int RunRecord(int argc, char** argv)
{
    if (argc == 1 && IsHelpOption(argv[0])) {
        std::fputs(theUsage, stdout);
        return 0;
    }
    const char* szListen = "127.0.0.1";
    if (argc == 4 && std::strcmp(argv[2], "--listen") == 0)
        szListen = argv[3];
    else if (argc != 2)
        return UsageError("usage: kevu record DEVICE FILE [--listen ADDRESS]");
    BYTE abDevice[4];
    BYTE abListen[4];
    if (!ParseAddressArgument(argv[0], abDevice))
        return UsageError(std::string("not a dotted-decimal IPv4 address: ") + argv[0]);
    if (!ParseAddressArgument(szListen, abListen))
        return UsageError(std::string("not a dotted-decimal IPv4 address: ") + szListen);
    if (std::memcmp(abDevice, abListen, 4) == 0)
        return UsageError(std::string("the relay needs an address of its own, not the device's ") + argv[0]);

    CRecordingWriter writer;
    if (!writer.Open(argv[1], abDevice))
        return ReportFailure("kevu record", "record", std::string("cannot write ") + argv[1]);
    CRelay relay;
    if (!relay.Start(abListen, abDevice, &writer))
        return ReportFailure("kevu record", "start",
                             std::string("cannot listen at ") + szListen +
                                 ": ports 21001 and 21002 are taken there, or the address is not one of this machine's");
    std::printf("kevu record: the relay serves at %s (telemetry port 21001, Rcode port 21002) for the device at %s, "
                "recording to %s; Ctrl-C stops it\n",
                szListen, argv[0], argv[1]);
    std::fflush(stdout);
    WaitForInterrupt();
    relay.Stop();
    const bool bWritten = writer.Close();
    if (!bWritten)
        return ReportFailure("kevu record", "record", std::string("could not write all of ") + argv[1]);
    std::printf("kevu record: stopped; %ld records in %s\n", writer.Written(), argv[1]);
    return 0;
}
