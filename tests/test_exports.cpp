// The exported connection and command functions, called as a program calls them, with the two
// channels watched through the library's globals. Every result is compared with exactly -1 or 0.
#include "VBKEVU/VBKEVU.h"
#include "VBKEVU/VBKEVU_internal.h"
#include "listener/listener.h"
#include "tests/assertion_recorder.h"
#include "tests/device_scripts.h"
#include "tests/guarded_buffer.h"
#include "tests/scripted_peer.h"
#include "tests/test_address.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// Plays the device with scripted peers on the telemetry and Rcode ports, calls the exports against
// them and checks results, channel states and the bytes that went over the wire. A peer or
// listener is set up before the client connects, and Finish afterwards tells whether its script
// was met. Tests of the handshake go through KEVU_Connect; tests of a single export mostly open a
// channel with OpenWithoutHandshake, so that their script starts at the command itself. The
// library's two sockets are globals, so what a call leaves open or unread is there for the next
// call, and several tests rely on exactly that.
const KEVU_BOOL VB_TRUE = -1;
const KEVU_BOOL VB_FALSE = 0;
const int MS_CLIENT_CLOSE = 5000;
// KEVU_GetValue fills this many bytes with text and spaces and adds no NUL, so results are
// compared over the whole length and not as C strings.
const int CCH_VALUE = 256;

// ---- Connecting and disconnecting ----

// How a server of the device takes part in a connect.
enum ServerRole {
    ABSENT,   // nothing listens at its port
    UNCALLED, // it listens and must not be connected to
    SCRIPTED, // it plays a script
};

// One server at the test's address, in its role.
class CDeviceServer {
public:
    // Construct this before calling KEVU_Connect, since the server has to be there when the client
    // calls. An uncalled server really listens: with nothing at the port, an unwanted connect
    // would merely fail and go unnoticed.
    CDeviceServer(unsigned short nPort, ServerRole role, const std::vector<PeerStep>& script) : m_role(role)
    {
        if (role == SCRIPTED) {
            m_pPeer.reset(new CScriptedPeer(nPort, script));
        } else if (role == UNCALLED) {
            EXPECT_TRUE(m_listener.Listen(TestAddress(), nPort));
        }
    }

    // A scripted server met its script; an uncalled one got no connection.
    void ExpectServed()
    {
        if (m_role == SCRIPTED) {
            EXPECT_TRUE(m_pPeer->Finish()) << m_pPeer->Failure();
        } else if (m_role == UNCALLED) {
            // A connection made during KEVU_Connect is already queued at the listener by now, so
            // finding none here means that none was made.
            EXPECT_EQ(INVALID_SOCKET, m_listener.Accept(100)) << "this server was not to be connected to";
        }
    }

    // The client has closed its connection, if it had one.
    void ExpectClosedByClient()
    {
        if (m_role == SCRIPTED) {
            EXPECT_TRUE(m_pPeer->WaitForClientClose(MS_CLIENT_CLOSE));
        }
    }

private:
    ServerRole m_role;
    // Set for SCRIPTED alone and null otherwise, so every use has to check m_role first.
    std::unique_ptr<CScriptedPeer> m_pPeer;
    CListener m_listener;
};

// The two open flags describe the channels between KEVU_Connect and KEVU_Disconnect. They are not
// the same as the result: a connect that fails at the Rcode step still leaves the telemetry
// channel open.
struct ConnectCase {
    const char* szName;
    int nConnectRcode;
    ServerRole telemetryRole;
    std::vector<PeerStep> telemetryScript;
    ServerRole rcodeRole;
    std::vector<PeerStep> rcodeScript;
    KEVU_BOOL fExpected;
    bool bTelemetryOpen;
    bool bRcodeOpen;
};

