#include "tools/kevu/line_input.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <editline/readline.h>
#include <termios.h>
#include <unistd.h>

// The terminal's settings as the shell found them, given back when it ends. One shell at a time
// reads the terminal.
static termios theTerminalAsFound;
static bool theTerminalFound = false;

// Between lines (while a command runs, and before the line editor takes the terminal for the next
// line, which it does only after showing the prompt) keys typed ahead are kept as the bytes they
// are: in the terminal's own line mode a Ctrl-D would become an end of input that the line
// editor never sees, and every typed key would be shown twice, once by the terminal and once by
// the editor. Signals stay on, so that Ctrl-C still stops a command.
static void KeepTypedKeysForTheEditor()
{
    if (!theTerminalFound)
        return;
    termios typedAhead = theTerminalAsFound;
    typedAhead.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    typedAhead.c_cc[VMIN] = 1;
    typedAhead.c_cc[VTIME] = 0;
    tcsetattr(fileno(stdin), TCSANOW, &typedAhead);
}

// The signals that end the shell from its terminal, or with it: each gives the terminal back first,
// so that the person's next program does not find keys unechoed. Ctrl-C (SIGINT) ends it so only
// at the prompt: while a command runs it stops the command's call (tools/common/interrupt.h).
static const int THE_ENDING_SIGNALS[] = {SIGQUIT, SIGTERM, SIGHUP};

static void GiveBackTheTerminal(int nSignal)
{
    tcsetattr(STDIN_FILENO, TCSANOW, &theTerminalAsFound);
    std::signal(nSignal, SIG_DFL);
    std::raise(nSignal);
}

static void OnSignal(int nSignal, void (*pfnHandler)(int), struct sigaction* pBefore)
{
    struct sigaction action = {};
    action.sa_handler = pfnHandler;
    sigemptyset(&action.sa_mask);
    sigaction(nSignal, &action, pBefore);
}

static void OnEndingSignals(void (*pfnHandler)(int))
{
    for (const int nSignal : THE_ENDING_SIGNALS)
        OnSignal(nSignal, pfnHandler, nullptr);
}

CLineInput::CLineInput(const char* szPrompt) : m_szPrompt(szPrompt), m_bTerminal(isatty(fileno(stdin)) != 0)
{
    if (!m_bTerminal)
        return;
    using_history();
    theTerminalFound = tcgetattr(fileno(stdin), &theTerminalAsFound) == 0;
    // Ctrl-C too, until the program takes it for its calls (tools/common/interrupt.h) once connected.
    if (theTerminalFound) {
        OnEndingSignals(GiveBackTheTerminal);
        OnSignal(SIGINT, GiveBackTheTerminal, nullptr);
    }
    KeepTypedKeysForTheEditor();
}

CLineInput::~CLineInput()
{
    if (!m_bTerminal)
        return;
    clear_history();
    if (!theTerminalFound)
        return;
    OnEndingSignals(SIG_DFL);
    tcsetattr(fileno(stdin), TCSANOW, &theTerminalAsFound);
    theTerminalFound = false;
}

bool CLineInput::IsTerminal() const
{
    return m_bTerminal;
}

bool CLineInput::ReadLine(std::string* psLine)
{
    if (!m_bTerminal)
        return ReadPlainLine(psLine);
    struct sigaction beforeThePrompt;
    if (theTerminalFound)
        OnSignal(SIGINT, GiveBackTheTerminal, &beforeThePrompt);
    char* szLine = readline(m_szPrompt);
    if (theTerminalFound)
        sigaction(SIGINT, &beforeThePrompt, nullptr);
    KeepTypedKeysForTheEditor();
    if (szLine == nullptr)
        return false;
    *psLine = szLine;
    std::free(szLine);
    return true;
}

void CLineInput::Remember(const std::string& sLine)
{
    if (m_bTerminal)
        add_history(sLine.c_str());
}
