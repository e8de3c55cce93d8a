#include "tools/serve/http_server.h"

#include "tools/serve/api_json.h"
#include "tools/serve/descriptor_limit.h"
#include "tools/serve/http_routes.h"
#include "tools/serve/snapshot_responses.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <cstdlib>

namespace asio = boost::asio;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

namespace {

// A connection that asked for a frame this recently counts as a viewer.
const auto VIEWER_RECENT = std::chrono::seconds(3);
const auto VIEWER_COUNT_EVERY = std::chrono::seconds(1);
// Threads that serve the connections: enough to write to hundreds of viewers at the rate a screen
// shows; more would only take processors from the device's and the viewers' own work.
const unsigned C_THREADS_MAX = 4;
// When the system has no descriptor for a new connection, accepting waits this long.
const auto ACCEPT_PAUSE = std::chrono::milliseconds(100);

// Why a listening address cannot be had, for a person.
std::string ListenFailure(const error_code& ec)
{
    if (ec == asio::error::address_in_use)
        return "the port is taken: another program listens there";
    if (ec == boost::system::errc::address_not_available)
        return "the address is not this machine's";
    if (ec == asio::error::access_denied)
        return "not allowed: a port below 1024 needs the privilege to take it";
    return ec.message();
}

} // namespace

CHttpServer::CHttpServer(CDevicePump* pPump, const LISTEN_ADDRESS& address, const std::string& sToken,
                         const SERVER_LIMITS& limits, std::function<void(const std::string&)> fnSay,
                         PROGRAMS_CALL fnPrograms)
    : m_pPump(pPump), m_address(address), m_guard(address, sToken), m_limits(limits), m_fnSay(std::move(fnSay)),
      m_fnPrograms(std::move(fnPrograms)),
      m_sInfo(InfoJson(pPump->Settings())), m_strand(asio::make_strand(m_io)), m_acceptor(m_strand),
      m_acceptPause(m_strand), m_viewerCount(m_strand)
{
    const std::string sBusy = "refused: kevu serve serves as many connections as it can (" +
                              std::to_string(m_limits.cConnections) + "); try again later\n";
    m_sBusy = "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\nRetry-After: 5\r\n"
              "Connection: close\r\nContent-Length: " +
              std::to_string(sBusy.size()) + "\r\n\r\n" + sBusy;
}

// The pump's callback holds a pointer to this server, so it is taken back before the members go.
// The pump must therefore outlive the server.
CHttpServer::~CHttpServer()
{
    Stop();
    m_pPump->SetPublished(nullptr);
}

bool CHttpServer::Start(std::string* psWhy)
{
    error_code ec;
    // make_address_v4 reads dotted numbers and no names, so localhost is translated first.
    const asio::ip::address_v4 address =
        asio::ip::make_address_v4(m_address.sHost == "localhost" ? "127.0.0.1" : m_address.sHost, ec);
    if (ec) {
        *psWhy = "not an IPv4 address: " + m_address.sHost;
        return false;
    }
    const asio::ip::tcp::endpoint endpoint(address, static_cast<unsigned short>(m_address.nPort));
    // Each step runs only if the one before it succeeded, so ec still holds the first failure when
    // it is tested below.
    m_acceptor.open(endpoint.protocol(), ec);
    // Lets a server that has just stopped be started again at once; a port that another program
    // listens on stays taken (no port is shared, as SO_REUSEPORT would).
    if (!ec)
        m_acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec)
        m_acceptor.bind(endpoint, ec);
    if (!ec)
        m_acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        *psWhy = ListenFailure(ec);
        error_code ecClose;
        m_acceptor.close(ecClose);
        return false;
    }
    RaiseDescriptorLimit(m_limits.cConnections);
    m_pPump->SetPublished([this] {
        // One delivery waits at a time: each takes the latest snapshot, however many came.
        if (!m_bDeliveryPosted.exchange(true))
            asio::post(m_io, [this] { Deliver(); });
    });
    // Queued before the first thread starts, because run returns at once from a loop that has
    // nothing to do.
    asio::post(m_strand, [this] {
        Accept();
        CountViewers();
    });
    // Eight processors give 4 threads, two give 2; hardware_concurrency may return 0 when it
    // cannot tell, which gives 1.
    const unsigned cThreads = std::max(1u, std::min(C_THREADS_MAX, std::thread::hardware_concurrency()));
    for (unsigned i = 0; i < cThreads; ++i)
        m_threads.emplace_back([this] { m_io.run(); });
    return true;
}