TEST(Connect, OpensTheChannelsAskedForAndDisconnectClosesThem)
{
    // The low 16 bits of the flag decide: 0x10000 leaves 0 and keeps the Rcode channel closed,
    // 0x10001 leaves 1 and opens it. Telemetry comes first, so when its greeting or its server
    // fails, the Rcode server must not be called at all. Version 250 is refused and 251 accepted,
    // which pins the limit from both sides.
    const ConnectCase cases[] = {
        {"flag 0", 0, SCRIPTED, GreetingScript(), UNCALLED, {}, VB_TRUE, true, false},
        {"flag 0x10000 reads as 0", 0x10000, SCRIPTED, GreetingScript(), UNCALLED, {}, VB_TRUE, true, false},
        {"flag True", -1, SCRIPTED, GreetingScript(), SCRIPTED, VersionScript("251"), VB_TRUE, true, true},
        {"flag 0x10001", 0x10001, SCRIPTED, GreetingScript(), SCRIPTED, VersionScript("251"), VB_TRUE, true, true},
        {"greeting refused", -1, SCRIPTED, GreetingScript(Greeting(2, 50)), UNCALLED, {}, VB_FALSE, false, false},
        {"no telemetry server", -1, ABSENT, {}, UNCALLED, {}, VB_FALSE, false, false},
        {"version 250 refused", -1, SCRIPTED, GreetingScript(), SCRIPTED, VersionScript("250"), VB_FALSE, true, false},
        {"no Rcode server", -1, SCRIPTED, GreetingScript(), ABSENT, {}, VB_FALSE, true, false},
    };
    // One recorder spans all the cases, so a channel left open by one case would show as a report
    // from the next connect.
    CAssertionRecorder recorder;
    for (const ConnectCase& c : cases) {
        SCOPED_TRACE(c.szName);
        // Both servers live for one round of the loop, which frees their ports for the next case.
        CDeviceServer telemetry(TELEMETRY_PORT, c.telemetryRole, c.telemetryScript);
        CDeviceServer rcode(RCODE_PORT, c.rcodeRole, c.rcodeScript);
        EXPECT_EQ(c.fExpected, KEVU_Connect(TestAddress(), c.nConnectRcode));
        EXPECT_EQ(c.bTelemetryOpen, theTelemetrySocket.IsOpen());
        EXPECT_EQ(c.bRcodeOpen, theRcodeSocket.IsOpen());
        telemetry.ExpectServed();
        rcode.ExpectServed();

        // Needed after failed connects too, because the telemetry channel may still be open.
        KEVU_Disconnect();
        EXPECT_FALSE(theTelemetrySocket.IsOpen());
        EXPECT_FALSE(theRcodeSocket.IsOpen());
        telemetry.ExpectClosedByClient();
        rcode.ExpectClosedByClient();
    }
    EXPECT_TRUE(CAssertionRecorder::Reports().empty()) << "each connect began with both channels closed";
}

TEST(Connect, AfterARefusedRcodeStepDisconnectAndConnectAgain)
{
    // One peer serves both connections of its channel: the Accept step between the two scripts
    // takes the second one. The Rcode peer answers 250 first and 251 the second time, so the same
    // call fails and then succeeds.
    CScriptedPeer telemetry(TELEMETRY_PORT, Joined({GreetingScript(), {Accept()}, GreetingScript()}));
    CScriptedPeer rcode(RCODE_PORT, Joined({VersionScript("250"), {Accept()}, VersionScript("251")}));
    CAssertionRecorder recorder;
    EXPECT_EQ(VB_FALSE, KEVU_Connect(TestAddress(), 1));
    EXPECT_TRUE(theTelemetrySocket.IsOpen());
    EXPECT_FALSE(theRcodeSocket.IsOpen());
    KEVU_Disconnect();
    EXPECT_FALSE(theTelemetrySocket.IsOpen());
    EXPECT_EQ(VB_TRUE, KEVU_Connect(TestAddress(), 1));
    EXPECT_TRUE(theTelemetrySocket.IsOpen());
    EXPECT_TRUE(theRcodeSocket.IsOpen());
    EXPECT_TRUE(telemetry.Finish()) << telemetry.Failure();
    EXPECT_TRUE(rcode.Finish()) << rcode.Failure();
    EXPECT_TRUE(CAssertionRecorder::Reports().empty());
}

