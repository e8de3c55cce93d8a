// kevu shell: one connection, then one command a line from standard input, so that a script pays
// for the connect (and the Rcode channel's half-second pause) once and not for every line.
#include "tools/kevu_verbs.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char PROMPT[] = "kevu> ";

// One line without its line end; false at the end of input with nothing read.
bool ReadLine(std::string* psLine)
{
    psLine->clear();
    char achChunk[512];
    while (std::fgets(achChunk, sizeof achChunk, stdin) != nullptr) {
        *psLine += achChunk;
        if (!psLine->empty() && psLine->back() == '\n')
            break;
    }
    if (psLine->empty())
        return false;
    psLine->erase(psLine->find_last_not_of("\r\n") + 1);
    return true;
}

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

// Runs one line; its exit status as the command line's would be.
int RunLine(const std::string& sLine, long iLine)
{
    std::vector<std::string> vsWords;
    if (!SplitWords(sLine, &vsWords)) {
        std::fprintf(stderr, "kevu: line %ld: a quote is not closed\n", iLine);
        return 2;
    }
    if (vsWords[0] == "help") {
        std::printf("Commands (without kevu and the address), any other line sent as Rcode text:\n");
        PrintVerbs();
        std::printf("  quit\n");
        std::fflush(stdout);
        return 0;
    }
    const KEVU_VERB* pVerb = FindVerb(vsWords[0].c_str());
    if (pVerb == nullptr) {
        std::string sText = Trimmed(sLine);
        char* apszText[] = {&sText[0]};
        return RunSend(1, apszText);
    }
    if (pVerb->pfnRun == RunShell) {
        std::fprintf(stderr, "kevu: line %ld: already in a shell\n", iLine);
        return 2;
    }
    std::vector<char*> vpszArguments;
    for (size_t i = 1; i < vsWords.size(); ++i)
        vpszArguments.push_back(&vsWords[i][0]);
    const int cArguments = static_cast<int>(vpszArguments.size());
    vpszArguments.push_back(nullptr);
    std::string sWhy;
    if (!CheckArguments(*pVerb, cArguments, vpszArguments.data(), true, &sWhy)) {
        std::fprintf(stderr, "kevu: line %ld: %s\n", iLine, sWhy.c_str());
        return 2;
    }
    return pVerb->pfnRun(cArguments, vpszArguments.data());
}

} // namespace

int RunShell(int, char**)
{
    const bool bTerminal = isatty(fileno(stdin)) != 0;
    int nExit = 0;
    std::string sLine;
    for (long iLine = 1;; ++iLine) {
        if (bTerminal) {
            std::fputs(PROMPT, stdout);
            std::fflush(stdout);
        }
        if (!ReadLine(&sLine))
            break;
        const std::string sCommand = Trimmed(sLine);
        if (sCommand.empty() || sCommand[0] == '#')
            continue;
        if (sCommand == "quit" || sCommand == "exit")
            return nExit;
        // A failed command is reported and the session goes on; the exit status remembers it.
        if (RunLine(sCommand, iLine) != 0)
            nExit = 1;
    }
    if (bTerminal)
        std::fputs("\n", stdout);
    return nExit;
}
