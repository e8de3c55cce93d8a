// Telemetry arrays: the Rcode commands that declare one, with the purges between them, and the
// telemetry request that reads one back, against scripted servers.
#include "kevuh25.h"
#include "tests/assertion_recorder.h"
#include "tests/guarded_buffer.h"
#include "tests/scripted_peer.h"
#include "tests/test_address.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A channel connected without its greeting or version check, whose test can see whether input is
// waiting without reading it.
template <class TSocket, unsigned short PORT>
class CProbedSocket : public TSocket {
public:
    // Every peer here first sends a few bytes: once they are in, the peer is serving and answers
    // at once, well within a receive window, however slowly its thread got going.
    bool Connect() { return this->CClientSocket::Connect(TestAddress(), PORT) && WaitReadable(this->m_hSocket, 5000); }
    // A timeout of 0 only polls: it tells what is waiting now and leaves it unread.
    bool HasInput() { return WaitReadable(this->m_hSocket, 0); }
};

typedef CProbedSocket<CRcodeSocket, RCODE_PORT> CRcodeProbe;
typedef CProbedSocket<CTelemetrySocket, TELEMETRY_PORT> CTelemetryProbe;

// The reports are compared word for word, so these texts must match the library's assertions
// exactly, the expression included.
const std::string ASSERT_SIZE = "kevuh25: sizeof_values % sizeof(rcword) == 0";
const std::string ASSERT_ARRAY = "kevuh25: iArray >= ARRAY_TELEM_FIRST && iArray <= ARRAY_TELEM_LAST";

// The two sides of the limit on one name: 31 characters are sent, 32 end the definition with
// false.
const std::string NAME_31(31, 'n');
const std::string NAME_32(32, 'n');
// With array -2000000000 the element command of a 23-character name is 63 characters long.
const std::string NAME_23(23, 'n');
// One character more than fits: "NL_SETVARADDR " is 14 characters, "_telem_array-2000000000" 23
// and " 0 " 3, which makes 40; 23 more give 63, and 24 give 64, which is refused unsent.
const std::string NAME_24(24, 'n');

// The commands as they go out on the wire, each with its NUL.
std::string Joined(const std::vector<std::string>& vs)
{
    std::string s;
    for (const std::string& sCommand : vs)
        s += Text(sCommand);
    return s;
}

// ---- Declaring an array ----

struct DefineCase {
    const char* szName;
    int iArray;
    const char* szNames;
    // Counted in bytes, two to a value: 6 asks for three elements.
    unsigned int sizeof_values;
    bool bExpected;
    // What the peer must have received in this order, without the NULs, which Joined adds. For a
    // refused definition these are the commands sent before it gave up.
    std::vector<std::string> vsCommands;
    // The stale input that waited before the call is gone afterwards: a purge was made.
    bool bPurged;
    // Compared only in builds where ASSERTIONS_ENABLED is true.
    std::vector<std::string> vsAssertions;
};

// DEFINE_CASES keeps c_str() pointers into this string and others above it. They must stay defined
// before the table, as initialisation within a file runs in order of definition, and must not
// change afterwards.
const std::string NAMES_WITH_32 = "a;" + NAME_32 + ";c";
const std::string NAMES_WITH_31 = NAME_31 + ";b";

