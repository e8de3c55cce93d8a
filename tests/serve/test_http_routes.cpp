// Where kevu serve sends each request, before any connection: the guard's refusals in their order,
// the paths and their methods, and whether the request has shown the token (by which a connection
// keeps its place when the server is full).
#include "tools/serve/http_routes.h"

#include <boost/beast/http/field.hpp>

#include <gtest/gtest.h>

#include <string>

namespace http = boost::beast::http;

namespace {

const char TOKEN[] = "0123456789abcdef0123456789abcdef";

HTTP_REQUEST Request(http::verb method, const char* szTarget, const char* szHost, const char* szToken,
                     const char* szOrigin)
{
    HTTP_REQUEST request(method, szTarget, 11);
    request.set(http::field::host, szHost);
    if (*szToken != '\0')
        request.set("X-Kevu-Token", szToken);
    if (*szOrigin != '\0')
        request.set(http::field::origin, szOrigin);
    return request;
}

TEST(HttpRoutes, EachRequestGoesWhereItsPathMethodAndTokenSay)
{
    const CRequestGuard guard({"127.0.0.1", 8080}, TOKEN);
    const std::string sQueryToken = std::string("?token=") + TOKEN;
    const struct {
        const char* szWhat;
        http::verb method;
        std::string sTarget;
        const char* szHost;
        const char* szToken;
        const char* szOrigin;
        ROUTE_KIND kind;
        // Of a refusal; 200 for a page's file.
        unsigned nStatus;
        bool bTokenShown;
    } aCases[] = {
        {"the page", http::verb::get, "/", "127.0.0.1:8080", "", "", ROUTE_ANSWERED, 200, false},
        {"the page with its token", http::verb::get, "/" + sQueryToken, "127.0.0.1:8080", "", "", ROUTE_ANSWERED, 200,
         true},
        {"a script of the page", http::verb::get, "/app.js", "localhost:8080", "", "", ROUTE_ANSWERED, 200, false},
        {"no such page", http::verb::get, "/nothing", "127.0.0.1:8080", TOKEN, "", ROUTE_ANSWERED, 404, true},
        {"the info", http::verb::get, "/api/info", "127.0.0.1:8080", TOKEN, "", ROUTE_INFO, 0, true},
        {"the info, token in the query", http::verb::head, "/api/info" + sQueryToken, "127.0.0.1:8080", "", "",
         ROUTE_INFO, 0, true},
        {"the programs", http::verb::get, "/api/programs", "127.0.0.1:8080", TOKEN, "", ROUTE_PROGRAMS, 0, true},
        {"the programs posted to", http::verb::post, "/api/programs", "127.0.0.1:8080", TOKEN, "", ROUTE_ANSWERED, 405,
         true},
        {"a frame", http::verb::get, "/api/frame?after=7", "127.0.0.1:8080", TOKEN, "", ROUTE_FRAME, 0, true},
        {"the picture", http::verb::get, "/api/picture.png", "127.0.0.1:8080", TOKEN, "", ROUTE_PICTURE, 0, true},
        {"a command", http::verb::post, "/api/command", "127.0.0.1:8080", TOKEN, "http://127.0.0.1:8080",
         ROUTE_COMMAND, 0, true},
        {"a command, its token in the query", http::verb::post, "/api/command" + sQueryToken, "127.0.0.1:8080", "",
         "", ROUTE_ANSWERED, 403, false},
        {"a command from another origin", http::verb::post, "/api/command", "127.0.0.1:8080", TOKEN,
         "http://attacker.example", ROUTE_ANSWERED, 403, true},
        {"a command fetched", http::verb::get, "/api/command", "127.0.0.1:8080", TOKEN, "", ROUTE_ANSWERED, 405, true},
        {"a frame without the token", http::verb::get, "/api/frame", "127.0.0.1:8080", "", "", ROUTE_ANSWERED, 403,
         false},
        {"a wrong token", http::verb::get, "/api/info", "127.0.0.1:8080", "0123", "", ROUTE_ANSWERED, 403, false},
        {"a name another site rebinds", http::verb::get, "/api/info", "attacker.example:8080", TOKEN, "",
         ROUTE_ANSWERED, 403, false},
        {"a broken escape", http::verb::get, "/api/info?after=%zz", "127.0.0.1:8080", TOKEN, "", ROUTE_ANSWERED, 400,
         false},
        {"a method no path takes", http::verb::put, "/", "127.0.0.1:8080", TOKEN, "", ROUTE_ANSWERED, 405, true},
        {"a page posted to", http::verb::post, "/", "127.0.0.1:8080", "", "", ROUTE_ANSWERED, 405, false},
    };
    for (const auto& c : aCases) {
        const ROUTE route = RouteRequest(Request(c.method, c.sTarget.c_str(), c.szHost, c.szToken, c.szOrigin), guard);
        EXPECT_EQ(route.kind, c.kind) << c.szWhat;
        if (c.kind == ROUTE_ANSWERED) {
            EXPECT_EQ(route.response.nStatus, c.nStatus) << c.szWhat;
        }
        EXPECT_EQ(route.bTokenShown, c.bTokenShown) << c.szWhat;
    }
    EXPECT_EQ(RouteRequest(Request(http::verb::get, "/api/frame?after=42", "127.0.0.1:8080", TOKEN, ""), guard).sSeen,
              "42");
}

} // namespace
