/*
 * Reads lines through libedit when standard input is a terminal, and through ReadPlainLine
 * otherwise. The constructor tests for the terminal once, and the history is set up, filled and
 * cleared only if there is one.
 */
#include "tools/line_input.h"

#include <cstdio>
#include <cstdlib>
#include <editline/readline.h>
#include <unistd.h>

CLineInput::CLineInput(const char* szPrompt) : m_szPrompt(szPrompt), m_bTerminal(isatty(fileno(stdin)) != 0)
{
    if (m_bTerminal)
        using_history();
}

CLineInput::~CLineInput()
{
    if (m_bTerminal)
        clear_history();
}

bool CLineInput::IsTerminal() const
{
    return m_bTerminal;
}

bool CLineInput::ReadLine(std::string* psLine)
{
    if (!m_bTerminal)
        return ReadPlainLine(psLine);
    char* szLine = readline(m_szPrompt);
    if (szLine == nullptr)
        return false;
    *psLine = szLine;
    // readline returns a line from malloc that belongs to the caller, so it is copied and then
    // freed.
    std::free(szLine);
    return true;
}

void CLineInput::Remember(const std::string& sLine)
{
    if (m_bTerminal)
        add_history(sLine.c_str());
}
