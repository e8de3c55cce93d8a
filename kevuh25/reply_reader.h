// The reader of the Rcode interpreter's NUL-terminated strings, for the client socket and the Rcode
// channel.
#pragma once

#include "kevuh25.h"

#include <cstring>

// Reads NUL-terminated strings out of what has arrived with few receive calls: a peek shows the
// waiting bytes, strings are taken from what it showed, and the bytes taken are received in one
// call when the reader needs more or is done. Bytes not taken stay waiting in the socket.
class CReplyReader {
public:
    explicit CReplyReader(CClientSocket* pSocket) : m_pSocket(pSocket), m_cbPeeked(0), m_cbTaken(0) {}
    ~CReplyReader() { Consume(); }
    CReplyReader(const CReplyReader&) = delete;
    CReplyReader& operator=(const CReplyReader&) = delete;

    // One string, at most cch - 1 characters and a NUL, into sz; *pbCut (when given) tells whether
    // it was cut at that limit with its rest still waiting. Every wait lies within *pWindow; with
    // no window given, each piece of the string has a window of its own.
    bool ReadString(char* sz, int cch, CReceiveWindow* pWindow, bool* pbCut = NULL)
    {
        CReceiveWindow windowOfPiece(*m_pSocket);
        CReceiveWindow* pWaitWindow = pWindow != NULL ? pWindow : &windowOfPiece;
        int cchStored = 0;
        bool bEnded = false;
        while (cchStored < cch - 1 && !bEnded) {
            if (Available() == 0 && !Peek(pWaitWindow))
                return false;
            const char* pchFrom = Data();
            const int cchAvailable = Available() < cch - 1 - cchStored ? Available() : cch - 1 - cchStored;
            const char* pchNul = static_cast<const char*>(memchr(pchFrom, '\0', static_cast<size_t>(cchAvailable)));
            const int cchPiece = pchNul != NULL ? static_cast<int>(pchNul - pchFrom) : cchAvailable;
            memcpy(sz + cchStored, pchFrom, static_cast<size_t>(cchPiece));
            cchStored += cchPiece;
            // The NUL is consumed, not stored.
            Take(pchNul != NULL ? cchPiece + 1 : cchPiece);
            bEnded = pchNul != NULL;
            windowOfPiece.Restart();
        }
        if (cch > 0)
            sz[cchStored] = '\0';
        if (pbCut != NULL)
            *pbCut = !bEnded;
        return true;
    }

    // Once everything shown has been taken: waits within the window for more and shows it; with
    // no window, only what has arrived. False when nothing more came.
    bool Peek(CReceiveWindow* pWindow)
    {
        if (!Consume())
            return false;
        for (;;) {
            const int n = recv(m_pSocket->m_hSocket, m_ach, sizeof m_ach, MSG_PEEK);
            if (n > 0) {
                m_cbPeeked = n;
                return true;
            }
            if (pWindow == NULL || !m_pSocket->MayTryAgain(n, pWindow))
                return false;
        }
    }
    const char* Data() const { return m_ach + m_cbTaken; }
    int Available() const { return m_cbPeeked - m_cbTaken; }
    void Take(int cb) { m_cbTaken += cb; }

private:
    // Receives the bytes taken so far, which have arrived already.
    bool Consume()
    {
        CReceiveWindow window(*m_pSocket);
        int cbGot = 0;
        const bool bConsumed = m_cbTaken == 0 || m_pSocket->ReceiveAtLeast(m_ach, &cbGot, m_cbTaken, m_cbTaken, &window);
        m_cbPeeked = 0;
        m_cbTaken = 0;
        return bConsumed;
    }

    CClientSocket* m_pSocket;
    // What the last peek showed; the first m_cbTaken bytes of it have been taken.
    char m_ach[512];
    int m_cbPeeked;
    int m_cbTaken;
};
