/*
 * Runs kevu serve from its command line to its exit status. The arguments are first gathered into
 * settings for the pump, the MQTT front, the front for programs and the web server, and a bad one
 * ends the run before anything is started. The parts are then built around one shared CDevicePump,
 * which starts last, once those that use it are up. The main thread sleeps until a signal, stops
 * the parts in a set order, and closes the recording after the front that feeds it.
 */
#include "tools/serve/serve.h"

#include "tools/common/device_address.h"
#include "tools/common/array_names.h"
#include "tools/common/interrupt.h"
#include "tools/common/report.h"
#include "tools/serve/device_pump.h"
#include "tools/serve/mqtt_front.h"
#include "tools/serve/mqtt_options.h"
#include "tools/serve/program_front.h"
#include "tools/serve/request_guard.h"
#include "tools/serve/web_server.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace {

const char theUsage[] =
    "Usage: kevu serve ADDRESS [--listen HOST:PORT] [--watch NAME;NAME...] [--max-fps N]\n"
    "                  [--programs HOST [--record FILE]] [--mqtt URL --name NAME [MQTT OPTIONS]]\n"
    "\n"
    "Serves a web page with the live camera picture, the colour-detection map, chosen Rcode\n"
    "variables and an Rcode console of the KEVU device at ADDRESS (four dotted-decimal numbers or\n"
    "a host name), through one connection that\n"
    "every browser tab shares. Frames are fetched while someone watches. A device that does not\n"
    "answer for a while keeps its connection and is asked again; one that closed it is connected\n"
    "again by itself when it comes back. The terminal tells when the device is lost and found\n"
    "again, and how many viewers there are.\n"
    "\n"
    "  --listen HOST:PORT   where the page is served (default 127.0.0.1:8080); HOST is an IPv4\n"
    "                       address, localhost, or 0.0.0.0 for every address of this machine.\n"
    "                       Anything but a loopback address lets other machines reach it.\n"
    "  --watch NAMES        the Rcode variables shown live, separated by ; (default\n"
    "                       NL_Battery;NL_Ticks;NL_Frame;NL_BallX;NL_MotorLeft;NL_MotorRight)\n"
    "  --max-fps N          fetch at most N frames a second (1 to 1000, default 60), for the page\n"
    "                       and the programs together\n"
    "  --programs HOST      stand in for the device to programs at HOST (an IPv4 address or a\n"
    "                       host name of this machine, on the device's ports 21001 and 21002):\n"
    "                       any number of programs use the device at once through this server,\n"
    "                       each as if it were the device's one client. Not served unless asked.\n"
    "  --record FILE        record every exchange of every program in FILE, for kevusim --replay\n"
    "                       (kevu record records one program, exactly as the device answered it)\n";
// After the MQTT options.
const char theUsageEnd[] =
    "  --help               this text\n"
    "\n"
    "The page's address carries a token, printed at start: without it no request reaches the\n"
    "device. Ctrl-C (or SIGTERM) stops the server at once, even while the device does not answer.\n";
const char theExitStatus[] =
    "Exit status: 130 after Ctrl-C, 0 after SIGTERM, 1 when the page cannot be served or the MQTT\n"
    "front cannot start, 2 for a bad command line.\n";

// The usage, and the limits the server keeps.
std::string Usage()
{
    // Default limits, as RunServe hands to the web server, so the text shows what is enforced:
    // 5000 ms is printed as 5 s, and a command as at most 1024 bytes. Limits set otherwise in
    // RunServe would have to be set here too.
    const SERVER_LIMITS limits;
    const std::string sOptions = theUsage + std::string(theMqttUsage) + theUsageEnd;
    return sOptions + ("It serves up to " + std::to_string(limits.cViewers) + " viewers and " +
                       std::to_string(limits.cConnections) + " connections at once; a request must come\nwhole within " +
                       std::to_string(limits.requestDeadline.count() / 1000) + " s, and a command is at most " +
                       std::to_string(limits.cbBodyMax) + " bytes.\n\n") +
           theExitStatus;
}

// The --watch text in theUsage repeats this list, so the two change together. One name that
// IsArrayName refuses makes SplitNames reject the whole list.
const char theDefaultWatched[] = "NL_Battery;NL_Ticks;NL_Frame;NL_BallX;NL_MotorLeft;NL_MotorRight";

int UsageError(const std::string& sWhy)
{
    return ReportUsageError("kevu serve", sWhy);
}

