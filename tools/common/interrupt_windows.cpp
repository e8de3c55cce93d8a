#include "tools/common/interrupt.h"

#include "platform/platform.h"

// Set by the console's handler, which Windows runs on a thread of its own; it stays set.
static HANDLE theSignalled;
static volatile LONG theInterrupted = 0;
static volatile LONG theServing = 0;
static kevu_device* volatile theDevice = NULL;

static BOOL WINAPI OnConsoleEvent(DWORD dwEvent)
{
    const bool bCtrlC = dwEvent == CTRL_C_EVENT || dwEvent == CTRL_BREAK_EVENT;
    // A tool that is not serving ends as Windows ends it when its console closes.
    if (!bCtrlC && theServing == 0)
        return FALSE;
    if (bCtrlC) {
        InterlockedExchange(&theInterrupted, 1);
        kevu_device* pDevice = theDevice;
        if (pDevice != NULL)
            kevu_cancel(pDevice);
    }
    SetEvent(theSignalled);
    // Windows ends the process as soon as the handler of a closing console returns: wait here
    // instead, while the main thread closes down and ends the process itself.
    if (!bCtrlC)
        Sleep(INFINITE);
    return TRUE;
}

static void Catch()
{
    if (theSignalled == NULL) {
        theSignalled = CreateEventA(NULL, TRUE, FALSE, NULL);
        SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    }
}

bool WaitForInterrupt()
{
    InterlockedExchange(&theServing, 1);
    Catch();
    WaitForSingleObject(theSignalled, INFINITE);
    return theInterrupted != 0;
}

void CancelOnInterrupt(kevu_device* pDevice)
{
    theDevice = pDevice;
    Catch();
}

bool Interrupted()
{
    return theInterrupted != 0;
}

bool PauseUnlessInterrupted(double dSeconds)
{
    return WaitForSingleObject(theSignalled, static_cast<DWORD>(dSeconds * 1000)) == WAIT_TIMEOUT;
}