TEST(Connect, WhileConnectedReportsAndConnectsAfresh)
{
    CScriptedPeer telemetry(TELEMETRY_PORT, Joined({GreetingScript(), {Accept()}, GreetingScript()}));
    CScriptedPeer rcode(RCODE_PORT, Joined({VersionScript(), {Accept()}, VersionScript(), {Expect(Text("after"))}}));
    ASSERT_EQ(VB_TRUE, KEVU_Connect(TestAddress(), 1));
    // Created after the first connect, so that the list holds reports of the second one alone.
    CAssertionRecorder recorder;
    EXPECT_EQ(VB_TRUE, KEVU_Connect(TestAddress(), 1));
    EXPECT_TRUE(theTelemetrySocket.IsOpen());
    EXPECT_TRUE(theRcodeSocket.IsOpen());
    // The new Rcode connection is the one in use: the peer reads this after its second accept.
    EXPECT_EQ(VB_TRUE, KEVU_SendCommandString("after"));
    EXPECT_TRUE(telemetry.Finish()) << telemetry.Failure();
    EXPECT_TRUE(rcode.Finish()) << rcode.Failure();
    if (ASSERTIONS_ENABLED) {
        // Both entry checks report; none from the client socket, whose handles were closed first.
        const std::vector<std::string> expected = {"VBKEVU: !theTelemetrySocket.IsOpen()",
                                                   "VBKEVU: !theRcodeSocket.IsOpen()"};
        EXPECT_EQ(expected, CAssertionRecorder::Reports());
    }
}

// Both functions are called in either order and KEVU_Disconnect twice in a row, so neither may
// depend on an open channel or on the other having run.
TEST(PurgeAndDisconnect, DoNothingWhenBothChannelsAreClosed)
{
    CAssertionRecorder recorder;
    KEVU_PurgeReply();
    KEVU_Disconnect();
    KEVU_Disconnect();
    KEVU_PurgeReply();
    EXPECT_FALSE(theTelemetrySocket.IsOpen());
    EXPECT_FALSE(theRcodeSocket.IsOpen());
    EXPECT_TRUE(CAssertionRecorder::Reports().empty());
}

TEST(PurgeReply, DropsWhatWaitsOnBothChannels)
{
    // The peers send "fresh" after they have read "go", so it cannot arrive before the purge and
    // be dropped with the stale text. The Rcode side expects a NUL after "go" because
    // KEVU_SendCommandString sends one; the telemetry side gets the two bare bytes.
    CScriptedPeer telemetry(TELEMETRY_PORT, {Send("stale"), Expect("go"), Send("fresh")});
    CScriptedPeer rcode(RCODE_PORT, {Send("stale"), Expect(Text("go")), Send("fresh")});
    ASSERT_TRUE(OpenWithoutHandshake(&theTelemetrySocket, TELEMETRY_PORT));
    ASSERT_TRUE(OpenWithoutHandshake(&theRcodeSocket, RCODE_PORT));
    // Each stale text comes in one piece: once its first byte is here, all of it is.
    char ch;
    ASSERT_TRUE(theTelemetrySocket.ReceiveExact(&ch, 1));
    ASSERT_EQ(VB_TRUE, KEVU_ReceiveRcodeReply(&ch, 1));
    // At this point "tale" is waiting on both channels. If it survived, the reads of five bytes
    // below would give "talef" instead of "fresh".
    KEVU_PurgeReply();
    ASSERT_TRUE(theTelemetrySocket.Send("go", 2));
    ASSERT_EQ(VB_TRUE, KEVU_SendCommandString("go"));
    char achTelemetry[6] = {};
    char achRcode[6] = {};
    EXPECT_TRUE(theTelemetrySocket.ReceiveExact(achTelemetry, 5));
    EXPECT_EQ(VB_TRUE, KEVU_ReceiveRcodeReply(achRcode, 5));
    EXPECT_STREQ("fresh", achTelemetry);
    EXPECT_STREQ("fresh", achRcode);
}