void CHttpServer::Stop()
{
    if (m_threads.empty())
        return;
    asio::post(m_strand, [this] {
        error_code ec;
        m_acceptor.close(ec);
        m_acceptPause.cancel();
        m_viewerCount.cancel();
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const HELD& held : m_all)
            asio::post(held.pConnection->Executor(), [pConnection = held.pConnection] { pConnection->Close(); });
    });
    for (std::thread& thread : m_threads)
        thread.join();
    m_threads.clear();
}

void CHttpServer::Accept()
{
    // Each connection's socket, and so everything it does, on a strand of its own.
    m_acceptor.async_accept(asio::make_strand(m_io), [this](const error_code& ec, asio::ip::tcp::socket socket) {
        OnAccepted(ec, std::move(socket));
    });
}

void CHttpServer::OnAccepted(const error_code& ec, asio::ip::tcp::socket socket)
{
    if (ec == asio::error::operation_aborted || !m_acceptor.is_open())
        return;
    if (ec) {
        // Out of descriptors, or a connection that went before it was taken: try again shortly.
        m_acceptPause.expires_after(ACCEPT_PAUSE);
        m_acceptPause.async_wait([this](const error_code& ecWait) {
            if (!ecWait)
                Accept();
        });
        return;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_all.size() >= m_limits.cConnections) {
        if (!m_makingRoom.empty()) {
            // The connection that has waited longest without a whole request, of those that may,
            // makes room; it is closed on its own strand, and none other is taken for it meanwhile.
            HELD* pEvicted = m_makingRoom.front();
            SetAwaiting(pEvicted, false);
            const std::shared_ptr<CHttpConnection> pClosed = pEvicted->pConnection;
            asio::post(pClosed->Executor(), [pClosed] { pClosed->Close(); });
            NoteCrowded(true);
        } else {
            lock.unlock();
            NoteCrowded(false);
            // Written as it is, at once: the answer takes no room of a connection's.
            error_code ecWrite;
            socket.non_blocking(true, ecWrite);
            socket.write_some(asio::buffer(m_sBusy), ecWrite);
            socket.close(ecWrite);
            Accept();
            return;
        }
    }
    m_all.emplace_back();
    HELD* pHeld = &m_all.back();
    pHeld->itAll = std::prev(m_all.end());
    CONNECTION_CALLS calls;
    calls.fnAwaiting = [this, pHeld](bool bAwaiting) { OnAwaitingRequest(pHeld, bAwaiting); };
    calls.fnRequest = [this, pHeld] { HandleRequest(pHeld); };
    calls.fnClosed = [this, pHeld] { Forget(pHeld); };
    pHeld->pConnection = std::make_shared<CHttpConnection>(std::move(socket), m_limits, std::move(calls));
    // Waiting for its first request from now: the order in which connections make room.
    SetAwaiting(pHeld, true);
    const std::shared_ptr<CHttpConnection> pConnection = pHeld->pConnection;
    lock.unlock();
    asio::post(pConnection->Executor(), [pConnection] { pConnection->Start(); });
    Accept();
}

void CHttpServer::OnAwaitingRequest(HELD* pHeld, bool bAwaiting)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SetAwaiting(pHeld, bAwaiting);
}

bool CHttpServer::MayMakeRoom(const HELD& held)
{
    return held.bAwaiting && !held.bTokenShown;
}

void CHttpServer::SetAwaiting(HELD* pHeld, bool bAwaiting)
{
    pHeld->bAwaiting = bAwaiting;
    PlaceForRoom(pHeld);
}

void CHttpServer::SetTokenShown(HELD* pHeld)
{
    pHeld->bTokenShown = true;
    PlaceForRoom(pHeld);
}

