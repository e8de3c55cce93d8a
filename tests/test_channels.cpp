// The two channels against a scripted device: the telemetry greeting, the Rcode version check, the
// value query, and connecting by a dotted address text.
#include "kevuh25.h"
#include "listener/listener.h"
#include "tests/device_scripts.h"
#include "tests/guarded_buffer.h"
#include "tests/scripted_peer.h"
#include "tests/test_address.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

// An upper limit, not a measured time: a client that closes promptly ends the wait long before it.
// It has to be longer than the receive window, because some refusals come only when that window
// has run out.
const int MS_CLIENT_CLOSE = 5000;
// Held without its terminating NUL. What travels on the wire ends in one, so each script below
// passes it through Text first.
const std::string VERSION_QUERY = ValueQuery("NL_Version");

// A peer whose script closes the connection itself cannot see the client close it.
bool ClosesItself(const std::vector<PeerStep>& script)
{
    // The emptiness test has to come first, as back() of an empty vector is undefined. Just the
    // last step counts.
    return !script.empty() && script.back().kind == PeerStep::CLOSE;
}

// Takes the string by value and hands back the changed copy, so calls can be nested: the greeting
// case for the last two bytes changes byte 10 and then byte 11 of one greeting. ib must lie inside
// the string.
std::string WithByte(std::string s, size_t ib, char ch)
{
    s[ib] = ch;
    return s;
}

// ---- The telemetry greeting ----

struct GreetingCase {
    const char* szName;
    std::vector<PeerStep> script;
    // Expected of Connect and of IsOpen alike: a refused connect must not leave a half-usable
    // channel behind.
    bool bAccepted;
};

// Each case gets a peer and a channel of its own. The peer checks the client's bytes against its
// script, the test checks the client's verdict, and Received() shows that nothing was sent beyond
// the hello, even after a greeting that is refused.
TEST(TelemetryChannel, GreetingIsCheckedAndARefusedChannelIsClosed)
{
    // Together the versions pin the rule that the first number is exactly 2 and the second is
    // above 50. Comparing the pair as one growing number would wrongly accept 3.51, and looking at
    // the second number alone would accept 1.255.
    const GreetingCase cases[] = {
        {"version 2.51", GreetingScript(Greeting(2, 51)), true},
        {"version 2.255", GreetingScript(Greeting(2, 255)), true},
        {"any last two bytes", GreetingScript(WithByte(WithByte(Greeting(2, 51), 10, '\0'), 11, '\xFF')), true},
        {"version 2.50", GreetingScript(Greeting(2, 50)), false},
        {"version 2.0", GreetingScript(Greeting(2, 0)), false},
        {"version 3.51", GreetingScript(Greeting(3, 51)), false},
        {"version 1.255", GreetingScript(Greeting(1, 255)), false},
        {"the name goes on in its eighth byte", GreetingScript(WithByte(Greeting(2, 51), 7, 'x')), false},
        {"the name differs in its first byte", GreetingScript(WithByte(Greeting(2, 51), 0, 'M')), false},
        {"the server closes instead of greeting", {Expect(TELEMETRY_HELLO_BYTES), Close()}, false},
    };
    for (const GreetingCase& c : cases) {
        SCOPED_TRACE(c.szName);
        // The peer comes before the channel connects, since a connect to a port where nothing
        // listens fails.
        CScriptedPeer peer(TELEMETRY_PORT, c.script);
        CTelemetrySocket channel;
        EXPECT_EQ(c.bAccepted, channel.Connect(TestAddress()));
        EXPECT_EQ(c.bAccepted, channel.IsOpen());
        EXPECT_TRUE(peer.Finish()) << peer.Failure();
        // An accepted channel stays open until the end of the loop body, so waiting here for its
        // close would just use up the limit.
        if (!c.bAccepted && !ClosesItself(c.script)) {
            EXPECT_TRUE(peer.WaitForClientClose(MS_CLIENT_CLOSE)) << "the refused connection is closed";
        }
        EXPECT_EQ(TELEMETRY_HELLO_BYTES, peer.Received()) << "the client sends only the byte 0x20";
    }
}

