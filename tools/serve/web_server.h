// The HTTP side of kevu serve: the page's files, and the interface the page uses, every request
// passed through the request guard first.
//
//   GET  /                  the page (also /index.html, /app.js, /style.css)
//   GET  /api/info          the device address, the watched variables' names, the map's colours
//   GET  /api/frame?after=N the first snapshot newer than N (waiting up to 2 s), as frame_message.h says
//   GET  /api/picture.png   the last camera frame as a PNG file to save
//   POST /api/command       the body, as it is, to the Rcode interpreter; its replies as JSON
//
// Every /api/ request carries the token, in the header X-Kevu-Token or, for GET, as ?token=;
// a POST only in the header, and from no other origin.
#pragma once

#include "tools/serve/device_pump.h"
#include "tools/serve/request_guard.h"

#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

class CWebServer {
public:
    CWebServer(CDevicePump* pPump, const LISTEN_ADDRESS& address, const std::string& sToken);
    ~CWebServer();
    CWebServer(const CWebServer&) = delete;
    CWebServer& operator=(const CWebServer&) = delete;

    // Listens at the address and serves on threads of its own; false when the address cannot be had.
    bool Start();
    void Stop();

private:
    void AddRoutes();

    CDevicePump* m_pPump;
    LISTEN_ADDRESS m_address;
    CRequestGuard m_guard;
    std::unique_ptr<httplib::Server> m_pServer;
    std::thread m_thread;
};

// The longest console command taken, in bytes.
const size_t CB_COMMAND_MAX = 1024;
