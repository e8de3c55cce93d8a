// The recording's file: what is written is read back byte for byte, camera frames like the one
// before take little room, bad files are refused with the place and the cause, and the text form.
#include "kevuh25.h"
#include "recording/reader.h"
#include "recording/record_encoder.h"
#include "recording/text.h"
#include "recording/writer.h"
#include "tests/test_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Takes every character, NULs included, so a caller with binary text must build the std::string
// with an explicit length; a plain literal would end at its first NUL.
std::vector<BYTE> Bytes(const std::string& s)
{
    return std::vector<BYTE>(s.begin(), s.end());
}

// A telemetry reply: the length word and the payload.
std::vector<BYTE> ReplyOf(const std::vector<BYTE>& vbPayload)
{
    std::vector<BYTE> vb(CB_REPLY_LENGTH);
    // The length word counts the payload only, not itself, and comes first in little-endian order,
    // as the device sends it.
    PutLittleEndian(vb.data(), vbPayload.size(), CB_REPLY_LENGTH);
    vb.insert(vb.end(), vbPayload.begin(), vbPayload.end());
    return vb;
}

// A camera frame packet of noise that deflate alone cannot shrink, with a bright block at
// column x: frames with nearby x differ in a few hundred bytes, as a real camera's do.
std::vector<BYTE> NoisyFrame(int x)
{
    std::vector<BYTE> vb(CB_LARGE_IMAGE);
    // The same seed on every call gives the same noise in every frame. Frames x and x + 1
    // therefore differ only at the block's two edges, at most 20 bytes over its ten rows.
    unsigned int nState = 12345;
    for (BYTE& b : vb) {
        nState = nState * 1103515245u + 12345u;
        // The byte is taken from bits 23 to 30, because the low bits of such a generator repeat
        // after a short period and deflate would find the pattern.
        b = static_cast<BYTE>(nState >> 23);
    }
    const BYTE abMagic[4] = {0x10, 0x00, 0x01, 0x05};
    std::memcpy(vb.data(), abMagic, sizeof abMagic);
    // The ten rows begin at byte 20, behind the leading word, so the block never covers it. With x
    // = 29 the last byte written is 20 + 990 + 29 + 7 = 1046, well inside the frame.
    for (int row = 0; row < 10; ++row)
        std::memset(&vb[static_cast<size_t>(20 + row * 110 + x)], 0xFF, 8);
    return vb;
}

// The bytes default to none, for the kinds that only mark an event: open, close and refused.
RECORD_ENTRY Entry(RECORD_KIND kind, CHANNEL channel, DIRECTION direction, std::uint64_t usTime,
                   const std::vector<BYTE>& vb = std::vector<BYTE>())
{
    return RECORD_ENTRY{kind, channel, direction, usTime, vb};
}

RECORD_ENTRY Data(CHANNEL channel, DIRECTION direction, std::uint64_t usTime, const std::vector<BYTE>& vb)
{
    return Entry(RECORD_DATA, channel, direction, usTime, vb);
}

struct READ_BACK {
    std::vector<RECORD_ENTRY> vEntries;
    bool bOpened;
    std::string sError;
    bool bCut;
};

// Reads until Next gives false and keeps the records that came before. Next ends the same way at
// the end of the file and at a bad record, so callers must look at sError to tell them apart.
READ_BACK ReadBack(const char* szPath)
{
    READ_BACK result{{}, false, "", false};
    CRecordingReader reader;
    result.bOpened = reader.Open(szPath);
    RECORD_ENTRY entry;
    while (result.bOpened && reader.Next(&entry))
        result.vEntries.push_back(entry);
    // Taken after the loop, so it holds the cause whether Open failed or a later record was
    // refused; it is empty when the file was read to its end.
    result.sError = reader.Error();
    result.bCut = reader.IsCut();
    return result;
}

