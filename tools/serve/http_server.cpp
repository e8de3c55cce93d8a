#include "tools/serve/http_server.h"

#include "tools/serve/image_encoding.h"
#include "tools/serve/json_text.h"
#include "tools/serve/page_files.h"
#include "tools/serve/request_target.h"

#include <boost/asio/post.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/rfc7230.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace asio = boost::asio;
namespace http = boost::beast::http;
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
// Descriptors beside the connections': the device's sockets, the listening one, the system's own.
const rlim_t C_DESCRIPTORS_BESIDE = 64;

// The colours in which kevu_color_picture draws each channel's cells, and cells of none.
std::string PaletteJson()
{
    unsigned char abMap[KEVU_COLOR_MAP_BYTES] = {};
    for (int iChannel = 0; iChannel < KEVU_COLOR_CHANNELS; ++iChannel)
        abMap[iChannel] = static_cast<unsigned char>(1u << iChannel);
    unsigned char abPixels[KEVU_COLOR_PICTURE_BYTES];
    kevu_color_picture(abMap, abPixels, KEVU_LAYOUT_RGB);
    std::string s = "[";
    for (int iCell = 0; iCell <= KEVU_COLOR_CHANNELS; ++iCell) {
        const unsigned char* pb = abPixels + 3 * iCell;
        s += (iCell > 0 ? ",[" : "[") + std::to_string(pb[0]) + "," + std::to_string(pb[1]) + "," +
             std::to_string(pb[2]) + "]";
    }
    return s + "]";
}

std::string InfoJson(const PUMP_SETTINGS& settings)
{
    std::string s = "{\"address\":" + JsonString(settings.sAddress) + ",\"frame_width\":" +
                    std::to_string(KEVU_FRAME_WIDTH) + ",\"frame_height\":" + std::to_string(KEVU_FRAME_HEIGHT) +
                    ",\"map_width\":" + std::to_string(KEVU_COLOR_MAP_WIDTH) +
                    ",\"map_height\":" + std::to_string(KEVU_COLOR_MAP_HEIGHT) +
                    ",\"command_max\":" + std::to_string(CB_COMMAND_MAX) + ",\"variables\":[";
    for (size_t i = 0; i < settings.asWatched.size(); ++i)
        s += (i > 0 ? "," : "") + JsonString(settings.asWatched[i]);
    // The last colour is that of cells no channel detects.
    return s + "],\"colors\":" + PaletteJson() + "}";
}

std::string CommandJson(const COMMAND_RESULT& result)
{
    std::string s = "{\"problem\":" + JsonString(result.sProblem) + ",\"dropped\":" + std::to_string(result.cDropped) +
                    ",\"replies\":[";
    for (size_t i = 0; i < result.asReplies.size(); ++i)
        s += (i > 0 ? "," : "") + JsonString(result.asReplies[i]);
    return s + "]}";
}

bool StartsWith(const std::string& s, const char* szPrefix)
{
    return s.compare(0, std::char_traits<char>::length(szPrefix), szPrefix) == 0;
}

RESPONSE Refusal(unsigned nStatus, const std::string& sWhy)
{
    return TextResponse(nStatus, sWhy + "\n");
}

RESPONSE MethodRefusal(const char* szAllowed)
{
    RESPONSE response = Refusal(405, std::string("refused: this path takes ") + szAllowed);
    response.asHeaders.emplace_back("Allow", szAllowed);
    return response;
}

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

// Room for every connection: a system that gives a process fewer descriptors by default (1024 is
// usual) would otherwise refuse connections long before the limit.
void RaiseDescriptorLimit(size_t cConnections)
{
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    const rlim_t cWanted = static_cast<rlim_t>(cConnections) + C_DESCRIPTORS_BESIDE;
    if (limit.rlim_cur >= cWanted)
        return;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? cWanted : std::min(cWanted, limit.rlim_max);
    setrlimit(RLIMIT_NOFILE, &limit);
}

} // namespace

