// The simulated device's side of each exchange, byte for byte: the greeting, the framed replies
// and when they are not ready, the status block, telemetry arrays, and the Rcode language.
#include "kevuh25.h"
#include "simulator/device.h"
#include "simulator/variables.h"
#include "tests/test_address.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Each test starts its own device at the test address and talks to it over sockets. Raw client
// sockets serve where exact bytes or framing matter, and the library's telemetry and Rcode sockets
// serve elsewhere. The derived fixture keeps an Rcode connection open beside any telemetry one, so
// a test can set variables through the first and read the effect through the second. Exchanges
// within a test build on each other: variables must exist before later commands use them, and an
// unread reply would be taken for the next one.
class Simulator : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_device.Start(TestAddress(), nullptr)); }

    CSimulatedDevice m_device;
};

// Low byte first: 04 01 gives 4 + 256 = 260. The result is unsigned, so a stored -2 reads as
// 0xFFFE.
WORD WordAt(const BYTE* pb)
{
    return static_cast<WORD>(pb[0] | (pb[1] << 8));
}

// ---- Telemetry ----

TEST_F(Simulator, GreetsAsRelease260)
{
    CClientSocket socket;
    ASSERT_TRUE(socket.Connect(TestAddress(), TELEMETRY_PORT));
    ASSERT_TRUE(socket.SendByte(TELEMETRY_HELLO));
    BYTE abGreeting[CB_GREETING];
    ASSERT_TRUE(socket.ReceiveExact(abGreeting, CB_GREETING));
    // The zero at index 7 is part of the greeting. memcmp goes on past it, where a string
    // comparison would stop and miss the last four bytes.
    const BYTE abExpected[CB_GREETING] = {'N', 'i', 'm', 'b', 'r', 'e', 'l', '\0', 2, 60, 1, 0};
    EXPECT_EQ(0, memcmp(abExpected, abGreeting, CB_GREETING));
}

// The count runs across the three commands rather than for each one. Requests 0, 8 and 16 must
// come back empty, and with i % 3 they are a large image, a raw block and colour data.
TEST_F(Simulator, TheFirstDataRequestAndEveryEighthFindNothingReady)
{
    CTelemetrySocket telemetry;
    ASSERT_TRUE(telemetry.Connect(TestAddress()));
    std::vector<BYTE> vbReply(CB_RAW_BLOCK_MAX);
    const BYTE abCommands[3] = {TELEMETRY_LARGE_IMAGE, TELEMETRY_COLOR_DATA, TELEMETRY_RAW_BLOCK};
    // -1 marks the raw block, whose length varies, so it is checked only against its minimum.
    const int acbExpected[3] = {CB_LARGE_IMAGE, CB_COLOR_DATA, -1};
    for (int i = 0; i < 18; ++i) {
        const int cb = telemetry.Request(abCommands[i % 3], vbReply.data(), CB_RAW_BLOCK_MIN, CB_RAW_BLOCK_MAX);
        if (i % 8 == 0)
            EXPECT_EQ(0, cb) << "request " << i;
        else if (acbExpected[i % 3] > 0)
            EXPECT_EQ(acbExpected[i % 3], cb) << "request " << i;
        else
            EXPECT_GE(cb, CB_RAW_BLOCK_MIN) << "request " << i;
    }
}

TEST_F(Simulator, AnswersAnUnknownCommandWithNothing)
{
    CTelemetrySocket telemetry;
    ASSERT_TRUE(telemetry.Connect(TestAddress()));
    BYTE ab[16];
    // All four go over one connection, so an unknown command must leave the stream in step for the
    // next request.
    for (const BYTE bCommand : {0x00, 0x21, 0x41, 0xFF})
        EXPECT_EQ(0, telemetry.Request(bCommand, ab, 1, sizeof ab)) << "command " << static_cast<int>(bCommand);
    EXPECT_TRUE(telemetry.GetColorData(std::vector<BYTE>(CB_COLOR_DATA).data())) << "and goes on serving";
}

TEST_F(Simulator, TheStatusBlockListsTheVariables)
{
    CTelemetrySocket telemetry;
    ASSERT_TRUE(telemetry.Connect(TestAddress()));
    std::vector<BYTE> vbBlock(CB_RAW_BLOCK_MAX);
    const int cb = telemetry.GetRawBlock(vbBlock.data());
    ASSERT_GE(cb, CB_RAW_BLOCK_MIN);
    const BYTE* pb = vbBlock.data();
    EXPECT_EQ(0, memcmp("STAT", pb, 4));
    EXPECT_EQ(1, WordAt(pb + 4));
    const int cEntries = WordAt(pb + 6);
    // An 8-byte header (tag, a word, the entry count) comes before entries of 34 bytes, a 32-byte
    // name and a value word. Seven variables make 8 + 34 x 7 = 246 bytes. Stopping here on a
    // mismatch keeps the loop below from reading past the block.
    ASSERT_EQ(8 + 34 * cEntries, cb);
    std::vector<std::string> vsNames;
    for (int i = 0; i < cEntries; ++i) {
        const BYTE* pbEntry = pb + 8 + 34 * i;
        std::string sName(reinterpret_cast<const char*>(pbEntry), 32);
        // The name field is padded, so it is cut at its first zero. A field with no zero would
        // make erase throw, which limits names to 31 characters.
        vsNames.push_back(sName.erase(sName.find('\0')));
        if (vsNames.back() == "NL_Version") {
            EXPECT_EQ(260, WordAt(pbEntry + 32));
        }
    }
    const std::vector<std::string> vsExpected = {"NL_BallX",     "NL_Battery",    "NL_Frame",  "NL_MotorLeft",
                                                 "NL_MotorRight", "NL_Ticks", "NL_Version"};
    EXPECT_EQ(vsExpected, vsNames);
}