// Compares everything but the times: CRecordingWriter::Add takes no time, so the times in the file
// are not those of the expected entries.
void ExpectSameEntries(const std::vector<RECORD_ENTRY>& vExpected, const std::vector<RECORD_ENTRY>& vGot)
{
    // Must stop here on a difference, since the loop indexes both vectors by the expected count.
    // It leaves only this function; the calling test goes on.
    ASSERT_EQ(vExpected.size(), vGot.size());
    for (size_t i = 0; i < vExpected.size(); ++i) {
        EXPECT_EQ(vExpected[i].kind, vGot[i].kind) << "record " << i + 1;
        EXPECT_EQ(vExpected[i].channel, vGot[i].channel) << "record " << i + 1;
        EXPECT_EQ(vExpected[i].direction, vGot[i].direction) << "record " << i + 1;
        // Compared as a plain truth value so that a failure prints the record's number and not
        // thousands of bytes.
        EXPECT_TRUE(vExpected[i].vbBytes == vGot[i].vbBytes) << "record " << i + 1;
    }
}

// ---- Writing and reading back ----

TEST(Recording, WhatTheWriterTakesIsReadBackInOrderAndFramesLikeTheOneBeforeTakeLittleRoom)
{
    // Thirty camera frames of a block moving over noise, each reply cut into pieces at other
    // places, with the greeting before them and Rcode text between them.
    const int C_FRAMES = 30;
    // Used in turn by i % 6. The last, 31704, is a whole reply, so frames 5, 11, 17, 23 and 29
    // come as one record and the others as two.
    const int acbPieces[] = {1, 3, 7, 4000, 12000, 31704};
    std::vector<RECORD_ENTRY> vExpected;
    vExpected.push_back(Entry(RECORD_OPEN, CHANNEL_TELEMETRY, TO_DEVICE, 0));
    vExpected.push_back(Data(CHANNEL_TELEMETRY, TO_DEVICE, 0, Bytes(" ")));
    // The length of 12 is needed to keep the NULs: seven letters, a NUL and four more bytes.
    vExpected.push_back(Data(CHANNEL_TELEMETRY, FROM_DEVICE, 0, Bytes(std::string("Nimbrel\0\x02\x3c\x01\x00", 12))));
    vExpected.push_back(Entry(RECORD_OPEN, CHANNEL_RCODE, TO_DEVICE, 0));
    for (int i = 0; i < C_FRAMES; ++i) {
        vExpected.push_back(Data(CHANNEL_TELEMETRY, TO_DEVICE, 0, Bytes("$")));
        const std::vector<BYTE> vbReply = ReplyOf(NoisyFrame(i));
        const size_t cbFirst = static_cast<size_t>(acbPieces[i % 6]);
        vExpected.push_back(Data(CHANNEL_TELEMETRY, FROM_DEVICE, 0,
                                 std::vector<BYTE>(vbReply.begin(), vbReply.begin() + static_cast<long>(cbFirst))));
        // Skipped when the first piece was the whole reply, so that no data record without bytes
        // is expected.
        if (cbFirst < vbReply.size())
            vExpected.push_back(Data(CHANNEL_TELEMETRY, FROM_DEVICE, 0,
                                     std::vector<BYTE>(vbReply.begin() + static_cast<long>(cbFirst), vbReply.end())));
        vExpected.push_back(Data(CHANNEL_RCODE, TO_DEVICE, 0, Bytes(std::string("PRINT:%d:NL_Frame\0", 18))));
        vExpected.push_back(Data(CHANNEL_RCODE, FROM_DEVICE, 0,
                                 Bytes(std::string("PRINT:%d:NL_Frame\r\n\0", 20) + std::to_string(i) + std::string("\r\n\0", 3))));
    }
    // Both sides' closes and a refusal are added to check that the direction of an event survives
    // as well as its kind.
    vExpected.push_back(Entry(RECORD_CLOSE, CHANNEL_TELEMETRY, TO_DEVICE, 0));
    vExpected.push_back(Entry(RECORD_CLOSE, CHANNEL_TELEMETRY, FROM_DEVICE, 0));
    vExpected.push_back(Entry(RECORD_REFUSED, CHANNEL_RCODE, FROM_DEVICE, 0));

    const CTempFile file("round_trip.kevurec");
    const BYTE abDevice[4] = {192, 168, 1, 20};
    {
        CRecordingWriter writer;
        ASSERT_TRUE(writer.Open(file.Path(), abDevice));
        for (const RECORD_ENTRY& entry : vExpected)
            writer.Add(entry.kind, entry.channel, entry.direction, entry.vbBytes.data(),
                       static_cast<int>(entry.vbBytes.size()));
        // The file is read only after a successful Close and after the writer has gone out of
        // scope.
        ASSERT_TRUE(writer.Close());
        EXPECT_EQ(static_cast<long>(vExpected.size()), writer.Written());
    }

    // This reader serves for the header alone; ReadBack opens the file again with a reader of its
    // own for the records.
    CRecordingReader reader;
    ASSERT_TRUE(reader.Open(file.Path())) << reader.Error();
    EXPECT_EQ(RECORDING_VERSION, reader.Header().nVersion);
    EXPECT_EQ(0, std::memcmp(abDevice, reader.Header().abDevice, 4));
    const READ_BACK back = ReadBack(file.Path());
    EXPECT_EQ("", back.sError);
    EXPECT_FALSE(back.bCut);
    ExpectSameEntries(vExpected, back.vEntries);
    // Times may be equal, as several records can fall within one microsecond, but they must not go
    // back: the reader refuses a record earlier than the one before it.
    for (size_t i = 1; i < back.vEntries.size(); ++i)
        EXPECT_LE(back.vEntries[i - 1].usTime, back.vEntries[i].usTime) << "record " << i + 1;

    // The first frame of noise is stored as it is; each one after it costs a small part of that.
    const size_t cbFile = FileBytes(file.Path()).size();
    // One and a half frames for thirty: the first takes nearly all of one, which leaves the other
    // 29, with their text and record headers, about 546 bytes each. Stored whole, the replies
    // would take 30 * 31704 = 951120 bytes.
    EXPECT_LT(cbFile, static_cast<size_t>(CB_LARGE_IMAGE) * 3 / 2) << "a recording of " << C_FRAMES << " frames";
}

