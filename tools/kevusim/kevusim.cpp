// kevusim: runs the simulated KEVU device until it is interrupted.
#include "simulator/device.h"
#include "simulator/device_state.h"
#include "simulator/rcode_interpreter.h"
#include "tools/common/device_address.h"
#include "tools/common/interrupt.h"
#include "tools/kevusim/kevusim_messages.h"
#include "tools/common/numbers.h"
#include "tools/kevusim/replay_arguments.h"
#include "tools/common/report.h"

#include <cstdio>
#include <cstring>
#include <string>

// Runs the simulated device with a limit on how long a silent client may hold it. main reads the
// arguments, checks them against each other, resolves the address, loads a recording if one is
// named, then sets the idle limit and starts the device. From there the device serves while main
// waits for the interrupt, and its own remarks come back through SayWhatKevusimDid. What goes
// wrong is worded in kevusim_messages and reported with the name of its step, picture, start or
// replay.
static const char theUsage[] =
    "Usage: kevusim [ADDRESS] [--image FILE | --replay FILE [--hold] [--realtime]] [--idle SECONDS]\n"
    "\n"
    "Runs a simulated KEVU device at ADDRESS (four dotted-decimal numbers or a host name of this\n"
    "machine, default 127.0.0.1): its telemetry server on port 21001 and its Rcode interpreter on\n"
    "port 21002, one client each at a time, until Ctrl-C (or SIGTERM). The camera shows a built-in\n"
    "moving scene. At 0.0.0.0 it serves on every network the machine is on, and its Rcode\n"
    "interpreter answers anyone who reaches it.\n"
    "\n"
    "  --idle SECONDS  drop a client that makes no request the device knows (a telemetry request,\n"
    "                  or an Rcode command of its language, whatever it answers), or takes none of\n"
    "                  its replies, for SECONDS (1 to 86400, default 30), so that a stuck program\n"
    "                  does not keep the next one waiting; it says so when it does\n"
    "  --image FILE    the camera shows FILE (PNG or JPEG, at most 8192 x 8192, scaled to 176 x 144)\n"
    "  --replay FILE   answer from the recording FILE (made by kevu record): its greeting, its camera\n"
    "                  frames, colour maps and arrays in order, its replies to the same Rcode text;\n"
    "                  the simulator answers what it has no reply for, and says so once\n"
    "  --hold          at the end of a kind of recorded reply, repeat the last (default: start again)\n"
    "  --realtime      keep the recording's pace (default: as fast as asked)\n"
    "  --help, -h      this text\n"
    "  --version       its version\n"
    "\n"
    "Exit status: 0 after a clean stop, 1 when the device cannot start or the recording cannot be\n"
    "replayed, 2 for a bad command line.\n";

// The longest idle time a client is given, and the one it has unless told.
static const double SECONDS_IDLE_MAX = 86400;
// Applies whenever --idle is absent: there is always a limit, and the options offer no way to
// switch it off.
static const double SECONDS_IDLE_DEFAULT = 30;
// An Rcode client may wait half a second after connecting before it asks anything (the exports'
// connect does).
static const double SECONDS_IDLE_MIN = 1;

static int UsageError(const std::string& sWhy)
{
    return ReportUsageError("kevusim", sWhy);
}


