// kevuarray: declares a telemetry array on a KEVU device and reads it. Telemetry arrays are
// operations of the library's channel classes, which no export offers, so this tool is built on
// the classes (linked in) where kevu is built on the exports of the shipped library.
#include "kevuh25.h"
#include "tools/address.h"
#include "tools/array_definition.h"
#include "tools/connect_failure.h"
#include "tools/numbers.h"
#include "tools/report.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

static const char theUsage[] =
    "Usage: kevuarray ADDRESS N NAME[;NAME...] [--every SECONDS] [--count K]\n"
    "\n"
    "Declares telemetry array N (21 to 25) of the KEVU device at ADDRESS (dotted decimal) over\n"
    "the Rcode channel, tied to the Rcode variables NAME, and reads it over the telemetry channel\n"
    "K times (default 1), every SECONDS seconds (default 1), printing NAME=value for each.\n"
    "At most 64 names of at most 31 characters each.\n"
    "\n"
    "Exit status: 0 on success; 1 when a step fails, named in the message (connect, version check,\n"
    "define, fetch); 2 for a bad command line or address.\n";

static const size_t CNAMES_MAX = 64;
static const size_t CCH_NAME_MAX = 31;

static int Fail(const char* szStep, const std::string& sWhy)
{
    return ReportFailure("kevuarray", szStep, sWhy);
}

static int UsageError(const std::string& sWhy)
{
    return ReportUsageError("kevuarray", sWhy, theUsage);
}

static std::vector<std::string> SplitNames(const std::string& sNames)
{
    std::vector<std::string> vsNames;
    size_t ichStart = 0;
    for (;;) {
        const size_t ichSeparator = sNames.find(';', ichStart);
        vsNames.push_back(sNames.substr(ichStart, ichSeparator - ichStart));
        if (ichSeparator == std::string::npos)
            return vsNames;
        ichStart = ichSeparator + 1;
    }
}

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(theUsage, stdout);
        return 0;
    }
    if (argc < 4)
        return UsageError("usage: kevuarray ADDRESS N NAME[;NAME...] [--every SECONDS] [--count K]");
    BYTE abAddress[4];
    if (!ParseAddressArgument(argv[1], abAddress))
        return UsageError(std::string("not a dotted-decimal IPv4 address: ") + argv[1]);
    long iArray;
    if (!ParseWholeNumber(argv[2], ARRAY_TELEM_FIRST, ARRAY_TELEM_LAST, &iArray))
        return UsageError(std::string("the array number must be 21 to 25, not ") + argv[2]);
    const std::vector<std::string> vsNames = SplitNames(argv[3]);
    if (vsNames.size() > CNAMES_MAX)
        return UsageError("at most 64 names");
    for (const std::string& sName : vsNames)
        if (sName.empty() || sName.size() > CCH_NAME_MAX)
            return UsageError("each name must have 1 to 31 characters: \"" + sName + "\"");
    double dSeconds = 1;
    long cReads = 1;
    for (int i = 4; i < argc; i += 2) {
        const bool bValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--every") == 0 && bValue && ParseSeconds(argv[i + 1], 3600, &dSeconds))
            continue;
        if (std::strcmp(argv[i], "--count") == 0 && bValue && ParseWholeNumber(argv[i + 1], 1, 1000000, &cReads))
            continue;
        return UsageError(std::string("bad option ") + argv[i] + (bValue ? std::string(" ") + argv[i + 1] : ""));
    }

    CTelemetrySocket telemetry;
    CRcodeSocket rcode;
    if (!telemetry.Connect(abAddress))
        return Fail("connect", TelemetryConnectFailure(argv[1], telemetry.Failure()));
    rcword wVersion = 0;
    if (!rcode.Connect(abAddress, &wVersion))
        return Fail("version check", RcodeConnectFailure(argv[1], rcode.Failure(), wVersion));
    std::string sWhy;
    if (!DefineArrayOfKnownNames(&rcode, static_cast<int>(iArray), argv[3], vsNames, &sWhy))
        return Fail("define", sWhy);
    const int cbValues = static_cast<int>(vsNames.size() * sizeof(rcword));
    for (long iRead = 0; iRead < cReads; ++iRead) {
        if (iRead > 0)
            Sleep(static_cast<DWORD>(dSeconds * 1000));
        BYTE abValues[CNAMES_MAX * sizeof(rcword)];
        if (!telemetry.ReadTelemetryArray(static_cast<int>(iArray), abValues, cbValues)) {
            if (iRead == 0 && ArrayRefused(&rcode, static_cast<int>(iArray), &sWhy))
                return Fail("define", sWhy);
            return Fail("fetch", "the device did not answer with the " + std::to_string(cbValues) +
                                     " bytes of array " + argv[2]);
        }
        std::string sLine;
        for (size_t i = 0; i < vsNames.size(); ++i) {
            const rcword nValue = static_cast<rcword>(abValues[2 * i] | (abValues[2 * i + 1] << 8));
            sLine += (i > 0 ? " " : "") + vsNames[i] + "=" + std::to_string(nValue);
        }
        std::printf("%s\n", sLine.c_str());
        std::fflush(stdout);
    }
    return 0;
}
