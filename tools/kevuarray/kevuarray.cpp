// kevuarray: declares a telemetry array on a KEVU device and reads it, through the C interface
// kevu.h (no export of VBKEVU offers telemetry arrays).
#include "kevu/kevu.h"
#include "tools/common/array_definition.h"
#include "tools/common/array_names.h"
#include "tools/common/command_line.h"
#include "tools/common/connect_failure.h"
#include "tools/common/device_address.h"
#include "tools/common/interrupt.h"
#include "tools/common/numbers.h"
#include "tools/common/report.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Reads a device's telemetry array once or as a series, and lets a series go on past failed reads.
// main splits the options from the words, checks them all, and only then takes the address and
// connects. DefineAndRead declares the array and prints a line for each read that succeeds, on the
// connection main opened and will close. Ctrl-C is a state that the steps share: Fail, the pause
// between reads and the end of main each ask about it, so that it gives its own exit status and
// not that of a failure.
static const char theUsage[] =
    "Usage: kevuarray ADDRESS N \"NAME;NAME...\" [--every SECONDS] [--count K] [--timeout SECONDS]\n"
    "\n"
    "Declares telemetry array N (21 to 25) of the KEVU device at ADDRESS (four dotted-decimal\n"
    "numbers or a host name) over the Rcode channel, tied to the Rcode variables NAME, and reads it\n"
    "over the telemetry channel K times (default 1), every SECONDS seconds (default 1), printing\n"
    "NAME=value for each. The names are one argument, separated by \";\" (blanks around them are\n"
    "left out) and quoted, since a shell takes \";\" as the end of a command. At most 64 names of at\n"
    "most 31 characters each; each is first asked of the interpreter, so that a name it does not\n"
    "know fails in its own words. --timeout gives every exchange, the connect's among them, that\n"
    "long for its replies, for a link slower than the library's windows of 1 to 2 seconds serve.\n"
    "With --count above 1 a read that fails is told and the next is made all the same: a connection\n"
    "the device closed or that stopped answering is made again by itself (the array declared again),\n"
    "so that a long series outlasts a device that restarts or a link that drops out. Ctrl-C stops\n"
    "the exchange in progress at once. The options may stand anywhere on the line.\n"
    "kevuarray --version gives its version and its library's.\n"
    "\n"
    "Exit status: 0 on success; 1 when a step fails, named in the message (resolve, connect,\n"
    "version check, define, fetch; in a series, when any read failed); 2 for a bad command line or\n"
    "address; 130 after Ctrl-C.\n";

// Sizes the value buffer in DefineAndRead and is the limit main checks the names against, so the
// two cannot drift apart.
static const size_t CNAMES_MAX = 64;

static const OPTION_SPEC theOptions[] = {{"--every", true}, {"--count", true}, {"--timeout", true}, {"--help", false}};

// A step that Ctrl-C stopped did not fail: the person stopped it.
static int Fail(const char* szStep, const std::string& sWhy)
{
    // A call cut short by Ctrl-C returns an error like any other. Asking here keeps it from being
    // reported as a failed step, and callers get the interrupt status without a test of their own.
    if (Interrupted())
        return EXIT_INTERRUPTED;
    return ReportFailure("kevuarray", szStep, sWhy);
}

static int UsageError(const std::string& sWhy)
{
    return ReportUsageError("kevuarray", sWhy);
}

// Declares the array and reads it cReads times, dSeconds apart, a line of NAME=value each; in a
// series a failed read is told and the next one made.
static int DefineAndRead(kevu_device* pDevice, int iArray, const std::vector<std::string>& vsNames, long cReads,
                         double dSeconds)
{
    // The declaration is built from the names already split and checked, not from the text as
    // typed, so it lists the same names in the same order as the labels printed with the values. A
    // and B give "A;B".
    std::string sNames;
    for (const std::string& sName : vsNames)
        sNames += (sNames.empty() ? "" : ";") + sName;
    std::string sWhy;
    if (!DefineArrayOfKnownNames(pDevice, iArray, sNames, vsNames, &sWhy))
        return Fail("define", sWhy);
    const int cValues = static_cast<int>(vsNames.size());
    // Holds the status of the latest failed read, and a later success does not reset it. With
    // --count 3, if the second read alone fails, lines one and three are printed and the exit
    // status still tells of the failure.
    int nExit = 0;
    for (long iRead = 0; iRead < cReads; ++iRead) {
        // The wait can be cut short, so that a pause of up to an hour does not hold up Ctrl-C. No
        // wait comes before the first read or after the last.
        if (iRead > 0 && !PauseUnlessInterrupted(dSeconds))
            return EXIT_INTERRUPTED;
        short anValues[CNAMES_MAX];
        const int code = kevu_read_array(pDevice, iArray, anValues, cValues);
        if (code != KEVU_OK) {
            nExit = Fail("fetch", "the device did not answer with the " + std::to_string(cValues) + " values of array " +
                                      std::to_string(iArray) + ": " + kevu_error_text(code));
            // A single read has no next one to try, and an interrupted series must not start
            // another exchange. Any other failure has been told by now and costs only its own
            // line.
            if (cReads == 1 || Interrupted())
                return nExit;
            continue;
        }
        std::string sLine;
        for (int i = 0; i < cValues; ++i)
            sLine += (i > 0 ? " " : "") + vsNames[static_cast<size_t>(i)] + "=" + std::to_string(anValues[i]);
        std::printf("%s\n", sLine.c_str());
        std::fflush(stdout);
    }
    return nExit;
}

