/*
 * Connects a stream to a resolver's endpoints one after another, each attempt under its own time
 * limit, until one accepts. connect_each copies the endpoints into a shared Attempts object and
 * starts it; each attempt's completion either hands the endpoint to the handler or moves on
 * through next. The completion lambda's shared pointer keeps Attempts alive between attempts and
 * releases it once the handler has run.
 */
#include "net/ConnectEach.hpp"

#include <memory>
#include <utility>
#include <vector>

#include <boost/asio/error.hpp>

namespace netdetail {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;

namespace {

struct Attempts : std::enable_shared_from_this<Attempts> {
    Attempts(boost::beast::tcp_stream& s, std::chrono::milliseconds l, ConnectHandler h)
        : stream(s), limit(l), handler(std::move(h))
    {
    }

    void next(error_code last)
    {
        // With no endpoints at all, last is empty, so host_not_found is reported; otherwise the
        // last attempt's error is passed on.
        if (index == endpoints.size()) {
            stream.expires_never();
            return handler(last ? last : error_code{net::error::host_not_found}, {});
        }
        const tcp::endpoint endpoint = endpoints[index++];
        // A refused or timed-out attempt may leave the socket open; each attempt starts afresh.
        error_code ignored;
        stream.socket().close(ignored);
        stream.expires_after(limit);
        stream.async_connect(endpoint, [self = shared_from_this(), endpoint](error_code ec) {
            if (ec) return self->next(ec);
            self->stream.expires_never();
            self->handler(ec, endpoint);
        });
    }

    boost::beast::tcp_stream& stream;
    std::chrono::milliseconds limit;
    ConnectHandler handler;
    std::vector<tcp::endpoint> endpoints;
    std::size_t index = 0;
};

}  // namespace

void connect_each(boost::beast::tcp_stream& stream, const tcp::resolver::results_type& endpoints,
                  std::chrono::milliseconds limit, ConnectHandler handler)
{
    auto attempts = std::make_shared<Attempts>(stream, limit, std::move(handler));
    for (const auto& entry : endpoints) attempts->endpoints.push_back(entry.endpoint());
    attempts->next({});
}

}  // namespace netdetail
