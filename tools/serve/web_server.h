// The HTTP side of kevu serve: the page's files, and the interface the page uses, every request
// passed through the request guard first, within the limits of server_limits.h:
//
//   GET  /                  the page (also /index.html, /app.js, /style.css)
//   GET  /api/info          the device address, the watched variables' names, the map's colours
//   GET  /api/programs      the programs connected to the front for programs, if there is one
//   GET  /api/frame?after=N the first snapshot newer than N (waiting up to the frame wait), as
//                           frame_message.h says; X-Kevu-Frame-Age-Ms tells how old its frame is
//   GET  /api/picture.png   the last camera frame as a PNG file to save
//   POST /api/command       the body, as it is, to the Rcode interpreter; its replies as JSON
//
// Every /api/ request carries the token, in the header X-Kevu-Token or, for GET, as ?token=;
// a POST only in the header, and from no other origin.
#pragma once

#include "tools/serve/device_pump.h"
#include "tools/serve/program_summary.h"
#include "tools/serve/request_guard.h"
#include "tools/serve/server_limits.h"

#include <functional>
#include <memory>
#include <string>

class CHttpServer;

class CWebServer {
public:
    // fnSay, when given, is told (on one of the server's threads) how many viewers there are as it
    // changes; fnPrograms, when given, lists the programs of the front for programs, on the
    // server's threads, until the server has stopped.
    CWebServer(CDevicePump* pPump, const LISTEN_ADDRESS& address, const std::string& sToken,
               const SERVER_LIMITS& limits = SERVER_LIMITS(), std::function<void(const std::string&)> fnSay = {},
               PROGRAMS_CALL fnPrograms = {});
    // Stops serving. The pump is stopped first: it hands its results to this server.
    ~CWebServer();
    CWebServer(const CWebServer&) = delete;
    CWebServer& operator=(const CWebServer&) = delete;

    // Listens at the address and serves on threads of its own; false, and why in *psWhy ("the
    // port is taken: ..."), when the address cannot be had.
    bool Start(std::string* psWhy);
    void Stop();

private:
    std::unique_ptr<CHttpServer> m_pServer;
};
