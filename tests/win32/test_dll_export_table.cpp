// The export and import tables of VBKEVU.dll, read from the file as built and from the module the
// loader mapped, and the names and ordinals the loader resolves.
#include "tests/test_files.h"
#include "tests/win32/pe_image.h"
#include "tests/win32/vbkevu_dll.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct ImageView {
    const char* szName;
    CPeImage image;
};

// Both readings of the loaded DLL: the file it came from and the module in memory.
class DllImages : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so the tests can rely on m_views
    // holding two valid images.
    void SetUp() override
    {
        ASSERT_NE(static_cast<HMODULE>(NULL), m_dll.Handle()) << "VBKEVU.dll not found beside the test";
        char szPath[MAX_PATH];
        const DWORD cch = GetModuleFileNameA(m_dll.Handle(), szPath, sizeof szPath);
        // GetModuleFileNameA returns 0 on failure and the buffer's size when the path was cut
        // short, so only a length strictly between them is a whole path.
        ASSERT_TRUE(cch > 0 && cch < sizeof szPath);
        m_file = FileBytes(szPath);
        ASSERT_FALSE(m_file.empty()) << szPath;
        m_views.push_back(ImageView{"file", CPeImage::OfFile(m_file)});
        m_views.push_back(ImageView{"module", CPeImage::OfModule(m_dll.Handle())});
        for (const ImageView& view : m_views)
            ASSERT_TRUE(view.image.IsValid()) << view.szName;
    }

    // CPeImage keeps a pointer and a size, not the bytes, so m_file must not change once the views
    // exist. Members are destroyed in reverse order: the views go first, then the bytes, and the
    // module is unloaded last.
    CVbkevuDll m_dll;
    std::vector<BYTE> m_file;
    std::vector<ImageView> m_views;
};

TEST_F(DllImages, ExportExactlyTheNineDecoratedNamesAtTheirOrdinals)
{
    std::vector<PeExport> expected;
    for (const ExportName& name : THE_EXPORTS)
        expected.push_back(PeExport{name.szName, name.wOrdinal});
    for (const ImageView& view : m_views) {
        SCOPED_TRACE(view.szName);
        EXPECT_EQ("VBKEVU.dll", view.image.ExportedDllName());
        // The address table counts entries without a name too. As nine names with distinct
        // ordinals are compared below, a count of nine leaves no room for a nameless one.
        EXPECT_EQ(9u, view.image.ExportedFunctionCount()) << "no export without a name";
        // The name table is sorted, as the loader's binary search needs, and so is ours.
        const std::vector<PeExport> exports = view.image.NamedExports();
        // Stops on a difference in length, because the loop indexes both lists by the same i.
        ASSERT_EQ(expected.size(), exports.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(expected[i].sName, exports[i].sName);
            EXPECT_EQ(expected[i].wOrdinal, exports[i].wOrdinal) << expected[i].sName;
        }
    }
}

// What a Visual Basic user must not have to ship: the runtime DLLs of the compiler.
bool IsSystemDll(const std::string& sDll)
{
    static const char* const aszSystem[] = {"KERNEL32.dll", "WSOCK32.dll", "GDI32.dll", "USER32.dll", "msvcrt.dll"};
    for (const char* szSystem : aszSystem)
        if (_stricmp(sDll.c_str(), szSystem) == 0)
            return true;
    // The prefix is compared without its terminating null: sizeof gives 12, so 11 characters must
    // match and whatever follows them is free.
    static const char szApiSet[] = "api-ms-win-";
    return _strnicmp(sDll.c_str(), szApiSet, sizeof szApiSet - 1) == 0;
}

TEST(SystemDll, OnlyTheSystemsOwnDllsCount)
{
    EXPECT_TRUE(IsSystemDll("kernel32.DLL"));
    EXPECT_TRUE(IsSystemDll("api-ms-win-crt-runtime-l1-1-0.dll"));
    EXPECT_FALSE(IsSystemDll("libgcc_s_dw2-1.dll"));
    EXPECT_FALSE(IsSystemDll("libstdc++-6.dll"));
    EXPECT_FALSE(IsSystemDll("libwinpthread-1.dll"));
    // WS2_32.dll belongs to Windows too, but it is not in the list, so a move to Windows Sockets 2
    // would fail the import test.
    EXPECT_FALSE(IsSystemDll("WS2_32.dll"));
}

TEST_F(DllImages, ImportOnlySystemDllsAndWindowsSockets11)
{
    for (const ImageView& view : m_views) {
        SCOPED_TRACE(view.szName);
        const std::vector<std::string> dlls = view.image.ImportedDlls();
        bool bWsock32 = false;
        for (const std::string& sDll : dlls) {
            EXPECT_TRUE(IsSystemDll(sDll)) << sDll << " would have to travel with VBKEVU.dll";
            bWsock32 = bWsock32 || _stricmp(sDll.c_str(), "WSOCK32.dll") == 0;
        }
        EXPECT_TRUE(bWsock32) << "the sockets come from Windows Sockets 1.1";
        // DLLs loaded on first use stand in a directory of their own, which ImportedDlls does not
        // read; a size of 0 means there are none.
        EXPECT_EQ(0u, view.image.Directory(IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT).Size) << "no DLL is loaded later";
    }
}

TEST(DllExports, ResolveAlikeByOrdinalAndByNameAndNothingElse)
{
    CVbkevuDll dll;
    ASSERT_NE(static_cast<HMODULE>(NULL), dll.Handle());
    for (const ExportName& name : THE_EXPORTS) {
        SCOPED_TRACE(name.szName);
        const FARPROC pfnByName = GetProcAddress(dll.Handle(), name.szName);
        // Needed before the comparison below, where two failed lookups would both be null and
        // count as equal.
        EXPECT_NE(static_cast<FARPROC>(NULL), pfnByName);
        EXPECT_EQ(pfnByName, GetProcAddress(dll.Handle(), MAKEINTRESOURCEA(name.wOrdinal)));
    }
    // Ordinal 10 is the first one past the nine in THE_EXPORTS.
    EXPECT_EQ(static_cast<FARPROC>(NULL), GetProcAddress(dll.Handle(), MAKEINTRESOURCEA(10)));
    for (const char* szUndecorated : {"KEVU_Connect", "KEVU_Connect@8", "DllMain", "DllMain@12"})
        EXPECT_EQ(static_cast<FARPROC>(NULL), GetProcAddress(dll.Handle(), szUndecorated)) << szUndecorated;
}

} // namespace
