// Connecting a TCP stream to a host with several addresses. Each address gets its own time limit:
// one that drops every packet (a broken IPv6 route is the common case) costs one limit and the next
// is tried, where a single limit over all addresses would be spent on the first. Used by the
// network library's own sources only.
#pragma once

#include <chrono>
#include <functional>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>

namespace netdetail {

using ConnectHandler = std::function<void(boost::system::error_code, boost::asio::ip::tcp::endpoint)>;

// Tries the endpoints in their order, each with `limit`, until one accepts; handler gets that
// endpoint, or the error of the last attempt when none accepted. stream must outlive the attempt
// (the handler usually holds its owner). The stream's time limit is left cleared.
void connect_each(boost::beast::tcp_stream& stream, const boost::asio::ip::tcp::resolver::results_type& endpoints,
                  std::chrono::milliseconds limit, ConnectHandler handler);

}  // namespace netdetail
