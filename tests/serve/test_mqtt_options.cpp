// kevu serve's MQTT options as its command line gives them: the broker's URL, the robot's name,
// the ids Home Assistant is given, and the credentials file that others may not read.
#include "tools/serve/mqtt_credentials.h"
#include "tools/serve/mqtt_options.h"
#include "tools/serve/mqtt_topics.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(MqttUrl, TakesTheBrokersAddressAndRefusesTheRest)
{
    const struct {
        const char* szUrl;
        const char* szHost;
        int nPort;
        bool bTls;
    } aTaken[] = {
        {"mqtt://broker", "broker", 1883, false},
        {"mqtt://broker:1884", "broker", 1884, false},
        {"mqtt://10.0.0.2/", "10.0.0.2", 1883, false},
        {"mqtts://broker.example", "broker.example", 8883, true},
        {"mqtts://broker:443", "broker", 443, true},
        {"mqtt://[::1]:1885", "::1", 1885, false},
        {"mqtts://[fe80::1]", "fe80::1", 8883, true},
    };
    for (const auto& c : aTaken) {
        MQTT_SETTINGS settings;
        std::string sWhy;
        ASSERT_TRUE(ParseMqttUrl(c.szUrl, &settings, &sWhy)) << c.szUrl << ": " << sWhy;
        EXPECT_EQ(settings.sHost, c.szHost) << c.szUrl;
        EXPECT_EQ(settings.nPort, c.nPort) << c.szUrl;
        EXPECT_EQ(settings.bTls, c.bTls) << c.szUrl;
        EXPECT_EQ(settings.sUrl, c.szUrl);
    }
    const struct {
        const char* szUrl;
        const char* szWhy;
    } aRefused[] = {
        {"broker:1883", "--mqtt takes mqtt://HOST[:PORT]"},
        {"tcp://broker", "--mqtt takes mqtt://HOST[:PORT]"},
        {"mqtt://", "not a host"},
        {"mqtt://broker:", "no port after the colon"},
        {"mqtt://broker:0", "the port is a number from 1 to 65535"},
        {"mqtt://broker:65536", "the port is a number from 1 to 65535"},
        {"mqtt://broker:18x3", "the port is a number from 1 to 65535"},
        {"mqtt://broker/kevu", "not a host"},
        {"mqtt://[::1", "without its closing ]"},
        {"mqtt://[::1]x", "something after the address"},
        {"mqtt://robot:hunter2@broker", "takes no user or password"},
    };
    for (const auto& c : aRefused) {
        MQTT_SETTINGS settings;
        std::string sWhy;
        EXPECT_FALSE(ParseMqttUrl(c.szUrl, &settings, &sWhy)) << c.szUrl;
        EXPECT_NE(sWhy.find(c.szWhy), std::string::npos) << c.szUrl << ": " << sWhy;
        EXPECT_EQ(sWhy.find("hunter2"), std::string::npos) << sWhy;
        EXPECT_TRUE(settings.sUrl.empty());
    }
}

TEST(MqttName, OneTopicLevelWithoutWildcards)
{
    const struct {
        std::string sName;
        bool bTaken;
    } aCases[] = {
        {"robot1", true},        {"Bench 2", true},          {"r\xc3\xa9sum\xc3\xa9", true},
        {std::string(64, 'a'), true}, {"", false},           {std::string(65, 'a'), false},
        {"a/b", false},          {"a+b", false},             {"a#", false},
        {std::string("a\0b", 3), false}, {"tab\there", false}, {"del\x7f", false},
    };
    for (const auto& c : aCases)
        EXPECT_EQ(IsRobotName(c.sName), c.bTaken) << c.sName;
}

// Options of --mqtt with their values, and what the whole command line then makes of them.
TEST(MqttOptions, AreTakenWithTheirValuesAndCheckedTogether)
{
    const struct {
        std::vector<std::string> asArguments;
        const char* szWhy;
    } aCases[] = {
        {{"--mqtt", "mqtt://b", "--name", "r1", "--mqtt-fps", "5", "--mqtt-values-every", "30"}, ""},
        {{"--mqtt", "mqtt://b"}, "--mqtt needs --name NAME"},
        {{"--name", "r1"}, "--name is an option of --mqtt, which is not given"},
        {{"--mqtt-commands"}, "--mqtt-commands is an option of --mqtt"},
        {{"--mqtt", "mqtt://b", "--name", "r1", "--mqtt-ca", "ca.pem"}, "--mqtt-ca is for a broker reached with TLS"},
        {{"--mqtt", "mqtt://b", "--name", "r1", "--mqtt-fps", "0"}, "--mqtt-fps takes a number from 1 to 1000"},
        {{"--mqtt", "mqtt://b", "--name", "r1", "--mqtt-fps", "1001"}, "--mqtt-fps takes a number from 1 to 1000"},
        {{"--mqtt", "mqtt://b", "--name", "r1", "--mqtt-values-every", ""}, "--mqtt-values-every takes a number"},
        {{"--mqtt", "mqtt://b", "--name"}, "--name needs a value"},
        {{"--mqtt", "mqtt://b", "--name", "a/b"}, "--name takes 1 to 64 bytes"},
    };
    for (const auto& c : aCases) {
        std::vector<char*> apArguments;
        for (const std::string& s : c.asArguments)
            apArguments.push_back(const_cast<char*>(s.c_str()));
        MQTT_SETTINGS settings;
        std::string sWhy;
        bool bTaken = true;
        const int cArguments = static_cast<int>(apArguments.size());
        for (int i = 0; i < cArguments && bTaken; ++i)
            bTaken = TakeMqttOption(cArguments, apArguments.data(), &i, &settings, &sWhy) == 1;
        if (bTaken)
            bTaken = CompleteMqttSettings(&settings, &sWhy);
        EXPECT_EQ(bTaken, *c.szWhy == '\0') << c.asArguments[0] << ": " << sWhy;
        EXPECT_NE(sWhy.find(c.szWhy), std::string::npos) << sWhy;
        if (bTaken) {
            EXPECT_EQ(settings.sName, "r1");
            EXPECT_EQ(settings.nFramesPerSecond, 5);
            EXPECT_EQ(settings.cSecondsValuesEvery, 30);
        }
    }
    char szOther[] = "--listen";
    char* apOther[] = {szOther};
    MQTT_SETTINGS settings;
    std::string sWhy;
    int i = 0;
    EXPECT_EQ(TakeMqttOption(1, apOther, &i, &settings, &sWhy), 0);
    EXPECT_EQ(i, 0);
}

