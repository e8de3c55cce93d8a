// A relay between programs and a KEVU device: it listens on the telemetry and Rcode ports at an
// address of this machine, and for each program that connects it connects to the same port of the
// device and forwards the bytes both ways unchanged, each piece as it comes, and each side's close
// to the other. Every event goes to a recording as well. Like the device, each port serves one
// program at a time; the next is taken when the one before has left.
#pragma once

#include "recording/writer.h"
#include "listener/listener.h"

#include <atomic>
#include <thread>

// What happens to a program's connection, for the relay's user to see: a program connected and
// its connection to the device is made; the program or the device ended it; the device did not
// take the relay's connection (nSocketError the Windows Sockets error), and the program's was
// closed.
enum RELAY_EVENT { RELAY_CONNECTED, RELAY_PROGRAM_LEFT, RELAY_DEVICE_LEFT, RELAY_DEVICE_UNREACHABLE };
typedef void (*PFNRELAYEVENT)(CHANNEL channel, RELAY_EVENT event, int nSocketError);

// A blocking connection to the device's port, without Nagle's delay, so that each piece goes on
// as it came; INVALID_SOCKET when the device does not take it.
SOCKET ConnectToDevice(const BYTE* pbDevice, unsigned short nPort);

class CRelayPort {
public:
    CRelayPort();
    ~CRelayPort();
    CRelayPort(const CRelayPort&) = delete;
    CRelayPort& operator=(const CRelayPort&) = delete;

    // False when the port cannot be listened on at that address.
    bool Start(const BYTE* pbListen, const BYTE* pbDevice, CHANNEL channel, CRecordingWriter* pWriter,
               PFNRELAYEVENT pfnEvent);
    // Ends the connections of the program being served and waits for the port's thread.
    void Stop();

private:
    void Run();
    void Serve(SOCKET hProgram);
    void Report(RELAY_EVENT event, int nSocketError) const;

    CListener m_listener;
    BYTE m_abDevice[4];
    CHANNEL m_channel;
    CRecordingWriter* m_pWriter;
    PFNRELAYEVENT m_pfnEvent;
    std::atomic<bool> m_bStop;
    std::thread m_thread;
};

class CRelay {
public:
    // Relays both ports at pbListen to the device at pbDevice, adding every event to pWriter, which
    // must stay open until the relay has stopped, and telling pfnEvent (when not null; on the
    // ports' threads) what happens to each connection. False when either port cannot be listened on.
    bool Start(const BYTE* pbListen, const BYTE* pbDevice, CRecordingWriter* pWriter, PFNRELAYEVENT pfnEvent = nullptr);
    void Stop();

private:
    CRelayPort m_telemetry;
    CRelayPort m_rcode;
};
