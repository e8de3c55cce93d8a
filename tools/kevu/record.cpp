#include "tools/kevu/record.h"

#include "relay/relay.h"
#include "tools/common/command_line.h"
#include "tools/common/device_address.h"
#include "tools/common/interrupt.h"
#include "tools/common/numbers.h"
#include "tools/common/report.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

static const char theUsage[] =
    "Usage: kevu record DEVICE FILE [--listen ADDRESS]\n"
    "\n"
    "Relays the telemetry (21001) and Rcode (21002) ports of ADDRESS (default 127.0.0.1) to the\n"
    "KEVU device at DEVICE, unchanged both ways, and records every exchange in FILE as it goes,\n"
    "until Ctrl-C (or SIGTERM). Each address is four dotted-decimal numbers or a host name. Connect\n"
    "the program to ADDRESS instead of the device; kevusim --replay FILE plays the recording back,\n"
    "kevudump FILE prints it. It says when a program connects and leaves, when the device cannot\n"
    "be reached, and when the file cannot be written (a full disk), as it happens.\n"
    "\n"
    "Exit status: 0 after a clean stop; 1 when the relay cannot start, the file cannot be written or\n"
    "the device could not be reached for a program; 2 for a bad command line.\n";

static const OPTION_SPEC theOptions[] = {{"--listen", true}, {"--help", false}};

// What the relay's threads report on: the device's address as given.
static std::string theDeviceText;
static std::atomic<int> theUnreachable(0);

static int UsageError(const std::string& sWhy)
{
    return ReportUsageError("kevu record", sWhy);
}

static const char* PortText(CHANNEL channel)
{
    return channel == CHANNEL_TELEMETRY ? "the telemetry port (21001)" : "the Rcode port (21002)";
}

// Why a connect to the device failed, from its Windows Sockets error.
static std::string UnreachableBecause(int nSocketError)
{
    switch (nSocketError) {
    case WSAECONNREFUSED: return "nothing listens there";
    case WSAETIMEDOUT: return "it did not answer the connect";
    case WSAEHOSTUNREACH:
    case WSAENETUNREACH: return "there is no route to it";
    default: return "Windows Sockets error " + std::to_string(nSocketError);
    }
}

static void Say(const std::string& sLine)
{
    std::printf("kevu record: %s\n", sLine.c_str());
    std::fflush(stdout);
}

static void ReportRelayEvent(CHANNEL channel, RELAY_EVENT event, int nSocketError)
{
    switch (event) {
    case RELAY_CONNECTED:
        Say(std::string("a program connected to ") + PortText(channel) + ", relayed to the device at " + theDeviceText);
        break;
    case RELAY_PROGRAM_LEFT: Say(std::string("the program left ") + PortText(channel)); break;
    case RELAY_DEVICE_LEFT:
        Say("the device at " + theDeviceText + " closed its connection on " + PortText(channel) +
            ", and the relay the program's");
        break;
    case RELAY_DEVICE_UNREACHABLE:
        ++theUnreachable;
        std::fprintf(stderr,
                     "kevu record: relay: the device at %s cannot be reached on %s (%s): the program's connection "
                     "was closed\n",
                     theDeviceText.c_str(), PortText(channel), UnreachableBecause(nSocketError).c_str());
        break;
    }
}

static void ReportWriteFailure(const std::string& sReason)
{
    std::fprintf(stderr, "kevu record: file: cannot write the recording: %s; the relay goes on, unrecorded\n",
                 sReason.c_str());
}

int RunRecord(int argc, char** argv)
{
    COMMAND_LINE line;
    std::string sWhy;
    if (!SplitCommandLine(ArgumentsOf(argc, argv, 0), theOptions, sizeof theOptions / sizeof theOptions[0], &line,
                          &sWhy))
        return UsageError(sWhy);
    if (OptionValue(line, "--help") != nullptr || (argc == 1 && std::strcmp(argv[0], "-h") == 0)) {
        std::fputs(theUsage, stdout);
        return 0;
    }
    if (line.vsWords.size() != 2)
        return UsageError("usage: kevu record DEVICE FILE [--listen ADDRESS]");
    const std::string& sDevice = line.vsWords[0];
    const std::string& sFile = line.vsWords[1];
    const std::string* psListen = OptionValue(line, "--listen");
    const std::string sListen = psListen != nullptr ? *psListen : "127.0.0.1";
    BYTE abDevice[4];
    BYTE abListen[4];
    int nExit = TakeAddressArgument("kevu record", sDevice.c_str(), abDevice);
    if (nExit == 0)
        nExit = TakeAddressArgument("kevu record", sListen.c_str(), abListen);
    if (nExit != 0)
        return nExit;
    if (std::memcmp(abDevice, abListen, 4) == 0)
        return UsageError("the relay needs an address of its own, not the device's " + sDevice);

    theDeviceText = sDevice;
    CRecordingWriter writer;
    if (!writer.Open(sFile.c_str(), abDevice, ReportWriteFailure))
        return ReportFailure("kevu record", "file", "cannot write " + sFile + ": " + writer.Failure());
    CRelay relay;
    if (!relay.Start(abListen, abDevice, &writer, ReportRelayEvent))
        return ReportFailure("kevu record", "start",
                             "cannot listen at " + sListen +
                                 ": ports 21001 and 21002 are taken there, or the address is not one of this machine's");
    Say("the relay serves at " + sListen + " (telemetry port 21001, Rcode port 21002) for the device at " + sDevice +
        ", recording to " + sFile + "; Ctrl-C stops it");
    WaitForInterrupt();
    relay.Stop();
    const bool bWritten = writer.Close();
    if (!bWritten)
        return ReportFailure("kevu record", "file", "could not write all of " + sFile + ": " + writer.Failure());
    Say("stopped; " + CountOf(static_cast<long>(writer.Written()), "record", "records") + " in " + sFile);
    if (theUnreachable > 0)
        return ReportFailure("kevu record", "relay",
                             "the device at " + sDevice + " could not be reached for " +
                                 CountOf(theUnreachable.load(), "program connection", "program connections"));
    return 0;
}