TEST(MqttDiscovery, IdsKeepNamesApartAndConfigsNameTheirTopics)
{
    const struct {
        const char* szName;
        const char* szId;
    } aCases[] = {
        {"robot1", "robot1"}, {"Bench-2", "Bench-2"}, {"bench 2", "bench_202"}, {"a_b", "a_5fb"}, {"a.b", "a_2eb"},
        {"\xc3\xa9", "_c3_a9"},
    };
    std::set<std::string> asIds;
    for (const auto& c : aCases) {
        EXPECT_EQ(DiscoveryId(c.szName), c.szId);
        asIds.insert(DiscoveryId(c.szName));
    }
    // "a_b" and "a.b" would meet as "a_b" if each other byte became a plain _.
    EXPECT_EQ(asIds.size(), sizeof aCases / sizeof aCases[0]);

    const std::vector<MQTT_MESSAGE> messages = DiscoveryMessages("bench 2", {"NL_Battery"});
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].sTopic, "homeassistant/camera/kevu_bench_202/camera/config");
    EXPECT_EQ(messages[1].sTopic, "homeassistant/camera/kevu_bench_202/colors/config");
    EXPECT_EQ(messages[2].sTopic, "homeassistant/sensor/kevu_bench_202/value_NL_5fBattery/config");
    EXPECT_NE(messages[0].sPayload.find("\"topic\":\"kevu/bench 2/camera\""), std::string::npos);
    EXPECT_NE(messages[2].sPayload.find("\"state_topic\":\"kevu/bench 2/values/NL_Battery\""), std::string::npos);
    EXPECT_NE(messages[2].sPayload.find("\"unique_id\":\"kevu_bench_202_value_NL_5fBattery\""), std::string::npos);
}

class CredentialsFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char szPath[] = "/tmp/kevu-credentials-XXXXXX";
        const int fd = mkstemp(szPath);
        ASSERT_GE(fd, 0);
        close(fd);
        m_sPath = szPath;
    }
    void TearDown() override { std::remove(m_sPath.c_str()); }
    void Write(const std::string& sText, mode_t mode)
    {
        std::ofstream(m_sPath) << sText;
        chmod(m_sPath.c_str(), mode);
    }
    std::string m_sPath;
};

TEST_F(CredentialsFile, IsReadWhenOnlyItsOwnerMay)
{
    const struct {
        const char* szText;
        mode_t mode;
        const char* szUser;
        const char* szPassword;
    } aCases[] = {
        {"robot1\nsecret word\n", 0600, "robot1", "secret word"},
        {"robot1\r\nsecret\r\n", 0640, "robot1", "secret"},
        {"robot1", 0400, "robot1", ""},
    };
    for (const auto& c : aCases) {
        Write(c.szText, c.mode);
        std::string sUser, sPassword, sWhy;
        ASSERT_TRUE(ReadCredentialsFile(m_sPath, &sUser, &sPassword, &sWhy)) << sWhy;
        EXPECT_EQ(sUser, c.szUser);
        EXPECT_EQ(sPassword, c.szPassword);
    }
}

TEST_F(CredentialsFile, IsRefusedWhenOthersMayReadOrChangeIt)
{
    for (const mode_t mode : {0644, 0604, 0602, 0620, 0666}) {
        Write("robot1\nsecret\n", mode);
        std::string sUser = "kept", sPassword = "kept", sWhy;
        EXPECT_FALSE(ReadCredentialsFile(m_sPath, &sUser, &sPassword, &sWhy)) << std::oct << mode;
        EXPECT_NE(sWhy.find("may be read or changed by other users"), std::string::npos) << sWhy;
        EXPECT_EQ(sWhy.find("secret"), std::string::npos) << sWhy;
        EXPECT_EQ(sPassword, "kept");
    }
    Write("\nsecret\n", 0600);
    std::string sUser, sPassword, sWhy;
    EXPECT_FALSE(ReadCredentialsFile(m_sPath, &sUser, &sPassword, &sWhy));
    EXPECT_NE(sWhy.find("no user name on its first line"), std::string::npos) << sWhy;
    EXPECT_FALSE(ReadCredentialsFile(m_sPath + ".none", &sUser, &sPassword, &sWhy));
    EXPECT_NE(sWhy.find("cannot read the credentials file"), std::string::npos) << sWhy;
}

} // namespace
