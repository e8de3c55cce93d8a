// kevu serve's MQTT options, read from its command line into MQTT_SETTINGS.
#pragma once

#include "tools/serve/mqtt_settings.h"

#include <string>

// The options' lines of kevu serve's usage.
extern const char theMqttUsage[];

// The environment variables that may give the broker's user name and password.
extern const char theMqttUserVariable[];
extern const char theMqttPasswordVariable[];

// Takes argv[*pi] when it is an MQTT option, with its value if it has one: 1 when taken (*pi
// then on its last word), 0 when it is no MQTT option, -1 when it is wrong (why in *psWhy).
int TakeMqttOption(int argc, char** argv, int* pi, MQTT_SETTINGS* pSettings, std::string* psWhy);
// After the whole command line: MQTT options without --mqtt, or --mqtt without --name, are wrong;
// the user name and password are read (from --mqtt-credentials, or else the environment). False,
// with why in *psWhy, when something is wrong.
bool CompleteMqttSettings(MQTT_SETTINGS* pSettings, std::string* psWhy);

// "mqtt://HOST[:PORT]" (1883 by default) or "mqtts://HOST[:PORT]" (8883), HOST a name, an IPv4
// address or a bracketed IPv6 one. False, with why, for anything else, a user or password in it too.
bool ParseMqttUrl(const std::string& sUrl, MQTT_SETTINGS* pSettings, std::string* psWhy);
// A name that fits in a topic level: 1 to 64 bytes, without /, + or # (the topics' separator and
// wildcards), control characters or NUL.
bool IsRobotName(const std::string& sName);
