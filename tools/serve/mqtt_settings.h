// What kevu serve's command line says of its MQTT front: the broker, the robot's name in its
// topics, who it is to the broker, and what it publishes.
#pragma once

#include <string>

struct MQTT_SETTINGS {
    // The broker's address as given (mqtt://HOST:PORT or mqtts://HOST:PORT); empty for no MQTT.
    std::string sUrl;
    std::string sHost;
    int nPort = 0;
    // mqtts://: TLS, the broker's certificate checked against sCaFile, or the system's
    // certificate authorities when it is empty, and its name against sHost.
    bool bTls = false;
    std::string sCaFile;
    // The robot's name: its topics are kevu/NAME/...
    std::string sName;
    // Read from sCredentialsFile or the environment, never from the command line; both empty for
    // none.
    std::string sCredentialsFile;
    std::string sUser, sPassword;
    // Camera pictures published a second at most; 0 for every frame fetched.
    int nFramesPerSecond = 0;
    // Each watched value is published when it changes, and again after this many seconds without.
    int cSecondsValuesEvery = 10;
    bool bDiscovery = true;
    // Rcode commands taken from kevu/NAME/command: off unless asked, since whoever may publish to
    // the broker could then drive the robot.
    bool bCommands = false;
    // The first MQTT option on the command line, which --mqtt must come with; empty for none.
    std::string sFirstOption;
};
