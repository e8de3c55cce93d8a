// Declaring a telemetry array for kevuarray against the simulated device: a name the interpreter
// does not know, or an array it did not take, is told in the interpreter's own words.
#include "kevuh25.h"
#include "simulator/device.h"
#include "simulator/variables.h"
#include "tests/test_address.h"
#include "tools/array_definition.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class ArrayDefinition : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_device.Start(TestAddress(), nullptr));
        ASSERT_TRUE(m_telemetry.Connect(TestAddress()));
        ASSERT_TRUE(m_rcode.Connect(TestAddress()));
    }

    CSimulatedDevice m_device;
    CTelemetrySocket m_telemetry;
    CRcodeSocket m_rcode;
};

TEST_F(ArrayDefinition, KnownNamesAreDeclaredAndRead)
{
    std::string sWhy;
    ASSERT_TRUE(DefineArrayOfKnownNames(&m_rcode, 22, "NL_Version;NL_MotorLeft", {"NL_Version", "NL_MotorLeft"}, &sWhy))
        << sWhy;
    BYTE abValues[4];
    ASSERT_TRUE(m_telemetry.ReadTelemetryArray(22, abValues, sizeof abValues));
    EXPECT_EQ(260, abValues[0] | abValues[1] << 8);
    EXPECT_EQ(0, abValues[2] | abValues[3] << 8);
    EXPECT_FALSE(ArrayRefused(&m_rcode, 22, &sWhy)) << "a declared array is no refusal";
}

TEST_F(ArrayDefinition, AnUnknownNameIsRefusedInTheInterpretersWords)
{
    std::string sWhy;
    EXPECT_FALSE(DefineArrayOfKnownNames(&m_rcode, 21, "NL_Ticks;no_such;NL_Frame", {"NL_Ticks", "no_such", "NL_Frame"},
                                         &sWhy));
    EXPECT_EQ("the Rcode interpreter does not know no_such: it answers \"ERROR: no variable no_such\"", sWhy);
}

TEST_F(ArrayDefinition, AnArrayWithoutRoomIsRefusedInTheInterpretersWords)
{
    // Every place of the variable table taken, the array's own variable has none.
    char szReply[256];
    for (size_t i = 0; i < CVARIABLES_MAX; ++i) {
        m_rcode.Purge();
        ASSERT_TRUE(m_rcode.SendString(("SET filler_" + std::to_string(i) + " 1").c_str()));
        ASSERT_TRUE(m_rcode.ReceiveString(szReply, sizeof szReply));
        ASSERT_TRUE(m_rcode.ReceiveString(szReply, sizeof szReply));
    }
    std::string sWhy;
    ASSERT_TRUE(DefineArrayOfKnownNames(&m_rcode, 23, "NL_Ticks", {"NL_Ticks"}, &sWhy)) << sWhy;
    BYTE abValues[2];
    EXPECT_FALSE(m_telemetry.ReadTelemetryArray(23, abValues, sizeof abValues));
    ASSERT_TRUE(ArrayRefused(&m_rcode, 23, &sWhy));
    EXPECT_EQ("the Rcode interpreter did not take array 23: asked after _telem_array23, it answers "
              "\"ERROR: no variable _telem_array23\"",
              sWhy);
}

} // namespace
