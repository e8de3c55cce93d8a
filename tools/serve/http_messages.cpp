#include "tools/serve/http_messages.h"

RESPONSE TextResponse(unsigned nStatus, const std::string& sBody, const std::string& sContentType)
{
    auto pBody = std::make_shared<const std::string>(sBody);
    RESPONSE response;
    response.nStatus = nStatus;
    response.sContentType = sContentType;
    response.pb = pBody->data();
    response.cb = pBody->size();
    response.pKeep = pBody;
    return response;
}

RESPONSE Refusal(unsigned nStatus, const std::string& sWhy)
{
    return TextResponse(nStatus, sWhy + "\n");
}

const HEADERS& DefaultHeaders()
{
    // The page may be shown only as itself: not framed by another site's page, sending its
    // address (with the token) nowhere, running no script but its own.
    static const HEADERS theHeaders = {
        {"Content-Security-Policy",
         "default-src 'self'; img-src 'self' blob:; frame-ancestors 'none'; base-uri 'none'; form-action 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"Cache-Control", "no-store"},
    };
    return theHeaders;
}
