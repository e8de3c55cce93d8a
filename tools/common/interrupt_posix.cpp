#include "tools/common/interrupt.h"

#include <cerrno>
#include <ctime>
#include <semaphore.h>
#include <signal.h>

// Posting a semaphore is safe in a signal handler, whichever thread the signal lands on; once
// Ctrl-C has come it stays posted, so that every later wait ends at once too.
static sem_t theSignalled;
static volatile sig_atomic_t theInterrupted = 0;
static kevu_device* volatile theDevice = nullptr;

static void OnSignal(int nSignal)
{
    if (nSignal == SIGINT) {
        theInterrupted = 1;
        kevu_device* pDevice = theDevice;
        if (pDevice != nullptr)
            kevu_cancel(pDevice);
    }
    sem_post(&theSignalled);
}

// Without SA_RESTART: a read of standard input that the signal breaks into ends, rather than
// waiting on for a line.
static void Catch(int nSignal)
{
    static bool bStarted = false;
    if (!bStarted) {
        sem_init(&theSignalled, 0, 0);
        bStarted = true;
    }
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(nSignal, &action, nullptr);
}

bool WaitForInterrupt()
{
    Catch(SIGINT);
    Catch(SIGTERM);
    while (sem_wait(&theSignalled) != 0 && errno == EINTR) {
    }
    return theInterrupted != 0;
}

void CancelOnInterrupt(kevu_device* pDevice)
{
    theDevice = pDevice;
    Catch(SIGINT);
}

bool Interrupted()
{
    return theInterrupted != 0;
}

bool PauseUnlessInterrupted(double dSeconds)
{
    timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    const long long nsUntil = until.tv_nsec + static_cast<long long>(dSeconds * 1e9);
    until.tv_sec += static_cast<time_t>(nsUntil / 1000000000);
    until.tv_nsec = static_cast<long>(nsUntil % 1000000000);
    while (theInterrupted == 0) {
        if (sem_clockwait(&theSignalled, CLOCK_MONOTONIC, &until) == 0)
            sem_post(&theSignalled);
        else if (errno == ETIMEDOUT)
            return true;
    }
    return false;
}