// The size decides how many elements are declared: with "a;b;c" and 4 bytes, 4 / 2 = 2 elements go
// out and c is left over. Too few names fail only after the names there are have been sent. An
// empty name between separators counts as a name, while a separator at the end adds none. A
// failure before the first element is complete leaves the stale input waiting; a definition of no
// elements succeeds and still purges.
const DefineCase DEFINE_CASES[] = {
    {"three names, three values", 21, "a;b;c", 6, true,
     {"SET _telem_array21 21", "NL_DIM _telem_array21 6", "NL_SETVARADDR _telem_array21 0 a",
      "NL_SETVARADDR _telem_array21 1 b", "NL_SETVARADDR _telem_array21 2 c"},
     true, {}},
    {"three names, two values", 25, "a;b;c", 4, true,
     {"SET _telem_array25 25", "NL_DIM _telem_array25 4", "NL_SETVARADDR _telem_array25 0 a",
      "NL_SETVARADDR _telem_array25 1 b"},
     true, {}},
    {"two names, three values", 21, "a;b", 6, false,
     {"SET _telem_array21 21", "NL_DIM _telem_array21 6", "NL_SETVARADDR _telem_array21 0 a",
      "NL_SETVARADDR _telem_array21 1 b"},
     true, {}},
    {"no values, null names", 21, nullptr, 0, true, {"SET _telem_array21 21", "NL_DIM _telem_array21 0"}, true, {}},
    {"two values, null names", 21, nullptr, 4, false, {"SET _telem_array21 21", "NL_DIM _telem_array21 4"}, false, {}},
    {"an empty name between two separators", 22, "a;;b", 6, true,
     {"SET _telem_array22 22", "NL_DIM _telem_array22 6", "NL_SETVARADDR _telem_array22 0 a",
      "NL_SETVARADDR _telem_array22 1 ", "NL_SETVARADDR _telem_array22 2 b"},
     true, {}},
    {"names ending in a separator", 21, "a;b;", 6, false,
     {"SET _telem_array21 21", "NL_DIM _telem_array21 6", "NL_SETVARADDR _telem_array21 0 a",
      "NL_SETVARADDR _telem_array21 1 b"},
     true, {}},
    {"a name of 31 characters", 21, NAMES_WITH_31.c_str(), 4, true,
     {"SET _telem_array21 21", "NL_DIM _telem_array21 4", "NL_SETVARADDR _telem_array21 0 " + NAME_31,
      "NL_SETVARADDR _telem_array21 1 b"},
     true, {}},
    {"a name of 32 characters", 21, NAMES_WITH_32.c_str(), 6, false,
     {"SET _telem_array21 21", "NL_DIM _telem_array21 6", "NL_SETVARADDR _telem_array21 0 a"}, true, {}},
    {"an odd size, used rounded down", 21, "a;b;c", 5, true,
     {"SET _telem_array21 21", "NL_DIM _telem_array21 4", "NL_SETVARADDR _telem_array21 0 a",
      "NL_SETVARADDR _telem_array21 1 b"},
     true, {ASSERT_SIZE}},
    {"an array number out of range, used unchanged", 26, "a", 2, true,
     {"SET _telem_array26 26", "NL_DIM _telem_array26 2", "NL_SETVARADDR _telem_array26 0 a"}, true, {ASSERT_ARRAY}},
    {"an odd size and an array number out of range", 20, "a", 3, true,
     {"SET _telem_array20 20", "NL_DIM _telem_array20 2", "NL_SETVARADDR _telem_array20 0 a"}, true,
     {ASSERT_SIZE, ASSERT_ARRAY}},
    {"a command of 63 characters", -2000000000, NAME_23.c_str(), 2, true,
     {"SET _telem_array-2000000000 -2000000000", "NL_DIM _telem_array-2000000000 2",
      "NL_SETVARADDR _telem_array-2000000000 0 " + NAME_23},
     true, {ASSERT_ARRAY}},
    {"a command of 64 characters", -2000000000, NAME_24.c_str(), 2, false,
     {"SET _telem_array-2000000000 -2000000000", "NL_DIM _telem_array-2000000000 2"}, false, {ASSERT_ARRAY}},
};

TEST(TelemetryArrays, DefinitionSendsItsCommandsInOrderAndPurgesAfterEachElement)
{
    for (const DefineCase& c : DEFINE_CASES) {
        // Each case has a peer and a connection of its own, so input left by an unpurged case
        // cannot reach the next.
        SCOPED_TRACE(c.szName);
        // The stale input stands for the interpreter's answers: it is waiting before the call,
        // and only a purge can drop it.
        CScriptedPeer peer(RCODE_PORT, {Send(Text("stale"))});
        CRcodeProbe rcode;
        // Connect returns only once the stale bytes have arrived. Without that wait they could
        // come in after the purge and make a purged case look unpurged.
        ASSERT_TRUE(rcode.Connect());
        CAssertionRecorder recorder;
        EXPECT_EQ(c.bExpected, rcode.DefineTelemetryArray(c.iArray, c.szNames, c.sizeof_values));
        if (ASSERTIONS_ENABLED) {
            EXPECT_EQ(c.vsAssertions, CAssertionRecorder::Reports());
        }
        // Asked before Close, while the socket can still tell whether the stale bytes are there.
        EXPECT_EQ(!c.bPurged, rcode.HasInput());
        rcode.Close();
        // The client's close marks the end of what it sent, so Received() is complete and a
        // surplus command would show.
        ASSERT_TRUE(peer.WaitForClientClose(5000));
        EXPECT_EQ(Joined(c.vsCommands), peer.Received());
    }
}