// ---- Bad files ----

// A small recording made record by record, with where each record begins.
struct BUILT_RECORDING {
    std::vector<BYTE> vbFile;
    // Offsets from the start of the file, by record index from 0. They are not changed when a test
    // cuts or alters vbFile, so they still name the original places.
    std::vector<size_t> vibRecord;
};

// Uses the encoder directly instead of the writer, so that the times are fixed at 10 to 90 and
// each record's offset can be noted. The bad-file table relies on both.
BUILT_RECORDING BuildRecording()
{
    const std::vector<RECORD_ENTRY> vEntries = {
        Entry(RECORD_OPEN, CHANNEL_TELEMETRY, TO_DEVICE, 10),
        Data(CHANNEL_TELEMETRY, TO_DEVICE, 20, Bytes(" ")),
        Data(CHANNEL_TELEMETRY, FROM_DEVICE, 30, Bytes(std::string("Nimbrel\0\x02\x3c\x01\x00", 12))),
        Data(CHANNEL_TELEMETRY, TO_DEVICE, 40, Bytes("$")),
        Data(CHANNEL_TELEMETRY, FROM_DEVICE, 50, ReplyOf(NoisyFrame(0))),
        Data(CHANNEL_TELEMETRY, TO_DEVICE, 60, Bytes("$")),
        Data(CHANNEL_TELEMETRY, FROM_DEVICE, 70, ReplyOf(NoisyFrame(1))),
        Data(CHANNEL_RCODE, TO_DEVICE, 80, Bytes(std::string("PRINT:%d:NL_Ticks\0", 18))),
        Entry(RECORD_CLOSE, CHANNEL_TELEMETRY, FROM_DEVICE, 90),
    };
    const BYTE abDevice[4] = {127, 0, 0, 1};
    BUILT_RECORDING built{EncodeFileHeader(abDevice, 0), {}};
    // One encoder for all the records: it must have seen the first frame to store the second as a
    // difference from it.
    CRecordEncoder encoder;
    for (const RECORD_ENTRY& entry : vEntries) {
        // Noted before Encode appends the record, so the first offset is the end of the file
        // header, byte 24.
        built.vibRecord.push_back(built.vbFile.size());
        encoder.Encode(entry, &built.vbFile);
    }
    return built;
}