// ---- Commands and raw replies ----

TEST(SendCommandString, IsFalseWithOnlyTheTelemetryChannelOpen)
{
    CScriptedPeer telemetry(TELEMETRY_PORT, GreetingScript());
    ASSERT_EQ(VB_TRUE, KEVU_Connect(TestAddress(), 0));
    EXPECT_EQ(VB_FALSE, KEVU_SendCommandString("SET a 1"));
    EXPECT_TRUE(telemetry.Finish()) << telemetry.Failure();
    // Comparing all the bytes received shows that the command was not sent down the open channel
    // in place of the closed one.
    EXPECT_EQ(TELEMETRY_HELLO_BYTES, telemetry.Received()) << "nothing goes to the telemetry server";
}

TEST(SendCommandString, SendsTheTextAndItsNulWithoutPurgingFirst)
{
    // An empty command is still sent, as a lone NUL. The two commands make 8 + 1 = 9 bytes in all.
    CScriptedPeer rcode(RCODE_PORT, {Send("ab"), Expect(Text("SET a 1")), Expect(Text(""))});
    ASSERT_TRUE(OpenWithoutHandshake(&theRcodeSocket, RCODE_PORT));
    // "ab" comes in one piece: once its first byte is here, the second waits in the socket.
    char ch = 0;
    ASSERT_EQ(VB_TRUE, KEVU_ReceiveRcodeReply(&ch, 1));
    EXPECT_EQ(VB_TRUE, KEVU_SendCommandString("SET a 1"));
    EXPECT_EQ(VB_TRUE, KEVU_SendCommandString(""));
    EXPECT_TRUE(rcode.Finish()) << rcode.Failure();
    EXPECT_EQ(Text("SET a 1") + Text(""), rcode.Received());
    EXPECT_EQ(VB_TRUE, KEVU_ReceiveRcodeReply(&ch, 1));
    EXPECT_EQ('b', ch) << "what was waiting is still there";
}

TEST(ReceiveRcodeReply, ReceivesExactlyTheRawBytesNulsIncluded)
{
    // The length is given because a string built from the literal alone would end at the first
    // NUL.
    const std::string sRaw("a\0b\0\0c", 6);
    // The extra "z" must still be waiting after the six bytes are read, which shows that the call
    // takes no more than it was asked for.
    CScriptedPeer rcode(RCODE_PORT, {Send(sRaw + "z")});
    ASSERT_TRUE(OpenWithoutHandshake(&theRcodeSocket, RCODE_PORT));
    CGuardedBuffer reply(sRaw.size());
    EXPECT_EQ(VB_TRUE, KEVU_ReceiveRcodeReply(reply.Data(), 0));
    EXPECT_EQ(VB_TRUE, KEVU_ReceiveRcodeReply(reply.Data(), -3));
    EXPECT_TRUE(reply.Untouched()) << "a count of 0 or less reads nothing";
    EXPECT_EQ(VB_TRUE, KEVU_ReceiveRcodeReply(reply.Data(), static_cast<int>(sRaw.size())));
    EXPECT_EQ(sRaw, std::string(reinterpret_cast<const char*>(reply.Data()), sRaw.size()));
    EXPECT_TRUE(reply.GuardsIntact()) << "no terminator is added";
    char ch = 0;
    EXPECT_EQ(VB_TRUE, KEVU_ReceiveRcodeReply(&ch, 1));
    EXPECT_EQ('z', ch);
}