CHttpServer::CHttpServer(CDevicePump* pPump, const LISTEN_ADDRESS& address, const std::string& sToken,
                         const SERVER_LIMITS& limits, std::function<void(const std::string&)> fnSay)
    : m_pPump(pPump), m_address(address), m_guard(address, sToken), m_limits(limits), m_fnSay(std::move(fnSay)),
      m_sInfo(InfoJson(pPump->Settings())), m_strand(asio::make_strand(m_io)), m_acceptor(m_strand),
      m_acceptPause(m_strand), m_viewerCount(m_strand)
{
    const std::string sBusy = "refused: kevu serve serves as many connections as it can (" +
                              std::to_string(m_limits.cConnections) + "); try again later\n";
    m_sBusy = "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\nRetry-After: 5\r\n"
              "Connection: close\r\nContent-Length: " +
              std::to_string(sBusy.size()) + "\r\n\r\n" + sBusy;
    // The page may be shown only as itself: not framed by another site's page, sending its
    // address (with the token) nowhere, running no script but its own.
    m_asDefaultHeaders = {
        {"Content-Security-Policy",
         "default-src 'self'; img-src 'self' blob:; frame-ancestors 'none'; base-uri 'none'; form-action 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"Cache-Control", "no-store"},
    };
}

CHttpServer::~CHttpServer()
{
    Stop();
    m_pPump->SetPublished(nullptr);
}

bool CHttpServer::Start(std::string* psWhy)
{
    error_code ec;
    const asio::ip::address_v4 address =
        asio::ip::make_address_v4(m_address.sHost == "localhost" ? "127.0.0.1" : m_address.sHost, ec);
    if (ec) {
        *psWhy = "not an IPv4 address: " + m_address.sHost;
        return false;
    }
    const asio::ip::tcp::endpoint endpoint(address, static_cast<unsigned short>(m_address.nPort));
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
    asio::post(m_strand, [this] {
        Accept();
        CountViewers();
    });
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
        for (const std::shared_ptr<CHttpConnection>& pConnection : m_all)
            asio::post(pConnection->Executor(), [pConnection] { pConnection->Close(); });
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
        if (!m_awaiting.empty()) {
            // The connection that has waited longest without a whole request makes room; it is
            // closed on its own strand, and none other is taken for it meanwhile.
            CHttpConnection* pEvicted = m_awaiting.front();
            SetAwaiting(pEvicted, false);
            asio::post(pEvicted->Executor(), [pConnection = pEvicted->shared_from_this()] { pConnection->Close(); });
        } else {
            lock.unlock();
            // Written as it is, at once: the answer takes no room of a connection's.
            error_code ecWrite;
            socket.non_blocking(true, ecWrite);
            socket.write_some(asio::buffer(m_sBusy), ecWrite);
            socket.close(ecWrite);
            Accept();
            return;
        }
    }
    auto pConnection = std::make_shared<CHttpConnection>(this, std::move(socket), m_limits);
    m_all.push_back(pConnection);
    pConnection->places.itAll = std::prev(m_all.end());
    // Waiting for its first request from now: the order in which connections make room.
    SetAwaiting(pConnection.get(), true);
    lock.unlock();
    asio::post(pConnection->Executor(), [pConnection] { pConnection->Start(); });
    Accept();
}

void CHttpServer::OnAwaitingRequest(CHttpConnection* pConnection, bool bAwaiting)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SetAwaiting(pConnection, bAwaiting);
}

void CHttpServer::SetAwaiting(CHttpConnection* pConnection, bool bAwaiting)
{
    CHttpConnection::PLACES& places = pConnection->places;
    if (bAwaiting == places.bAwaiting)
        return;
    places.bAwaiting = bAwaiting;
    if (bAwaiting) {
        m_awaiting.push_back(pConnection);
        places.itAwaiting = std::prev(m_awaiting.end());
    } else {
        m_awaiting.erase(places.itAwaiting);
    }
}

void CHttpServer::StopWaiting(CHttpConnection* pConnection)
{
    if (pConnection->places.bWaiting) {
        pConnection->places.bWaiting = false;
        m_waiting.erase(pConnection->places.itWaiting);
    }
}

void CHttpServer::Forget(CHttpConnection* pConnection)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SetAwaiting(pConnection, false);
    StopWaiting(pConnection);
    m_all.erase(pConnection->places.itAll);
}

