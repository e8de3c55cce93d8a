#include "tools/kevu/line_input.h"

#include <cstdio>
#include <io.h>

CLineInput::CLineInput(const char* szPrompt) : m_szPrompt(szPrompt), m_bTerminal(_isatty(_fileno(stdin)) != 0)
{
}

CLineInput::~CLineInput()
{
}

bool CLineInput::IsTerminal() const
{
    return m_bTerminal;
}

bool CLineInput::ReadLine(std::string* psLine)
{
    if (m_bTerminal) {
        std::fputs(m_szPrompt, stdout);
        std::fflush(stdout);
    }
    return ReadPlainLine(psLine);
}

// The console window keeps its own history of the lines typed (F7, the arrow keys).
void CLineInput::Remember(const std::string&)
{
}
