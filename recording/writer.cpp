#include "recording/writer.h"

#include <ctime>

CRecordingWriter::CRecordingWriter() : m_pFile(nullptr), m_bClosing(false), m_bFailed(false), m_cWritten(0)
{
}

CRecordingWriter::~CRecordingWriter()
{
    Close();
}

bool CRecordingWriter::Open(const char* szPath, const BYTE* pbDevice)
{
    Close();
    m_pFile = std::fopen(szPath, "wb");
    if (m_pFile == nullptr)
        return false;
    const std::vector<BYTE> vbHeader = EncodeFileHeader(pbDevice, static_cast<std::int64_t>(std::time(nullptr)));
    if (std::fwrite(vbHeader.data(), 1, vbHeader.size(), m_pFile) != vbHeader.size() || std::fflush(m_pFile) != 0) {
        std::fclose(m_pFile);
        m_pFile = nullptr;
        return false;
    }
    m_tStart = std::chrono::steady_clock::now();
    m_bClosing = false;
    m_bFailed = false;
    m_cWritten = 0;
    m_thread = std::thread(&CRecordingWriter::Run, this);
    return true;
}

void CRecordingWriter::Add(RECORD_KIND kind, CHANNEL channel, DIRECTION direction, const BYTE* pb, int cb)
{
    RECORD_ENTRY entry{kind, channel, direction, 0, std::vector<BYTE>(pb, pb + cb)};
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_pFile == nullptr)
        return;
    // Stamped under the lock, so that the times of the file's records never go back.
    entry.usTime = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - m_tStart).count());
    m_queue.push_back(std::move(entry));
    m_cvAdded.notify_one();
}

void CRecordingWriter::Run()
{
    std::unique_lock<std::mutex> lock(m_lock);
    std::vector<BYTE> vbRecord;
    for (;;) {
        m_cvAdded.wait(lock, [this] { return m_bClosing || !m_queue.empty(); });
        if (m_queue.empty())
            return;
        const RECORD_ENTRY entry = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        vbRecord.clear();
        m_encoder.Encode(entry, &vbRecord);
        const bool bWritten = std::fwrite(vbRecord.data(), 1, vbRecord.size(), m_pFile) == vbRecord.size() &&
                              std::fflush(m_pFile) == 0;
        lock.lock();
        if (bWritten)
            ++m_cWritten;
        else
            m_bFailed = true;
    }
}

bool CRecordingWriter::Close()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_pFile == nullptr)
            return !m_bFailed;
        m_bClosing = true;
        m_cvAdded.notify_one();
    }
    m_thread.join();
    std::lock_guard<std::mutex> lock(m_lock);
    if (std::fclose(m_pFile) != 0)
        m_bFailed = true;
    m_pFile = nullptr;
    return !m_bFailed;
}

long CRecordingWriter::Written() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_cWritten;
}
