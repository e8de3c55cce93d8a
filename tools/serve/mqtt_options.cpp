/*
 * Turns the MQTT words of the command line into MQTT_SETTINGS in two phases. TakeMqttOption takes
 * one option at a time, checks its value by itself and stores it. CompleteMqttSettings comes after
 * the last word, since the options may stand in any order and only then can it be seen whether
 * they fit together. It tells from an empty sUrl that --mqtt was not given, and from sFirstOption
 * whether another MQTT option was.
 */
#include "tools/serve/mqtt_options.h"

#include "tools/serve/mqtt_credentials.h"

#include <cstdlib>

// A const array has internal linkage by default; the extern declarations in the header, seen
// first, let other files link to this one and to the two variable names below.
const char theMqttUsage[] =
    "  --mqtt URL           also publish the robot to the MQTT broker at URL, mqtt://HOST[:PORT]\n"
    "                       (port 1883 by default) or mqtts://HOST[:PORT] with TLS (8883), under\n"
    "                       kevu/NAME/: status, camera, colors, frame, values/VARIABLE\n"
    "  --name NAME          the robot's name in its topics (no /, + or #), needed with --mqtt\n"
    "  --mqtt-credentials FILE  the broker's user name (first line) and password (second line),\n"
    "                       in a file that other users may not read (chmod 600); otherwise\n"
    "                       from the environment, KEVU_MQTT_USER and KEVU_MQTT_PASSWORD, or none\n"
    "  --mqtt-ca FILE       with mqtts://, the certificate authority that signed the broker's\n"
    "                       certificate (default: the system's)\n"
    "  --mqtt-fps N         publish at most N camera pictures a second (default: every frame)\n"
    "  --mqtt-values-every S  publish each watched variable when it changes and at least every S s\n"
    "                       (1 to 86400, default 10)\n"
    "  --mqtt-no-discovery  publish no Home Assistant discovery messages\n"
    "  --mqtt-commands      carry out the Rcode commands published to kevu/NAME/command and publish\n"
    "                       their replies to kevu/NAME/reply: whoever may publish there can then\n"
    "                       drive the robot (off by default)\n";

const char theMqttUserVariable[] = "KEVU_MQTT_USER";
const char theMqttPasswordVariable[] = "KEVU_MQTT_PASSWORD";

namespace {

// Bytes, not characters: 32 letters of two UTF-8 bytes each already reach it.
const size_t CB_NAME_MAX = 64;

// *pn is written only on success. strtol stops at the first character it cannot use, so "80x"
// leaves pchEnd on the x and is refused; a number too big for a long comes back as LONG_MAX or
// LONG_MIN, outside the range of each caller here.
bool TakeNumber(const char* szText, long nLeast, long nMost, int* pn)
{
    char* pchEnd = nullptr;
    const long n = std::strtol(szText, &pchEnd, 10);
    if (*szText == '\0' || *pchEnd != '\0' || n < nLeast || n > nMost)
        return false;
    *pn = static_cast<int>(n);
    return true;
}

} // namespace

bool IsRobotName(const std::string& sName)
{
    if (sName.empty() || sName.size() > CB_NAME_MAX)
        return false;
    for (const char ch : sName) {
        // char may be signed: without the cast, the bytes of UTF-8 letters (0x80 and up) would be
        // negative, so below 0x20, and refused.
        const unsigned char b = static_cast<unsigned char>(ch);
        if (ch == '/' || ch == '+' || ch == '#' || b < 0x20 || b == 0x7f)
            return false;
    }
    return true;
}

bool ParseMqttUrl(const std::string& sUrl, MQTT_SETTINGS* pSettings, std::string* psWhy)
{
    bool bTls;
    std::string sRest;
    if (sUrl.compare(0, 7, "mqtt://") == 0) {
        bTls = false;
        sRest = sUrl.substr(7);
    } else if (sUrl.compare(0, 8, "mqtts://") == 0) {
        bTls = true;
        sRest = sUrl.substr(8);
    } else {
        *psWhy = "--mqtt takes mqtt://HOST[:PORT] or mqtts://HOST[:PORT], not " + sUrl;
        return false;
    }
    // One closing slash is forgiven, "broker:1883/" becoming "broker:1883"; a longer path stays
    // and fails the host or port check below.
    if (!sRest.empty() && sRest.back() == '/')
        sRest.pop_back();
    // The URL is not repeated: it might hold a password.
    if (sRest.find('@') != std::string::npos) {
        *psWhy = std::string("--mqtt takes no user or password (the command line is seen by every user of the "
                             "machine): give them in --mqtt-credentials FILE, or in ") +
                 theMqttUserVariable + " and " + theMqttPasswordVariable;
        return false;
    }
    std::string sHost = sRest;
    std::string sPort;
    // "[::1]:8883" has its ] at index 4, which gives the host "::1" without brackets, sAfter
    // ":8883" and the port "8883".
    if (!sRest.empty() && sRest[0] == '[') {
        const size_t ichClose = sRest.find(']');
        if (ichClose == std::string::npos) {
            *psWhy = "--mqtt: an IPv6 address without its closing ]: " + sUrl;
            return false;
        }
        sHost = sRest.substr(1, ichClose - 1);
        const std::string sAfter = sRest.substr(ichClose + 1);
        if (!sAfter.empty() && sAfter[0] != ':') {
            *psWhy = "--mqtt: something after the address: " + sUrl;
            return false;
        }
        sPort = sAfter.empty() ? "" : sAfter.substr(1);
        // An empty sPort means the default port further down, so a lone colon has to be refused
        // here.
        if (sAfter == ":") {
            *psWhy = "--mqtt: no port after the colon: " + sUrl;
            return false;
        }
    } else {
        // An IPv6 address without brackets is cut at its first colon and refused later: "fe80::1"
        // gives the port ":1", which is no number, and "::1" an empty host.
        const size_t ichColon = sRest.find(':');
        if (ichColon != std::string::npos) {
            sHost = sRest.substr(0, ichColon);
            sPort = sRest.substr(ichColon + 1);
            if (sPort.empty()) {
                *psWhy = "--mqtt: no port after the colon: " + sUrl;
                return false;
            }
        }
    }
    if (sHost.empty() || sHost.find_first_of("/?#[] ") != std::string::npos) {
        *psWhy = "--mqtt: not a host: " + sUrl;
        return false;
    }
    int nPort = bTls ? 8883 : 1883;
    if (!sPort.empty() && !TakeNumber(sPort.c_str(), 1, 65535, &nPort)) {
        *psWhy = "--mqtt: the port is a number from 1 to 65535: " + sUrl;
        return false;
    }
    // Stored only after the last check: a refused URL leaves the settings unchanged.
    pSettings->sUrl = sUrl;
    pSettings->sHost = sHost;
    pSettings->nPort = nPort;
    pSettings->bTls = bTls;
    return true;
}

