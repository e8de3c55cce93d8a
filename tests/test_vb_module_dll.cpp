// What Visual Basic does on the first call of each Declare, against the built DLL of this
// program's bitness: load the library by its Lib name from beside the program, then look up the
// Alias. Each Visual Basic of that bitness reads its own branch of the module.
#include "platform/platform.h"
#include "tests/test_vb_module.h"

#include <gtest/gtest.h>

namespace {

TEST(VbModuleDll, EveryDeclareOfThisBitnessFindsItsFunction)
{
    VbModule module;
    ASSERT_TRUE(ReadVbModule(KEVU_VB_MODULE, &module)) << "cannot read " << KEVU_VB_MODULE;
    ASSERT_FALSE(module.declares.empty());
    int cDialects = 0;
    for (const VbDialect& dialect : THE_VB_DIALECTS) {
        if (dialect.cbPointer != static_cast<int>(sizeof(void*)))
            continue;
        ++cDialects;
        SCOPED_TRACE(dialect.szName);
        for (const VbDeclare& declare : module.declares) {
            if (!SeenBy(declare, dialect))
                continue;
            SCOPED_TRACE(declare.strName);
            HMODULE hLibrary = LoadLibraryA(declare.strLib.c_str());
            ASSERT_NE(nullptr, hLibrary) << declare.strLib << ": error " << GetLastError();
            EXPECT_NE(nullptr, reinterpret_cast<void*>(GetProcAddress(hLibrary, declare.strAlias.c_str())))
                << declare.strAlias;
            FreeLibrary(hLibrary);
        }
    }
    EXPECT_GT(cDialects, 0) << "no Visual Basic of " << 8 * sizeof(void*) << " bits";
}

} // namespace
