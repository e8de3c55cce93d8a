// kevuarray: declares a telemetry array on a KEVU device and reads it. No export of VBKEVU offers
// telemetry arrays, so this tool is built on the C interface kevu.h where kevu is built on the
// nine exports.
#include "kevu/kevu.h"
#include "tools/address.h"
#include "tools/array_definition.h"
#include "tools/array_names.h"
#include "tools/connect_failure.h"
#include "tools/numbers.h"
#include "tools/report.h"

#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// Checks the whole command line before connecting, then declares the array and prints its values.
// main turns the arguments into an address, an array number, a list of names and the pace of the
// reads, and it alone opens and closes the connection. DefineAndRead does the work between the
// two. A step that fails goes through Fail, which names it; a bad command line goes through
// UsageError, which passes the usage text along.
static const char theUsage[] =
    "Usage: kevuarray ADDRESS N NAME[;NAME...] [--every SECONDS] [--count K]\n"
    "\n"
    "Declares telemetry array N (21 to 25) of the KEVU device at ADDRESS (dotted decimal) over\n"
    "the Rcode channel, tied to the Rcode variables NAME, and reads it over the telemetry channel\n"
    "K times (default 1), every SECONDS seconds (default 1), printing NAME=value for each.\n"
    "At most 64 names of at most 31 characters each. kevuarray --version gives its version.\n"
    "\n"
    "Exit status: 0 on success; 1 when a step fails, named in the message (connect, version check,\n"
    "define, fetch); 2 for a bad command line or address.\n";

// Both the room for values in DefineAndRead and the limit main puts on the list of names, so the
// count given to kevu_read_array cannot exceed the buffer.
static const size_t CNAMES_MAX = 64;

static int Fail(const char* szStep, const std::string& sWhy)
{
    return ReportFailure("kevuarray", szStep, sWhy);
}

static int UsageError(const std::string& sWhy)
{
    return ReportUsageError("kevuarray", sWhy, theUsage);
}

// Declares the array and reads it cReads times, dSeconds apart, a line of NAME=value each.
static int DefineAndRead(kevu_device* pDevice, int iArray, const std::string& sNames,
                         const std::vector<std::string>& vsNames, long cReads, double dSeconds)
{
    std::string sWhy;
    if (!DefineArrayOfKnownNames(pDevice, iArray, sNames, vsNames, &sWhy))
        return Fail("define", sWhy);
    const int cValues = static_cast<int>(vsNames.size());
    for (long iRead = 0; iRead < cReads; ++iRead) {
        // The pause comes before each read but the first: --count 3 --every 2 sleeps twice, 4
        // seconds in all, and does not wait after the last line.
        if (iRead > 0)
            std::this_thread::sleep_for(std::chrono::duration<double>(dSeconds));
        short anValues[CNAMES_MAX];
        const int code = kevu_read_array(pDevice, iArray, anValues, cValues);
        if (code != KEVU_OK) {
            // A failed first read may come from a declaration the device refused, so ArrayRefused
            // is asked then and its reason told as a define failure. Once a read has succeeded the
            // array is taken to stand, and a failure is one of fetching. Either way the series
            // ends here.
            if (iRead == 0 && ArrayRefused(pDevice, iArray, &sWhy))
                return Fail("define", sWhy);
            return Fail("fetch", "the device did not answer with the " + std::to_string(cValues) + " values of array " +
                                     std::to_string(iArray) + ": " + kevu_error_text(code));
        }
        std::string sLine;
        for (int i = 0; i < cValues; ++i)
            sLine += (i > 0 ? " " : "") + vsNames[static_cast<size_t>(i)] + "=" + std::to_string(anValues[i]);
        std::printf("%s\n", sLine.c_str());
        // Each line is pushed out at once; otherwise a program reading through a pipe could wait
        // until the buffer fills.
        std::fflush(stdout);
    }
    return 0;
}

int main(int argc, char** argv)
{
    if (argc == 2 && PrintedVersion("kevuarray", argv[1]))
        return 0;
    if (argc == 2 && IsHelpOption(argv[1])) {
        std::fputs(theUsage, stdout);
        return 0;
    }
    if (argc < 4)
        return UsageError("usage: kevuarray ADDRESS N NAME[;NAME...] [--every SECONDS] [--count K]");
    BYTE abAddress[4];
    if (!ParseAddressArgument(argv[1], abAddress))
        return UsageError(std::string("not a dotted-decimal IPv4 address: ") + argv[1]);
    long iArray;
    if (!ParseWholeNumber(argv[2], KEVU_ARRAY_FIRST, KEVU_ARRAY_LAST, &iArray))
        return UsageError(std::string("the array number must be 21 to 25, not ") + argv[2]);
    const std::vector<std::string> vsNames = SplitArrayNames(argv[3]);
    if (vsNames.size() > CNAMES_MAX)
        return UsageError("at most 64 names");
    for (const std::string& sName : vsNames)
        if (!IsArrayName(sName))
            return UsageError("each name must have 1 to 31 characters: \"" + sName + "\"");
    double dSeconds = 1;
    long cReads = 1;
    // Options come in pairs after the names, so i moves by two. An --every at the end of the line
    // leaves bValue false, matches neither test and is refused as a bad option, as is a value out
    // of range.
    for (int i = 4; i < argc; i += 2) {
        const bool bValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--every") == 0 && bValue && ParseSeconds(argv[i + 1], 3600, &dSeconds))
            continue;
        if (std::strcmp(argv[i], "--count") == 0 && bValue && ParseWholeNumber(argv[i + 1], 1, 1000000, &cReads))
            continue;
        return UsageError(std::string("bad option ") + argv[i] + (bValue ? std::string(" ") + argv[i + 1] : ""));
    }

    kevu_device* pDevice = nullptr;
    if (kevu_open_bytes(abAddress, 1, &pDevice, nullptr) != KEVU_OK) {
        std::string sStep, sWhy;
        ExplainConnectFailure(abAddress, argv[1], true, &sStep, &sWhy);
        return Fail(sStep.c_str(), sWhy);
    }
    const int nExit = DefineAndRead(pDevice, static_cast<int>(iArray), argv[3], vsNames, cReads, dSeconds);
    // DefineAndRead returns early on a failure without closing the device, so this one close
    // serves its failures and its success alike.
    kevu_close(pDevice);
    return nExit;
}