void CHttpServer::HandleRequest(const std::shared_ptr<CHttpConnection>& pConnection)
{
    const CHttpConnection::REQUEST& request = pConnection->Request();
    const std::string sHost(request[http::field::host]);
    if (!m_guard.IsHostAllowed(sHost)) {
        pConnection->Respond(Refusal(403, "refused: the Host header names no address this server listens at"));
        return;
    }
    REQUEST_TARGET target;
    if (!ParseRequestTarget(std::string(request.target()), &target)) {
        pConnection->Respond(Refusal(400, "refused: not a path this server has"));
        return;
    }
    const bool bReads = request.method() == http::verb::get || request.method() == http::verb::head;
    if (!bReads && request.method() != http::verb::post) {
        pConnection->Respond(MethodRefusal("GET, HEAD, POST"));
        return;
    }
    if (!bReads && !m_guard.IsSameOrigin(std::string(request[http::field::origin]), sHost)) {
        pConnection->Respond(Refusal(403, "refused: a request from another origin"));
        return;
    }
    if (StartsWith(target.sPath, "/api/")) {
        std::string sToken(request["X-Kevu-Token"]);
        if (sToken.empty() && bReads)
            sToken = target.Param("token");
        if (!m_guard.IsTokenRight(sToken)) {
            pConnection->Respond(
                Refusal(403, "refused: no token, or not the token that kevu serve printed at start"));
            return;
        }
    }
    if (target.sPath == "/api/command") {
        if (bReads)
            pConnection->Respond(MethodRefusal("POST"));
        else
            ServeCommand(pConnection);
        return;
    }
    if (!bReads) {
        pConnection->Respond(MethodRefusal("GET, HEAD"));
        return;
    }
    if (target.sPath == "/api/frame") {
        ServeFrame(pConnection, target.Param("after"));
        return;
    }
    if (target.sPath == "/api/info") {
        pConnection->Respond(TextResponse(200, m_sInfo, "application/json"));
        return;
    }
    if (target.sPath == "/api/picture.png") {
        ServePicture(pConnection);
        return;
    }
    for (size_t i = 0; i < theCountOfPageFiles; ++i) {
        const PAGE_FILE& file = thePageFiles[i];
        if (target.sPath == file.szPath || (target.sPath == "/" && std::string(file.szPath) == "/index.html")) {
            RESPONSE response;
            response.sContentType = file.szContentType;
            response.pb = reinterpret_cast<const char*>(file.pb);
            response.cb = file.cb;
            pConnection->Respond(response);
            return;
        }
    }
    pConnection->Respond(Refusal(404, "no such page"));
}

void CHttpServer::ServeFrame(const std::shared_ptr<CHttpConnection>& pConnection, const std::string& sSeen)
{
    unsigned long long iSeen = std::strtoull(sSeen.c_str(), nullptr, 10);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        pConnection->places.tLastFrameAsked = Clock::now();
    }
    const bool bFetching = m_pPump->AskForFrames();
    const std::shared_ptr<const SNAPSHOT> pLatest = m_pPump->Latest();
    // After a time with nobody watching, the latest frame is old: the viewer waits for a new one.
    if (!bFetching)
        iSeen = std::max(iSeen, pLatest->iVersion);
    if (pLatest->iVersion > iSeen)
        RespondFrame(pConnection.get(), pLatest);
    else
        Wait(pConnection, false, iSeen);
}

void CHttpServer::ServePicture(const std::shared_ptr<CHttpConnection>& pConnection)
{
    const bool bFetching = m_pPump->AskForFrames();
    const std::shared_ptr<const SNAPSHOT> pLatest = m_pPump->Latest();
    // The picture saved is the one shown, or when nobody watches, a new one.
    if (bFetching && !pLatest->abPixels.empty())
        RespondPicture(pConnection.get(), pLatest);
    else
        Wait(pConnection, true, pLatest->cFrames);
}

