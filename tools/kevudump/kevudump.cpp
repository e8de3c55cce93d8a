// kevudump: prints a recording made by kevu record as text, one line an event.
#include "recording/reader.h"
#include "recording/text.h"
#include "tools/common/report.h"

#include <cstdio>
#include <cstring>
#include <string>

// Turns a recording into text in one pass, writing each record as soon as it is read. main takes
// the options and one path, has CRecordingReader open the file, prints its header and then asks
// for records until there are no more. The reader's error text is what tells a whole recording
// from a broken one.
static const char theUsage[] =
    "Usage: kevudump FILE [--all-bytes] [--no-times]\n"
    "\n"
    "Prints the recording FILE (made by kevu record) as text: a line for its header, then a line an\n"
    "event: the time in seconds, the channel, -> for bytes to the device or <- from it, their count\n"
    "and the bytes (telemetry in hexadecimal, Rcode as quoted text); or open, closed by the\n"
    "program, closed by the device, refused by the device.\n"
    "\n"
    "  --all-bytes  every byte; otherwise long ones are cut, followed by the CRC-32 of them all\n"
    "  --no-times   without the times, to compare two recordings of the same session with diff\n"
    "  --version    the version of kevudump\n"
    "\n"
    "Exit status: 0 for a whole recording; 1 when it cannot be read, or ends within a record (what\n"
    "comes before is printed, and the message says where and why); 2 for a bad command line.\n";

int main(int argc, char** argv)
{
    if (argc == 2 && PrintedVersion("kevudump", argv[1]))
        return 0;
    if (argc == 2 && IsHelpOption(argv[1])) {
        std::fputs(theUsage, stdout);
        return 0;
    }
    bool bAllBytes = false;
    bool bTimes = true;
    const char* szPath = nullptr;
    // Options and the file may come in any order. The first argument without a leading dash is the
    // file and a second one is refused. --help and --version are known only when they stand alone,
    // so beside a file they are refused here too.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--all-bytes") == 0)
            bAllBytes = true;
        else if (std::strcmp(argv[i], "--no-times") == 0)
            bTimes = false;
        else if (argv[i][0] != '-' && szPath == nullptr)
            szPath = argv[i];
        else
            return ReportUsageError("kevudump", std::string("unexpected argument ") + argv[i]);
    }
    if (szPath == nullptr)
        return ReportUsageError("kevudump", "no recording given");

    CRecordingReader reader;
    if (!reader.Open(szPath))
        return ReportFailure("kevudump", "read", std::string(szPath) + ": " + reader.Error());
    std::printf("%s\n", FormatRecordingHeader(reader.Header()).c_str());
    // One entry is filled anew for each record and formatted before the next call, so a long
    // recording is not gathered in memory.
    RECORD_ENTRY entry;
    while (reader.Next(&entry))
        std::printf("%s\n", FormatRecord(entry, bTimes, bAllBytes).c_str());
    // Next returns false at the proper end and on a broken record alike, so the error text must be
    // asked afterwards. Without this, a cut recording would end with status 0. The records before
    // the break are already printed.
    if (!reader.Error().empty())
        return ReportFailure("kevudump", "read", std::string(szPath) + ": " + reader.Error());
    return 0;
}
