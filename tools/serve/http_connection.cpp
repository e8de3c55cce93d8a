#include "tools/serve/http_connection.h"

#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include <algorithm>

namespace asio = boost::asio;
namespace http = boost::beast::http;
using boost::system::error_code;

namespace {

// After a last response, what the client still sends is taken for this long, and this much.
const auto LINGER_TIME = std::chrono::seconds(2);
const size_t CB_LINGER_MAX = 1024 * 1024;

const char CONTINUE[] = "HTTP/1.1 100 Continue\r\n\r\n";

} // namespace

CHttpConnection::CHttpConnection(asio::ip::tcp::socket socket, const SERVER_LIMITS& limits, CONNECTION_CALLS calls)
    : m_calls(std::move(calls)), m_socket(std::move(socket)), m_limits(limits), m_timer(m_socket.get_executor()),
      m_buffer(limits.cbHeaderMax + limits.cbBodyMax)
{
}

void CHttpConnection::Start()
{
    error_code ec;
    // A response goes out as it is made: a frame must not wait for the acknowledgement of the last.
    m_socket.set_option(asio::ip::tcp::no_delay(true), ec);
    ReadHead();
}

void CHttpConnection::Close()
{
    if (m_bClosed)
        return;
    // The holder's hold on the connection ends below; it lives until this returns.
    const std::shared_ptr<CHttpConnection> pSelf = shared_from_this();
    m_bClosed = true;
    m_timer.cancel();
    error_code ec;
    m_socket.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
    m_socket.close(ec);
    m_fnBody = nullptr;
    m_fnWaitOver = nullptr;
    m_calls.fnClosed();
}

// Cancelling a timer cannot recall an expiry already queued, which arrives without an error. Its
// number tells it apart: an expiry armed as 7 finds m_iArmed at 8 and does nothing.
void CHttpConnection::Arm(PHASE phase, std::chrono::milliseconds after)
{
    m_phase = phase;
    const unsigned long long iArmed = ++m_iArmed;
    m_timer.expires_after(after);
    m_timer.async_wait([self = shared_from_this(), iArmed](const error_code& ec) {
        if (!ec && iArmed == self->m_iArmed && !self->m_bClosed)
            self->OnTimer();
    });
}

void CHttpConnection::OnTimer()
{
    switch (m_phase) {
    case PHASE_REQUEST:
        // The read waiting now ends, and every read after it (m_reads), and says why.
        m_bTimedOut = true;
        m_socket.cancel();
        break;
    case PHASE_FRAME_WAIT: {
        // Taken out of the member before the call: fnWaitOver responds, and Respond clears
        // m_fnWaitOver, which would destroy the function while it runs.
        auto fnWaitOver = std::move(m_fnWaitOver);
        m_fnWaitOver = nullptr;
        if (fnWaitOver)
            fnWaitOver();
        break;
    }
    case PHASE_HANDLING:
        break;
    case PHASE_WRITING:
    case PHASE_LINGERING:
        Close();
        break;
    }
}

void CHttpConnection::ReadHead()
{
    m_parser.emplace();
    m_parser->header_limit(static_cast<std::uint32_t>(m_limits.cbHeaderMax));
    m_parser->body_limit(m_limits.cbBodyMax);
    m_bTimedOut = false;
    m_tRequestBegan = std::chrono::steady_clock::now();
    Arm(PHASE_REQUEST, m_limits.requestDeadline);
    m_calls.fnAwaiting(true);
    http::async_read_header(m_reads, m_buffer, *m_parser,
                            [self = shared_from_this()](const error_code& ec, size_t cbHead) {
                                self->OnHead(ec, cbHead);
                            });
}

void CHttpConnection::OnHead(error_code ec, size_t cbHead)
{
    if (m_bClosed)
        return;
    if (!ec)
        ec = HeadFault(cbHead);
    if (ec) {
        m_calls.fnAwaiting(false);
        RefuseUnreadable(ec, false);
        return;
    }
    // A request with a body to come is not whole yet: it may still make room for others.
    if (m_parser->is_done())
        m_calls.fnAwaiting(false);
    m_phase = PHASE_HANDLING;
    ++m_iArmed;
    m_timer.cancel();
    m_calls.fnRequest();
}

error_code CHttpConnection::HeadFault(size_t cbHead) const
{
    const HTTP_REQUEST& request = m_parser->get();
    // The parser's own limit lets a head some way past it through, in some shapes.
    if (cbHead > m_limits.cbHeaderMax)
        return http::error::header_limit;
    // A coding after chunked, or none, leaves the body's end to closing, which a request cannot
    // do: read as no body, it would be taken for the next request.
    if (request.count(http::field::transfer_encoding) > 0 && !m_parser->chunked())
        return http::error::bad_transfer_encoding;
    // Two would leave which site is asked to whoever reads them: the guard, or a proxy before it.
    if (request.count(http::field::host) > 1)
        return http::error::bad_value;
    return error_code();
}

