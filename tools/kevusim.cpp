// kevusim: runs the simulated KEVU device until it is interrupted.
#include "simulator/device.h"
#include "simulator/device_state.h"
#include "simulator/rcode_interpreter.h"
#include "tools/address.h"
#include "tools/interrupt.h"
#include "tools/kevusim_messages.h"
#include "tools/replay_arguments.h"
#include "tools/report.h"

#include <cstdio>
#include <cstring>
#include <string>

// Starts the simulated device, says where it serves and waits to be interrupted. main gathers the
// arguments, checks the address and the replay options together, loads the recording if one is
// named, and hands all of it to CSimulatedDevice. The device then serves while main sleeps in
// WaitForInterrupt, and is stopped before the program ends. Anything that can be refused is
// refused before the line announcing the device is printed.
static const char theUsage[] =
    "Usage: kevusim [ADDRESS] [--image FILE | --replay FILE [--hold] [--realtime]]\n"
    "\n"
    "Runs a simulated KEVU device at ADDRESS (dotted decimal, default 127.0.0.1): its telemetry\n"
    "server on port 21001 and its Rcode interpreter on port 21002, one client each at a time,\n"
    "until Ctrl-C (or SIGTERM). The camera shows a built-in moving scene. At 0.0.0.0 it serves on\n"
    "every network the machine is on, and its Rcode interpreter answers anyone who reaches it.\n"
    "\n"
    "  --image FILE   the camera shows FILE (PNG or JPEG, at most 8192 x 8192, scaled to 176 x 144)\n"
    "  --replay FILE  answer from the recording FILE (made by kevu record): its greeting, its camera\n"
    "                 frames, colour maps and arrays in order, its replies to the same Rcode text;\n"
    "                 the simulator answers what it has no reply for, and says so once\n"
    "  --hold         at the end of a kind of recorded reply, repeat the last (default: start again)\n"
    "  --realtime     keep the recording's pace (default: as fast as asked)\n"
    "  --help, -h     this text\n"
    "  --version      its version\n"
    "\n"
    "Exit status: 0 after a clean stop, 1 when the device cannot start or the recording cannot be\n"
    "replayed, 2 for a bad command line.\n";

static int UsageError(const std::string& sWhy)
{
    return ReportUsageError("kevusim", sWhy, theUsage);
}

// The usage, then what the interpreter knows, from the tables it runs by.
static void PrintHelp()
{
    // The commands and variables come from the interpreter's own tables, so a command or variable
    // added there appears in the help without a change here.
    std::fputs(theUsage, stdout);
    std::printf("\nThe Rcode interpreter answers each command with its echo and then its answer; keywords may\n"
                "be written in any case:\n");
    for (const RCODE_COMMAND_FORM& form : RcodeCommandForms())
        std::printf("  %-36s %s\n", form.szForm, form.szAnswer);
    std::printf("\nIts variables, besides those that SET makes:\n");
    for (const DEVICE_VARIABLE& variable : DeviceVariables())
        std::printf("  %-14s %s%s\n", variable.szName, variable.szMeaning, variable.bReadOnly ? " (read-only)" : "");
}

static int StartFailed(const char* szAddress, const char* szImage, const DEVICE_START_STATUS& status)
{
    // One status covers two kinds of failure. The picture is asked about first: unless its fault
    // is PICTURE_FILE_TAKEN, it is the reason, and the port fields are used only otherwise.
    if (status.picture.fault != PICTURE_FILE_TAKEN)
        return ReportFailure("kevusim", "picture", PictureRefused(szImage, status.picture));
    return ReportFailure("kevusim", "start", CannotListen(szAddress, status.nPort, status.nSocketError));
}

int main(int argc, char** argv)
{
    const char* szAddress = "127.0.0.1";
    const char* szImage = nullptr;
    bool bAddressGiven = false;
    REPLAY_ARGUMENTS replay = {nullptr, {false, false}, false};
    std::string sReplayError;
    for (int i = 1; i < argc; ++i) {
        // Version and help are answered as soon as the loop reaches them, with no regard to what
        // follows. A bad argument before them is refused first.
        if (PrintedVersion("kevusim", argv[i]))
            return 0;
        if (IsHelpOption(argv[i])) {
            PrintHelp();
            return 0;
        }
        if (std::strcmp(argv[i], "--image") == 0) {
            // Stepping i takes the file name out of the loop's way. When --image is the last
            // argument, i reaches argc and there is no name to take.
            if (++i == argc)
                return UsageError("--image needs a file name");
            szImage = argv[i];
        } else if (TakeReplayArgument(argc, argv, &i, &replay, &sReplayError)) {
            // A true return means the argument belonged to the replay options, not that it was
            // good; the error text tells that. It is given &i so that it can step over a file
            // name.
            if (!sReplayError.empty())
                return UsageError(sReplayError);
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
    // Checked after the loop, since options may come in any order and a clash between them shows
    // only when all are known. An empty text means they agree.
    if (!(sReplayError = CheckReplayArguments(replay, szImage)).empty())
        return UsageError(sReplayError);

    const std::unique_ptr<CReplay> pReplay = LoadReplayOf(replay, &sReplayError);
    // A null pointer also comes back when no replay was asked for, so it counts as a failure only
    // if a file was named.
    if (pReplay == nullptr && replay.szFile != nullptr)
        return ReportFailure("kevusim", "replay", sReplayError);
    // Declared after pReplay and therefore destroyed before it. The device gets only a plain
    // pointer to the recording, which must outlive it on every way out of main.
    CSimulatedDevice device;
    DEVICE_START_STATUS status;
    if (!device.Start(abAddress, szImage, pReplay.get(), &status))
        return StartFailed(szAddress, szImage, status);
    const BYTE abEveryInterface[4] = {0, 0, 0, 0};
    // Compares the parsed bytes, not the text. The warning goes to standard error, so it is seen
    // even when standard output is sent to a file.
    if (std::memcmp(abAddress, abEveryInterface, 4) == 0)
        std::fprintf(stderr, "kevusim: warning: %s\n", ServingEveryInterface().c_str());
    std::printf("kevusim: the simulated KEVU device serves at %s (telemetry port 21001, Rcode port 21002), "
                "showing %s; Ctrl-C stops it\n",
                szAddress,
                (replay.szFile != nullptr ? "the recording " + std::string(replay.szFile)
                                          : szImage != nullptr ? std::string(szImage) : "the built-in scene")
                    .c_str());
    // Without the flush, a script waiting for this line through a pipe could wait for as long as
    // the simulator runs, because main blocks next.
    std::fflush(stdout);
    WaitForInterrupt();
    device.Stop();
    std::printf("kevusim: stopped\n");
    return 0;
}