// ---- Rcode ----

class SimulatorRcode : public Simulator {
protected:
    void SetUp() override
    {
        // The device must be listening before the Rcode socket can connect.
        Simulator::SetUp();
        ASSERT_TRUE(m_rcode.Connect(TestAddress()));
    }

    // The echo and the answer of one command.
    std::vector<std::string> Exchange(const std::string& sCommand)
    {
        EXPECT_TRUE(m_rcode.SendString(sCommand.c_str()));
        // Braces evaluate from left to right, so the echo is read first and lands at index 0, with
        // the answer at index 1.
        return {NextString(), NextString()};
    }

    // Lines keep their CR LF. A failed receive becomes a text that matches no expected line, so it
    // shows in the failure message and can end a reading loop.
    std::string NextString()
    {
        char sz[512];
        return m_rcode.ReceiveString(sz, sizeof sz) ? sz : "(nothing)";
    }

    CRcodeSocket m_rcode;
};

struct RcodeCase {
    const char* szCommand;
    const char* szAnswer;
};

std::ostream& operator<<(std::ostream& os, const RcodeCase& rcodeCase)
{
    return os << rcodeCase.szCommand;
}

TEST_F(SimulatorRcode, AnswersEachCommand)
{
    // The rows run in order on one connection and later ones rely on earlier ones. Values are 16
    // bits wide: 65535 prints as -1 with %d and as 65535 with %u. A 4-byte t_array has elements 0
    // and 1, so index 2 is refused.
    const RcodeCase aCases[] = {
        {"PRINT:%d:NL_Version", "260"},
        {"print:%d:NL_Version", "260"},
        {"PRINT:%x:NL_Version", "104"},
        {"PRINT:[%-5d]:NL_Version", "[260  ]"},
        {"PRINT:%05u%%:NL_Version", "00260%"},
        {"PRINT:%s:NL_Version", "ERROR: bad format %s"},
        {"PRINT:%d%d:NL_Version", "ERROR: bad format %d%d"},
        {"PRINT:%123d:NL_Version", "ERROR: bad format %123d"},
        {"PRINT:%d:no_such", "ERROR: no variable no_such"},
        {"PRINT", "ERROR: unknown command PRINT"},
        {"PRINT:", "ERROR: usage: PRINT:<format>:<name>"},
        {"SET t_value 65535", "OK"},
        {"PRINT:%d:t_value", "-1"},
        {"PRINT:%u:t_value", "65535"},
        {"set t_value -32768", "OK"},
        {"PRINT:%d:t_value", "-32768"},
        {"SET t_value 65536", "ERROR: bad value 65536"},
        {"SET t_value 12x", "ERROR: bad value 12x"},
        {"SET t_value", "ERROR: usage: SET <name> <value>"},
        {"SET 9lives 1", "ERROR: bad name 9lives"},
        {"SET NL_Version 1", "ERROR: NL_Version is read-only"},
        {"NL_DIM t_array 3", "ERROR: bad size 3: 0 to 128 bytes, even"},
        {"NL_DIM t_array 130", "ERROR: bad size 130: 0 to 128 bytes, even"},
        {"NL_DIM NL_Ticks 2", "ERROR: NL_Ticks is read-only"},
        {"NL_DIM t_array 4", "OK"},
        {"NL_SETVARADDR t_array 1 t_value", "OK"},
        {"NL_SETVARADDR t_array 2 t_value", "ERROR: no element 2 in t_array"},
        {"NL_SETVARADDR t_array 0 no_such", "ERROR: no variable no_such"},
        {"NL_SETVARADDR t_value 0 t_value", "ERROR: t_value is not an array"},
        {"NL_SETVARADDR t_array 0 ", "ERROR: usage: NL_SETVARADDR <name> <index> <variable>"},
        {"FROB 1 2", "ERROR: unknown command FROB"},
    };
    for (const RcodeCase& rcodeCase : aCases) {
        // The echo repeats the command as sent, lower case included.
        const std::vector<std::string> vsExpected = {std::string(rcodeCase.szCommand) + "\r\n",
                                                     std::string(rcodeCase.szAnswer) + "\r\n"};
        EXPECT_EQ(vsExpected, Exchange(rcodeCase.szCommand)) << rcodeCase;
    }
}