TEST(ReceiveRcodeReply, OnAClosedChannelIsFalseForAPositiveCount)
{
    CAssertionRecorder recorder;
    char ach[4];
    EXPECT_EQ(VB_FALSE, KEVU_ReceiveRcodeReply(ach, 4));
    // A count of 0 succeeds even without a connection, as there is nothing to receive.
    EXPECT_EQ(VB_TRUE, KEVU_ReceiveRcodeReply(ach, 0));
    EXPECT_FALSE(theRcodeSocket.IsOpen());
    if (ASSERTIONS_ENABLED) {
        const std::string sOpen = "kevuh25: m_hSocket != INVALID_SOCKET";
        EXPECT_EQ(std::vector<std::string>(2, sOpen), CAssertionRecorder::Reports());
    }
}

// ---- Values ----

// The caller's 256-byte value buffer, between guard bytes.
class CValueBuffer : public CGuardedBuffer {
public:
    // Inside this class the member Text() hides the free function Text(...) that builds
    // NUL-terminated wire strings, so the latter cannot be called here unqualified.
    CValueBuffer() : CGuardedBuffer(CCH_VALUE) {}
    char* Text() { return reinterpret_cast<char*>(Data()); }
    // Takes all 256 bytes by length, so a stray NUL or missing padding shows in the comparison.
    std::string Value() { return std::string(Text(), CCH_VALUE); }
};

// The text may have at most 256 characters: the subtraction is unsigned and would wrap round for a
// longer one. "42" gets 254 spaces.
std::string Padded(const std::string& s)
{
    return s + std::string(CCH_VALUE - s.size(), ' ');
}

struct PaddingCase {
    const char* szName;
    std::string sEcho;
    std::string sValue;
    std::string sExpected;
};

TEST(GetValue, PadsTheValueTextWithSpacesToAll256Bytes)
{
    const std::string sQuery = ValueQuery("v");
    // The value ends at its first CR or, without one, at the end of the string. So "7\rjunk" gives
    // "7", and a CR in front gives 256 spaces, which still counts as success.
    const PaddingCase cases[] = {
        {"CR LF", sQuery, "42\r\n", Padded("42")},
        {"no CR", sQuery, "42", Padded("42")},
        {"text after the CR", sQuery, "7\rjunk", Padded("7")},
        {"empty", sQuery, "", Padded("")},
        {"CR first", sQuery, "\r99", Padded("")},
        {"an echo with its line end", sQuery + "\r\n", "-3", Padded("-3")},
    };
    std::vector<PeerStep> script;
    // All the cases run over one connection, so a query that left part of its reply unread would
    // put the leftovers in front of the next case.
    for (const PaddingCase& c : cases)
        script = Joined({script, ValueScript("v", c.sValue, c.sEcho)});
    CScriptedPeer rcode(RCODE_PORT, script);
    ASSERT_TRUE(OpenWithoutHandshake(&theRcodeSocket, RCODE_PORT));
    for (const PaddingCase& c : cases) {
        SCOPED_TRACE(c.szName);
        CValueBuffer value;
        EXPECT_EQ(VB_TRUE, KEVU_GetValue("v", value.Text()));
        EXPECT_EQ(c.sExpected, value.Value());
        EXPECT_TRUE(value.GuardsIntact());
    }
    EXPECT_TRUE(rcode.Finish()) << rcode.Failure();
}

