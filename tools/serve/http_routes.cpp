#include "tools/serve/http_routes.h"

#include "tools/serve/page_files.h"
#include "tools/serve/request_target.h"

#include <boost/beast/http/field.hpp>

namespace http = boost::beast::http;

namespace {

bool StartsWith(const std::string& s, const char* szPrefix)
{
    return s.compare(0, std::char_traits<char>::length(szPrefix), szPrefix) == 0;
}

ROUTE Answered(RESPONSE response)
{
    ROUTE route;
    route.response = std::move(response);
    return route;
}

ROUTE To(ROUTE_KIND kind)
{
    ROUTE route;
    route.kind = kind;
    return route;
}

RESPONSE MethodRefusal(const char* szAllowed)
{
    RESPONSE response = Refusal(405, std::string("refused: this path takes ") + szAllowed);
    response.asHeaders.emplace_back("Allow", szAllowed);
    return response;
}

// A request whose Host and target have passed, by its method and path.
ROUTE RouteByPath(const HTTP_REQUEST& request, const REQUEST_TARGET& target, const CRequestGuard& guard,
                  bool bTokenShown)
{
    const bool bReads = request.method() == http::verb::get || request.method() == http::verb::head;
    if (!bReads && request.method() != http::verb::post)
        return Answered(MethodRefusal("GET, HEAD, POST"));
    const std::string sHost(request[http::field::host]);
    if (!bReads && !guard.IsSameOrigin(std::string(request[http::field::origin]), sHost))
        return Answered(Refusal(403, "refused: a request from another origin"));
    if (StartsWith(target.sPath, "/api/") && !bTokenShown)
        return Answered(Refusal(403, "refused: no token, or not the token that kevu serve printed at start"));
    if (target.sPath == "/api/command")
        return bReads ? Answered(MethodRefusal("POST")) : To(ROUTE_COMMAND);
    if (!bReads)
        return Answered(MethodRefusal("GET, HEAD"));
    if (target.sPath == "/api/frame") {
        ROUTE route = To(ROUTE_FRAME);
        route.sSeen = target.Param("after");
        return route;
    }
    if (target.sPath == "/api/info")
        return To(ROUTE_INFO);
    if (target.sPath == "/api/programs")
        return To(ROUTE_PROGRAMS);
    if (target.sPath == "/api/picture.png")
        return To(ROUTE_PICTURE);
    for (size_t i = 0; i < theCountOfPageFiles; ++i) {
        const PAGE_FILE& file = thePageFiles[i];
        if (target.sPath == file.szPath || (target.sPath == "/" && std::string(file.szPath) == "/index.html")) {
            RESPONSE response;
            response.sContentType = file.szContentType;
            response.pb = reinterpret_cast<const char*>(file.pb);
            response.cb = file.cb;
            return Answered(response);
        }
    }
    return Answered(Refusal(404, "no such page"));
}

} // namespace

ROUTE RouteRequest(const HTTP_REQUEST& request, const CRequestGuard& guard)
{
    if (!guard.IsHostAllowed(std::string(request[http::field::host])))
        return Answered(Refusal(403, "refused: the Host header names no address this server listens at"));
    REQUEST_TARGET target;
    if (!ParseRequestTarget(std::string(request.target()), &target))
        return Answered(Refusal(400, "refused: not a path this server has"));
    std::string sToken(request["X-Kevu-Token"]);
    if (sToken.empty() && (request.method() == http::verb::get || request.method() == http::verb::head))
        sToken = target.Param("token");
    const bool bTokenShown = guard.IsTokenRight(sToken);
    ROUTE route = RouteByPath(request, target, guard, bTokenShown);
    route.bTokenShown = bTokenShown;
    return route;
}