TEST(TelemetryChannel, AGreetingOfElevenBytesIsRefusedAfterTheReceiveWindow)
{
    // The eleven bytes are the start of a greeting of version 2.51, which is accepted when whole,
    // so the missing last byte is the sole reason for the refusal. The script does not close the
    // connection, so the client can notice the lack only by its receive window running out.
    CScriptedPeer peer(TELEMETRY_PORT, GreetingScript(Greeting(2, 51).substr(0, CB_GREETING - 1)));
    CTelemetrySocket channel;
    EXPECT_FALSE(channel.Connect(TestAddress()));
    EXPECT_FALSE(channel.IsOpen());
    EXPECT_TRUE(peer.WaitForClientClose(MS_CLIENT_CLOSE));
    EXPECT_EQ(TELEMETRY_HELLO_BYTES, peer.Received());
}

// ---- The Rcode version check ----

struct VersionCase {
    const char* szName;
    // What the interpreter does once it has read the query.
    std::vector<PeerStep> answer;
    bool bAccepted;
};

TEST(RcodeChannel, VersionAbove250IsAcceptedAndABannerBeforeTheQueryIsDropped)
{
    // The limit is 251, compared as a signed 16-bit number: 65535 becomes -1 and is too low, not
    // very high. In the case of the differing echo the value 300 would pass by itself, so that
    // refusal can come only from the echo check.
    const VersionCase cases[] = {
        {"251", {Send(Text(VERSION_QUERY)), Send(Text("251"))}, true},
        {"250", {Send(Text(VERSION_QUERY)), Send(Text("250"))}, false},
        {"65535 reads as -1", {Send(Text(VERSION_QUERY)), Send(Text("65535"))}, false},
        {"a text without digits reads as 0", {Send(Text(VERSION_QUERY)), Send(Text("none"))}, false},
        {"the echo differs", {Send(Text(ValueQuery("NL_Versiom"))), Send(Text("300"))}, false},
        {"the interpreter closes", {Close()}, false},
    };
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(c.szName);
        // The banner comes at once; the client's purge after its pause must drop it, or it would
        // be read as the echo.
        const std::vector<PeerStep> script =
            Joined({{Send(Text("Rcode interpreter ready")), Expect(Text(VERSION_QUERY))}, c.answer});
        CScriptedPeer peer(RCODE_PORT, script);
        CRcodeSocket channel;
        // Called without a mode, Connect makes the pause and the purge that the banner case
        // depends on. The prompt connect, which asks without waiting, is tested further down.
        EXPECT_EQ(c.bAccepted, channel.Connect(TestAddress()));
        EXPECT_EQ(c.bAccepted, channel.IsOpen());
        EXPECT_TRUE(peer.Finish()) << peer.Failure();
        if (!c.bAccepted && !ClosesItself(script)) {
            EXPECT_TRUE(peer.WaitForClientClose(MS_CLIENT_CLOSE)) << "the refused connection is closed";
        }
        // The query is spelled out here and not built with ValueQuery, so a mistake in that helper
        // cannot make both sides agree.
        EXPECT_EQ(Text("PRINT:%d:NL_Version"), peer.Received()) << "the query and its NUL, nothing else";
    }
}

// ---- The prompt Rcode connect of the handles ----

struct PromptCase {
    const char* szName;
    // The interpreter's side; a connect it accepts is followed by one raw command and its reply.
    std::vector<PeerStep> script;
    // How often the query must be sent: 1 when the first answer settles the matter, 2 when the
    // client has to ask again after the pause.
    int cQueries;
    // FAILURE_NONE marks a connect that must succeed; the test derives bAccepted from it.
    CHANNEL_FAILURE eFailure;
    // The version handed back through Connect's second argument. It is filled in for a version
    // that is refused too, such as 250, and is -1 where no valid version was read.
    rcword wVersion;
};