// The usage, then what the interpreter knows, from the tables it runs by.
static void PrintHelp()
{
    // Below the usage, the lists are read from the tables behind RcodeCommandForms and
    // DeviceVariables, which keeps the help in step with what the interpreter answers.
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
    // The picture's fault decides which half of the status holds the reason. With
    // PICTURE_FILE_TAKEN the picture was no obstacle, and the port and its socket error are told.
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
    double dIdle = SECONDS_IDLE_DEFAULT;
    std::string sReplayError;
    for (int i = 1; i < argc; ++i) {
        // Tested ahead of the options, so --version and --help work among other arguments as well,
        // provided nothing before them was refused.
        if (PrintedVersion("kevusim", argv[i]))
            return 0;
        if (IsHelpOption(argv[i])) {
            PrintHelp();
            return 0;
        }
        if (std::strcmp(argv[i], "--image") == 0) {
            if (++i == argc)
                return UsageError("--image needs a file name");
            szImage = argv[i];
        } else if (std::strcmp(argv[i], "--idle") == 0) {
            // The order of the tests matters: argv[i] may be parsed only once i is known to be
            // below argc. ParseSeconds holds the upper bound and the last test the lower one, so
            // 0.5 is a number it can read and is still refused here.
            if (++i == argc || !ParseSeconds(argv[i], SECONDS_IDLE_MAX, &dIdle) || dIdle < SECONDS_IDLE_MIN)
                return UsageError("--idle needs a number of seconds from 1 to 86400");
        } else if (TakeReplayArgument(argc, argv, &i, &replay, &sReplayError)) {
            // The function claims an argument by returning true and reports a bad one through the
            // text, so both must be looked at. Testing only the return would let a faulty replay
            // option pass.
            if (!sReplayError.empty())
                return UsageError(sReplayError);
        } else if (argv[i][0] == '-' || bAddressGiven) {
            // A dash that no branch above knew is a mistyped option, and a second plain word
            // cannot be another address. bAddressGiven is needed for this because szAddress has a
            // default from the start.
            return UsageError(std::string("unexpected argument ") + argv[i]);
        } else {
            szAddress = argv[i];
            bAddressGiven = true;
        }
    }
    BYTE abAddress[4];
    // Takes host names too, so it can fail as a step as well as for a bad address; it reports
    // either itself and main only passes the status on.
    const int nAddressExit = TakeAddressArgument("kevusim", szAddress, abAddress);
    if (nAddressExit != 0)
        return nAddressExit;
    // Waits until all arguments are in, because --image and the replay options may come in either
    // order.
    if (!(sReplayError = CheckReplayArguments(replay, szImage)).empty())
        return UsageError(sReplayError);

    const std::unique_ptr<CReplay> pReplay = LoadReplayOf(replay, &sReplayError);
    // Null is the normal result without --replay; together with a file name it means that the
    // recording could not be loaded.
    if (pReplay == nullptr && replay.szFile != nullptr)
        return ReportFailure("kevusim", "replay", sReplayError);
    // Must stay below pReplay: locals are destroyed in reverse order, so the device is gone before
    // the recording it points to.
    CSimulatedDevice device;
    // Seconds become whole milliseconds, and the added 0.5 rounds where the cast alone would cut:
    // 2.0007 gives 2001, not 2000. The largest limit, 86400 seconds, is 86400000 and fits an int.
    // Set before Start, so that it holds from the first client on.
    device.SetIdleLimit(static_cast<int>(dIdle * 1000 + 0.5), SayWhatKevusimDid);
    DEVICE_START_STATUS status;
    if (!device.Start(abAddress, szImage, pReplay.get(), &status))
        return StartFailed(szAddress, szImage, status);
    const BYTE abEveryInterface[4] = {0, 0, 0, 0};
    if (std::memcmp(abAddress, abEveryInterface, 4) == 0)
        std::fprintf(stderr, "kevusim: warning: %s\n", ServingEveryInterface().c_str());
    // Reached only after Start succeeded, so a script can take this line as the sign that both
    // ports are listening. The joined text is a temporary that lives until printf returns.
    std::printf("kevusim: the simulated KEVU device serves at %s (telemetry port 21001, Rcode port 21002), "
                "showing %s; Ctrl-C stops it\n",
                szAddress,
                (replay.szFile != nullptr ? "the recording " + std::string(replay.szFile)
                                          : szImage != nullptr ? std::string(szImage) : "the built-in scene")
                    .c_str());
    std::fflush(stdout);
    // Blocks until Ctrl-C or SIGTERM. Stop comes before the last message, so that "stopped" is
    // printed only once Stop has returned.
    WaitForInterrupt();
    device.Stop();
    std::printf("kevusim: stopped\n");
    return 0;
}