// ---- Reading an array ----

// The peer's first bytes, which the read's opening purge drops, then the exchanges.
std::vector<PeerStep> Serving(const std::vector<PeerStep>& exchanges)
{
    // Connect waits for readable input, so a script without these first bytes would leave it to
    // run into its timeout.
    std::vector<PeerStep> steps{Send("ready")};
    steps.insert(steps.end(), exchanges.begin(), exchanges.end());
    return steps;
}

TEST(TelemetryArrays, ReadSendsTheArrayNumberAndReceivesStraightIntoTheBuffer)
{
    // The length is given because the second byte is a NUL, at which a plain literal would end. As
    // low-byte-first words the values are 1, -2 and 0x1234.
    const std::string sValues("\x01\x00\xFE\xFF\x34\x12", 6);
    // The request is the byte 0x36 followed by the array number, here 25 = 0x19.
    CScriptedPeer peer(TELEMETRY_PORT, Serving({Expect(std::string("\x36\x19", 2)), Send(Reply(sValues))}));
    CTelemetryProbe telemetry;
    ASSERT_TRUE(telemetry.Connect());
    // The buffer is exactly as long as the contents, so a write past them would touch a guard.
    CGuardedBuffer buffer(sValues.size());
    ASSERT_TRUE(telemetry.ReadTelemetryArray(25, buffer.Data(), static_cast<int>(sValues.size())));
    for (size_t i = 0; i < sValues.size(); ++i)
        EXPECT_EQ(static_cast<BYTE>(sValues[i]), buffer[i]) << "byte " << i;
    EXPECT_TRUE(buffer.GuardsIntact());
    telemetry.Close();
    ASSERT_TRUE(peer.WaitForClientClose(5000));
    EXPECT_EQ(std::string("\x36\x19", 2), peer.Received()) << "exactly the two bytes of the request";
}

struct ArrayNumberCase {
    int iArray;
    // The low eight bits of iArray: 0x100 + 21 is 277 and goes out as 0x15, and -1 goes out as
    // 0xFF.
    BYTE bSent;
    bool bAsserted;
};

// 21 and 25 are the ends of the range that passes the assertion, 20 and 26 their neighbours
// outside. 0x100 + 21 has the low byte of a good number and is reported all the same, so the check
// looks at the whole number before it is cut.
const ArrayNumberCase ARRAY_NUMBER_CASES[] = {
    {21, 0x15, false}, {25, 0x19, false}, {20, 0x14, true}, {26, 0x1A, true},
    {0x100 + 21, 0x15, true}, {0x199, 0x99, true}, {-1, 0xFF, true},
};

// An array number out of range is reported but does not stop the read: the request goes out and
// the reply is accepted.
TEST(TelemetryArrays, ReadSendsTheLowByteOfAnyArrayNumber)
{
    // One script serves all cases over one connection, so its exchanges must stand in the same
    // order as the reads below.
    std::vector<PeerStep> script;
    for (const ArrayNumberCase& c : ARRAY_NUMBER_CASES) {
        script.push_back(Expect(std::string(1, '\x36') + static_cast<char>(c.bSent)));
        script.push_back(Send(Reply("ab")));
    }
    CScriptedPeer peer(TELEMETRY_PORT, Serving(script));
    CTelemetryProbe telemetry;
    ASSERT_TRUE(telemetry.Connect());
    for (const ArrayNumberCase& c : ARRAY_NUMBER_CASES) {
        SCOPED_TRACE(c.iArray);
        // Made anew for each case, whose reports are compared with that case's list alone.
        CAssertionRecorder recorder;
        // Two bytes, the length of the reply "ab"; any other count would make the read fail.
        char ach[2];
        EXPECT_TRUE(telemetry.ReadTelemetryArray(c.iArray, ach, 2));
        if (ASSERTIONS_ENABLED) {
            EXPECT_EQ(c.bAsserted ? std::vector<std::string>{ASSERT_ARRAY} : std::vector<std::string>(),
                      CAssertionRecorder::Reports());
        }
    }
    EXPECT_TRUE(peer.Finish()) << peer.Failure();
}