TEST(RcodeChannel, APromptConnectAsksAtOnceAndAsksAgainAfterThePauseWhenNoEchoCame)
{
    const std::string sQuery = Text(VERSION_QUERY);
    // A complete answer is two strings, each with its own NUL: the echo of the query and then the
    // value.
    const std::string sAnswer = sQuery + Text("300");
    // In the case of the glued greeting the first string runs on to the echo's NUL and reads
    // "Rcode interpreter readyPRINT:%d:NL_Version", which is no echo, so the client must ask
    // again. Where both queries are answered in one piece, the second echo and its 300 are surplus
    // and have to be taken off the stream before the channel is used.
    const PromptCase cases[] = {
        {"answered at once", {Expect(sQuery), Send(sAnswer)}, 1, FAILURE_NONE, 300},
        {"a greeting of its own first is skipped",
         {Send(Text("Rcode interpreter ready")), Expect(sQuery), Send(sAnswer)}, 1, FAILURE_NONE, 300},
        {"the query of its first moments dropped", {Expect(sQuery), Expect(sQuery), Send(sAnswer)}, 2, FAILURE_NONE, 300},
        {"a greeting without its NUL glued to the echo",
         {Send("Rcode interpreter ready"), Expect(sQuery), Send(sAnswer), Expect(sQuery), Send(sAnswer)}, 2,
         FAILURE_NONE, 300},
        {"both queries answered after the second, in one piece",
         {Expect(sQuery), Expect(sQuery), Send(sAnswer + sAnswer)}, 2, FAILURE_NONE, 300},
        {"too old", {Expect(sQuery), Send(sQuery + Text("250"))}, 1, FAILURE_VERSION, 250},
        {"too old, after the pause", {Expect(sQuery), Expect(sQuery), Send(sQuery + Text("250"))}, 2, FAILURE_VERSION,
         250},
        // Asked again after the pause, the first string is the echo as the paused connect reads it.
        {"another query's echo, twice",
         {Expect(sQuery), Send(Text(ValueQuery("NL_Ticks")) + Text("300")), Expect(sQuery),
          Send(Text(ValueQuery("NL_Ticks")) + Text("300"))},
         2, FAILURE_REPLY, -1},
        {"the interpreter closes", {Expect(sQuery), Close()}, 1, FAILURE_CLOSED, -1},
    };
    const std::string sCommand = Text("SET a 1");
    for (const PromptCase& c : cases) {
        SCOPED_TRACE(c.szName);
        const bool bAccepted = c.eFailure == FAILURE_NONE;
        // Only an accepted channel can go on to send a command, so the command and its reply are
        // added to the script for those cases alone. A refused case ends with its own script.
        CScriptedPeer peer(RCODE_PORT, bAccepted ? Joined({c.script, {Expect(sCommand), Send(Text("OK"))}}) : c.script);
        CRcodeSocket channel;
        // Starts at the value expected where no version was read, so those cases hold whether
        // Connect leaves it alone or writes -1.
        rcword wVersion = -1;
        // The steady clock does not jump when the system time is set, so the measured span is the
        // duration of Connect.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(bAccepted, channel.Connect(TestAddress(), &wVersion, RCODE_CONNECT_PROMPT));
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(bAccepted, channel.IsOpen());
        EXPECT_EQ(c.wVersion, wVersion);
        if (!bAccepted) {
            EXPECT_EQ(c.eFailure, channel.Failure());
        }
        if (c.cQueries == 2) {
            // Asked again only once the paused connect's pause would have passed (the tick clock
            // may step by up to 16 ms).
            EXPECT_GE(ms, 480) << "the second query waited for the pause";
        }
        if (bAccepted) {
            // Nothing of the connect's own answers is left for a command's reply.
            char szReply[16];
            ASSERT_TRUE(channel.SendString("SET a 1"));
            // ASSERT and not EXPECT: after a failed receive szReply could be uninitialised, and
            // the comparison below would read it.
            ASSERT_TRUE(channel.ReceiveString(szReply, sizeof szReply));
            EXPECT_STREQ("OK", szReply);
            EXPECT_FALSE(channel.IsOwed());
        }
        // Asked after the command exchange, because the script of an accepted case ends with the
        // reply to that command.
        EXPECT_TRUE(peer.Finish()) << peer.Failure();
        std::string sSent = Repeated(sQuery, c.cQueries);
        if (bAccepted)
            sSent += sCommand;
        EXPECT_EQ(sSent, peer.Received()) << "the query, once or twice, and nothing else";
    }
}

// ---- The value query ----

struct EchoCase {
    const char* szName;
    std::string sEcho;
    bool bAccepted;
};

