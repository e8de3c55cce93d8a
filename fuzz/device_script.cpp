/*
 * Turns any byte string into the script of a simulated device. One reader walks the input from
 * front to back, so the order of the reads is the input format. Numbers and other fixed-size
 * fields read as zeros past the end, while variable parts merely come out shorter.
 */
#include "fuzz/device_script.h"

#include <cstdint>

namespace {

const int CONNECT_FLAGS[4] = {0, 1, 0x10000, -1};

class CInputReader {
public:
    CInputReader(const unsigned char* pb, size_t cb) : m_pb(pb), m_cb(cb), m_ib(0) {}

    std::string Bytes(size_t cb)
    {
        // m_ib never passes m_cb, so the unsigned subtraction cannot wrap.
        const size_t cbTaken = cb < m_cb - m_ib ? cb : m_cb - m_ib;
        std::string s(reinterpret_cast<const char*>(m_pb + m_ib), cbTaken);
        m_ib += cbTaken;
        s.resize(cb, '\0');
        return s;
    }

    // cbWord bytes, least significant first.
    std::uint32_t Number(size_t cbWord)
    {
        const std::string s = Bytes(cbWord);
        std::uint32_t dw = 0;
        // Goes from the last byte down: 34 12 gives 0x12, then 0x1234.
        for (size_t i = cbWord; i-- > 0;)
            dw = (dw << 8) | static_cast<unsigned char>(s[i]);
        return dw;
    }

    // Up to cb bytes: fewer at the end of the input.
    std::string Part(size_t cb) { return Bytes(cb < m_cb - m_ib ? cb : m_cb - m_ib); }

    std::string Rest() { return Part(m_cb - m_ib); }

private:
    const unsigned char* m_pb;
    size_t m_cb;
    size_t m_ib;
};

// The field's highest value stands for no limit: with two bytes, 0xFFFF gives NO_BUDGET but 0xFFFE
// gives 65534.
size_t Budget(std::uint32_t dwBudget, std::uint32_t dwNone)
{
    return dwBudget == dwNone ? NO_BUDGET : dwBudget;
}

// NUL-separated texts; a last text without its NUL counts too.
std::vector<std::string> Texts(const std::string& sPart)
{
    std::vector<std::string> vs;
    size_t ib = 0;
    while (ib < sPart.size()) {
        const size_t ibNul = sPart.find('\0', ib);
        const size_t ibEnd = ibNul == std::string::npos ? sPart.size() : ibNul;
        vs.push_back(sPart.substr(ib, ibEnd - ib));
        // Steps over the NUL: "a", NUL, NUL, "b" gives three texts, the middle one empty, and a
        // final NUL adds none.
        ib = ibEnd + 1;
    }
    return vs;
}

} // namespace

DeviceScript ParseDeviceScript(const unsigned char* pb, size_t cb)
{
    CInputReader reader(pb, cb);
    DeviceScript script;
    // The mask keeps the index within the four flags: byte 6 picks entry 2.
    script.nConnectFlag = CONNECT_FLAGS[reader.Number(1) & 3];
    script.cbTelemetryBudget = Budget(reader.Number(3), 0xFFFFFF);
    script.cbRcodeBudget = Budget(reader.Number(2), 0xFFFF);
    const size_t cOperations = reader.Number(1);
    for (size_t i = 0; i < cOperations; ++i) {
        const std::string s = reader.Bytes(2);
        // Operations beyond the limit are still read, so that the later fields keep their places.
        if (i < MAX_FUZZ_OPERATIONS)
            script.operations.push_back(
                FuzzOperation{static_cast<unsigned char>(s[0]), static_cast<unsigned char>(s[1])});
    }
    script.sGreeting = reader.Bytes(12);
    const size_t cLengths = reader.Number(1);
    for (size_t i = 0; i < cLengths; ++i)
        script.vnLengths.push_back(static_cast<int>(reader.Number(4)));
    // A length beyond what is left takes all the rest, leaving the later parts empty.
    script.vsReplies = Texts(reader.Part(reader.Number(2)));
    script.vsTexts = Texts(reader.Part(reader.Number(2)));
    script.sPayload = reader.Rest();
    return script;
}
