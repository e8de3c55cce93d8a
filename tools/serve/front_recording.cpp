#include "tools/serve/front_recording.h"

#include <algorithm>

bool CFrontRecording::Open(const char* szPath, const BYTE* pbDevice, std::string* psWhy)
{
    if (!m_writer.Open(szPath, pbDevice)) {
        *psWhy = m_writer.Failure();
        return false;
    }
    m_writer.Add(RECORD_OPEN, CHANNEL_TELEMETRY, TO_DEVICE);
    m_writer.Add(RECORD_OPEN, CHANNEL_RCODE, TO_DEVICE);
    return true;
}

void CFrontRecording::AddExchange(CHANNEL channel, const void* pbRequest, int cbRequest, const void* pbReply,
                                  int cbReply)
{
    // Whole exchanges only, so that the records read as one conversation.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_writer.Add(RECORD_DATA, channel, TO_DEVICE, static_cast<const BYTE*>(pbRequest), cbRequest);
    // A record holds at most CB_RECORD_MAX bytes; a longer reply takes several.
    const BYTE* pb = static_cast<const BYTE*>(pbReply);
    for (int cbDone = 0; cbDone < cbReply; cbDone += CB_RECORD_MAX)
        m_writer.Add(RECORD_DATA, channel, FROM_DEVICE, pb + cbDone, std::min(CB_RECORD_MAX, cbReply - cbDone));
}

bool CFrontRecording::Close()
{
    m_writer.Add(RECORD_CLOSE, CHANNEL_TELEMETRY, TO_DEVICE);
    m_writer.Add(RECORD_CLOSE, CHANNEL_RCODE, TO_DEVICE);
    return m_writer.Close();
}
