// The main of the library's test programs. Each test begins with the library as a program finds it
// once loaded: both channels closed and assertions reported to their usual place. So the tests
// pass alike when each runs in a process of its own and when a whole program runs in one.
#include "VBKEVU/VBKEVU.h"
#include "kevuh25.h"

#include <gtest/gtest.h>

namespace {

class CLibraryReset : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override
    {
        KEVU_Disconnect();
        SetAssertionReport(NULL);
    }
};

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new CLibraryReset);
    return RUN_ALL_TESTS();
}