TEST_F(SimulatorRcode, HasRoomForAFixedNumberOfVariables)
{
    // The device's own variables take some of the room; SET makes the rest until it is full.
    size_t cMade = 0;
    std::string sAnswer;
    // The built-in variables use some of the room, so a refusal must come before the bound is
    // reached, and cMade is then the number of the refused name. Without a refusal sAnswer stays
    // OK and the check below fails.
    for (; cMade < CVARIABLES_MAX; ++cMade) {
        const std::string sName = "t_" + std::to_string(cMade);
        sAnswer = Exchange("SET " + sName + " 1")[1];
        if (sAnswer != "OK\r\n")
            break;
    }
    EXPECT_EQ("ERROR: no room for t_" + std::to_string(cMade) + "\r\n", sAnswer);
    // At least one success means t_0 exists, which the next check needs.
    EXPECT_GT(cMade, 0u);
    EXPECT_EQ("OK\r\n", Exchange("SET t_0 2")[1]) << "a variable that exists can still change";
    EXPECT_EQ("ERROR: no room for t_new\r\n", Exchange("NL_DIM t_new 2")[1]);
}

TEST_F(SimulatorRcode, IgnoresAnEmptyCommand)
{
    ASSERT_TRUE(m_rcode.SendString(""));
    ASSERT_TRUE(m_rcode.SendString("  "));
    EXPECT_EQ(260, m_rcode.GetVariable("NL_Version")) << "the echo that comes first is the query's";
}

TEST_F(SimulatorRcode, ListsEveryVariableThenOk)
{
    ASSERT_TRUE(m_rcode.SendString("NL_DIM t_list 6"));
    EXPECT_EQ("NL_DIM t_list 6\r\n", NextString());
    EXPECT_EQ("OK\r\n", NextString());
    ASSERT_TRUE(m_rcode.SendString("LIST"));
    EXPECT_EQ("LIST\r\n", NextString());
    std::vector<std::string> vsNames;
    // The name is what stands before the first space. Stopping at "(nothing)" too keeps a list
    // without its OK from looping forever.
    for (std::string s = NextString(); s != "OK\r\n" && s != "(nothing)"; s = NextString())
        vsNames.push_back(s.substr(0, s.find(' ')));
    const std::vector<std::string> vsExpected = {"NL_BallX", "NL_Battery", "NL_Frame", "NL_MotorLeft",
                                                 "NL_MotorRight", "NL_Ticks", "NL_Version", "t_list"};
    EXPECT_EQ(vsExpected, vsNames);
}

// ---- Telemetry arrays, declared over Rcode ----

TEST_F(SimulatorRcode, AnArrayIsFoundByTheNumberItsVariableHolds)
{
    CTelemetrySocket telemetry;
    ASSERT_TRUE(telemetry.Connect(TestAddress()));
    // t_values is both a variable holding 22, the number asked for below, and an array of 6 bytes,
    // three words. NL_DIM must therefore keep the value set before it. Elements 0 and 2 are tied
    // and element 1 is left alone.
    for (const char* szCommand : {"SET t_motor 300", "SET t_values 22", "NL_DIM t_values 6",
                                  "NL_SETVARADDR t_values 0 t_motor", "NL_SETVARADDR t_values 2 NL_Version"})
        ASSERT_EQ("OK\r\n", Exchange(szCommand)[1]) << szCommand;
    BYTE ab[6];
    ASSERT_TRUE(telemetry.ReadTelemetryArray(22, ab, sizeof ab));
    EXPECT_EQ(300, WordAt(ab));
    EXPECT_EQ(0, WordAt(ab + 2)) << "an element tied to nothing";
    EXPECT_EQ(260, WordAt(ab + 4));

    // The element is tied to the variable, not to the value it had at the time, so the change must
    // show without a new NL_SETVARADDR.
    ASSERT_EQ("OK\r\n", Exchange("SET t_motor -2")[1]);
    ASSERT_TRUE(telemetry.ReadTelemetryArray(22, ab, sizeof ab));
    EXPECT_EQ(0xFFFE, WordAt(ab)) << "read anew each time";
}

TEST_F(Simulator, AnArrayNoVariableCarriesIsAnsweredWithNothing)
{
    CClientSocket socket;
    ASSERT_TRUE(socket.Connect(TestAddress(), TELEMETRY_PORT));
    // The command byte is followed by the array number. This test declares no array, so no number
    // can match, and the raw socket shows the reply's four length bytes as they arrive.
    const BYTE abRequest[2] = {TELEMETRY_ARRAY, 25};
    ASSERT_TRUE(socket.Send(abRequest, sizeof abRequest));
    BYTE abLength[4];
    ASSERT_TRUE(socket.ReceiveExact(abLength, sizeof abLength));
    const BYTE abNothing[4] = {0, 0, 0, 0};
    EXPECT_EQ(0, memcmp(abNothing, abLength, sizeof abLength));
}

} // namespace
