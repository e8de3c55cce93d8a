#include "tools/serve/mqtt_client.h"

#include <mosquitto.h>

#include <chrono>
#include <mutex>

namespace {

// Seconds between two pings of a quiet connection; a broker that hears nothing for one and a half
// times this ends the connection and publishes the will.
const int KEEPALIVE_SECONDS = 30;
// The tries to connect again come 1 s apart at first, then further and further apart, up to this.
const unsigned int RECONNECT_DELAY_FIRST = 1;
const unsigned int RECONNECT_DELAY_MAX = 30;
// How long Stop waits for the goodbye to be written before it ends the connection all the same.
const auto GOODBYE_WAIT = std::chrono::seconds(2);
// The system's certificate authorities, for a broker with TLS and no --mqtt-ca.
const char SYSTEM_CA_DIRECTORY[] = "/etc/ssl/certs";

std::once_flag theLibraryStarted;

// How a connection not made or lost goes on, as the terminal tells it.
std::string TryingAgain()
{
    return "; trying again, less and less often (at least every " + std::to_string(RECONNECT_DELAY_MAX) + " s)";
}

// What a broker's refusal of the connection means for a person.
std::string RefusalText(int nCode)
{
    switch (nCode) {
    case 1:
        return "it does not speak MQTT 3.1.1";
    case 2:
        return "it does not take the client id";
    case 3:
        return "it is unavailable";
    case 4:
        return "it refuses the user name or password";
    case 5:
        return "it does not let this client in (not authorised: a user name and password it takes may be needed)";
    default:
        return mosquitto_connack_string(nCode);
    }
}

} // namespace

CMqttClient::CMqttClient(const MQTT_SETTINGS& settings, const std::string& sWillTopic, const std::string& sWill,
                         MQTT_CLIENT_EVENTS events)
    : m_settings(settings), m_sWillTopic(sWillTopic), m_sWill(sWill), m_events(std::move(events)),
      m_sBroker("the broker at " + settings.sUrl), m_pMosquitto(nullptr), m_bStarted(false), m_bConnected(false),
      m_cbWaiting(0)
{
}

CMqttClient::~CMqttClient()
{
    if (m_bStarted)
        Stop(m_sWill);
    if (m_pMosquitto != nullptr)
        mosquitto_destroy(m_pMosquitto);
}

bool CMqttClient::IsPublishTopic(const std::string& sTopic)
{
    return mosquitto_pub_topic_check2(sTopic.c_str(), sTopic.size()) == MOSQ_ERR_SUCCESS;
}

bool CMqttClient::Start(std::string* psWhy)
{
    std::call_once(theLibraryStarted, [] { mosquitto_lib_init(); });
    // Two robots of one name would take each other's topics; the broker keeps one of each id.
    const std::string sClientId = "kevu-serve-" + m_settings.sName;
    m_pMosquitto = mosquitto_new(sClientId.c_str(), true, this);
    if (m_pMosquitto == nullptr) {
        *psWhy = "cannot make an MQTT client: out of memory";
        return false;
    }
    mosquitto_int_option(m_pMosquitto, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(m_pMosquitto, OnConnect);
    mosquitto_disconnect_callback_set(m_pMosquitto, OnDisconnect);
    mosquitto_publish_callback_set(m_pMosquitto, OnPublish);
    mosquitto_message_callback_set(m_pMosquitto, OnMessage);
    mosquitto_log_callback_set(m_pMosquitto, OnLog);
    mosquitto_reconnect_delay_set(m_pMosquitto, RECONNECT_DELAY_FIRST, RECONNECT_DELAY_MAX, true);
    if (mosquitto_will_set(m_pMosquitto, m_sWillTopic.c_str(), static_cast<int>(m_sWill.size()), m_sWill.data(), 1,
                           true) != MOSQ_ERR_SUCCESS) {
        *psWhy = "cannot use " + m_sWillTopic + " as a topic";
        return false;
    }
    if (!m_settings.sUser.empty() &&
        mosquitto_username_pw_set(m_pMosquitto, m_settings.sUser.c_str(),
                                  m_settings.sPassword.empty() ? nullptr : m_settings.sPassword.c_str()) !=
            MOSQ_ERR_SUCCESS) {
        // Neither is repeated: the user name and password stay out of every message.
        *psWhy = "the broker's user name or password is not valid UTF-8, or too long";
        return false;
    }
    if (m_settings.bTls) {
        const char* szCaFile = m_settings.sCaFile.empty() ? nullptr : m_settings.sCaFile.c_str();
        const char* szCaDirectory = szCaFile == nullptr ? SYSTEM_CA_DIRECTORY : nullptr;
        const int nCode = mosquitto_tls_set(m_pMosquitto, szCaFile, szCaDirectory, nullptr, nullptr, nullptr);
        if (nCode != MOSQ_ERR_SUCCESS) {
            *psWhy = "cannot use the certificate authority " +
                     (szCaFile != nullptr ? m_settings.sCaFile : std::string(SYSTEM_CA_DIRECTORY)) + ": " +
                     mosquitto_strerror(nCode);
            return false;
        }
        // The broker's certificate is checked, its name too (libmosquitto does so unless told not to).
        mosquitto_tls_opts_set(m_pMosquitto, 1, nullptr, nullptr);
    }
    // A first try that fails is made again by the thread, as a lost connection is.
    const int nCode = mosquitto_connect_async(m_pMosquitto, m_settings.sHost.c_str(), m_settings.nPort,
                                              KEEPALIVE_SECONDS);
    if (nCode != MOSQ_ERR_SUCCESS)
        Say("no connection to " + m_sBroker + ": " + mosquitto_strerror(nCode) + TryingAgain());
    if (mosquitto_loop_start(m_pMosquitto) != MOSQ_ERR_SUCCESS) {
        *psWhy = "cannot start the MQTT client's thread";
        return false;
    }
    m_bStarted = true;
    return true;
}

void CMqttClient::Stop(const std::string& sLast)
{
    if (!m_bStarted)
        return;
    m_bStarted = false;
    if (Connected()) {
        Publish(m_sWillTopic, sLast, 1, true);
        // The goodbye after it, in the same queue.
        mosquitto_disconnect(m_pMosquitto);
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, GOODBYE_WAIT, [&] { return !m_bConnected; });
    } else {
        mosquitto_disconnect(m_pMosquitto);
    }
    // The thread may be waiting to connect again: it is ended rather than waited for.
    mosquitto_loop_stop(m_pMosquitto, true);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bConnected = false;
}