TEST(GetValue, AValueOf254CharactersOrMoreIsCutThereAndItsRestStaysWaiting)
{
    const std::string s254(254, 'w');
    const std::string sRest(46, 'r');
    CScriptedPeer rcode(RCODE_PORT, Joined({ValueScript("v", s254), ValueScript("v", s254 + sRest)}));
    ASSERT_TRUE(OpenWithoutHandshake(&theRcodeSocket, RCODE_PORT));

    CValueBuffer exact;
    EXPECT_EQ(VB_TRUE, KEVU_GetValue("v", exact.Text()));
    // The cut at 254 characters leaves two bytes of the 256 to be padded.
    EXPECT_EQ(s254 + "  ", exact.Value());
    EXPECT_TRUE(exact.GuardsIntact());
    // Starts as something other than NUL, so the check below cannot pass unless a byte was really
    // received.
    char achNul[1] = {'#'};
    EXPECT_EQ(VB_TRUE, KEVU_ReceiveRcodeReply(achNul, 1));
    EXPECT_EQ('\0', achNul[0]) << "the 254 characters fill the line; its NUL stays waiting";

    CValueBuffer longer;
    EXPECT_EQ(VB_TRUE, KEVU_GetValue("v", longer.Text()));
    EXPECT_EQ(s254 + "  ", longer.Value());
    EXPECT_TRUE(longer.GuardsIntact());
    // Room for the 46 characters beyond the cut and the NUL that ends the string. The value sent
    // was 254 + 46 = 300 characters long.
    char achRest[47];
    EXPECT_EQ(VB_TRUE, KEVU_ReceiveRcodeReply(achRest, sizeof achRest));
    EXPECT_EQ(Text(sRest), std::string(achRest, sizeof achRest));
    EXPECT_TRUE(rcode.Finish()) << rcode.Failure();
}

TEST(GetValue, ANameOver246CharactersIsRefusedUnsent)
{
    const std::string sFits(246, 'n');
    const std::string sTooLong(247, 'n');
    // The script goes straight from the name that fits to "after". Had the name of 247 characters
    // been sent, the peer would have met it in place of that query.
    CScriptedPeer rcode(RCODE_PORT, Joined({ValueScript(sFits, "1"), ValueScript("after", "2")}));
    ASSERT_TRUE(OpenWithoutHandshake(&theRcodeSocket, RCODE_PORT));
    CValueBuffer fits;
    EXPECT_EQ(VB_TRUE, KEVU_GetValue(sFits.c_str(), fits.Text()));
    EXPECT_EQ(Padded("1"), fits.Value());
    CValueBuffer tooLong;
    // The query text adds nine characters to the name: 246 give 255, and 247 would give 256.
    EXPECT_EQ(VB_FALSE, KEVU_GetValue(sTooLong.c_str(), tooLong.Text()));
    EXPECT_TRUE(tooLong.Untouched());
    CValueBuffer after;
    EXPECT_EQ(VB_TRUE, KEVU_GetValue("after", after.Text()));
    EXPECT_EQ(Padded("2"), after.Value());
    EXPECT_TRUE(rcode.Finish()) << rcode.Failure();
    EXPECT_EQ(Text(ValueQuery(sFits)) + Text(ValueQuery("after")), rcode.Received());
}

TEST(GetValue, AnEchoLongerThanAReplyLineIsReadToItsEnd)
{
    // A name of 244 to 246 characters makes an echo of 253 to 255, with the device's CR LF more.
    const std::vector<std::string> names = {std::string(244, 'a'), std::string(245, 'b'), std::string(246, 'c')};
    // With the CR LF the echoes are 255, 256 and 257 characters long, on both sides of the 256
    // mark. The values 0, 1 and 2 differ, so an answer that slipped to the next query would show.
    std::vector<PeerStep> script;
    for (size_t i = 0; i < names.size(); ++i)
        script = Joined({script, ValueScript(names[i], std::to_string(i), ValueQuery(names[i]) + "\r\n")});
    CScriptedPeer rcode(RCODE_PORT, script);
    ASSERT_TRUE(OpenWithoutHandshake(&theRcodeSocket, RCODE_PORT));
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i].size());
        CValueBuffer value;
        EXPECT_EQ(VB_TRUE, KEVU_GetValue(names[i].c_str(), value.Text()));
        EXPECT_EQ(Padded(std::to_string(i)), value.Value());
    }
    EXPECT_TRUE(rcode.Finish()) << rcode.Failure();
}

// Unlike PaddingCase, which varies the echo and the value, this gives the whole run of strings, so
// that others can stand before the echo.
struct SkipCase {
    const char* szName;
    // What the interpreter sends after it has read the query.
    std::string sReplies;
    std::string sExpected;
};

