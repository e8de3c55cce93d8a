/*
 * Passes construction, start and stop on to CHttpServer. The header only declares that class, so
 * the destructor is defaulted here, where unique_ptr can see the whole type.
 */
#include "tools/serve/web_server.h"

#include "tools/serve/http_server.h"

CWebServer::CWebServer(CDevicePump* pPump, const LISTEN_ADDRESS& address, const std::string& sToken,
                       const SERVER_LIMITS& limits, std::function<void(const std::string&)> fnSay,
                       PROGRAMS_CALL fnPrograms)
    : m_pServer(new CHttpServer(pPump, address, sToken, limits, std::move(fnSay), std::move(fnPrograms)))
{
}

CWebServer::~CWebServer() = default;

bool CWebServer::Start(std::string* psWhy)
{
    return m_pServer->Start(psWhy);
}

void CWebServer::Stop()
{
    m_pServer->Stop();
}