TEST(RcodeQuery, TheEchoMustBeginWithTheQueryOrTheValueIsNotRead)
{
    const std::string sQuery = ValueQuery("speed");
    // The rule is a case-sensitive prefix match: the echo may be longer than the query but not
    // shorter. Changing the character at index 7 turns "PRINT:%d:speed" into "PRINT:%i:speed", and
    // the case before last drops the final character, so a match of the common part alone would
    // accept it.
    const EchoCase cases[] = {
        {"the query", sQuery, true},
        {"the query and a carriage return", sQuery + "\r", true},
        {"the query and more", sQuery + " = 17\r\n", true},
        {"the last character differs", sQuery.substr(0, sQuery.size() - 1) + "D", false},
        {"the first character differs", "Q" + sQuery.substr(1), false},
        {"a character in the middle differs", WithByte(sQuery, 7, 'i'), false},
        {"the query without its last character", sQuery.substr(0, sQuery.size() - 1), false},
        {"empty", "", false},
    };
    // All cases share one connection, so the script strings their exchanges together in the order
    // in which the loop below asks. A value left over from one case would disturb the next.
    std::vector<PeerStep> script;
    for (const EchoCase& c : cases)
        script = Joined({script, ValueScript("speed", "17", c.sEcho)});
    // One more exchange follows the last case, whose echo is wrong, so that its leftover value is
    // dealt with too. Its value 23 differs from the 17 of the others, so a stale value read in its
    // place would show.
    CScriptedPeer peer(RCODE_PORT, Joined({script, ValueScript("speed", "23")}));
    CRcodeSocket channel;
    // Without the version check the script holds nothing but the queries under test.
    ASSERT_TRUE(OpenWithoutHandshake(&channel, RCODE_PORT));
    for (const EchoCase& c : cases) {
        SCOPED_TRACE(c.szName);
        // The value string after a wrong echo is the answer to that query all the same: the next
        // query takes it first and never reads it as its own echo.
        EXPECT_EQ(c.bAccepted ? 17 : -1, channel.GetVariable("speed"));
    }
    EXPECT_EQ(23, channel.GetVariable("speed"));
    EXPECT_FALSE(channel.IsOwed());
    EXPECT_TRUE(peer.Finish()) << peer.Failure();
    EXPECT_TRUE(channel.IsOpen()) << "a failed query leaves the channel open";
}

struct ValueCase {
    const char* szText;
    rcword wExpected;
};

TEST(RcodeQuery, TheValueTextReadsAsAtoiCutToSixteenBits)
{
    // The cut keeps the low 16 bits: 70000 - 65536 = 4464, and 32768 becomes -32768. Saturation
    // comes first, so 4294967296 turns into 2147483647, whose low 16 bits are all ones and read as
    // -1; plain wrapping would give 0. In the same way -99999999999 becomes -2147483648, whose low
    // 16 bits are 0.
    const ValueCase cases[] = {
        {"251", 251},
        {"-7", -7},
        {"+12", 12},
        {"  42abc", 42},
        {"\t\n 5", 5},
        {"12 34", 12},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"0x10", 0},
        {"32767", 32767},
        {"32768", -32768},
        {"65535", -1},
        {"70000", 4464},
        // Past the 32-bit range the number saturates, as the Windows runtime's atoi does, and
        // only then is cut to 16 bits.
        {"4294967296", -1},
        {"99999999999", -1},
        {"-99999999999", 0},
    };
    std::vector<PeerStep> script;
    for (const ValueCase& c : cases)
        script = Joined({script, ValueScript("v", c.szText)});
    CScriptedPeer peer(RCODE_PORT, script);
    CRcodeSocket channel;
    ASSERT_TRUE(OpenWithoutHandshake(&channel, RCODE_PORT));
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.szText);
        // -1 is also what a failed query returns, so the result alone does not tell a value of
        // 65535 from a failure.
        EXPECT_EQ(c.wExpected, channel.GetVariable("v"));
    }
    EXPECT_TRUE(peer.Finish()) << peer.Failure();
}

TEST(RcodeQuery, NamesOfUpTo54CharactersAreSentAndLongerOnesAreRefusedUnsent)
{
    // "PRINT:%d:" is 9 characters, so a name of 54 makes a query of 63 characters, or 64 bytes
    // with its NUL. One character more goes past that.
    const std::string sFits(54, 'n');
    const std::string sTooLong(55, 'n');
    CScriptedPeer peer(RCODE_PORT, Joined({ValueScript(sFits, "3"), ValueScript("after", "4")}));
    CRcodeSocket channel;
    ASSERT_TRUE(OpenWithoutHandshake(&channel, RCODE_PORT));
    EXPECT_EQ(3, channel.GetVariable(sFits.c_str()));
    // Refused before anything is sent, so the next query the peer sees is the one for "after". Had
    // the long name gone out, the peer's script and the comparison of received bytes would both
    // fail.
    EXPECT_EQ(-1, channel.GetVariable(sTooLong.c_str()));
    EXPECT_EQ(4, channel.GetVariable("after"));
    EXPECT_TRUE(peer.Finish()) << peer.Failure();
    EXPECT_EQ(Text(ValueQuery(sFits)) + Text(ValueQuery("after")), peer.Received());
}

// ---- Dotted addresses ----

struct AddressCase {
    const char* szText;
    bool bParsed;
    // Compared only when bParsed is set; the refused cases leave it at zeros.
    BYTE abAddress[4];
};

