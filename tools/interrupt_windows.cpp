#include "tools/interrupt.h"

#include "platform/platform.h"

static HANDLE theInterrupted;

static BOOL WINAPI OnConsoleEvent(DWORD dwEvent)
{
    SetEvent(theInterrupted);
    // Windows ends the process as soon as the handler of a closing console returns: wait here
    // instead, while the main thread closes down and ends the process itself.
    if (dwEvent != CTRL_C_EVENT && dwEvent != CTRL_BREAK_EVENT)
        Sleep(INFINITE);
    return TRUE;
}

void WaitForInterrupt()
{
    theInterrupted = CreateEventA(NULL, TRUE, FALSE, NULL);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    WaitForSingleObject(theInterrupted, INFINITE);
}
