// The relay of kevu record between the library and an exact device peer: both ways unchanged,
// a reply in many pieces, an early close from either side, a device that is not there, and a
// recording of every event.
#include "kevuh25.h"
#include "recording/reader.h"
#include "relay/relay.h"
#include "tests/device_scripts.h"
#include "tests/test_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The longest a single wait may last, in milliseconds. It matters only when a test fails;
// otherwise the waits end as soon as the event comes.
const int MS_PATIENCE = 5000;

// A record reduced to what the tests can foretell, without its time and bytes.
struct EVENT {
    RECORD_KIND kind;
    CHANNEL channel;
    DIRECTION direction;
    bool operator==(const EVENT& other) const
    {
        return kind == other.kind && channel == other.channel && direction == other.direction;
    }
};

// Lets a failed comparison print the event as kind, channel and direction instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const EVENT& event)
{
    return os << static_cast<int>(event.kind) << "/" << ChannelName(event.channel) << "/"
              << (event.direction == TO_DEVICE ? "to" : "from");
}

// A camera frame packet with the right leading word and bytes that tell their places apart.
std::string FramePayload()
{
    std::string s(CB_LARGE_IMAGE, '\0');
    // i * 7 alone would repeat every 256 bytes; i / 251 shifts each repetition, so a lost or moved
    // piece shows. Byte 0 gets 0, for example, and byte 256 gets 1792 + 1, which is 1 as a byte.
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<char>(i * 7 + i / 251);
    const char achMagic[4] = {0x10, 0x00, 0x01, 0x05};
    // The count is given because the leading word contains a NUL, which would otherwise end the
    // copy.
    s.replace(0, 4, achMagic, 4);
    return s;
}

class Relay : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_writer.Open(m_file.Path(), TestAddress()));
        // The relay gets a pointer to the writer, so the writer must be open before the relay
        // starts and must outlive it.
        ASSERT_TRUE(m_relay.Start(RelayTestAddress(), TestAddress(), &m_writer));
    }

    // Stops the relay, closes the recording and reads it back.
    void Finish()
    {
        // The relay is stopped first because it records into the writer; once it has stopped, the
        // writer can be closed and the file is complete.
        m_relay.Stop();
        // A failed assertion leaves only Finish, and the test goes on with nothing recorded. The
        // tests therefore check the number of events before they index them.
        ASSERT_TRUE(m_writer.Close());
        CRecordingReader reader;
        ASSERT_TRUE(reader.Open(m_file.Path())) << reader.Error();
        RECORD_ENTRY entry;
        while (reader.Next(&entry))
            m_vRecorded.push_back(entry);
        EXPECT_EQ("", reader.Error());
    }

    // The recorded bytes of one channel in one direction, and in how many records they came.
    std::string RecordedBytes(CHANNEL channel, DIRECTION direction, int* pcRecords = nullptr) const
    {
        // Joins the records in order, since TCP may divide the bytes at any place; the tests
        // compare the whole and ask for the number of records only where it matters.
        std::string s;
        int cRecords = 0;
        for (const RECORD_ENTRY& entry : m_vRecorded)
            if (entry.kind == RECORD_DATA && entry.channel == channel && entry.direction == direction) {
                s.append(entry.vbBytes.begin(), entry.vbBytes.end());
                ++cRecords;
            }
        if (pcRecords != nullptr)
            *pcRecords = cRecords;
        return s;
    }

    std::vector<EVENT> RecordedEvents(CHANNEL channel) const
    {
        std::vector<EVENT> vEvents;
        for (const RECORD_ENTRY& entry : m_vRecorded)
            if (entry.kind != RECORD_DATA && entry.channel == channel)
                vEvents.push_back(EVENT{entry.kind, entry.channel, entry.direction});
        return vEvents;
    }

    const CTempFile m_file{"relay.kevurec"};
    CRecordingWriter m_writer;
    // Declared after the file and the writer, so it is destroyed before them even when a test ends
    // early.
    CRelay m_relay;
    std::vector<RECORD_ENTRY> m_vRecorded;
};

