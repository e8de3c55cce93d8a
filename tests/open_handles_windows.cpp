#include "tests/open_handles.h"

#include <windows.h>

#include <cstddef>
#include <vector>

namespace {

// An entry of the system's handle table (NtQuerySystemInformation, SystemHandleInformation).
struct SystemHandleEntry {
    ULONG dwOwnerProcessId;
    BYTE bObjectType;
    BYTE bFlags;
    USHORT wHandle;
    PVOID pObject;
    ACCESS_MASK dwAccess;
};

struct SystemHandleTable {
    ULONG cEntries;
    SystemHandleEntry aEntries[1];
};

typedef LONG(WINAPI* PFNQUERYSYSTEMINFORMATION)(ULONG, PVOID, ULONG, PULONG);

const ULONG SYSTEM_HANDLE_INFORMATION = 16;
const LONG STATUS_INFO_LENGTH_MISMATCH = static_cast<LONG>(0xC0000004L);
// A table larger than this is not read; no test process comes near it.
const size_t CB_TABLE_MAX = 64 * 1024 * 1024;

// This process's entries in the system's handle table, or -1.
int CountInHandleTable()
{
    const HMODULE hNtdll = GetModuleHandleA("ntdll.dll");
    const auto pfnQuery = reinterpret_cast<PFNQUERYSYSTEMINFORMATION>(
        reinterpret_cast<void (*)()>(GetProcAddress(hNtdll, "NtQuerySystemInformation")));
    if (pfnQuery == NULL)
        return -1;
    std::vector<BYTE> vbTable(64 * 1024);
    LONG lStatus;
    ULONG cbNeeded = 0;
    while ((lStatus = pfnQuery(SYSTEM_HANDLE_INFORMATION, vbTable.data(), static_cast<ULONG>(vbTable.size()),
                               &cbNeeded)) == STATUS_INFO_LENGTH_MISMATCH) {
        if (vbTable.size() >= CB_TABLE_MAX)
            return -1;
        vbTable.resize(vbTable.size() * 2);
    }
    if (lStatus != 0)
        return -1;
    const SystemHandleTable* pTable = reinterpret_cast<const SystemHandleTable*>(vbTable.data());
    if (offsetof(SystemHandleTable, aEntries) + pTable->cEntries * sizeof(SystemHandleEntry) > vbTable.size())
        return -1;
    const DWORD dwProcessId = GetCurrentProcessId();
    int cHandles = 0;
    for (ULONG i = 0; i < pTable->cEntries; ++i)
        if (pTable->aEntries[i].dwOwnerProcessId == dwProcessId)
            ++cHandles;
    return cHandles;
}

} // namespace

int CountOpenHandles()
{
    DWORD cHandles = 0;
    if (!GetProcessHandleCount(GetCurrentProcess(), &cHandles))
        return -1;
    // No live process holds no handle at all: a count of 0 means the system does not keep it, as
    // Wine does not. Wine's table of all handles does say whose each one is.
    return cHandles != 0 ? static_cast<int>(cHandles) : CountInHandleTable();
}
