// Writes a recording as it goes: each event is stamped with its time when it is added, and a
// thread of the writer's own encodes it, writes it and flushes the file, so that whoever adds it
// (the relay's forwarding) never waits for the disk, and a writer that is killed leaves a file
// that is whole up to its last record.
#pragma once

#include "recording/record_encoder.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

// Told once, on the writer's thread, when a write first fails, with the system's reason.
typedef void (*PFNWRITEFAILED)(const std::string& sReason);

class CRecordingWriter {
public:
    CRecordingWriter();
    ~CRecordingWriter();
    CRecordingWriter(const CRecordingWriter&) = delete;
    CRecordingWriter& operator=(const CRecordingWriter&) = delete;

    // Creates the file for a recording of the device at the 4-byte address and writes its header;
    // false, with the system's reason in Failure(), when it cannot be written. pfnFailed, when not
    // null, hears of the first write that fails afterwards, as it fails (a disk that fills).
    bool Open(const char* szPath, const BYTE* pbDevice, PFNWRITEFAILED pfnFailed = nullptr);
    void Add(RECORD_KIND kind, CHANNEL channel, DIRECTION direction, const BYTE* pb = nullptr, int cb = 0);
    // Writes what has been added and closes the file; false when anything could not be written.
    bool Close();
    // Records written so far.
    long Written() const;
    // The system's reason for the first write that failed, or empty.
    std::string Failure() const;

private:
    void Run();
    // Keeps the reason of the first failure, errno as the failed call left it.
    void Fail(int nErrno);

    std::FILE* m_pFile;
    std::chrono::steady_clock::time_point m_tStart;
    CRecordEncoder m_encoder;
    mutable std::mutex m_lock;
    std::condition_variable m_cvAdded;
    std::deque<RECORD_ENTRY> m_queue;
    bool m_bClosing;
    bool m_bFailed;
    std::string m_sFailure;
    PFNWRITEFAILED m_pfnFailed;
    long m_cWritten;
    std::thread m_thread;
};
