// Where a request goes (web_server.h lists the paths): through the request guard's checks in
// turn, then by its path and method to what serves it, or to the refusal that answers it.
#pragma once

#include "tools/serve/http_messages.h"
#include "tools/serve/request_guard.h"

#include <string>

enum ROUTE_KIND {
    // Answered by the route's response: a refusal, or one of the page's files.
    ROUTE_ANSWERED,
    ROUTE_INFO,
    ROUTE_PROGRAMS,
    ROUTE_FRAME,
    ROUTE_PICTURE,
    ROUTE_COMMAND,
};

struct ROUTE {
    ROUTE_KIND kind = ROUTE_ANSWERED;
    RESPONSE response;
    // Of a frame: the version the viewer has seen, as its ?after= gives it.
    std::string sSeen;
    // The request carried the right token (in its header, or a GET's ?token=), whatever its path.
    bool bTokenShown = false;
};

ROUTE RouteRequest(const HTTP_REQUEST& request, const CRequestGuard& guard);