bool CHttpServer::Wait(const std::shared_ptr<CHttpConnection>& pConnection, bool bPicture, unsigned long long iSeen)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_waiting.size() >= m_limits.cViewers) {
        lock.unlock();
        RESPONSE response = Refusal(503, "refused: kevu serve shows the device to " + std::to_string(m_limits.cViewers) +
                                             " viewers at once, and as many are watching; try again later");
        response.asHeaders.emplace_back("Retry-After", "2");
        pConnection->Respond(response);
        return false;
    }
    CHttpConnection* pWaiting = pConnection.get();
    m_waiting.push_back(pWaiting);
    pWaiting->places.itWaiting = std::prev(m_waiting.end());
    pWaiting->places.bWaiting = true;
    pWaiting->places.bPicture = bPicture;
    pWaiting->places.iSeen = iSeen;
    lock.unlock();
    pWaiting->WaitForFrame([this, pWaiting, bPicture] {
        {
            std::lock_guard<std::mutex> lockWaiting(m_mutex);
            StopWaiting(pWaiting);
        }
        RespondWaiting(pWaiting, m_pPump->Latest(), bPicture);
    });
    return true;
}

bool CHttpServer::IsReady(const CHttpConnection* pConnection, const SNAPSHOT& snapshot)
{
    return pConnection->places.bPicture ? snapshot.cFrames > pConnection->places.iSeen
                                        : snapshot.iVersion > pConnection->places.iSeen;
}

void CHttpServer::RespondWaiting(CHttpConnection* pConnection, const std::shared_ptr<const SNAPSHOT>& pSnapshot,
                                 bool bPicture)
{
    if (bPicture)
        RespondPicture(pConnection, pSnapshot);
    else
        RespondFrame(pConnection, pSnapshot);
}

void CHttpServer::RespondFrame(CHttpConnection* pConnection, const std::shared_ptr<const SNAPSHOT>& pSnapshot)
{
    RESPONSE response;
    response.sContentType = "application/octet-stream";
    response.pb = pSnapshot->sMessage.data();
    response.cb = pSnapshot->sMessage.size();
    response.pKeep = pSnapshot;
    if (pSnapshot->cFrames > 0) {
        const auto age = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - pSnapshot->tFetched);
        response.asHeaders.emplace_back("X-Kevu-Frame-Age-Ms", std::to_string(age.count()));
    }
    pConnection->Respond(response);
}

void CHttpServer::RespondPicture(CHttpConnection* pConnection, const std::shared_ptr<const SNAPSHOT>& pSnapshot)
{
    if (pSnapshot->abPixels.empty()) {
        pConnection->Respond(Refusal(503, "no camera frame has come from the device yet"));
        return;
    }
    RESPONSE response = TextResponse(200, EncodePng(pSnapshot->abPixels.data(), KEVU_FRAME_WIDTH, KEVU_FRAME_HEIGHT),
                                     "image/png");
    response.asHeaders.emplace_back("Content-Disposition",
                                    "attachment; filename=\"kevu-frame-" + std::to_string(pSnapshot->cFrames) + ".png\"");
    pConnection->Respond(response);
}

void CHttpServer::Deliver()
{
    m_bDeliveryPosted = false;
    const std::shared_ptr<const SNAPSHOT> pLatest = m_pPump->Latest();
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
        CHttpConnection* pConnection = *it++;
        if (!IsReady(pConnection, *pLatest))
            continue;
        const bool bPicture = pConnection->places.bPicture;
        StopWaiting(pConnection);
        // Answered on its own strand, unless its wait has ended there first.
        asio::post(pConnection->Executor(), [this, pWaiting = pConnection->shared_from_this(), pLatest, bPicture] {
            if (pWaiting->IsWaitingForFrame())
                RespondWaiting(pWaiting.get(), pLatest, bPicture);
        });
    }
}

void CHttpServer::ServeCommand(const std::shared_ptr<CHttpConnection>& pConnection)
{
    std::weak_ptr<CHttpConnection> pWeak = pConnection;
    pConnection->ReadBody([this, pWeak](const std::string& sBody) {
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
    size_t cViewers = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const std::shared_ptr<CHttpConnection>& pConnection : m_all)
            if (tNow - pConnection->places.tLastFrameAsked < VIEWER_RECENT)
                ++cViewers;
    }
    if (cViewers != m_cViewersSaid && m_fnSay)
        m_fnSay(cViewers == 1 ? "1 viewer" : std::to_string(cViewers) + " viewers");
    m_cViewersSaid = cViewers;
    m_viewerCount.expires_after(VIEWER_COUNT_EVERY);
    m_viewerCount.async_wait([this](const error_code& ec) {
        if (!ec)
            CountViewers();
    });
}
