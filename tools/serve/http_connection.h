// One browser's (or any client's) connection to kevu serve, served on the server's event loop:
// it reads each request within the request deadline, hands its head on through the calls it is
// given at its making (it knows nothing of who holds it), reads a body when asked, waits for a
// frame when told to, and writes the response within the write deadline. Nothing of it blocks: a
// connection that sends slowly, sends nothing or reads nothing costs its own buffers, never a
// thread that others need. Everything it does runs on its own strand, one handler at a time;
// others reach it by posting there.
#pragma once

#include "tools/serve/deadline_reads.h"
#include "tools/serve/http_messages.h"
#include "tools/serve/server_limits.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/span_body.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/optional.hpp>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// What a connection tells the one that holds it, each on the connection's strand.
struct CONNECTION_CALLS {
    // It begins (true) or ends (false) waiting for a whole request.
    std::function<void(bool bAwaiting)> fnAwaiting;
    // A request's head has come, in Request(): it is to be answered, with Respond, in time.
    std::function<void()> fnRequest;
    // It is closed: the last of its calls.
    std::function<void()> fnClosed;
};

class CHttpConnection : public std::enable_shared_from_this<CHttpConnection> {
    enum PHASE { PHASE_REQUEST, PHASE_HANDLING, PHASE_FRAME_WAIT, PHASE_WRITING, PHASE_LINGERING };

public:
    CHttpConnection(boost::asio::ip::tcp::socket socket, const SERVER_LIMITS& limits, CONNECTION_CALLS calls);
    CHttpConnection(const CHttpConnection&) = delete;
    CHttpConnection& operator=(const CHttpConnection&) = delete;

    // Begins reading the first request.
    void Start();
    // Closes the connection at once; what it waited for is forgotten.
    void Close();
    // Its strand, where everything it does runs: others post to it.
    boost::asio::any_io_executor Executor() { return m_socket.get_executor(); }
    // Whether it waits for a frame (or the picture), and no answer has been given yet.
    bool IsWaitingForFrame() const { return !m_bClosed && m_phase == PHASE_FRAME_WAIT; }

    // The request whose head has come, between its arrival and its response.
    const HTTP_REQUEST& Request() const { return m_parser->get(); }
    // Reads the request's body within what is left of its deadline, then hands it to fnBody; a
    // body too long, or late, is answered here (413, 408).
    void ReadBody(std::function<void(const std::string&)> fnBody);
    // Waits up to the frame wait for Respond; then calls fnWaitOver, which must respond.
    void WaitForFrame(std::function<void()> fnWaitOver);
    void Respond(RESPONSE response);


private:
    void ReadHead();
    void OnHead(boost::system::error_code ec, size_t cbHead);
    // What the parser takes but HTTP/1.1 refuses in a head of cbHead bytes, as the parser would
    // have said it: a head over the limit, a body framed by no length, two Host fields.
    boost::system::error_code HeadFault(size_t cbHead) const;
    void OnBody(const boost::system::error_code& ec);
    // Answers a request that could not be read: too long (413, 431), malformed (400), or late
    // (408, when any of it came); then closes.
    void RefuseUnreadable(const boost::system::error_code& ec, bool bBodyPhase);
    void OnWritten(const boost::system::error_code& ec);
    // After a last response: takes what the client still sends, for a while and up to a bound,
    // so that the response is not lost in a reset, then closes.
    void Linger();
    void Arm(PHASE phase, std::chrono::milliseconds after);
    void OnTimer();

    const CONNECTION_CALLS m_calls;
    boost::asio::ip::tcp::socket m_socket;
    const SERVER_LIMITS& m_limits;
    boost::asio::steady_timer m_timer;
    // Counts the timer's settings, so that an expiry meant for an earlier phase is ignored.
    unsigned long long m_iArmed = 0;
    PHASE m_phase = PHASE_REQUEST;
    std::chrono::steady_clock::time_point m_tRequestBegan;
    bool m_bTimedOut = false;
    // The socket as the request's reads see it: none goes on past the deadline.
    CDeadlineReads m_reads{m_socket, m_bTimedOut};
    bool m_bClosed = false;
    boost::beast::flat_buffer m_buffer;
    boost::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> m_parser;
    std::function<void(const std::string&)> m_fnBody;
    std::function<void()> m_fnWaitOver;
    RESPONSE m_responseData;
    boost::beast::http::response<boost::beast::http::span_body<const char>> m_response;
    size_t m_cbLingered = 0;
    char m_achDiscard[4096];
};