int TakeMqttOption(int argc, char** argv, int* pi, MQTT_SETTINGS* pSettings, std::string* psWhy)
{
    const std::string sOption = argv[*pi];
    const bool bFlag = sOption == "--mqtt-no-discovery" || sOption == "--mqtt-commands";
    const bool bValued = sOption == "--mqtt" || sOption == "--name" || sOption == "--mqtt-credentials" ||
                         sOption == "--mqtt-ca" || sOption == "--mqtt-fps" || sOption == "--mqtt-values-every";
    if (!bFlag && !bValued)
        return 0;
    // --mqtt itself is left out, as sUrl already shows it; what is kept here serves
    // CompleteMqttSettings, which names it when --mqtt is missing.
    if (pSettings->sFirstOption.empty() && sOption != "--mqtt")
        pSettings->sFirstOption = sOption;
    if (sOption == "--mqtt-no-discovery") {
        pSettings->bDiscovery = false;
        return 1;
    }
    if (sOption == "--mqtt-commands") {
        pSettings->bCommands = true;
        return 1;
    }
    // With argc 3 and the option at index 2, *pi becomes 3 and there is no value. Otherwise the
    // next word is the value whatever it looks like, even another option's name.
    if (++*pi == argc) {
        *psWhy = sOption + " needs a value";
        return -1;
    }
    const char* szValue = argv[*pi];
    if (sOption == "--mqtt")
        return ParseMqttUrl(szValue, pSettings, psWhy) ? 1 : -1;
    if (sOption == "--name") {
        if (!IsRobotName(szValue)) {
            *psWhy = std::string("--name takes 1 to 64 bytes without /, +, # or control characters, not ") + szValue;
            return -1;
        }
        pSettings->sName = szValue;
    } else if (sOption == "--mqtt-credentials") {
        pSettings->sCredentialsFile = szValue;
    } else if (sOption == "--mqtt-ca") {
        pSettings->sCaFile = szValue;
    } else if (sOption == "--mqtt-fps") {
        // 0 is not accepted: it stands in the settings for every frame, which is had by leaving
        // the option out.
        if (!TakeNumber(szValue, 1, 1000, &pSettings->nFramesPerSecond)) {
            *psWhy = std::string("--mqtt-fps takes a number from 1 to 1000, not ") + szValue;
            return -1;
        }
    } else if (!TakeNumber(szValue, 1, 86400, &pSettings->cSecondsValuesEvery)) {
        *psWhy = std::string("--mqtt-values-every takes a number of seconds from 1 to 86400, not ") + szValue;
        return -1;
    }
    return 1;
}

bool CompleteMqttSettings(MQTT_SETTINGS* pSettings, std::string* psWhy)
{
    // Without any MQTT option this succeeds before the environment is looked at, so a stray
    // password variable is no error when MQTT is not used.
    if (pSettings->sUrl.empty()) {
        if (pSettings->sFirstOption.empty())
            return true;
        *psWhy = pSettings->sFirstOption + " is an option of --mqtt, which is not given";
        return false;
    }
    if (pSettings->sName.empty()) {
        *psWhy = "--mqtt needs --name NAME, the robot's name in its topics";
        return false;
    }
    // Not checked when --mqtt-ca is taken, because the --mqtt that sets bTls may come after it.
    if (!pSettings->sCaFile.empty() && !pSettings->bTls) {
        *psWhy = "--mqtt-ca is for a broker reached with TLS, mqtts://";
        return false;
    }
    // A file that is named replaces the environment altogether: when it cannot be read, the
    // variables are not tried instead.
    if (!pSettings->sCredentialsFile.empty())
        return ReadCredentialsFile(pSettings->sCredentialsFile, &pSettings->sUser, &pSettings->sPassword, psWhy);
    return ReadCredentialsEnvironment(theMqttUserVariable, theMqttPasswordVariable, &pSettings->sUser,
                                      &pSettings->sPassword, psWhy);
}
