// What passes through the front for programs, recorded in the recording that kevu record writes
// and kevusim --replay plays: every exchange of every program, whole and in the order they were
// answered, as the conversation of one program with the device on its two connections. A
// replay then answers a program as the device answered them all.
#pragma once

#include "recording/writer.h"

#include <mutex>
#include <string>

class CFrontRecording {
public:
    // Creates the file for a recording of the device at the 4-byte address; false, with the
    // system's reason in *psWhy, when it cannot be written.
    bool Open(const char* szPath, const BYTE* pbDevice, std::string* psWhy);
    // One request of a program and what it was answered, the two records one after the other.
    void AddExchange(CHANNEL channel, const void* pbRequest, int cbRequest, const void* pbReply, int cbReply);
    // Writes what has been added and closes the file; false when anything could not be written.
    bool Close();
    long Written() const { return m_writer.Written(); }
    std::string Failure() const { return m_writer.Failure(); }

private:
    std::mutex m_mutex;
    CRecordingWriter m_writer;
};
