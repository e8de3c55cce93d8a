/*
 * Queues events in memory and lets one background thread append them to the file in the order they
 * were added. Open writes the header before it starts that thread, Add pushes under m_lock, Run
 * takes entries off one at a time, and Close lets the queue drain before it closes the file. A
 * non-null m_pFile marks the recording as open; without it Add drops the event and Close only
 * reports whether a failure was noted.
 */
#include "recording/writer.h"

#include <cerrno>
#include <cstring>
#include <ctime>

CRecordingWriter::CRecordingWriter()
    : m_pFile(nullptr), m_bClosing(false), m_bFailed(false), m_pfnFailed(nullptr), m_cWritten(0)
{
}

CRecordingWriter::~CRecordingWriter()
{
    // Joins the thread, since destroying a std::thread that is still joinable ends the process.
    Close();
}

bool CRecordingWriter::Open(const char* szPath, const BYTE* pbDevice, PFNWRITEFAILED pfnFailed)
{
    Close();
    m_bFailed = false;
    m_sFailure.clear();
    m_pfnFailed = nullptr;
    errno = 0;
    m_pFile = std::fopen(szPath, "wb");
    if (m_pFile == nullptr) {
        Fail(errno);
        return false;
    }
    const std::vector<BYTE> vbHeader = EncodeFileHeader(pbDevice, static_cast<std::int64_t>(std::time(nullptr)));
    if (std::fwrite(vbHeader.data(), 1, vbHeader.size(), m_pFile) != vbHeader.size() || std::fflush(m_pFile) != 0) {
        Fail(errno);
        std::fclose(m_pFile);
        m_pFile = nullptr;
        return false;
    }
    m_tStart = std::chrono::steady_clock::now();
    m_bClosing = false;
    m_pfnFailed = pfnFailed;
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
        // An empty queue here means closing was asked for; with three entries still queued, all
        // three are written first.
        if (m_queue.empty())
            return;
        const RECORD_ENTRY entry = std::move(m_queue.front());
        m_queue.pop_front();
        // m_pFile can be used without the lock, because Close changes it only after joining this
        // thread.
        lock.unlock();
        vbRecord.clear();
        m_encoder.Encode(entry, &vbRecord);
        errno = 0;
        const bool bWritten = std::fwrite(vbRecord.data(), 1, vbRecord.size(), m_pFile) == vbRecord.size() &&
                              std::fflush(m_pFile) == 0;
        // Saved at once, as taking the lock may change errno.
        const int nErrno = errno;
        lock.lock();
        // Worked out before Fail fills m_sFailure, so later failures are not told again.
        const bool bFirstFailure = !bWritten && m_sFailure.empty();
        if (bWritten)
            ++m_cWritten;
        else
            Fail(nErrno);
        // Told outside the lock, so that the one told may ask the writer what it has written.
        if (bFirstFailure && m_pfnFailed != nullptr) {
            const std::string sFailure = m_sFailure;
            lock.unlock();
            // Runs on this thread, so a callback that called Close would have the thread join
            // itself.
            m_pfnFailed(sFailure);
            lock.lock();
        }
    }
}

void CRecordingWriter::Fail(int nErrno)
{
    if (m_sFailure.empty())
        m_sFailure = nErrno != 0 ? std::strerror(nErrno) : "an input/output error";
    m_bFailed = true;
}

std::string CRecordingWriter::Failure() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_sFailure;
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
    // Joined with the lock released, because Run needs it to finish.
    m_thread.join();
    std::lock_guard<std::mutex> lock(m_lock);
    errno = 0;
    if (std::fclose(m_pFile) != 0)
        Fail(errno);
    m_pFile = nullptr;
    return !m_bFailed;
}

long CRecordingWriter::Written() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_cWritten;
}
