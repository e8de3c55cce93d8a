// kevu shell: one connection, then one command a line, so that a script pays for the connect (and
// the Rcode channel's version check) once and not for every line. At a terminal the lines are
// edited and kept in a history by the system's line-editing library.
#include "tools/common/interrupt.h"
#include "tools/kevu/kevu_verbs.h"
#include "tools/kevu/line_input.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

const char PROMPT[] = "kevu> ";

// The words of a line, separated by blanks; "double quotes" keep blanks in one word. False for
// a quote that is not closed.
bool SplitWords(const std::string& sLine, std::vector<std::string>* pvsWords)
{
    pvsWords->clear();
    size_t ich = 0;
    for (;;) {
        ich = sLine.find_first_not_of(" \t", ich);
        if (ich == std::string::npos)
            return true;
        std::string sWord;
        while (ich < sLine.size() && sLine[ich] != ' ' && sLine[ich] != '\t') {
            if (sLine[ich] != '"') {
                sWord += sLine[ich++];
                continue;
            }
            const size_t ichClose = sLine.find('"', ich + 1);
            if (ichClose == std::string::npos)
                return false;
            sWord += sLine.substr(ich + 1, ichClose - ich - 1);
            ich = ichClose + 1;
        }
        pvsWords->push_back(sWord);
    }
}

std::string Trimmed(const std::string& s)
{
    const size_t ichFirst = s.find_first_not_of(" \t");
    return ichFirst == std::string::npos ? std::string() : s.substr(ichFirst, s.find_last_not_of(" \t") - ichFirst + 1);
}

void PrintHelp()
{
    std::printf("Commands (without kevu and the address); any other line is sent as Rcode text:\n");
    PrintShellVerbs();
    std::printf("  help\n  quit\n");
    std::fflush(stdout);
}

// Runs one line, a line of Rcode text with msWait for its first reply string; its exit status as
// the command line's would be.
int RunLine(kevu_device* pDevice, const std::string& sLine, long iLine, int msWait)
{
    std::vector<std::string> vsWords;
    if (!SplitWords(sLine, &vsWords)) {
        std::fprintf(stderr, "kevu: line %ld: a quote is not closed\n", iLine);
        return 2;
    }
    if (vsWords[0] == "help") {
        PrintHelp();
        return 0;
    }
    const KEVU_VERB* pVerb = FindVerb(vsWords[0]);
    if (pVerb == nullptr)
        return SendAndPrintReplies(pDevice, sLine, msWait);
    if (pVerb->pfnRun == RunShell) {
        std::fprintf(stderr, "kevu: line %ld: already in a shell\n", iLine);
        return 2;
    }
    vsWords.erase(vsWords.begin());
    COMMAND_LINE line;
    std::string sWhy;
    if (!SplitCommandLine(vsWords, theKevuOptions, cKevuOptions, &line, &sWhy) ||
        !CheckArguments(*pVerb, line, true, &sWhy)) {
        std::fprintf(stderr, "kevu: line %ld: %s\n", iLine, sWhy.c_str());
        return 2;
    }
    return pVerb->pfnRun(pDevice, line);
}

// The lines, one after the other, until quit or the end of input.
int RunLines(kevu_device* pDevice, CLineInput* pInput, int msWait)
{
    if (pInput->IsTerminal())
        std::printf("Type help for the commands, quit or Ctrl-D to end.\n");
    int nExit = 0;
    std::string sLine;
    for (long iLine = 1; pInput->ReadLine(&sLine); ++iLine) {
        // Ctrl-C that broke into a read of a script's next line, or into the last command.
        if (Interrupted())
            return EXIT_INTERRUPTED;
        const std::string sCommand = Trimmed(sLine);
        if (sCommand.empty() || sCommand[0] == '#')
            continue;
        pInput->Remember(sCommand);
        if (sCommand == "quit" || sCommand == "exit")
            return nExit;
        // A failed command is reported and the session goes on; the exit status remembers it.
        if (RunLine(pDevice, sCommand, iLine, msWait) != 0)
            nExit = 1;
        if (Interrupted())
            return EXIT_INTERRUPTED;
    }
    if (Interrupted())
        return EXIT_INTERRUPTED;
    if (pInput->IsTerminal())
        std::fputs("\n", stdout);
    return nExit;
}

// The shell's lines, from before it connects until it ends.
std::unique_ptr<CLineInput> theInput;

} // namespace

void TakeShellInput()
{
    if (!theInput)
        theInput.reset(new CLineInput(PROMPT));
}

int RunShell(kevu_device* pDevice, const COMMAND_LINE& line)
{
    TakeShellInput();
    const int nExit = RunLines(pDevice, theInput.get(), WaitOf(line));
    theInput.reset();
    return nExit;
}
