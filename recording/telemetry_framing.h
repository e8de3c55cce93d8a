// Where the requests and replies of one telemetry connection begin and end, from the bytes that
// went each way: the client's one-byte requests (two for an array read), the device's 12-byte
// greeting and its replies of a 4-byte length and a payload. The recording's writer uses it to
// find the earlier reply like the one now arriving; the replay to cut a recording into exchanges.
#pragma once

#include "protocol/protocol.h"

#include <cstdint>
#include <deque>

struct TELEMETRY_REQUEST {
    BYTE bCommand;
    // The array number of an array read, else 0.
    BYTE bArray;
    // When it was sent, as the caller counts time.
    std::uint64_t usTime;
};

// One whole reply: the request it answers, where it begins in the device's stream, and its bytes
// in all (the length word included).
struct FRAMED_REPLY {
    TELEMETRY_REQUEST request;
    // False for bytes that came with no request waiting for them.
    bool bRequested;
    std::uint64_t cbStart;
    std::uint32_t cbTotal;
};

// The largest payload taken for a reply; a longer length word means the device's bytes are no
// longer replies that this framing can follow, and the rest of the connection is not cut.
const std::uint32_t CB_FRAMED_PAYLOAD_MAX = 1 << 20;

class CTelemetryFraming {
public:
    // cbDeviceStream: where the device's bytes of this connection begin in its stream.
    explicit CTelemetryFraming(std::uint64_t cbDeviceStream = 0);

    void AddRequestBytes(const BYTE* pb, int cb, std::uint64_t usTime = 0);
    // The device's next bytes; each reply they complete is passed to pfnReply.
    template <class FNREPLY>
    void AddReplyBytes(const BYTE* pb, int cb, FNREPLY fnReply)
    {
        FRAMED_REPLY reply;
        for (int i = 0; i < cb; ++i)
            if (AddReplyByte(pb[i], &reply))
                fnReply(reply);
    }
    // The reply that the next of the device's bytes belongs to, pb and cb being the bytes about
    // to come: where it begins and its bytes in all. False when its length is not known yet or the
    // framing has been lost.
    bool CurrentReply(const BYTE* pb, int cb, std::uint64_t* pcbStart, std::uint32_t* pcbTotal) const;
    // True once a length word was past any payload this framing follows.
    bool IsLost() const;

private:
    bool AddReplyByte(BYTE b, FRAMED_REPLY* pReply);
    // The bytes in all of a reply whose first bytes are these (at least 4 unless it is a greeting),
    // or 0 when the length is out of range.
    std::uint32_t TotalOf(const BYTE* pbHeader) const;

    std::deque<TELEMETRY_REQUEST> m_requests;
    bool m_bArrayNumberDue;
    bool m_bLost;
    std::uint64_t m_cbDevice;
    std::uint64_t m_cbReplyStart;
    std::uint32_t m_cbReplyTotal;
    BYTE m_abHeader[CB_REPLY_LENGTH];
};
