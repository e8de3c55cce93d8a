// The topics a robot is published under, and the Home Assistant discovery messages that point a
// dashboard at them.
#pragma once

#include <string>
#include <vector>

// kevu/NAME/SUBTOPIC.
std::string RobotTopic(const std::string& sName, const std::string& sSubtopic);

// A name as Home Assistant takes it in a discovery topic and a unique id ([A-Za-z0-9-_]): letters,
// digits and - as they are, every other byte (_ too) as _ and two hexadecimal digits, so that two
// names never make one id.
std::string DiscoveryId(const std::string& sName);

struct MQTT_MESSAGE {
    std::string sTopic;
    std::string sPayload;
};

// One retained config message for each camera (the camera and the colour map) and for each
// watched variable, each with an id of its own, the robot's status as their availability, and
// the robot as their device.
std::vector<MQTT_MESSAGE> DiscoveryMessages(const std::string& sName, const std::vector<std::string>& asVariables);
