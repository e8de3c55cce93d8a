#include "tools/serve/web_server.h"

#include "tools/serve/image_encoding.h"
#include "tools/serve/json_text.h"
#include "tools/serve/page_files.h"

#include <httplib.h>

#include <cstdlib>

namespace {

const int MS_FRAME_WAIT = 2000;
// Enough for many viewers' waiting requests and their browsers' idle connections at once.
const size_t C_THREADS = 64;

void Refuse(httplib::Response& response, int nStatus, const std::string& sWhy)
{
    response.status = nStatus;
    response.set_content(sWhy + "\n", "text/plain; charset=utf-8");
}

// The colours in which kevu_color_picture draws each channel's cells, and cells of none.
std::string PaletteJson()
{
    unsigned char abMap[KEVU_COLOR_MAP_BYTES] = {};
    for (int iChannel = 0; iChannel < 8; ++iChannel)
        abMap[iChannel] = static_cast<unsigned char>(1u << iChannel);
    unsigned char abPixels[KEVU_COLOR_PICTURE_BYTES];
    kevu_color_picture(abMap, abPixels, KEVU_LAYOUT_RGB);
    std::string s = "[";
    for (int iCell = 0; iCell <= 8; ++iCell) {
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
    std::string s = "{\"problem\":" + JsonString(result.sProblem) + ",\"replies\":[";
    for (size_t i = 0; i < result.asReplies.size(); ++i)
        s += (i > 0 ? "," : "") + JsonString(result.asReplies[i]);
    return s + "]}";
}

bool StartsWith(const std::string& s, const char* szPrefix)
{
    return s.compare(0, std::char_traits<char>::length(szPrefix), szPrefix) == 0;
}

} // namespace

CWebServer::CWebServer(CDevicePump* pPump, const LISTEN_ADDRESS& address, const std::string& sToken)
    : m_pPump(pPump), m_address(address), m_guard(address, sToken), m_pServer(new httplib::Server)
{
    AddRoutes();
}

CWebServer::~CWebServer()
{
    Stop();
}

bool CWebServer::Start()
{
    if (!m_pServer->bind_to_port(m_address.sHost, m_address.nPort))
        return false;
    m_thread = std::thread([this] { m_pServer->listen_after_bind(); });
    return true;
}

void CWebServer::Stop()
{
    m_pServer->stop();
    if (m_thread.joinable())
        m_thread.join();
}

void CWebServer::AddRoutes()
{
    httplib::Server& server = *m_pServer;
    server.new_task_queue = [] { return new httplib::ThreadPool(C_THREADS); };
    server.set_payload_max_length(CB_COMMAND_MAX);
    // A response goes out as headers and body in two writes: without this the second waits for the
    // browser's delayed acknowledgement of the first, some 40 ms, a frame or two each time.
    server.set_tcp_nodelay(true);
    // A browser polls a frame at a time over one connection that stays open.
    server.set_keep_alive_max_count(100000);
    // The page may be shown only as itself: not framed by another site's page, sending its
    // address (with the token) nowhere, running no script but its own.
    server.set_default_headers({
        {"Content-Security-Policy",
         "default-src 'self'; img-src 'self' blob:; frame-ancestors 'none'; base-uri 'none'; form-action 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"Cache-Control", "no-store"},
    });

    server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        const std::string sHost = request.get_header_value("Host");
        if (!m_guard.IsHostAllowed(sHost)) {
            Refuse(response, 403, "refused: the Host header names no address this server listens at");
            return httplib::Server::HandlerResponse::Handled;
        }
        const bool bChanges = request.method != "GET" && request.method != "HEAD";
        if (bChanges && !m_guard.IsSameOrigin(request.get_header_value("Origin"), sHost)) {
            Refuse(response, 403, "refused: a request from another origin");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (StartsWith(request.path, "/api/")) {
            std::string sToken = request.get_header_value("X-Kevu-Token");
            if (sToken.empty() && !bChanges)
                sToken = request.get_param_value("token");
            if (!m_guard.IsTokenRight(sToken)) {
                Refuse(response, 403, "refused: no token, or not the token that kevu serve printed at start");
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    for (size_t i = 0; i < theCountOfPageFiles; ++i) {
        const PAGE_FILE& file = thePageFiles[i];
        const std::string sPath = file.szPath;
        auto serveFile = [&file](const httplib::Request&, httplib::Response& response) {
            response.set_content(reinterpret_cast<const char*>(file.pb), file.cb, file.szContentType);
        };
        server.Get(sPath, serveFile);
        if (sPath == "/index.html")
            server.Get("/", serveFile);
    }

    server.Get("/api/info", [this](const httplib::Request&, httplib::Response& response) {
        response.set_content(InfoJson(m_pPump->Settings()), "application/json");
    });

    server.Get("/api/frame", [this](const httplib::Request& request, httplib::Response& response) {
        const unsigned long long iSeen = std::strtoull(request.get_param_value("after").c_str(), nullptr, 10);
        const std::shared_ptr<const SNAPSHOT> pSnapshot = m_pPump->WaitForSnapshot(iSeen, MS_FRAME_WAIT);
        response.set_content(pSnapshot->sMessage, "application/octet-stream");
    });

    server.Get("/api/picture.png", [this](const httplib::Request&, httplib::Response& response) {
        const std::shared_ptr<const SNAPSHOT> pSnapshot = m_pPump->Latest();
        if (pSnapshot->abPixels.empty()) {
            Refuse(response, 503, "no camera frame has come from the device yet");
            return;
        }
        response.set_header("Content-Disposition",
                            "attachment; filename=\"kevu-frame-" + std::to_string(pSnapshot->cFrames) + ".png\"");
        response.set_content(EncodePng(pSnapshot->abPixels.data(), KEVU_FRAME_WIDTH, KEVU_FRAME_HEIGHT), "image/png");
    });

    server.Post("/api/command", [this](const httplib::Request& request, httplib::Response& response) {
        // A NUL would end the command early on the device: what is sent would not be what was typed.
        if (request.body.empty() || request.body.find('\0') != std::string::npos) {
            Refuse(response, 400, "refused: an empty command, or one with a NUL character");
            return;
        }
        response.set_content(CommandJson(m_pPump->RunCommand(request.body)), "application/json");
    });
}
