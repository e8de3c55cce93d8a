// VBKEVU.dll loaded by name from the test's own folder, as a Visual Basic program loads it. These
// tests hold no copy of the library's insides: every call goes through GetProcAddress.
#pragma once

#include "VBKEVU/VBKEVU.h"

#include <windows.h>

// The nine exported names and their ordinals.
struct ExportName {
    const char* szName;
    WORD wOrdinal;
};

const ExportName THE_EXPORTS[] = {
    {"_KEVU_Connect@8", 1},
    {"_KEVU_Disconnect@0", 2},
    {"_KEVU_GetColorData@4", 3},
    {"_KEVU_GetLargeImage@4", 4},
    {"_KEVU_GetValue@8", 5},
    {"_KEVU_PurgeReply@0", 6},
    {"_KEVU_ReceiveRcodeReply@8", 7},
    {"_KEVU_RenderMergedColorDetect@8", 8},
    {"_KEVU_SendCommandString@4", 9},
};

class CVbkevuDll {
public:
    CVbkevuDll() : m_hModule(LoadLibraryA("VBKEVU.dll")) {}
    ~CVbkevuDll() { Free(); }
    CVbkevuDll(const CVbkevuDll&) = delete;
    CVbkevuDll& operator=(const CVbkevuDll&) = delete;

    HMODULE Handle() const { return m_hModule; }

    // Unloads the library; true when FreeLibrary succeeded.
    bool Free()
    {
        const HMODULE hModule = m_hModule;
        m_hModule = NULL;
        return hModule != NULL && FreeLibrary(hModule) != FALSE;
    }

    // The export of that name as the caller's exact pointer type, e.g. decltype(&KEVU_Connect);
    // null when it is missing. The cast goes through void (*)(), which matches any function type.
    template <typename PFN>
    PFN Export(const char* szName) const
    {
        return reinterpret_cast<PFN>(reinterpret_cast<void (*)()>(GetProcAddress(m_hModule, szName)));
    }

private:
    HMODULE m_hModule;
};