TEST(GetValue, TakesTheValueThatFollowsItsOwnEchoAndSkipsWhatComesBefore)
{
    const std::string sEcho = ValueQuery("NL_Ticks") + "\r\n";
    // The echo has to match as a whole string. In the third case the first string is the echo with
    // an "x" after it, so the "7" that follows is not the value and the search goes on to 44.
    const SkipCase cases[] = {
        {"a string the interpreter sent of its own", Text("Battery low\r\n") + Text(sEcho) + Text("42\r\n"), Padded("42")},
        {"the late reply to another query", Text(ValueQuery("NL_Battery") + "\r\n") + Text("8197\r\n") +
                                                Text(sEcho) + Text("43\r\n"), Padded("43")},
        {"a string that begins like the echo but goes on", Text(sEcho + "x") + Text("7") + Text(sEcho) + Text("44"),
         Padded("44")},
        {"empty strings", Text("") + Text("") + Text(sEcho) + Text("45"), Padded("45")},
    };
    std::vector<PeerStep> script;
    for (const SkipCase& c : cases)
        script = Joined({script, {Expect(Text(ValueQuery("NL_Ticks"))), Send(c.sReplies)}});
    // The peer waits for the query before it sends anything, so the strings to be skipped arrive
    // after the query and cannot be removed by a purge made before it.
    CScriptedPeer rcode(RCODE_PORT, script);
    ASSERT_TRUE(OpenWithoutHandshake(&theRcodeSocket, RCODE_PORT));
    for (const SkipCase& c : cases) {
        SCOPED_TRACE(c.szName);
        CValueBuffer value;
        EXPECT_EQ(VB_TRUE, KEVU_GetValue("NL_Ticks", value.Text()));
        EXPECT_EQ(c.sExpected, value.Value());
    }
    EXPECT_TRUE(rcode.Finish()) << rcode.Failure();
}

TEST(GetValue, WithoutItsEchoWithinTheWindowIsFalseEvenWhenRepliesCome)
{
    // Every reply comes only once its query has given up, and the late reply is never taken for
    // the next query's value.
    CScriptedPeer rcode(RCODE_PORT, {Expect(Text(ValueQuery("NL_Battery"))), Hold(),
                                     Send(Text(ValueQuery("NL_Battery")) + Text("8197")),
                                     Expect(Text(ValueQuery("NL_Ticks"))), Hold(),
                                     Send(Text(ValueQuery("NL_Ticks")) + Text("1234"))});
    ASSERT_TRUE(OpenWithoutHandshake(&theRcodeSocket, RCODE_PORT));
    CValueBuffer battery;
    EXPECT_EQ(VB_FALSE, KEVU_GetValue("NL_Battery", battery.Text()));
    EXPECT_TRUE(battery.Untouched());
    rcode.Release();
    CValueBuffer ticks;
    EXPECT_EQ(VB_FALSE, KEVU_GetValue("NL_Ticks", ticks.Text()));
    EXPECT_TRUE(ticks.Untouched()) << "the battery's late value is not the value of NL_Ticks";
    rcode.Release();
    EXPECT_TRUE(rcode.Finish()) << rcode.Failure();
}

TEST(GetValue, AFloodOfTextWithoutItsEchoEndsWithinTheWindow)
{
    // The stream contains no NUL, so no string ever completes. Text that keeps arriving must not
    // extend the time the query is given.
    CScriptedPeer rcode(RCODE_PORT, {Expect(Text(ValueQuery("v"))), Stream(std::string(4096, 'f'), 20000)});
    ASSERT_TRUE(OpenWithoutHandshake(&theRcodeSocket, RCODE_PORT));
    CValueBuffer value;
    EXPECT_EQ(VB_FALSE, KEVU_GetValue("v", value.Text()));
    EXPECT_TRUE(value.Untouched());
    // Finish with 0 does not wait: the script must still be unfinished here, which proves that the
    // query did not return because the text had run out.
    EXPECT_FALSE(rcode.Finish(0)) << "the call ended while the text kept coming";
    KEVU_Disconnect();
}

