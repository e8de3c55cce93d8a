#include "tools/interrupt.h"

#include <cerrno>
#include <semaphore.h>
#include <signal.h>

// Posting a semaphore is safe in a signal handler, whichever thread the signal lands on.
static sem_t theInterrupted;

static void OnInterrupt(int)
{
    sem_post(&theInterrupted);
}

void WaitForInterrupt()
{
    sem_init(&theInterrupted, 0, 0);
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    while (sem_wait(&theInterrupted) != 0 && errno == EINTR) {
    }
}
