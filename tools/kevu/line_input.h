// The lines of kevu shell: at a terminal with line editing and history where the system has a
// line-editing library (libedit on Linux: arrow keys, Ctrl-R, nothing of them sent to the device),
// plain lines where it has none (Windows' console keeps its own editing) and from a script. One
// file per kind implements it.
#pragma once

#include <string>

class CLineInput {
public:
    // szPrompt is shown before each line read at a terminal. From now on keys typed at a terminal
    // ahead of the prompt are kept for the line editor, which shows them once.
    explicit CLineInput(const char* szPrompt);
    ~CLineInput();
    CLineInput(const CLineInput&) = delete;
    CLineInput& operator=(const CLineInput&) = delete;

    // Whether the lines come from a terminal, where the prompt is shown.
    bool IsTerminal() const;
    // The next line without its line end; false at the end of input with nothing read.
    bool ReadLine(std::string* psLine);
    // Keeps a line in the history that the arrow keys go through.
    void Remember(const std::string& sLine);

private:
    const char* m_szPrompt;
    bool m_bTerminal;
};

// A line of standard input read as it is, whatever its length, without its line end; false at the
// end of input with nothing read. What a script's lines are read with.
bool ReadPlainLine(std::string* psLine);