TEST(GetValue, AFailedValueStringLeavesTheBufferUnpadded)
{
    // The echo arrives complete, so the query gets as far as the value; then the connection closes
    // before the NUL of "12".
    CScriptedPeer rcode(RCODE_PORT, {Expect(Text(ValueQuery("v"))), Send(Text(ValueQuery("v"))), Send("12"), Close()});
    ASSERT_TRUE(OpenWithoutHandshake(&theRcodeSocket, RCODE_PORT));
    CValueBuffer value;
    EXPECT_EQ(VB_FALSE, KEVU_GetValue("v", value.Text()));
    EXPECT_EQ("12", value.Value().substr(0, 2));
    EXPECT_TRUE(value.UntouchedFrom(2)) << "what arrived, neither terminated nor padded";
    EXPECT_TRUE(value.GuardsIntact());
    // The peer has closed its end, yet the library's socket stays open until KEVU_Disconnect is
    // called.
    EXPECT_TRUE(theRcodeSocket.IsOpen()) << "a failed query closes no channel";
}

// ---- Null pointers: Visual Basic passes one for vbNullString ----

TEST(NullPointers, AreTheOrdinaryFailureOfEachExportAndNothingIsSent)
{
    CScriptedPeer telemetry(TELEMETRY_PORT, GreetingScript());
    CScriptedPeer rcode(RCODE_PORT, VersionScript());
    CAssertionRecorder recorder;
    // Has to fail without opening a channel, or the connect on the next line would report it and
    // the list would not be empty at the end.
    EXPECT_EQ(VB_FALSE, KEVU_Connect(NULL, 1));
    ASSERT_EQ(VB_TRUE, KEVU_Connect(TestAddress(), 1));
    CValueBuffer value;
    EXPECT_EQ(VB_FALSE, KEVU_GetValue(NULL, value.Text()));
    EXPECT_EQ(VB_FALSE, KEVU_GetValue("NL_Version", NULL));
    EXPECT_TRUE(value.Untouched());
    EXPECT_EQ(VB_FALSE, KEVU_SendCommandString(NULL));
    EXPECT_EQ(VB_FALSE, KEVU_ReceiveRcodeReply(NULL, 4));
    EXPECT_EQ(VB_TRUE, KEVU_ReceiveRcodeReply(NULL, 0)) << "a count of 0 reads nothing into no buffer";
    EXPECT_EQ(VB_FALSE, KEVU_GetColorData(NULL));
    EXPECT_EQ(VB_FALSE, KEVU_RenderMergedColorDetect(NULL, NULL));
    EXPECT_TRUE(theTelemetrySocket.IsOpen());
    EXPECT_TRUE(theRcodeSocket.IsOpen());
    KEVU_Disconnect();
    // Waiting until the client has closed ensures that the peers have received all that was sent
    // before their bytes are compared.
    EXPECT_TRUE(telemetry.WaitForClientClose(MS_CLIENT_CLOSE));
    EXPECT_TRUE(rcode.WaitForClientClose(MS_CLIENT_CLOSE));
    EXPECT_EQ(TELEMETRY_HELLO_BYTES, telemetry.Received()) << "nothing after the greeting";
    EXPECT_EQ(Text(ValueQuery("NL_Version")), rcode.Received()) << "nothing after the version check";
    EXPECT_TRUE(CAssertionRecorder::Reports().empty());
}

TEST(GetValue, IsFalseOnAClosedChannelAndTouchesNothing)
{
    CAssertionRecorder recorder;
    CValueBuffer value;
    EXPECT_EQ(VB_FALSE, KEVU_GetValue("v", value.Text()));
    EXPECT_TRUE(value.Untouched());
    // A closed channel is an ordinary failure here and gives no report, whereas
    // KEVU_ReceiveRcodeReply does report it.
    EXPECT_TRUE(CAssertionRecorder::Reports().empty());
}

} // namespace
