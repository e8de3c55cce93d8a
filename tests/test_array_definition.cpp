// Declaring a telemetry array for kevuarray and kevu serve against the simulated device: the array
// is read at once once declared; a name the interpreter does not know, or an array it did not
// take, is told in the interpreter's own words.
#include "kevu/kevu.h"
#include "simulator/device.h"
#include "simulator/variables.h"
#include "tests/test_address.h"
#include "tools/common/array_definition.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// GoogleTest builds a new fixture for each test, so each has a simulated device object of its own.
// The device has to be started before kevu_open_bytes connects to it, and TearDown closes the
// client side before m_device is destroyed.
class ArrayDefinition : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_device.Start(TestAddress(), nullptr));
        ASSERT_EQ(KEVU_OK, kevu_open_bytes(TestAddress(), 1, &m_pDevice, nullptr));
    }
    void TearDown() override { kevu_close(m_pDevice); }

    CSimulatedDevice m_device;
    kevu_device* m_pDevice = nullptr;
};

TEST_F(ArrayDefinition, KnownNamesAreDeclaredAndRead)
{
    std::string sWhy;
    ASSERT_TRUE(DefineArrayOfKnownNames(m_pDevice, 22, "NL_Version;NL_MotorLeft", {"NL_Version", "NL_MotorLeft"}, &sWhy))
        << sWhy;
    short anValues[2];
    ASSERT_EQ(KEVU_OK, kevu_read_array(m_pDevice, 22, anValues, 2));
    EXPECT_EQ(260, anValues[0]);
    EXPECT_EQ(0, anValues[1]);
}

TEST_F(ArrayDefinition, AnUnknownNameIsRefusedInTheInterpretersWords)
{
    std::string sWhy;
    // The unknown name stands between two known ones, so the message has to single it out.
    EXPECT_FALSE(DefineArrayOfKnownNames(m_pDevice, 21, "NL_Ticks;no_such;NL_Frame", {"NL_Ticks", "no_such", "NL_Frame"},
                                         &sWhy));
    EXPECT_EQ("the Rcode interpreter does not know no_such: it answers \"ERROR: no variable no_such\"", sWhy);
}

TEST_F(ArrayDefinition, AnArrayWithoutRoomIsRefusedInTheInterpretersWords)
{
    // Every place of the variable table taken, the array's own variable has none.
    char szReply[256];
    for (size_t i = 0; i < CVARIABLES_MAX; ++i) {
        ASSERT_EQ(KEVU_OK, kevu_purge(m_pDevice));
        ASSERT_EQ(KEVU_OK, kevu_send(m_pDevice, ("SET filler_" + std::to_string(i) + " 1").c_str()));
        ASSERT_EQ(KEVU_OK, kevu_receive_text(m_pDevice, szReply, sizeof szReply));
        ASSERT_EQ(KEVU_OK, kevu_receive_text(m_pDevice, szReply, sizeof szReply));
    }
    std::string sWhy;
    EXPECT_FALSE(DefineArrayOfKnownNames(m_pDevice, 23, "NL_Ticks", {"NL_Ticks"}, &sWhy));
    EXPECT_EQ("the Rcode interpreter did not take array 23: asked after _telem_array23, it answers "
              "\"ERROR: no variable _telem_array23\"",
              sWhy);
}

} // namespace