TEST(DottedAddress, FourNumbersOfZeroTo255AreParsedAsScanfReadsThem)
{
    // White space is skipped before a number but not before a dot, so " 1. 2. 3. 4" parses and "1
    // .2.3.4" does not. A sign is allowed as long as the value stays in range, so "-0" is 0.
    // Leading zeros do not mean octal, and text after the fourth number is ignored.
    const AddressCase cases[] = {
        {"10.0.0.7", true, {10, 0, 0, 7}},
        {"0.0.0.0", true, {0, 0, 0, 0}},
        {"255.255.255.255", true, {255, 255, 255, 255}},
        {" 1. 2. 3. 4", true, {1, 2, 3, 4}},
        {"+1.2.3.-0", true, {1, 2, 3, 0}},
        {"1.2.3.4junk", true, {1, 2, 3, 4}},
        {"001.02.3.4", true, {1, 2, 3, 4}},
        {"10.0.0", false, {}},
        {"192.168.1.300", false, {}},
        {"256.0.0.1", false, {}},
        {"1.2.3.99999999999", false, {}},
        {"-1.0.0.0", false, {}},
        {"1 .2.3.4", false, {}},
        {"1..2.3", false, {}},
        {"1.2.3.", false, {}},
        {"a.b.c.d", false, {}},
        {"", false, {}},
    };
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(c.szText);
        CGuardedBuffer address(4);
        EXPECT_EQ(c.bParsed, ParseDottedAddress(address.Data(), c.szText));
        if (c.bParsed) {
            EXPECT_EQ(0, memcmp(address.Data(), c.abAddress, 4));
        } else {
            EXPECT_TRUE(address.Untouched());
        }
        EXPECT_TRUE(address.GuardsIntact());
    }
}

TEST(DottedAddress, ConnectDottedWithABadTextReachesNoServer)
{
    // This test's own address with its last number raised by 256: cut to 8 bits it would name
    // the listening servers.
    const BYTE* pb = TestAddress();
    // Adding 256 to a last number of 1 to 254 gives 257 to 510, still three digits, so the text
    // has at most 15 characters and its NUL.
    char szWrapped[32];
    snprintf(szWrapped, sizeof szWrapped, "%u.%u.%u.%u", pb[0], pb[1], pb[2], pb[3] + 256u);
    const std::string sThree = TestAddressText().substr(0, TestAddressText().rfind('.'));
    // The first two entries point into szWrapped and sThree, which must therefore outlive the
    // array.
    const char* const aszBad[] = {szWrapped, sThree.c_str(), "", "localhost"};

    // Both ports have a listener, so a connect that wrongly went ahead would succeed and be seen,
    // not merely fail for want of a server.
    CListener telemetry;
    CListener rcode;
    ASSERT_TRUE(telemetry.Listen(TestAddress(), TELEMETRY_PORT));
    ASSERT_TRUE(rcode.Listen(TestAddress(), RCODE_PORT));
    for (const char* szBad : aszBad) {
        SCOPED_TRACE(szBad);
        CTelemetrySocket telemetryChannel;
        CRcodeSocket rcodeChannel;
        EXPECT_FALSE(telemetryChannel.ConnectDotted(szBad));
        EXPECT_FALSE(rcodeChannel.ConnectDotted(szBad));
        EXPECT_FALSE(telemetryChannel.IsOpen());
        EXPECT_FALSE(rcodeChannel.IsOpen());
    }
    // Asked once after all the texts: a connection made by any of them would be waiting to be
    // accepted here.
    EXPECT_EQ(INVALID_SOCKET, telemetry.Accept(100)) << "no connection was made";
    EXPECT_EQ(INVALID_SOCKET, rcode.Accept(100)) << "no connection was made";
}

TEST(DottedAddress, ConnectDottedWithAGoodTextConnectsBothChannels)
{
    // Both peers need scripts that end in acceptance, because ConnectDotted goes through the same
    // greeting and version checks as Connect.
    CScriptedPeer telemetry(TELEMETRY_PORT, GreetingScript());
    CScriptedPeer rcode(RCODE_PORT, VersionScript());
    CTelemetrySocket telemetryChannel;
    CRcodeSocket rcodeChannel;
    EXPECT_TRUE(telemetryChannel.ConnectDotted(TestAddressText().c_str()));
    EXPECT_TRUE(rcodeChannel.ConnectDotted(TestAddressText().c_str()));
    EXPECT_TRUE(telemetry.Finish()) << telemetry.Failure();
    EXPECT_TRUE(rcode.Finish()) << rcode.Failure();
}

} // namespace