void CHttpServer::PlaceForRoom(HELD* pHeld)
{
    const bool bMay = MayMakeRoom(*pHeld);
    if (bMay == pHeld->bMakingRoom)
        return;
    pHeld->bMakingRoom = bMay;
    if (bMay) {
        m_makingRoom.push_back(pHeld);
        pHeld->itMakingRoom = std::prev(m_makingRoom.end());
    } else {
        m_makingRoom.erase(pHeld->itMakingRoom);
    }
}

void CHttpServer::StopWaiting(HELD* pHeld)
{
    if (pHeld->bWaiting) {
        pHeld->bWaiting = false;
        m_waiting.erase(pHeld->itWaiting);
    }
}

void CHttpServer::Forget(HELD* pHeld)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SetAwaiting(pHeld, false);
    StopWaiting(pHeld);
    m_all.erase(pHeld->itAll);
}

void CHttpServer::HandleRequest(HELD* pHeld)
{
    const ROUTE route = RouteRequest(pHeld->pConnection->Request(), m_guard);
    if (route.bTokenShown) {
        std::lock_guard<std::mutex> lock(m_mutex);
        SetTokenShown(pHeld);
    }
    switch (route.kind) {
    case ROUTE_ANSWERED:
        pHeld->pConnection->Respond(route.response);
        break;
    case ROUTE_INFO:
        pHeld->pConnection->Respond(TextResponse(200, m_sInfo, "application/json"));
        break;
    case ROUTE_PROGRAMS:
        pHeld->pConnection->Respond(TextResponse(200, ProgramsJson(m_fnPrograms), "application/json"));
        break;
    case ROUTE_FRAME:
        ServeFrame(pHeld, route.sSeen);
        break;
    case ROUTE_PICTURE:
        ServePicture(pHeld);
        break;
    case ROUTE_COMMAND:
        ServeCommand(pHeld);
        break;
    }
}

void CHttpServer::ServeFrame(HELD* pHeld, const std::string& sSeen)
{
    unsigned long long iSeen = std::strtoull(sSeen.c_str(), nullptr, 10);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        pHeld->tLastFrameAsked = Clock::now();
    }
    const bool bFetching = m_pPump->AskForFrames();
    const std::shared_ptr<const SNAPSHOT> pLatest = m_pPump->Latest();
    // After a time with nobody watching, the latest frame is old: the viewer waits for a new one.
    if (!bFetching)
        iSeen = std::max(iSeen, pLatest->iVersion);
    if (pLatest->iVersion > iSeen)
        pHeld->pConnection->Respond(FrameResponse(pLatest));
    else
        Wait(pHeld, false, iSeen);
}

void CHttpServer::ServePicture(HELD* pHeld)
{
    const bool bFetching = m_pPump->AskForFrames();
    const std::shared_ptr<const SNAPSHOT> pLatest = m_pPump->Latest();
    // The picture saved is the one shown, or when nobody watches, a new one.
    if (bFetching && !pLatest->abPixels.empty())
        pHeld->pConnection->Respond(PictureResponse(*pLatest));
    else
        Wait(pHeld, true, pLatest->cFrames);
}

bool CHttpServer::Wait(HELD* pHeld, bool bPicture, unsigned long long iSeen)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_waiting.size() >= m_limits.cViewers) {
        lock.unlock();
        RESPONSE response = Refusal(503, "refused: kevu serve shows the device to " + std::to_string(m_limits.cViewers) +
                                             " viewers at once, and as many are watching; try again later");
        response.asHeaders.emplace_back("Retry-After", "2");
        pHeld->pConnection->Respond(response);
        return false;
    }
    m_waiting.push_back(pHeld);
    pHeld->itWaiting = std::prev(m_waiting.end());
    pHeld->bWaiting = true;
    pHeld->bPicture = bPicture;
    pHeld->iSeen = iSeen;
    lock.unlock();
    pHeld->pConnection->WaitForFrame([this, pHeld, bPicture] {
        {
            std::lock_guard<std::mutex> lockWaiting(m_mutex);
            StopWaiting(pHeld);
        }
        RespondWaiting(pHeld->pConnection.get(), m_pPump->Latest(), bPicture);
    });
    return true;
}

