// What kevu serve hands the page: JSON texts that stay valid whatever bytes the device sends, and
// the frame message's layout (its length, the JSON, the map's cells, the JPEG).
#include "tools/serve/frame_message.h"
#include "tools/serve/json_text.h"

#include <gtest/gtest.h>

namespace {

TEST(JsonText, EscapesWhatJsonCannotCarryPlain)
{
    const struct {
        std::string sIn;
        const char* szJson;
    } aCases[] = {
        {"", "\"\""},
        {"PRINT:%d:NL_Version", "\"PRINT:%d:NL_Version\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\b", "\"a\\\\b\""},
        {"line\r\nnext\t", "\"line\\u000d\\u000anext\\u0009\""},
        {std::string("nul\0in", 6), "\"nul\\u0000in\""},
        {"\x1b[2J\x7f", "\"\\u001b[2J\\u007f\""},
    };
    for (const auto& c : aCases)
        EXPECT_EQ(JsonString(c.sIn), c.szJson) << c.sIn;
}

// The device's text is bytes meant as UTF-8: its characters come through as they are, and each
// byte that begins no character becomes U+FFFD, as a browser's decoder would read the same bytes.
TEST(JsonText, DeviceTextAsItsCharacters)
{
    // The three UTF-8 bytes of U+FFFD. How many of them are expected follows from where a sequence
    // stops being possible: E2 82 is a good beginning, so cut off it counts as one, while in E0 80
    // AF the 80 cannot follow E0, so each of the three bytes counts by itself.
    const std::string FFFD = "\xEF\xBF\xBD";
    const struct {
        const char* szWhat;
        std::string sIn;
        std::string sOut;
    } aCases[] = {
        {"two-byte character", "caf\xC3\xA9", "caf\xC3\xA9"},
        {"three-byte character", "\xE2\x82\xAC 5", "\xE2\x82\xAC 5"},
        {"four-byte character", "\xF0\x9F\xA4\x96", "\xF0\x9F\xA4\x96"},
        {"the last code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"Latin-1, not UTF-8", "caf\xE9", "caf" + FFFD},
        {"a byte that begins nothing", "\x80x\xFF", FFFD + "x" + FFFD},
        {"a character cut off at the end", "ab\xE2\x82", "ab" + FFFD},
        {"a character cut off before another", "\xE2\x82" "A", FFFD + "A"},
        {"an overlong form", "\xC0\xAF", FFFD + FFFD},
        {"an overlong three-byte form", "\xE0\x80\xAF", FFFD + FFFD + FFFD},
        {"a surrogate", "\xED\xA0\x80", FFFD + FFFD + FFFD},
        {"past U+10FFFF", "\xF4\x90\x80\x80", FFFD + FFFD + FFFD + FFFD},
        {"a quote after a cut character", "\xC3\"", FFFD + "\\\""},
    };
    for (const auto& c : aCases)
        EXPECT_EQ(JsonString(c.sIn), "\"" + c.sOut + "\"") << c.szWhat;
}

// Fills every part of a snapshot, then takes the message apart by its own length field and checks
// each part at the place this gives.
TEST(FrameMessage, LengthJsonMapAndJpegInTurn)
{
    SNAPSHOT snapshot;
    snapshot.iVersion = 42;
    snapshot.cFrames = 7;
    snapshot.sState = "connected";
    snapshot.sDetail = "connected to 127.0.0.1, NL_Version 260";
    snapshot.nRcodeVersion = 260;
    snapshot.dFramesPerSecond = 59.94;
    snapshot.abMap.assign(KEVU_COLOR_MAP_BYTES, 0x21);
    // 8 bytes: two, the four letters, and two more. Its content need not be a real picture,
    // because the message carries it unchanged.
    snapshot.sJpeg = std::string("\xff\xd8jpeg\xff\xd9", 8);
    snapshot.anValues = {8199, -1, 32767};
    snapshot.sVariablesProblem = "none \"quoted\"";

    const std::string sMessage = BuildFrameMessage(snapshot);
    ASSERT_GE(sMessage.size(), 4u);
    // Little-endian: 2C 01 00 00 would be 300. Without the casts to unsigned char, a length byte
    // from 0x80 up could be sign-extended and spoil the sum; the top byte is widened first so that
    // its shift cannot overflow an int.
    const size_t cbJson = static_cast<unsigned char>(sMessage[0]) | static_cast<unsigned char>(sMessage[1]) << 8 |
                          static_cast<unsigned char>(sMessage[2]) << 16 |
                          static_cast<size_t>(static_cast<unsigned char>(sMessage[3])) << 24;
    // An exact sum, so a stray separator or a missing byte between the parts fails here, before
    // the parts are cut out.
    ASSERT_EQ(sMessage.size(), 4 + cbJson + KEVU_COLOR_MAP_BYTES + 8);
    const std::string sJson = sMessage.substr(4, cbJson);
    EXPECT_EQ(sJson.front(), '{');
    EXPECT_EQ(sJson.back(), '}');
    // The comma after a number is part of the search: "frames":7 alone would also be found in 70.
    // The rate 59.94 is expected with one decimal, as 59.9.
    for (const char* szField :
         {"\"version\":42,", "\"frames\":7,", "\"rcode_version\":260,", "\"fps\":59.9,", "\"map_bytes\":6336,",
          "\"jpeg_bytes\":8,", "\"state\":\"connected\",", "\"detail\":\"connected to 127.0.0.1, NL_Version 260\",",
          "\"variables_problem\":\"none \\\"quoted\\\"\",", "\"values\":[8199,-1,32767]"})
        EXPECT_NE(sJson.find(szField), std::string::npos) << szField << " in " << sJson;
    EXPECT_EQ(sMessage.substr(4 + cbJson, KEVU_COLOR_MAP_BYTES), std::string(KEVU_COLOR_MAP_BYTES, 0x21));
    EXPECT_EQ(sMessage.substr(4 + cbJson + KEVU_COLOR_MAP_BYTES), snapshot.sJpeg);
}

// A snapshot without map or JPEG still gives a whole message, which ends with its JSON.
TEST(FrameMessage, BeforeTheFirstFrameOnlyTheState)
{
    SNAPSHOT snapshot;
    snapshot.iVersion = 1;
    snapshot.sState = "disconnected";
    snapshot.sDetail = "no connection";
    const std::string sMessage = BuildFrameMessage(snapshot);
    // The two low bytes suffice for a JSON text under 65536 bytes; the size check below would fail
    // for a longer one.
    const size_t cbJson = static_cast<unsigned char>(sMessage[0]) | static_cast<unsigned char>(sMessage[1]) << 8;
    EXPECT_EQ(sMessage.size(), 4 + cbJson);
    const std::string sJson = sMessage.substr(4);
    // Both counts are sought as one text, which also fixes that they stand side by side in this
    // order.
    EXPECT_NE(sJson.find("\"map_bytes\":0,\"jpeg_bytes\":0,"), std::string::npos) << sJson;
    EXPECT_NE(sJson.find("\"values\":[]"), std::string::npos) << sJson;
}

} // namespace