// Record 7 (from 1) is the second frame, deflated against the first.
const size_t I_SECOND_FRAME = 6;

// Overwrites cb bytes of a record's header and renews the header's checksum, so that the reader
// gets past the checksum and judges the field itself. ibField must lie below 28, or the new
// checksum would overwrite the change.
void SetField(BUILT_RECORDING* pBuilt, size_t iRecord, int ibField, std::uint64_t n, int cb)
{
    const size_t ib = pBuilt->vibRecord[iRecord];
    PutLittleEndian(&pBuilt->vbFile[ib + static_cast<size_t>(ibField)], n, cb);
    // The checksum covers the first 28 bytes of the 32-byte header and stands in the last four.
    PutLittleEndian(&pBuilt->vbFile[ib + 28], Crc32(&pBuilt->vbFile[ib], 28), 4);
}

TEST(Recording, TheSecondOfTwoLikeFramesIsStoredAsItsDifferenceFromTheFirst)
{
    const BUILT_RECORDING built = BuildRecording();
    // The offsets used here and in the bad-file table are: kind 0, stream 1, encoding 2, time 4,
    // length 12, stored length 16, reference 20 and header checksum 28.
    const BYTE* pbHeader = &built.vbFile[built.vibRecord[I_SECOND_FRAME]];
    EXPECT_EQ(ENCODING_DEFLATE, pbHeader[2]);
    EXPECT_EQ(static_cast<std::uint64_t>(CB_REPLY_LENGTH + CB_LARGE_IMAGE), GetLittleEndian(pbHeader + 12, 4));
    EXPECT_LT(GetLittleEndian(pbHeader + 16, 4), 1000u) << "stored bytes of the second frame";
    // The reference counts back within one stream, that is one channel in one direction. The "$"
    // sent between the two frames belongs to the other direction and adds nothing, so the distance
    // is exactly one reply, 31704 bytes.
    EXPECT_EQ(static_cast<std::uint64_t>(CB_REPLY_LENGTH + CB_LARGE_IMAGE), GetLittleEndian(pbHeader + 20, 4))
        << "its reference: the first frame, one reply back";
}

struct BAD_FILE {
    const char* szName;
    // A plain function pointer, so the table's lambdas may capture nothing and work only on the
    // recording they are given.
    void (*pfnSpoil)(BUILT_RECORDING* pBuilt);
    // Records read before the refusal, and the place and cause it names.
    size_t cRecordsRead;
    // Either the place as it stands in the message, such as "byte 8", or "@" and a record index
    // from 0, which PlaceOf turns into the place.
    const char* szPlace;
    const char* szCause;
    // True only where the file ends too early; damage within a file of full length is refused
    // without it.
    bool bCut;
};

// The byte offset of a record in the message, from the built file.
std::string PlaceOf(const BUILT_RECORDING& built, const char* szPlace)
{
    std::string s = szPlace;
    const size_t ib = s.find("@");
    if (ib == std::string::npos)
        return s;
    const size_t iRecord = static_cast<size_t>(std::stoul(s.substr(ib + 1)));
    return "record " + std::to_string(iRecord + 1) + " at byte " + std::to_string(built.vibRecord[iRecord]);
}

