// The Rcode interpreter's input as it arrives, for every server that reads it (the simulated
// device, and kevu serve's front for programs): NUL-terminated commands, cut from the bytes of any
// number of receives. A command longer than the interpreter's buffer is read to its NUL and then
// refused whole; a command cut off by the client's leaving is never handed on.
#pragma once

#include "simulator/rcode_interpreter.h"

#include <string>

class CRcodeCommandSplitter {
public:
    CRcodeCommandSplitter() : m_bTooLong(false) {}

    // Calls fnCommand(sCommand, bTooLong) for each command whose NUL is among the cch bytes at pch;
    // a too long one comes with what the buffer held of it.
    template <class FN> void Take(const char* pch, int cch, FN fnCommand)
    {
        for (int i = 0; i < cch; ++i) {
            if (pch[i] != '\0') {
                if (m_sCommand.size() < CCH_RCODE_COMMAND_MAX)
                    m_sCommand += pch[i];
                else
                    m_bTooLong = true;
                continue;
            }
            fnCommand(m_sCommand, m_bTooLong);
            m_sCommand.clear();
            m_bTooLong = false;
        }
    }

private:
    std::string m_sCommand;
    bool m_bTooLong;
};