void CHttpConnection::ReadBody(std::function<void(const std::string&)> fnBody)
{
    m_fnBody = std::move(fnBody);
    if (m_parser->is_done()) {
        OnBody(error_code());
        return;
    }
    // What is left of the request's deadline: the time its head took is not given again.
    const auto left = m_tRequestBegan + m_limits.requestDeadline - std::chrono::steady_clock::now();
    Arm(PHASE_REQUEST, std::max(std::chrono::duration_cast<std::chrono::milliseconds>(left),
                                std::chrono::milliseconds(0)));
    auto read = [self = shared_from_this()] {
        if (self->m_bClosed)
            return;
        http::async_read(self->m_reads, self->m_buffer, *self->m_parser,
                         [self](const error_code& ec, size_t) { self->OnBody(ec); });
    };
    if (http::token_list(Request()[http::field::expect]).exists("100-continue"))
        asio::async_write(m_socket, asio::buffer(CONTINUE, sizeof CONTINUE - 1),
                          [self = shared_from_this(), read](const error_code& ecWrite, size_t) {
                              if (ecWrite)
                                  self->Close();
                              else
                                  read();
                          });
    else
        read();
}

void CHttpConnection::OnBody(const error_code& ec)
{
    if (m_bClosed)
        return;
    m_calls.fnAwaiting(false);
    if (ec) {
        RefuseUnreadable(ec, true);
        return;
    }
    m_phase = PHASE_HANDLING;
    ++m_iArmed;
    m_timer.cancel();
    auto fnBody = std::move(m_fnBody);
    m_fnBody = nullptr;
    fnBody(m_parser->get().body());
}

// Size is judged first, then lateness, then form. An expiry ends the read with a mere cancellation
// error, so m_bTimedOut is what tells a late request from a failed one; a late head is answered
// only if some of it came.
void CHttpConnection::RefuseUnreadable(const error_code& ec, bool bBodyPhase)
{
    RESPONSE response;
    if (ec == http::error::body_limit || (bBodyPhase && ec == http::error::buffer_overflow))
        response = TextResponse(413, "refused: a body over " + std::to_string(m_limits.cbBodyMax) + " bytes\n");
    else if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
        response = TextResponse(431, "refused: a request head over " + std::to_string(m_limits.cbHeaderMax) +
                                         " bytes\n");
    else if (m_bTimedOut && (bBodyPhase || m_buffer.size() > 0))
        response = TextResponse(408, "refused: the whole request did not come within " +
                                         std::to_string(m_limits.requestDeadline.count()) + " ms\n");
    else if (ec.category() == http::make_error_code(http::error::bad_target).category() &&
             ec != http::error::end_of_stream && ec != http::error::partial_message)
        response = TextResponse(400, "refused: not a request that HTTP/1.1 allows\n");
    else {
        // Closed by the client, silent until its deadline, or failed: nobody to answer.
        Close();
        return;
    }
    response.bClose = true;
    Respond(response);
}

// Keeps fnWaitOver for OnTimer. When Respond comes first, it drops the function and moves the
// phase on, so IsWaitingForFrame turns false.
void CHttpConnection::WaitForFrame(std::function<void()> fnWaitOver)
{
    m_fnWaitOver = std::move(fnWaitOver);
    Arm(PHASE_FRAME_WAIT, m_limits.frameWait);
}

void CHttpConnection::Respond(RESPONSE response)
{
    if (m_bClosed)
        return;
    m_fnWaitOver = nullptr;
    m_calls.fnAwaiting(false);
    m_responseData = std::move(response);
    const bool bHead = m_parser && m_parser->is_header_done() && m_parser->get().method() == http::verb::head;
    // A request whose body was not read leaves the connection out of step: it closes.
    const bool bClose = m_responseData.bClose || !m_parser || !m_parser->is_done() || !m_parser->get().keep_alive();
    m_response = {};
    m_response.version(11);
    m_response.result(m_responseData.nStatus);
    for (const auto& header : DefaultHeaders())
        m_response.set(header.first, header.second);
    m_response.set(http::field::content_type, m_responseData.sContentType);
    for (const auto& header : m_responseData.asHeaders)
        m_response.set(header.first, header.second);
    if (!bHead)
        m_response.body() = boost::beast::span<const char>(m_responseData.pb, m_responseData.cb);
    m_response.content_length(m_responseData.cb);
    m_response.keep_alive(!bClose);
    m_responseData.bClose = bClose;
    Arm(PHASE_WRITING, m_limits.writeDeadline);
    http::async_write(m_socket, m_response,
                      [self = shared_from_this()](const error_code& ec, size_t) { self->OnWritten(ec); });
}

void CHttpConnection::OnWritten(const error_code& ec)
{
    if (m_bClosed)
        return;
    // The span is emptied before the bytes it points at are let go; an idle connection then keeps
    // no old snapshot alive.
    m_response.body() = {};
    m_responseData.pKeep.reset();
    if (ec) {
        Close();
        return;
    }
    if (m_responseData.bClose) {
        Linger();
        return;
    }
    ReadHead();
}

void CHttpConnection::Linger()
{
    error_code ec;
    m_socket.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
    m_cbLingered = 0;
    Arm(PHASE_LINGERING, std::chrono::duration_cast<std::chrono::milliseconds>(LINGER_TIME));
    struct READER {
        std::shared_ptr<CHttpConnection> self;
        void operator()(const error_code& ecRead, size_t cb)
        {
            self->m_cbLingered += cb;
            if (self->m_bClosed)
                return;
            if (ecRead || self->m_cbLingered > CB_LINGER_MAX) {
                self->Close();
                return;
            }
            self->m_socket.async_read_some(asio::buffer(self->m_achDiscard), *this);
        }
    };
    // Begins the loop with no bytes and no error. It ends when the client closes, when more than
    // 1048576 bytes have come, or when the 2-second timer closes the connection.
    READER{shared_from_this()}(error_code(), 0);
}
