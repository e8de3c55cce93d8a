#include "tests/test_address.h"

#include <cstdio>
#include <cstdlib>

namespace {

struct ADDRESS {
    BYTE ab[4];
};

ADDRESS OwnAddress()
{
    // Under Wine the process id is Wine's own, which other Wine prefixes reuse; the emulator
    // script passes the system's process id, unique on the machine, in its place.
    const char* szSystemId = getenv("KEVU_SYSTEM_PID");
    const DWORD dwId = szSystemId != NULL ? static_cast<DWORD>(strtoul(szSystemId, NULL, 10)) : GetCurrentProcessId();
    ADDRESS address;
    address.ab[0] = 127;
    address.ab[1] = static_cast<BYTE>(dwId / 254 / 256 % 64); // 0 to 63: its range of tests/addresses.txt
    address.ab[2] = static_cast<BYTE>(dwId / 254 % 256);
    address.ab[3] = static_cast<BYTE>(1 + dwId % 254); // never .0 or .255
    return address;
}

} // namespace

const BYTE* TestAddress()
{
    // Made once, whichever of a test's threads asks first.
    static const ADDRESS address = OwnAddress();
    return address.ab;
}

const BYTE* RelayTestAddress()
{
    static const ADDRESS address = [] {
        ADDRESS relay = OwnAddress();
        relay.ab[1] = static_cast<BYTE>(relay.ab[1] + 128);
        return relay;
    }();
    return address.ab;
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