void CutAt(BUILT_RECORDING* pBuilt, size_t cb)
{
    pBuilt->vbFile.resize(cb);
}

const BAD_FILE theBadFiles[] = {
    {"foreign", [](BUILT_RECORDING* p) { std::memcpy(p->vbFile.data(), "GIF89a\0\0", 8); }, 0, "byte 0",
     "no KEVU recording (it does not begin with the recording's magic bytes)", false},
    {"empty", [](BUILT_RECORDING* p) { CutAt(p, 0); }, 0, "byte 0", "no KEVU recording (it does not begin with the recording's magic bytes)", false},
    {"another format version", [](BUILT_RECORDING* p) { PutLittleEndian(&p->vbFile[8], 2, 4); }, 0, "byte 8",
     "a KEVU recording of format version 2; this program reads format version 1 only", false},
    {"cut in the file header", [](BUILT_RECORDING* p) { CutAt(p, 20); }, 0, "byte 20",
     "the file ends within its 24-byte header", false},
    {"cut in a record header", [](BUILT_RECORDING* p) { CutAt(p, p->vibRecord[4] + 10); }, 4, "@4",
     "the file ends within the record's header (10 of 32 bytes)", true},
    {"cut in a record's bytes", [](BUILT_RECORDING* p) { CutAt(p, p->vibRecord[2] + 32 + 3); }, 2, "@2",
     "the file ends within the record's bytes (3 of 12)", true},
    {"a stored byte changed", [](BUILT_RECORDING* p) { p->vbFile[p->vibRecord[4] + 32 + 100] ^= 1; }, 4, "@4",
     "its bytes do not match their checksum", false},
    {"a header byte changed", [](BUILT_RECORDING* p) { p->vbFile[p->vibRecord[4] + 5] ^= 1; }, 4, "@4",
     "its header does not match its checksum", false},
    {"an unknown kind", [](BUILT_RECORDING* p) { SetField(p, 4, 0, 9, 1); }, 4, "@4", "unknown kind of record 9",
     false},
    {"an unknown stream", [](BUILT_RECORDING* p) { SetField(p, 4, 1, 7, 1); }, 4, "@4", "unknown stream 7", false},
    {"an unknown encoding", [](BUILT_RECORDING* p) { SetField(p, 4, 2, 5, 1); }, 4, "@4", "unknown encoding 5",
     false},
    {"a length over the limit", [](BUILT_RECORDING* p) { SetField(p, 4, 12, 40000, 4); }, 4, "@4",
     "its length of 40000 bytes is over the 32768 a record may have", false},
    {"a stored length beyond the length", [](BUILT_RECORDING* p) { SetField(p, 4, 16, 31705, 4); }, 4, "@4",
     "its stored length of 31705 bytes does not fit its length of 31704", false},
    {"bytes on a close", [](BUILT_RECORDING* p) { SetField(p, 8, 12, 1, 4); }, 8, "@8",
     "a record of this kind carries no bytes", false},
    {"a time before the record before's", [](BUILT_RECORDING* p) { SetField(p, 4, 4, 39, 8); }, 4, "@4",
     "its time is before that of the record before it", false},
    {"deflated bytes longer than stated", [](BUILT_RECORDING* p) { SetField(p, I_SECOND_FRAME, 12, 31703, 4); },
     I_SECOND_FRAME, "@6", "its deflated bytes do not decode to exactly its length of 31703 bytes", false},
    {"a reference before the stream's beginning", [](BUILT_RECORDING* p) { SetField(p, I_SECOND_FRAME, 20, 200000, 4); },
     I_SECOND_FRAME, "@6", "its reference 200000 bytes back is not among the earlier bytes of its stream", false},
};