struct LengthCase {
    int cb;
    // The length the peer announces, which can differ from the number of bytes it then sends.
    DWORD dwLength;
    bool bExpected;
};

// 6 + 0x10000 has the same low 16 bits as 6, so it is refused only if the length is compared in
// full. 0xFFFFFFFF is -1 when read as signed. Asking for 0 bytes succeeds when the length is 0
// too.
const LengthCase LENGTH_CASES[] = {
    {6, 6, true}, {6, 4, false}, {6, 8, false}, {6, 0, false}, {6, 0xFFFFFFFF, false}, {6, 6 + 0x10000, false},
    {0, 0, true},
};

TEST(TelemetryArrays, ReadWantsALengthOfExactlyTheCount)
{
    for (const LengthCase& c : LENGTH_CASES) {
        SCOPED_TRACE(testing::Message() << c.cb << " bytes asked, length " << c.dwLength);
        // The payload comes with its length, so a purge after a refused length finds it waiting.
        const std::string sPayload = "values";
        // The payload is cut to the announced length but never exceeds the six bytes there are:
        // length 4 brings "valu", while 8 and the larger ones bring all of "values".
        CScriptedPeer peer(TELEMETRY_PORT, Serving({Expect(std::string("\x36\x15", 2)),
                                                    Send(Length(static_cast<int>(c.dwLength)) +
                                                         sPayload.substr(0, c.dwLength < 6 ? c.dwLength : 6))}));
        CTelemetryProbe telemetry;
        ASSERT_TRUE(telemetry.Connect());
        // Six bytes even where c.cb is 0, so that a write made in spite of a zero count would be
        // seen.
        CGuardedBuffer buffer(6);
        EXPECT_EQ(c.bExpected, telemetry.ReadTelemetryArray(21, buffer.Data(), c.cb));
        if (c.bExpected && c.cb > 0) {
            for (size_t i = 0; i < sPayload.size(); ++i)
                EXPECT_EQ(static_cast<BYTE>(sPayload[i]), buffer[i]);
        } else {
            // The length is judged before any contents are stored, so a refused reply leaves the
            // caller's buffer as it was. A read of 0 bytes has nothing to store either.
            EXPECT_TRUE(buffer.Untouched());
        }
        EXPECT_TRUE(buffer.GuardsIntact());
        // Bytes left waiting here would be taken for the start of the next reply on this channel.
        EXPECT_FALSE(telemetry.HasInput()) << "what came of a refused reply is dropped";
        EXPECT_TRUE(peer.Finish()) << peer.Failure();
    }
}

// The one path here that waits out the receive window.
TEST(TelemetryArrays, ReadOfContentsThatStopArrivingFails)
{
    // Six bytes are announced and two are sent. The length is right, so the read goes on to the
    // contents and fails only when no more of them come.
    CScriptedPeer peer(TELEMETRY_PORT, Serving({Expect(std::string("\x36\x16", 2)), Send(Length(6) + "ab")}));
    CTelemetryProbe telemetry;
    ASSERT_TRUE(telemetry.Connect());
    CGuardedBuffer buffer(6);
    EXPECT_FALSE(telemetry.ReadTelemetryArray(22, buffer.Data(), 6));
    // Contents go straight into the caller's buffer, so a read that fails midway has already
    // overwritten its start. After false the buffer holds neither its old contents nor a full
    // array.
    EXPECT_EQ('a', buffer[0]);
    EXPECT_EQ('b', buffer[1]);
    EXPECT_TRUE(buffer.UntouchedFrom(2));
    EXPECT_TRUE(buffer.GuardsIntact());
    // The failed read does not close the channel; that is left to the caller.
    EXPECT_TRUE(telemetry.IsOpen());
}

} // namespace
