// What kevu serve lets through: the listening address as given on the command line, the Host
// headers that name it, the origins of state-changing requests, and the token.
#include "tools/serve/request_guard.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Runs each text through ParseListenAddress. Ports from 1 to 65535 are taken, and neither a sign,
// a trailing letter nor a run of leading zeros passes: "0008080" is refused although its value
// would fit. The hosts taken are IPv4 addresses and localhost, which comes back in lower case.
TEST(ListenAddress, TakesAddressesAndRefusesTheRest)
{
    const struct {
        const char* szText;
        bool bTaken;
        const char* szHost;
        int nPort;
    } aCases[] = {
        {"127.0.0.1:8080", true, "127.0.0.1", 8080},
        {"0.0.0.0:80", true, "0.0.0.0", 80},
        {"LocalHost:65535", true, "localhost", 65535},
        {"192.168.1.20:1", true, "192.168.1.20", 1},
        {"127.0.0.1", false, "", 0},
        {"127.0.0.1:", false, "", 0},
        {":8080", false, "", 0},
        {"127.0.0.1:0", false, "", 0},
        {"127.0.0.1:65536", false, "", 0},
        {"127.0.0.1:80a", false, "", 0},
        {"127.0.0.1:-80", false, "", 0},
        {"127.0.0.1:0008080", false, "", 0},
        {"example.com:8080", false, "", 0},
        {"[::1]:8080", false, "", 0},
        {"256.0.0.1:8080", false, "", 0},
    };
    for (const auto& c : aCases) {
        // Values that no case yields, so that a refused text can be seen to leave both fields as
        // they were.
        LISTEN_ADDRESS address = {"untouched", 7};
        EXPECT_EQ(ParseListenAddress(c.szText, &address), c.bTaken) << c.szText;
        EXPECT_EQ(address.sHost, c.bTaken ? c.szHost : "untouched") << c.szText;
        EXPECT_EQ(address.nPort, c.bTaken ? c.nPort : 7) << c.szText;
    }
}

TEST(ListenAddress, LoopbackIsThisMachineAlone)
{
    for (const char* szHost : {"127.0.0.1", "127.255.3.4", "localhost", "LOCALHOST"})
        EXPECT_TRUE(IsLoopbackHost(szHost)) << szHost;
    for (const char* szHost : {"0.0.0.0", "128.0.0.1", "10.0.0.1", "localhost.example", "127.0.0"})
        EXPECT_FALSE(IsLoopbackHost(szHost)) << szHost;
}

TEST(RequestGuard, HostMustNameTheListeningAddress)
{
    const struct {
        const char* szListen;
        const char* szHostHeader;
        bool bAllowed;
    } aCases[] = {
        {"127.0.0.1:8080", "127.0.0.1:8080", true},
        {"127.0.0.1:8080", "localhost:8080", true},
        {"127.0.0.1:8080", "LOCALHOST:8080", true},
        // A name that a page's site can point at 127.0.0.1 at will.
        {"127.0.0.1:8080", "attacker.example:8080", false},
        {"127.0.0.1:8080", "localhost.attacker.example:8080", false},
        {"127.0.0.1:8080", "127.0.0.1:8081", false},
        {"127.0.0.1:8080", "127.0.0.1", false},
        {"127.0.0.1:8080", "", false},
        {"127.0.0.1:8080", "127.0.0.2:8080", false},
        {"127.0.0.1:80", "127.0.0.1", true},
        {"127.0.0.1:80", "localhost", true},
        {"127.0.0.5:8080", "127.0.0.5:8080", true},
        {"127.0.0.5:8080", "127.0.0.1:8080", false},
        {"localhost:8080", "127.0.0.1:8080", true},
        {"localhost:8080", "localhost:8080", true},
        {"192.168.1.20:8080", "192.168.1.20:8080", true},
        {"192.168.1.20:8080", "localhost:8080", false},
        {"192.168.1.20:8080", "robot-laptop:8080", false},
        {"0.0.0.0:8080", "192.168.1.20:8080", true},
        {"0.0.0.0:8080", "127.0.0.1:8080", true},
        {"0.0.0.0:8080", "attacker.example:8080", false},
        {"0.0.0.0:8080", "192.168.1.20:9090", false},
    };
    for (const auto& c : aCases) {
        LISTEN_ADDRESS address;
        // An assertion rather than an expectation: if the address were refused, the guard below
        // would be built from one that was never filled in.
        ASSERT_TRUE(ParseListenAddress(c.szListen, &address)) << c.szListen;
        const CRequestGuard guard(address, "token");
        EXPECT_EQ(guard.IsHostAllowed(c.szHostHeader), c.bAllowed) << c.szListen << " Host: " << c.szHostHeader;
    }
}

TEST(RequestGuard, StateChangesOnlyFromTheServersOwnOrigin)
{
    const CRequestGuard guard({"127.0.0.1", 8080}, "token");
    const struct {
        const char* szOrigin;
        const char* szHost;
        bool bSame;
    } aCases[] = {
        {"", "127.0.0.1:8080", true},
        {"http://127.0.0.1:8080", "127.0.0.1:8080", true},
        {"http://LOCALHOST:8080", "localhost:8080", true},
        {"http://attacker.example", "127.0.0.1:8080", false},
        {"http://127.0.0.1:8081", "127.0.0.1:8080", false},
        {"https://127.0.0.1:8080", "127.0.0.1:8080", false},
        {"null", "127.0.0.1:8080", false},
        {"http://localhost:8080", "127.0.0.1:8080", false},
    };
    for (const auto& c : aCases)
        EXPECT_EQ(guard.IsSameOrigin(c.szOrigin, c.szHost), c.bSame) << "Origin: " << c.szOrigin;
}

// Each wrong token differs in one way: empty, a digit short, a digit long, in upper case, or wrong
// in its first or last digit alone. A comparison that stopped at the shorter length or ignored
// case would let one of them through.
TEST(RequestGuard, TokenMustBeWholeAndExact)
{
    const CRequestGuard guard({"127.0.0.1", 8080}, "0123456789abcdef0123456789abcdef");
    EXPECT_TRUE(guard.IsTokenRight("0123456789abcdef0123456789abcdef"));
    for (const char* szGiven : {"", "0123456789abcdef0123456789abcde", "0123456789abcdef0123456789abcdef0",
                                "0123456789ABCDEF0123456789ABCDEF", "1123456789abcdef0123456789abcdef",
                                "0123456789abcdef0123456789abcdee"})
        EXPECT_FALSE(guard.IsTokenRight(szGiven)) << szGiven;
}

TEST(RequestGuard, TokensAreLongAndNeverTheSame)
{
    std::set<std::string> asSeen;
    for (int i = 0; i < 100; ++i) {
        const std::string sToken = MakeToken();
        // 32 hexadecimal digits have room for 128 bits, so a repeat among 100 tokens would not be
        // put down to chance.
        EXPECT_EQ(sToken.size(), 32u);
        EXPECT_EQ(sToken.find_first_not_of("0123456789abcdef"), std::string::npos) << sToken;
        // The second member of insert's result is false when the set already holds the token.
        EXPECT_TRUE(asSeen.insert(sToken).second) << sToken;
    }
}

} // namespace