TEST(Recording, ABadFileIsRefusedWithThePlaceAndTheCauseAfterItsWholeRecords)
{
    for (const BAD_FILE& bad : theBadFiles) {
        // Built anew for each row, as the row's function changes it in place.
        BUILT_RECORDING built = BuildRecording();
        bad.pfnSpoil(&built);
        const CTempFile file("bad.kevurec");
        ASSERT_TRUE(WriteFileBytes(file.Path(), built.vbFile));
        const READ_BACK back = ReadBack(file.Path());
        // The records before the bad one must still be delivered; a refusal does not take them
        // back.
        EXPECT_EQ(bad.cRecordsRead, back.vEntries.size()) << bad.szName;
        EXPECT_EQ(PlaceOf(built, bad.szPlace) + ": " + bad.szCause, back.sError) << bad.szName;
        EXPECT_EQ(bad.bCut, back.bCut) << bad.szName;
    }
}

TEST(Recording, AnyDamageIsEitherHarmlessOrRefusedWithItsPlace)
{
    // Bytes changed at random places, and the file cut at random lengths: the reader stays within
    // its buffers (the sanitizers watch) and names where it stopped.
    const BUILT_RECORDING built = BuildRecording();
    const CTempFile file("damaged.kevurec");
    // A fixed seed makes every run do the same damage, so the number in a failure message is
    // enough to repeat it.
    unsigned int nState = 2026;
    for (int i = 0; i < 300; ++i) {
        std::vector<BYTE> vb = built.vbFile;
        // One, two or three changes, by i % 3.
        for (int k = 0; k < 1 + i % 3; ++k) {
            nState = nState * 1103515245u + 12345u;
            // The mask runs from 1 to 255, never 0, so each change really alters its byte.
            vb[(nState >> 8) % vb.size()] ^= static_cast<BYTE>(1 + (nState >> 3) % 255);
        }
        // Every second round also cuts the file, to anything from 0 bytes to one less than its
        // length.
        if (i % 2 == 1)
            vb.resize((nState >> 4) % vb.size());
        ASSERT_TRUE(WriteFileBytes(file.Path(), vb));
        const READ_BACK back = ReadBack(file.Path());
        EXPECT_LE(back.vEntries.size(), built.vibRecord.size());
        const bool bPlaced = back.sError.compare(0, 5, "byte ") == 0 || back.sError.compare(0, 7, "record ") == 0;
        // No error is accepted too: a cut can fall exactly between two records, which leaves a
        // shorter but whole recording.
        EXPECT_TRUE(back.sError.empty() || bPlaced) << "damage " << i << ": " << back.sError;
    }
}

TEST(Recording, AFileCutBetweenTwoRecordsEndsCleanlyAfterTheFirst)
{
    BUILT_RECORDING built = BuildRecording();
    // The cut falls where the seventh record would begin, so six whole records remain and nothing
    // in the file shows that more followed. That is why no error is expected.
    CutAt(&built, built.vibRecord[I_SECOND_FRAME]);
    const CTempFile file("cut.kevurec");
    ASSERT_TRUE(WriteFileBytes(file.Path(), built.vbFile));
    const READ_BACK back = ReadBack(file.Path());
    EXPECT_TRUE(back.bOpened);
    EXPECT_EQ("", back.sError);
    EXPECT_EQ(I_SECOND_FRAME, back.vEntries.size());
}

TEST(Recording, AMissingFileIsRefusedByName)
{
    const READ_BACK back = ReadBack("no_such_folder/no_such.kevurec");
    EXPECT_FALSE(back.bOpened);
    // No byte or record stands before the cause, as nothing of the file was read.
    EXPECT_EQ("cannot be opened: No such file or directory", back.sError);
}

// ---- Text ----

struct TEXT_CASE {
    RECORD_ENTRY entry;
    bool bTimes;
    // Lifts the limit of 32 bytes after which telemetry is cut and its checksum given instead.
    bool bAllBytes;
    // The beginning of the expected line, not necessarily all of it.
    const char* szLine;
};