// Names separated by ";", each one a telemetry array takes; *pasNames is left as it was otherwise.
bool SplitNames(const std::string& sText, std::vector<std::string>* pasNames)
{
    // Checked in a local list and swapped in only when every name has passed, so a bad name late
    // in the text cannot leave half a list behind.
    std::vector<std::string> asNames = SplitArrayNames(sText);
    for (const std::string& sName : asNames)
        if (!IsArrayName(sName))
            return false;
    pasNames->swap(asNames);
    return true;
}

} // namespace

int RunServe(int argc, char** argv)
{
    const char* szAddress = nullptr;
    const char* szPrograms = nullptr;
    const char* szRecord = nullptr;
    std::string sListen = "127.0.0.1:8080";
    PUMP_SETTINGS settings;
    MQTT_SETTINGS mqtt;
    std::string sWhy;
    // Set before the arguments are read: a --watch replaces the default list whole and does not
    // add to it.
    SplitNames(theDefaultWatched, &settings.asWatched);
    for (int i = 1; i < argc; ++i) {
        const std::string sArgument = argv[i];
        if (IsHelpOption(sArgument.c_str())) {
            std::fputs(Usage().c_str(), stdout);
            return 0;
        }
        // Asked before the options below. A negative result is an error explained in sWhy, a
        // positive one means the option was taken, and 0 leaves the argument to the code below; i
        // goes by address so that the call can step over an option's value.
        const int nMqttTaken = TakeMqttOption(argc, argv, &i, &mqtt, &sWhy);
        if (nMqttTaken < 0)
            return UsageError(sWhy);
        if (nMqttTaken > 0)
            continue;
        if (sArgument == "--listen" || sArgument == "--watch" || sArgument == "--max-fps" ||
            sArgument == "--programs" || sArgument == "--record") {
            // Steps on to the value. For "serve ADDRESS --listen", argc is 3 and i goes from 2 to
            // 3, so there is no value to read.
            if (++i == argc)
                return UsageError(sArgument + " needs a value");
            if (sArgument == "--listen") {
                sListen = argv[i];
            } else if (sArgument == "--programs") {
                szPrograms = argv[i];
            } else if (sArgument == "--record") {
                szRecord = argv[i];
            } else if (sArgument == "--watch") {
                if (!SplitNames(argv[i], &settings.asWatched))
                    return UsageError(std::string("not a list of names of 1 to 31 characters separated by ;: ") + argv[i]);
            } else {
                char* pchEnd = nullptr;
                const long n = std::strtol(argv[i], &pchEnd, 10);
                // The end pointer refuses "60x", where strtol stops at the x. An empty text gives
                // 0 and fails the lower bound; a number too large for a long gives LONG_MAX and
                // fails the upper one.
                if (*pchEnd != '\0' || n < 1 || n > 1000)
                    return UsageError(std::string("--max-fps takes a number from 1 to 1000, not ") + argv[i]);
                settings.nMaxFramesPerSecond = static_cast<int>(n);
            }
        } else if (sArgument[0] == '-' || szAddress != nullptr) {
            return UsageError("unexpected argument " + sArgument);
        } else {
            szAddress = argv[i];
        }
    }
    if (szAddress == nullptr)
        return UsageError("no device address given");
    // Only after the loop, since options may come in any order and a set of them can be judged
    // only when all are read.
    if (!CompleteMqttSettings(&mqtt, &sWhy))
        return UsageError(sWhy);
    BYTE abAddress[4];
    // Gives an exit status, 0 when the address was taken. The four bytes go to the recording; the
    // pump gets the text as typed.
    const int nAddressExit = TakeAddressArgument("kevu serve", szAddress, abAddress);
    if (nAddressExit != 0)
        return nAddressExit;
    LISTEN_ADDRESS listen;
    if (!ParseListenAddress(sListen, &listen))
        return UsageError("--listen takes HOST:PORT, HOST an IPv4 address, localhost or 0.0.0.0: " + sListen);
    settings.sAddress = szAddress;
    if (szRecord != nullptr && szPrograms == nullptr)
        return UsageError("--record records the programs' exchanges: it needs --programs");
    FRONT_SETTINGS front;
    if (szPrograms != nullptr) {
        const int nProgramsExit = TakeAddressArgument("kevu serve", szPrograms, front.abAddress);
        if (nProgramsExit != 0)
            return nProgramsExit;
        // Judged by the first byte of the address, 127 for the whole loopback range, so a host
        // name counts as what it resolved to. This only warns; the run goes on.
        if (front.abAddress[0] != 127)
            std::fprintf(stderr,
                         "kevu serve: warning: serving programs at %s, which other machines can reach: whoever "
                         "reaches it can move the robot, with no token\n",
                         szPrograms);
    }

    if (!IsLoopbackHost(listen.sHost))
        std::fprintf(stderr,
                     "kevu serve: warning: listening at %s, which other machines can reach: whoever has the "
                     "address with its token can move the robot, and plain HTTP carries the token and the "
                     "pictures unencrypted over the network\n",
                     sListen.c_str());
    // A new token for each run, so a page address kept from an earlier run no longer opens the
    // device.
    const std::string sToken = MakeToken();
    // The pump's thread and the server's both tell what happens, a whole line at a time.
    std::mutex sayMutex;
    // Holds sayMutex by reference, so the mutex must stay declared before the pump, the fronts and
    // the server, which keep copies of this call and are destroyed first. The flush shows each
    // line at once even when the output goes to a pipe.
    const auto fnSay = [&sayMutex](const std::string& sLine) {
        std::lock_guard<std::mutex> lock(sayMutex);
        std::printf("kevu serve: %s\n", sLine.c_str());
        std::fflush(stdout);
    };
    settings.fnSay = fnSay;
    // Built here but started only near the end. The fronts and the server take its address, and as
    // later locals they are destroyed before it.
    CDevicePump pump(settings);
    // Before the page is served: a front that cannot start ends kevu serve before it begins.
    std::unique_ptr<CMqttFront> pMqtt;
    if (!mqtt.sUrl.empty()) {
        pMqtt.reset(new CMqttFront(&pump, mqtt, fnSay));
        if (!pMqtt->Start(&sWhy))
            return ReportFailure("kevu serve", "mqtt", sWhy);
    }
    front.fnSay = fnSay;
    // Opened below, before the front starts: until then it records nothing.
    CFrontRecording recording;
    // Set before the front is built, which takes its settings in the constructor.
    if (szRecord != nullptr)
        front.pRecording = &recording;
    // Before the web server, which lists its programs on the page: the front outlives it.
    CProgramFront programs(&pump, front);
    // Stays empty without --programs, which tells the web server that there is no front to list.
    PROGRAMS_CALL fnPrograms;
    if (szPrograms != nullptr)
        fnPrograms = [&programs] { return programs.Programs(); };
    CWebServer server(&pump, listen, sToken, SERVER_LIMITS(), fnSay, fnPrograms);
    // Listens before the recording is opened, so an address that is taken ends the run with the
    // file untouched.
    if (!server.Start(&sWhy))
        return ReportFailure("kevu serve", "listen", "cannot listen at " + sListen + ": " + sWhy);
    if (szRecord != nullptr && !recording.Open(szRecord, abAddress, &sWhy))
        return ReportFailure("kevu serve", "record", "cannot write " + std::string(szRecord) + ": " + sWhy);
    // After the recording is open, so that the first exchange of the first program is already
    // recorded.
    if (szPrograms != nullptr) {
        if (!programs.Start(&sWhy))
            return ReportFailure("kevu serve", "listen", sWhy);
        fnSay("programs reach the device at " + std::string(szPrograms) + " (ports 21001 and 21002)");
    }
    const std::string sShown = listen.sHost == "0.0.0.0" ? "127.0.0.1" : listen.sHost;
    fnSay("the device at " + std::string(szAddress) + " is shown at http://" + sShown + ":" +
          std::to_string(listen.nPort) + "/?token=" + sToken + " (Ctrl-C stops it)");
    // From here the device is in use; every failure that returns early lies above, so none of them
    // has a running pump to stop.
    pump.Start();
    const bool bCtrlC = WaitForInterrupt();
    // The MQTT front before the pump: its goodbye goes out while the robot is still served.
    if (pMqtt)
        pMqtt->Stop();
    // The pump first: requests that wait for its next frame or command then end at once.
    pump.Stop();
    programs.Stop();
    server.Stop();
    // Only after programs.Stop(), because the front writes through its pointer to this recording.
    // A recording that is not whole is reported but does not change the exit status.
    if (szRecord != nullptr) {
        if (!recording.Close())
            fnSay("the recording " + std::string(szRecord) + " is not whole: " + recording.Failure());
        fnSay(std::to_string(recording.Written()) + " records in " + szRecord);
    }
    fnSay("stopped");
    return bCtrlC ? EXIT_INTERRUPTED : 0;
}