// A plain blocking connection to the relay, to see exactly what it passes on.
SOCKET ConnectToRelay(unsigned short nPort)
{
    // The caller owns the socket it gets and must close it; on failure it gets INVALID_SOCKET and
    // has nothing to close.
    const SOCKET hSocket = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(nPort);
    std::memcpy(&addr.sin_addr, RelayTestAddress(), 4);
    if (hSocket != INVALID_SOCKET &&
        connect(hSocket, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == SOCKET_ERROR) {
        closesocket(hSocket);
        return INVALID_SOCKET;
    }
    return hSocket;
}

// Everything that arrives until the relay closes the connection; false when it stays open.
bool ReceiveUntilClosed(SOCKET hSocket, std::string* ps)
{
    char ach[4096];
    for (;;) {
        // The patience applies to each receive, not to the whole, so a long reply may take longer
        // as long as bytes keep coming.
        const int n = ReceiveSome(hSocket, ach, sizeof ach, MS_PATIENCE);
        // Zero is an orderly close by the relay; a negative result is a timeout or an error. What
        // arrived before stays in *ps in both cases.
        if (n <= 0)
            return n == 0;
        ps->append(ach, static_cast<size_t>(n));
    }
}

TEST_F(Relay, AReplyInManyPiecesReachesTheProgramWholeAndIsRecordedPieceByPiece)
{
    const std::string sFrame = FramePayload();
    std::vector<PeerStep> script = Joined({GreetingScript(), {Expect("$"), Send(Length(CB_LARGE_IMAGE))}});
    const size_t cbPiece = 3170;
    for (size_t ib = 0; ib < sFrame.size(); ib += cbPiece) {
        // The pauses let the relay receive the pieces separately; sent at once, they could arrive
        // joined.
        script.push_back(Pause(20));
        script.push_back(Send(sFrame.substr(ib, cbPiece)));
    }
    CScriptedPeer peer(TELEMETRY_PORT, script);
    // Checked before the program connects, because the relay would otherwise find no device and
    // record a refusal.
    ASSERT_TRUE(peer.IsListening());

    CTelemetrySocket telemetry;
    ASSERT_TRUE(telemetry.Connect(RelayTestAddress()));
    std::vector<BYTE> vbFrame(CB_LARGE_IMAGE);
    EXPECT_TRUE(telemetry.GetLargeImage(vbFrame.data()));
    EXPECT_TRUE(std::string(vbFrame.begin(), vbFrame.end()) == sFrame);
    EXPECT_TRUE(peer.Finish()) << peer.Failure();
    // The space is sent by Connect to ask for the greeting, the "$" by GetLargeImage.
    EXPECT_EQ(" $", peer.Received());
    telemetry.Close();
    // Waited for before Finish, so that the close is known to come from the program and not from
    // stopping the relay.
    EXPECT_TRUE(peer.WaitForClientClose(MS_PATIENCE)) << "the program's close reaches the device";

    Finish();
    int cRecords = 0;
    EXPECT_TRUE(RecordedBytes(CHANNEL_TELEMETRY, FROM_DEVICE, &cRecords) ==
                Greeting(2, 51) + Length(CB_LARGE_IMAGE) + sFrame);
    // Only a lower bound: TCP may still join neighbouring pieces, so the exact number of records
    // is not fixed.
    EXPECT_GT(cRecords, 2) << "the greeting, the length and the pieces of the frame";
    EXPECT_EQ(" $", RecordedBytes(CHANNEL_TELEMETRY, TO_DEVICE));
    const std::vector<EVENT> vEvents = RecordedEvents(CHANNEL_TELEMETRY);
    ASSERT_GE(vEvents.size(), 2u);
    // The extra parentheses keep the commas within the braces from being taken as separate macro
    // arguments.
    EXPECT_EQ((EVENT{RECORD_OPEN, CHANNEL_TELEMETRY, TO_DEVICE}), vEvents[0]);
    EXPECT_EQ((EVENT{RECORD_CLOSE, CHANNEL_TELEMETRY, TO_DEVICE}), vEvents[1]);
}

TEST_F(Relay, ADeviceThatClosesMidReplyClosesTheProgramsConnectionAfterWhatItSent)
{
    // The length word promises a whole frame but only 1000 bytes follow, so the close falls in the
    // middle of the reply.
    const std::string sSent = Greeting(2, 51) + Length(CB_LARGE_IMAGE) + FramePayload().substr(0, 1000);
    CScriptedPeer peer(TELEMETRY_PORT, {Expect(" $"), Send(sSent), Close()});
    ASSERT_TRUE(peer.IsListening());

    const SOCKET hProgram = ConnectToRelay(TELEMETRY_PORT);
    ASSERT_NE(INVALID_SOCKET, hProgram);
    ASSERT_TRUE(SendAll(hProgram, " $", 2));
    std::string sReceived;
    // Passing on the close is not enough: the bytes sent just before it must arrive first, as the
    // next check shows.
    EXPECT_TRUE(ReceiveUntilClosed(hProgram, &sReceived)) << "the relay did not close the program's connection";
    EXPECT_TRUE(sReceived == sSent);
    closesocket(hProgram);
    EXPECT_TRUE(peer.Finish()) << peer.Failure();

    Finish();
    EXPECT_TRUE(RecordedBytes(CHANNEL_TELEMETRY, FROM_DEVICE) == sSent);
    const std::vector<EVENT> vEvents = RecordedEvents(CHANNEL_TELEMETRY);
    ASSERT_GE(vEvents.size(), 2u);
    EXPECT_EQ((EVENT{RECORD_CLOSE, CHANNEL_TELEMETRY, FROM_DEVICE}), vEvents[1]) << "the device closed first";
}

TEST_F(Relay, AProgramThatClosesBeforeTheReplyClosesTheDevicesConnection)
{
    CScriptedPeer peer(TELEMETRY_PORT, {Expect(" $")});
    ASSERT_TRUE(peer.IsListening());

    const SOCKET hProgram = ConnectToRelay(TELEMETRY_PORT);
    ASSERT_NE(INVALID_SOCKET, hProgram);
    ASSERT_TRUE(SendAll(hProgram, " $", 2));
    // Waits until the device has the request before the program closes, so that the close cannot
    // overtake the bytes still on their way.
    EXPECT_TRUE(peer.Finish()) << peer.Failure();
    CloseClient(hProgram);
    EXPECT_TRUE(peer.WaitForClientClose(MS_PATIENCE)) << "the relay did not close the device's connection";

    Finish();
    EXPECT_EQ(" $", RecordedBytes(CHANNEL_TELEMETRY, TO_DEVICE));
    const std::vector<EVENT> vEvents = RecordedEvents(CHANNEL_TELEMETRY);
    ASSERT_GE(vEvents.size(), 2u);
    EXPECT_EQ((EVENT{RECORD_CLOSE, CHANNEL_TELEMETRY, TO_DEVICE}), vEvents[1]) << "the program closed first";
}

TEST_F(Relay, StoppingEndsTheForwardingToAProgramThatReadsNothing)
{
    // More than the sockets' buffers hold between the device and the program.
    const std::string sFlood(32 << 20, 'x');
    CScriptedPeer peer(TELEMETRY_PORT, {Expect("$"), Send(sFlood)});
    ASSERT_TRUE(peer.IsListening());

    const SOCKET hProgram = ConnectToRelay(TELEMETRY_PORT);
    ASSERT_NE(INVALID_SOCKET, hProgram);
    ASSERT_TRUE(SendAll(hProgram, "$", 1));
    // Until the relay is held in its send to the program.
    Sleep(500);
    // Called while the program's socket is still open: closing that first would free the blocked
    // send, and the test would no longer show that Stop can end it by itself.
    Finish();
    closesocket(hProgram);
    EXPECT_EQ("$", RecordedBytes(CHANNEL_TELEMETRY, TO_DEVICE));
    // How much got through depends on the sockets' buffers, so only some bytes are required. For
    // the same reason the peer's script is not expected to finish.
    EXPECT_GT(RecordedBytes(CHANNEL_TELEMETRY, FROM_DEVICE).size(), 0u);
}

TEST_F(Relay, WhenNoDeviceAnswersTheProgramsConnectionIsClosedAndTheRefusalRecorded)
{
    // No peer listens in this test, so the relay accepts the program and then fails to reach the
    // device.
    const SOCKET hProgram = ConnectToRelay(TELEMETRY_PORT);
    ASSERT_NE(INVALID_SOCKET, hProgram);
    std::string sReceived;
    EXPECT_TRUE(ReceiveUntilClosed(hProgram, &sReceived));
    EXPECT_EQ("", sReceived);
    closesocket(hProgram);

    Finish();
    // The refusal is the only event: no open is recorded for a connection the device never took,
    // and no close follows.
    EXPECT_EQ((std::vector<EVENT>{{RECORD_REFUSED, CHANNEL_TELEMETRY, FROM_DEVICE}}), RecordedEvents(CHANNEL_TELEMETRY));
}

TEST_F(Relay, EachProgramGetsAConnectionToTheDeviceOfItsOwnOnBothChannels)
{
    // Accept makes the peer take a second connection between the two greetings, so a relay that
    // reused the first one would fail the script.
    CScriptedPeer telemetryPeer(TELEMETRY_PORT, Joined({GreetingScript(), {Accept()}, GreetingScript()}));
    // The version comes first because Connect itself asks for NL_Version before the test asks for
    // NL_Ticks.
    CScriptedPeer rcodePeer(RCODE_PORT, Joined({VersionScript("260"), ValueScript("NL_Ticks", "77")}));
    ASSERT_TRUE(telemetryPeer.IsListening());
    ASSERT_TRUE(rcodePeer.IsListening());

    CTelemetrySocket telemetry;
    EXPECT_TRUE(telemetry.Connect(RelayTestAddress()));
    telemetry.Close();
    EXPECT_TRUE(telemetry.Connect(RelayTestAddress()));
    CRcodeSocket rcode;
    ASSERT_TRUE(rcode.Connect(RelayTestAddress()));
    EXPECT_EQ(77, rcode.GetVariable("NL_Ticks"));
    EXPECT_TRUE(telemetryPeer.Finish()) << telemetryPeer.Failure();
    EXPECT_TRUE(rcodePeer.Finish()) << rcodePeer.Failure();
    telemetry.Close();
    rcode.Close();
    EXPECT_TRUE(rcodePeer.WaitForClientClose(MS_PATIENCE));

    Finish();
    EXPECT_EQ(Greeting(2, 51) + Greeting(2, 51), RecordedBytes(CHANNEL_TELEMETRY, FROM_DEVICE));
    EXPECT_EQ(Text(ValueQuery("NL_Version")) + Text(ValueQuery("NL_Ticks")), RecordedBytes(CHANNEL_RCODE, TO_DEVICE));
    // Each answer on this channel is two strings, the echo of the command and then the value, so
    // the device's side contains the queries as well.
    EXPECT_EQ(Text(ValueQuery("NL_Version")) + Text("260") + Text(ValueQuery("NL_Ticks")) + Text("77"),
              RecordedBytes(CHANNEL_RCODE, FROM_DEVICE));
    // One open for each of the two telemetry connections, although the same CTelemetrySocket
    // object made both.
    int cOpens = 0;
    for (const EVENT& event : RecordedEvents(CHANNEL_TELEMETRY))
        cOpens += event.kind == RECORD_OPEN ? 1 : 0;
    EXPECT_EQ(2, cOpens);
}

} // namespace