TEST(Recording, EachRecordIsOneLineOfText)
{
    // Forty bytes are more than the 32 shown, so the same record tests both the cut and the full
    // form.
    const std::vector<BYTE> vbLong(40, 0xAB);
    const TEXT_CASE aCases[] = {
        {Data(CHANNEL_TELEMETRY, TO_DEVICE, 1500002, Bytes("$")), true, false, "1.500002 telemetry -> 1 24"},
        {Data(CHANNEL_TELEMETRY, FROM_DEVICE, 7, Bytes(std::string("\0\0\0\0", 4))), false, false,
         "telemetry <- 4 00000000"},
        {Data(CHANNEL_RCODE, FROM_DEVICE, 0, Bytes(std::string("OK\r\n\0\"\\\t\x7f", 9))), false, false,
         "rcode <- 9 \"OK\\r\\n\\0\\\"\\\\\\t\\x7f\""},
        // A digit after a NUL: the NUL as \000, which no digit can join.
        {Data(CHANNEL_RCODE, FROM_DEVICE, 0, Bytes(std::string("A\0" "7\0\0", 5))), false, false,
         "rcode <- 5 \"A\\0007\\0\\0\""},
        {Data(CHANNEL_TELEMETRY, FROM_DEVICE, 0, vbLong), false, false,
         "telemetry <- 40 abababababababababababababababababababababababababababababababab... (crc32 "},
        {Data(CHANNEL_TELEMETRY, FROM_DEVICE, 0, vbLong), false, true,
         "telemetry <- 40 abababababababababababababababababababababababababababababababababababababababab"},
        {Entry(RECORD_OPEN, CHANNEL_RCODE, TO_DEVICE, 0), false, false, "rcode open"},
        {Entry(RECORD_CLOSE, CHANNEL_TELEMETRY, TO_DEVICE, 0), false, false, "telemetry closed by the program"},
        {Entry(RECORD_CLOSE, CHANNEL_RCODE, FROM_DEVICE, 0), false, false, "rcode closed by the device"},
        {Entry(RECORD_REFUSED, CHANNEL_TELEMETRY, FROM_DEVICE, 3000000), true, false,
         "3.000000 telemetry refused by the device"},
    };
    for (const TEXT_CASE& textCase : aCases) {
        const std::string sLine = FormatRecord(textCase.entry, textCase.bTimes, textCase.bAllBytes);
        // Only as much as the row states is compared, because the cut line goes on with a
        // checksum, which is checked after the loop.
        EXPECT_EQ(textCase.szLine, sLine.substr(0, std::strlen(textCase.szLine)));
        // Line ends within the data must come out as escapes, or one record would take several
        // lines.
        EXPECT_EQ(std::string::npos, sLine.find('\n')) << sLine;
    }
    char szCrc[16];
    std::snprintf(szCrc, sizeof szCrc, "%08lx)", static_cast<unsigned long>(Crc32(vbLong.data(), vbLong.size())));
    // The cut text begins at column 80: 16 characters of "telemetry <- 40 " and 64 hex digits for
    // 32 bytes. The checksum is that of all 40 bytes, with leading zeros kept.
    EXPECT_EQ(std::string("... (crc32 ") + szCrc, FormatRecord(Data(CHANNEL_TELEMETRY, FROM_DEVICE, 0, vbLong), false, false).substr(80));
}

TEST(Recording, TheHeaderLineNamesTheVersionTheDeviceAndTheStart)
{
    // The start is in seconds since 1970: 1797552000 is 20805 * 86400, a whole number of days,
    // hence the time of midnight.
    const RECORDING_HEADER header{1, 1797552000, {192, 168, 1, 20}};
    EXPECT_EQ("# KEVU recording, format version 1, device 192.168.1.20, started 2026-12-18 00:00:00 UTC",
              FormatRecordingHeader(header));
}

} // namespace
