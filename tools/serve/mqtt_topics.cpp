/*
 * Builds topics and Home Assistant discovery messages as text, without sending anything or keeping
 * state. Robot topics carry the name as it is, while discovery topics and ids carry it escaped by
 * DiscoveryId. Each discovery payload points to a topic that CMqttPublisher publishes to, so a
 * subtopic renamed in one place must be renamed in the other.
 */
#include "tools/serve/mqtt_topics.h"

#include "tools/serve/json_text.h"

#include <cctype>
#include <cstdio>

namespace {

const char DISCOVERY_PREFIX[] = "homeassistant";

std::string EntityConfig(const std::string& sName, const std::string& sEntityId, const std::string& sShownName,
                         const char* szTopicKey, const std::string& sTopic)
{
    const std::string sDevice = "kevu_" + DiscoveryId(sName);
    // The two availability payloads must stay equal to the publisher's ONLINE and OFFLINE.
    // szTopicKey goes in unescaped, so it must be a plain literal.
    return "{\"name\":" + JsonString(sShownName) + ",\"unique_id\":" + JsonString(sDevice + "_" + sEntityId) + ",\"" +
           szTopicKey + "\":" + JsonString(sTopic) + ",\"availability_topic\":" +
           JsonString(RobotTopic(sName, "status")) +
           ",\"payload_available\":\"online\",\"payload_not_available\":\"offline\",\"device\":{\"identifiers\":[" +
           JsonString(sDevice) + "],\"name\":" + JsonString("KEVU " + sName) + ",\"model\":\"KEVU\"}}";
}

// DISCOVERY_PREFIX/COMPONENT/NODE/OBJECT/config, the robot the node.
std::string ConfigTopic(const char* szComponent, const std::string& sName, const std::string& sObjectId)
{
    return std::string(DISCOVERY_PREFIX) + "/" + szComponent + "/kevu_" + DiscoveryId(sName) + "/" + sObjectId +
           "/config";
}

} // namespace

std::string RobotTopic(const std::string& sName, const std::string& sSubtopic)
{
    return "kevu/" + sName + "/" + sSubtopic;
}

// Different names give different ids, because '_' is escaped too: "a b" becomes "a_20b", and
// "a_20b" becomes "a_5f20b".
std::string DiscoveryId(const std::string& sName)
{
    std::string sId;
    for (const char ch : sName) {
        const unsigned char b = static_cast<unsigned char>(ch);
        if (std::isalnum(b) && b < 0x80) {
            sId += ch;
        } else if (ch == '-') {
            sId += ch;
        } else {
            // Room for '_', two hex digits and the closing NUL.
            char szHex[4];
            std::snprintf(szHex, sizeof szHex, "_%02x", b);
            sId += szHex;
        }
    }
    return sId;
}

std::vector<MQTT_MESSAGE> DiscoveryMessages(const std::string& sName, const std::vector<std::string>& asVariables)
{
    std::vector<MQTT_MESSAGE> messages;
    const struct {
        const char* szId;
        const char* szShown;
    } aCameras[] = {{"camera", "camera"}, {"colors", "colour detection"}};
    for (const auto& camera : aCameras)
        messages.push_back({ConfigTopic("camera", sName, camera.szId),
                            EntityConfig(sName, camera.szId, sName + " " + camera.szShown, "topic",
                                         RobotTopic(sName, camera.szId))});
    for (const std::string& sVariable : asVariables) {
        // The prefix keeps a variable called "camera" from sharing its unique_id with the camera
        // entity.
        const std::string sId = "value_" + DiscoveryId(sVariable);
        messages.push_back({ConfigTopic("sensor", sName, sId),
                            EntityConfig(sName, sId, sName + " " + sVariable, "state_topic",
                                         RobotTopic(sName, "values/" + sVariable))});
    }
    return messages;
}
