// A connection's socket as the reads of its requests see it: once the request's deadline has
// come, every read ends at once, timed out. Cancelling the socket ends only the read that is
// waiting then; a read of a head or a body is many reads in turn, and the one whose bytes had
// just come when the deadline did would start the next, which a client that keeps sending could
// keep going for ever.
#pragma once

#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/bind_handler.hpp>

#include <cstddef>
#include <utility>

class CDeadlineReads {
public:
    using executor_type = boost::asio::ip::tcp::socket::executor_type;

    // Reads from socket until bPast is true: both the connection's, used on its strand alone.
    CDeadlineReads(boost::asio::ip::tcp::socket& socket, const bool& bPast) : m_socket(socket), m_bPast(bPast) {}

    executor_type get_executor() { return m_socket.get_executor(); }

    template <class MutableBuffers, class Handler>
    BOOST_ASIO_INITFN_AUTO_RESULT_TYPE(Handler, void(boost::system::error_code, std::size_t))
    async_read_some(const MutableBuffers& buffers, Handler&& handler)
    {
        return boost::asio::async_initiate<Handler, void(boost::system::error_code, std::size_t)>(
            [this](auto&& fnRead, const MutableBuffers& buffersRead) {
                if (!m_bPast) {
                    m_socket.async_read_some(buffersRead, std::forward<decltype(fnRead)>(fnRead));
                    return;
                }
                const boost::system::error_code ec = boost::asio::error::timed_out;
                boost::asio::post(m_socket.get_executor(), boost::beast::bind_handler(
                                                               std::forward<decltype(fnRead)>(fnRead), ec, std::size_t(0)));
            },
            handler, buffers);
    }

private:
    boost::asio::ip::tcp::socket& m_socket;
    const bool& m_bPast;
};