bool CHttpServer::IsReady(const HELD& held, const SNAPSHOT& snapshot)
{
    return held.bPicture ? snapshot.cFrames > held.iSeen : snapshot.iVersion > held.iSeen;
}

void CHttpServer::RespondWaiting(CHttpConnection* pConnection, const std::shared_ptr<const SNAPSHOT>& pSnapshot,
                                 bool bPicture)
{
    pConnection->Respond(bPicture ? PictureResponse(*pSnapshot) : FrameResponse(pSnapshot));
}

void CHttpServer::Deliver()
{
    m_bDeliveryPosted = false;
    const std::shared_ptr<const SNAPSHOT> pLatest = m_pPump->Latest();
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
        HELD* pHeld = *it++;
        if (!IsReady(*pHeld, *pLatest))
            continue;
        const bool bPicture = pHeld->bPicture;
        StopWaiting(pHeld);
        // Answered on its own strand, unless its wait has ended there first.
        asio::post(pHeld->pConnection->Executor(), [pWaiting = pHeld->pConnection, pLatest, bPicture] {
            if (pWaiting->IsWaitingForFrame())
                RespondWaiting(pWaiting.get(), pLatest, bPicture);
        });
    }
}

void CHttpServer::ServeCommand(HELD* pHeld)
{
    std::weak_ptr<CHttpConnection> pWeak = pHeld->pConnection;
    pHeld->pConnection->ReadBody([this, pWeak](const std::string& sBody) {
        const std::shared_ptr<CHttpConnection> pReading = pWeak.lock();
        if (!pReading)
            return;
        // A NUL would end the command early on the device: what is sent would not be what was typed.
        if (sBody.empty() || sBody.find('\0') != std::string::npos) {
            pReading->Respond(Refusal(400, "refused: an empty command, or one with a NUL character"));
            return;
        }
        m_pPump->RunCommand(sBody, [this, pWeak](const COMMAND_RESULT& result) {
            const std::string sJson = CommandJson(result);
            if (const std::shared_ptr<CHttpConnection> pAnswering = pWeak.lock())
                asio::post(pAnswering->Executor(), [pAnswering, sJson] {
                    pAnswering->Respond(TextResponse(200, sJson, "application/json"));
                });
        });
    });
}

void CHttpServer::CountViewers()
{
    // Stopped (the acceptor is closed on this strand too): a count that was already due when Stop
    // cancelled its timer ends here, or it would go on, and the threads would never end.
    if (!m_acceptor.is_open())
        return;
    const Clock::time_point tNow = Clock::now();
    size_t cViewers = 0, cOpen = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const HELD& held : m_all)
            if (tNow - held.tLastFrameAsked < VIEWER_RECENT)
                ++cViewers;
        cOpen = m_all.size();
    }
    NoteLessCrowded(cOpen);
    if (cViewers != m_cViewersSaid && m_fnSay)
        m_fnSay(cViewers == 1 ? "1 viewer" : std::to_string(cViewers) + " viewers");
    m_cViewersSaid = cViewers;
    m_viewerCount.expires_after(VIEWER_COUNT_EVERY);
    m_viewerCount.async_wait([this](const error_code& ec) {
        if (!ec)
            CountViewers();
    });
}

void CHttpServer::NoteCrowded(bool bMadeRoom)
{
    ++(bMadeRoom ? m_cMadeRoom : m_cRefused);
    if (m_bCrowded)
        return;
    m_bCrowded = true;
    if (m_fnSay)
        m_fnSay("crowded: " + std::to_string(m_limits.cConnections) +
                " connections open, as many as it serves: new ones are taken only in the place of those that have "
                "shown no token, or refused");
}

void CHttpServer::NoteLessCrowded(size_t cOpen)
{
    if (!m_bCrowded || cOpen > m_limits.cConnections * 3 / 4)
        return;
    if (m_fnSay)
        m_fnSay("no longer crowded: " + std::to_string(cOpen) + " connections open; meanwhile " +
                std::to_string(m_cMadeRoom) + " closed to make room and " + std::to_string(m_cRefused) + " refused");
    m_bCrowded = false;
    m_cMadeRoom = m_cRefused = 0;
}
