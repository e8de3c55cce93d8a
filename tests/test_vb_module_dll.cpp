// What Visual Basic does on the first call of each Declare, against the built DLL: load the
// library by its Lib name from beside the program, then look up the Alias.
#include "platform/platform.h"
#include "tests/test_vb_module.h"

#include <gtest/gtest.h>

namespace {

TEST(VbModuleDll, EveryDeclareFindsItsFunction)
{
    VbModule module;
    ASSERT_TRUE(ReadVbModule(KEVU_VB_MODULE, &module)) << "cannot read " << KEVU_VB_MODULE;
    ASSERT_FALSE(module.declares.empty());
    for (const VbDeclare& declare : module.declares) {
        SCOPED_TRACE(declare.strName);
        HMODULE hLibrary = LoadLibraryA(declare.strLib.c_str());
        ASSERT_NE(nullptr, hLibrary) << declare.strLib << ": error " << GetLastError();
        EXPECT_NE(nullptr, reinterpret_cast<void*>(GetProcAddress(hLibrary, declare.strAlias.c_str())))
            << declare.strAlias;
        FreeLibrary(hLibrary);
    }
}

} // namespace