bool CMqttClient::Publish(const std::string& sTopic, const std::string& sPayload, int nQos, bool bRetain)
{
    if (!Connected())
        return false;
    int iMessage = 0;
    if (mosquitto_publish(m_pMosquitto, &iMessage, sTopic.c_str(), static_cast<int>(sPayload.size()),
                          sPayload.data(), nQos, bRetain) != MOSQ_ERR_SUCCESS)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    // libmosquitto's thread may have written it already.
    if (m_aiWrittenFirst.erase(iMessage) == 0) {
        m_acbWaiting[iMessage] = sPayload.size();
        m_cbWaiting += sPayload.size();
    }
    return true;
}

bool CMqttClient::Subscribe(const std::string& sTopic)
{
    return mosquitto_subscribe(m_pMosquitto, nullptr, sTopic.c_str(), 1) == MOSQ_ERR_SUCCESS;
}

size_t CMqttClient::BytesWaiting()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cbWaiting;
}

bool CMqttClient::Connected()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bConnected;
}

void CMqttClient::OnConnect(mosquitto*, void* pvThis, int nCode)
{
    CMqttClient* pThis = static_cast<CMqttClient*>(pvThis);
    if (nCode != 0) {
        pThis->Say(pThis->m_sBroker + " refuses the connection: " + RefusalText(nCode) + TryingAgain() +
                   "; the page is served all the same");
        return;
    }
    {
        std::lock_guard<std::mutex> lock(pThis->m_mutex);
        pThis->m_bConnected = true;
        // What waited on the last connection was dropped with it.
        pThis->m_acbWaiting.clear();
        pThis->m_aiWrittenFirst.clear();
        pThis->m_cbWaiting = 0;
    }
    pThis->Say("connected to " + pThis->m_sBroker + ": publishing under kevu/" + pThis->m_settings.sName + "/");
    if (pThis->m_events.fnConnected)
        pThis->m_events.fnConnected();
}

void CMqttClient::OnDisconnect(mosquitto*, void* pvThis, int nCode)
{
    CMqttClient* pThis = static_cast<CMqttClient*>(pvThis);
    bool bWasConnected;
    {
        std::lock_guard<std::mutex> lock(pThis->m_mutex);
        bWasConnected = pThis->m_bConnected;
        pThis->m_bConnected = false;
    }
    pThis->m_changed.notify_all();
    // 0: the goodbye of Stop.
    if (nCode != 0 && bWasConnected)
        pThis->Say("lost the connection to " + pThis->m_sBroker + ": " + mosquitto_strerror(nCode) + TryingAgain() +
                   "; the page is served all the same");
}

void CMqttClient::OnPublish(mosquitto*, void* pvThis, int iMessage)
{
    CMqttClient* pThis = static_cast<CMqttClient*>(pvThis);
    std::lock_guard<std::mutex> lock(pThis->m_mutex);
    const auto it = pThis->m_acbWaiting.find(iMessage);
    if (it == pThis->m_acbWaiting.end()) {
        pThis->m_aiWrittenFirst.insert(iMessage);
        return;
    }
    pThis->m_cbWaiting -= it->second;
    pThis->m_acbWaiting.erase(it);
}

void CMqttClient::OnMessage(mosquitto*, void* pvThis, const mosquitto_message* pMessage)
{
    CMqttClient* pThis = static_cast<CMqttClient*>(pvThis);
    if (pThis->m_events.fnMessage && pMessage->payloadlen >= 0)
        pThis->m_events.fnMessage(pMessage->topic,
                                  std::string(static_cast<const char*>(pMessage->payload),
                                              static_cast<size_t>(pMessage->payloadlen)));
}

void CMqttClient::OnLog(mosquitto*, void* pvThis, int nLevel, const char* szText)
{
    // Only libmosquitto's log tells why a TLS connection failed (the broker's certificate not
    // trusted, or not for its name). Its thread ends after such a failure, rather than try a
    // broker it cannot trust again and again.
    if (nLevel != MOSQ_LOG_ERR)
        return;
    CMqttClient* pThis = static_cast<CMqttClient*>(pvThis);
    const std::string sText = szText;
    pThis->Say("no connection to " + pThis->m_sBroker + ": " + sText +
               (sText.compare(0, 13, "OpenSSL Error") == 0
                    ? "; its certificate is not trusted (--mqtt-ca names the authority that signed it), and it is not "
                      "tried again until kevu serve is started again"
                    : ""));
}

void CMqttClient::Say(const std::string& sLine)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (sLine == m_sLastTold)
            return;
        m_sLastTold = sLine;
    }
    if (m_events.fnSay)
        m_events.fnSay(sLine);
}