int main(int argc, char** argv)
{
    if (argc == 2 && PrintedVersion("kevuarray", argv[1], kevu_version()))
        return 0;
    COMMAND_LINE line;
    std::string sWhy;
    // The short form is taken only when it stands alone; it is not in theOptions. The long form is
    // found after the split, wherever it stands on the line.
    if (argc == 2 && std::strcmp(argv[1], "-h") == 0) {
        std::fputs(theUsage, stdout);
        return 0;
    }
    if (!SplitCommandLine(ArgumentsOf(argc, argv, 1), theOptions, sizeof theOptions / sizeof theOptions[0], &line,
                          &sWhy))
        return UsageError(sWhy);
    // Asked before the words are counted, since a line with only --help has no address, number or
    // names and would be refused below.
    if (OptionValue(line, "--help") != nullptr) {
        std::fputs(theUsage, stdout);
        return 0;
    }
    const std::vector<std::string>& vsWords = line.vsWords;
    // More than three words mean that the names were given as separate arguments. The message
    // shows how to write them: ADDRESS 21 A B is answered with "A;B" in quotes, and a further name
    // adds ";..." after the second. The test also guarantees that vsWords[3] exists.
    if (vsWords.size() > 3)
        return UsageError("the names are one argument, separated by \";\" and quoted: kevuarray " + vsWords[0] + " " +
                          vsWords[1] + " \"" + vsWords[2] + ";" + vsWords[3] + (vsWords.size() > 4 ? ";..." : "") +
                          "\"");
    if (vsWords.size() < 3)
        return UsageError("usage: kevuarray ADDRESS N \"NAME;NAME...\" [--every SECONDS] [--count K] [--timeout SECONDS]");
    long iArray;
    if (!ParseWholeNumber(vsWords[1].c_str(), KEVU_ARRAY_FIRST, KEVU_ARRAY_LAST, &iArray))
        return UsageError("the array number must be 21 to 25, not " + vsWords[1]);
    const std::vector<std::string> vsNames = SplitArrayNames(vsWords[2]);
    if (vsNames.size() > CNAMES_MAX)
        return UsageError("at most 64 names");
    for (const std::string& sName : vsNames)
        if (!IsArrayName(sName))
            return UsageError("each name must have 1 to 31 characters: \"" + sName + "\"");
    double dSeconds = 1;
    long cReads = 1;
    const std::string* psEvery = OptionValue(line, "--every");
    const std::string* psCount = OptionValue(line, "--count");
    if (psEvery != nullptr && !ParseSeconds(psEvery->c_str(), 3600, &dSeconds))
        return UsageError("bad option --every " + *psEvery + " (seconds above 0, up to 3600)");
    if (psCount != nullptr && !ParseWholeNumber(psCount->c_str(), 1, 1000000, &cReads))
        return UsageError("bad option --count " + *psCount + " (1 to 1000000)");
    // Stays 0 when --timeout is not given, and OpenDevice is handed that 0.
    int msTimeout = 0;
    const std::string* psTimeout = OptionValue(line, "--timeout");
    if (psTimeout != nullptr && !ParseTimeoutOption(*psTimeout, &msTimeout))
        return UsageError(BadSecondsOption("--timeout", *psTimeout));

    BYTE abAddress[4];
    // The address comes last because it may be a host name that has to be resolved; every mistake
    // that can be found in the text alone is told first. The exit status is passed on as it is,
    // since a name that does not resolve and a malformed address end differently.
    const int nAddressExit = TakeAddressArgument("kevuarray", vsWords[0].c_str(), abAddress);
    if (nAddressExit != 0)
        return nAddressExit;
    kevu_device* pDevice = nullptr;
    std::string sStep;
    if (!OpenDevice(abAddress, vsWords[0].c_str(), true, msTimeout, &pDevice, &sStep, &sWhy))
        return Fail(sStep.c_str(), sWhy);
    // Tied to the device before the array is declared, so that Ctrl-C can stop the define exchange
    // as well as the reads.
    CancelOnInterrupt(pDevice);
    // Only a series reconnects by itself. With one read, a lost connection is simply the failure
    // to report.
    if (cReads > 1)
        kevu_set_reconnect(pDevice, 1);
    const int nExit = DefineAndRead(pDevice, static_cast<int>(iArray), vsNames, cReads, dSeconds);
    kevu_close(pDevice);
    // Asked once more after the close, because Ctrl-C may come after the last read, when
    // DefineAndRead has already settled on 0 or on the status of an earlier failed read.
    return Interrupted() ? EXIT_INTERRUPTED : nExit;
}
