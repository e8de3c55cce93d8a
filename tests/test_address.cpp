#include "tests/test_address.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

const BYTE* TestAddress()
{
    static BYTE abAddress[4];
    // Under Wine the process id is Wine's own, which other Wine prefixes reuse; the emulator
    // script passes the system's process id, unique on the machine, in its place.
    const char* szSystemId = getenv("KEVU_SYSTEM_PID");
    const DWORD dwId = szSystemId != NULL ? static_cast<DWORD>(strtoul(szSystemId, NULL, 10)) : GetCurrentProcessId();
    abAddress[0] = 127;
    abAddress[1] = static_cast<BYTE>(dwId / 254 / 256 % 64); // 0 to 63: its range of tests/addresses.txt
    abAddress[2] = static_cast<BYTE>(dwId / 254 % 256);
    abAddress[3] = static_cast<BYTE>(1 + dwId % 254); // never .0 or .255
    return abAddress;
}

const BYTE* RelayTestAddress()
{
    static BYTE abAddress[4];
    memcpy(abAddress, TestAddress(), 4);
    abAddress[1] = static_cast<BYTE>(abAddress[1] + 128);
    return abAddress;
}

static std::string AddressText(const BYTE* pb)
{
    char sz[16];
    std::snprintf(sz, sizeof sz, "%u.%u.%u.%u", pb[0], pb[1], pb[2], pb[3]);
    return sz;
}

std::string TestAddressText()
{
    return AddressText(TestAddress());
}

std::string RelayTestAddressText()
{
    return AddressText(RelayTestAddress());
}
