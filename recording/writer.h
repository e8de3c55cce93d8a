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

class CRecordingWriter {
public:
    CRecordingWriter();
    ~CRecordingWriter();
    CRecordingWriter(const CRecordingWriter&) = delete;
    CRecordingWriter& operator=(const CRecordingWriter&) = delete;

    // Creates the file for a recording of the device at the 4-byte address and writes its header;
    // false when it cannot be written.
    bool Open(const char* szPath, const BYTE* pbDevice);
    void Add(RECORD_KIND kind, CHANNEL channel, DIRECTION direction, const BYTE* pb = nullptr, int cb = 0);
    // Writes what has been added and closes the file; false when anything could not be written.
    bool Close();
    // Records written so far.
    long Written() const;

private:
    void Run();

    std::FILE* m_pFile;
    std::chrono::steady_clock::time_point m_tStart;
    CRecordEncoder m_encoder;
    mutable std::mutex m_lock;
    std::condition_variable m_cvAdded;
    std::deque<RECORD_ENTRY> m_queue;
    bool m_bClosing;
    bool m_bFailed;
    long m_cWritten;
    std::thread m_thread;
};
