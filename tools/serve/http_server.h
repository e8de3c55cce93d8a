// The event loop behind CWebServer (web_server.h, which says what it serves): a few threads, on
// Boost.Asio, serve every connection as its bytes come, each connection on a strand of its own,
// so that none holds a thread; Boost.Beast reads and writes the HTTP. It holds each connection
// until it is closed and keeps, under its lock, the lists by which the limits are kept: all of
// them, those that may be closed to make room for a new one, and the viewers waiting for a frame.
// A connection knows none of it: it is handed, at its making, the calls that reach its own place
// here.
#pragma once

#include "tools/serve/device_pump.h"
#include "tools/serve/http_connection.h"
#include "tools/serve/program_summary.h"
#include "tools/serve/request_guard.h"
#include "tools/serve/server_limits.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CHttpServer {
public:
    // fnSay and fnPrograms as CWebServer's (web_server.h).
    CHttpServer(CDevicePump* pPump, const LISTEN_ADDRESS& address, const std::string& sToken,
                const SERVER_LIMITS& limits = SERVER_LIMITS(), std::function<void(const std::string&)> fnSay = {},
                PROGRAMS_CALL fnPrograms = {});
    // The pump is stopped first: it hands its results to this server.
    ~CHttpServer();
    CHttpServer(const CHttpServer&) = delete;
    CHttpServer& operator=(const CHttpServer&) = delete;

    // Listens at the address and serves on threads of its own; false, and why in *psWhy ("the
    // port is taken", ...), when the address cannot be had.
    bool Start(std::string* psWhy);
    void Stop();

private:
    // What the server keeps of one connection: the connection, held until it is closed; where it
    // stands in the lists; whether it waits for a whole request, and whether it has shown the
    // token; when it last asked for a frame (viewers are counted by it); and what it waits for: a
    // viewer the first snapshot past the version it has seen, or the picture to save the first
    // frame past the count it has seen. Under m_mutex.
    struct HELD {
        std::shared_ptr<CHttpConnection> pConnection;
        std::list<HELD>::iterator itAll;
        std::list<HELD*>::iterator itMakingRoom, itWaiting;
        bool bAwaiting = false, bTokenShown = false, bMakingRoom = false, bWaiting = false;
        std::chrono::steady_clock::time_point tLastFrameAsked;
        bool bPicture = false;
        unsigned long long iSeen = 0;
    };

    void Accept();
    void OnAccepted(const boost::system::error_code& ec, boost::asio::ip::tcp::socket socket);
    // What the connection's calls reach, on its strand: it begins or ends waiting for a whole
    // request; its head has come; it is closed.
    void OnAwaitingRequest(HELD* pHeld, bool bAwaiting);
    void HandleRequest(HELD* pHeld);
    void Forget(HELD* pHeld);
    void ServeFrame(HELD* pHeld, const std::string& sSeen);
    void ServePicture(HELD* pHeld);
    // Waits for the snapshot that asks for; false, with 503 answered, when as many viewers wait as
    // the limits allow.
    bool Wait(HELD* pHeld, bool bPicture, unsigned long long iSeen);
    // The snapshot is the one a waiting connection waits for; under the lock.
    static bool IsReady(const HELD& held, const SNAPSHOT& snapshot);
    static void RespondWaiting(CHttpConnection* pConnection, const std::shared_ptr<const SNAPSHOT>& pSnapshot,
                               bool bPicture);
    void ServeCommand(HELD* pHeld);
    // A connection may be closed to make room for a new one while it waits for a whole request,
    // and only if it has not shown that it belongs here: a connection that has shown no token (as
    // every new one) never displaces one that has. A program's connection is to count as shown
    // once it has spoken the device's protocol.
    static bool MayMakeRoom(const HELD& held);
    // Under the lock: each keeps the connection's place among those that may make room.
    void SetAwaiting(HELD* pHeld, bool bAwaiting);
    void SetTokenShown(HELD* pHeld);
    void PlaceForRoom(HELD* pHeld);
    void StopWaiting(HELD* pHeld);
    // Hands the latest snapshot to every viewer that waits for one newer than it has seen.
    void Deliver();
    void CountViewers();
    // On m_strand: a new connection has met the limit, and made room or was refused; cOpen are
    // open at the viewer count.
    void NoteCrowded(bool bMadeRoom);
    void NoteLessCrowded(size_t cOpen);

    CDevicePump* m_pPump;
    LISTEN_ADDRESS m_address;
    CRequestGuard m_guard;
    const SERVER_LIMITS m_limits;
    std::function<void(const std::string&)> m_fnSay;
    const PROGRAMS_CALL m_fnPrograms;
    std::string m_sInfo;
    // The whole answer to a connection past the limit, when no other can make room.
    std::string m_sBusy;
    // From when a new connection first meets the limit until fewer are open than the limit's
    // three quarters: the terminal is told once when it begins and once when it ends. How many
    // were closed to make room, and refused, meanwhile. On m_strand.
    bool m_bCrowded = false;
    size_t m_cMadeRoom = 0, m_cRefused = 0;

    boost::asio::io_context m_io;
    // The acceptor's and the viewer count's handlers run one at a time, on a strand of their own.
    boost::asio::strand<boost::asio::io_context::executor_type> m_strand;
    boost::asio::ip::tcp::acceptor m_acceptor;
    boost::asio::steady_timer m_acceptPause;
    boost::asio::steady_timer m_viewerCount;
    std::vector<std::thread> m_threads;
    // Every open connection; those that may make room, the longest waiting first; the viewers
    // waiting for their next frame. Under m_mutex.
    std::mutex m_mutex;
    std::list<HELD> m_all;
    std::list<HELD*> m_makingRoom, m_waiting;
    std::atomic<bool> m_bDeliveryPosted{false};
    size_t m_cViewersSaid = 0;
};
