/*
 * Runs a TLS WebSocket relay on a loopback listener with Boost.Beast, on one io_context thread,
 * while test threads query and script it. The constructor sets up the TLS context and the acceptor
 * for the chosen mode, then starts the thread. Accepting leads to start, which branches by mode:
 * it drops raw bytes, or completes a TLS handshake and drops bytes, or completes a TLS handshake,
 * reads the HTTP upgrade, accepts it and loops reading messages. The counters, the upgrade record,
 * the inbox and the ended flag live under the mutex, and every change notifies the condition
 * variable that the public waits use. Outgoing actions are posted to the server thread, queued in
 * outbox and written one at a time by flush.
 */
#include "relay/RelayServer.hpp"

#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <openssl/ssl.h>

namespace tbtools {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace asio = boost::asio;
namespace ssl = asio::ssl;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

using TlsStream = beast::ssl_stream<beast::tcp_stream>;
using WsStream = websocket::stream<TlsStream>;

// One queued action for the client: a message, frames already made, or the close.
struct Outgoing {
    std::optional<RelayMessage> message;  // neither this nor frames: close
    std::optional<std::string> frames;    // raw WebSocket frames, written as one TLS record
};

// One unmasked text frame, as a server sends it.
std::string text_frame(const std::string& payload)
{
    // 0x81 sets FIN and the text opcode, with the mask bit clear, as RFC 6455 requires of a
    // server.
    std::string frame{'\x81'};
    // A length under 126 fits the 7-bit field: a 5-byte payload gets the header 81 05. Longer
    // payloads get 126 and then a 16-bit big-endian length: 300 bytes gives 81 7E 01 2C.
    if (payload.size() < 126) {
        frame += static_cast<char>(payload.size());
    } else {
        frame += static_cast<char>(126);
        frame += static_cast<char>(payload.size() >> 8);
        frame += static_cast<char>(payload.size() & 0xff);
    }
    return frame + payload;
}

}  // namespace

// Everything below runs on the server thread, except the members that the mutex guards.
// Pending handlers hold the Impl; it goes when the io_context that holds them is destroyed.
struct RelayServer::Impl : std::enable_shared_from_this<RelayServer::Impl> {
    explicit Impl(asio::io_context& ioc) : ioc(ioc) {}

    Options options;
    asio::io_context& ioc;
    ssl::context ctx{ssl::context::tls_server};
    tcp::acceptor acceptor{ioc};
    // Used only in NeverAccept mode, to occupy the single slot of the listen queue.
    tcp::socket filler{ioc};
    unsigned short port = 0;

    // Each connection makes only one of ws, tlsOnly and rawOnly, according to the mode.
    std::shared_ptr<WsStream> ws;
    std::shared_ptr<TlsStream> tlsOnly;
    std::shared_ptr<tcp::socket> rawOnly;
    // Shared by the upgrade read and the message reads; read empties it after each message, so
    // messages do not run together.
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    std::array<char, 4096> discard{};
    std::deque<Outgoing> outbox;
    // True while a write or close is in flight; flush starts nothing else until its handler clears
    // this.
    bool writing = false;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::size_t accepted = 0;
    std::size_t tlsHandshakes = 0;
    unsigned short clientPort = 0;
    std::optional<RelayUpgrade> upgraded;
    std::deque<RelayMessage> inbox;
    bool ended = false;

    // The change runs under the lock and the notification comes after the lock is released, so a
    // woken waiter can take the lock at once.
    void update(const std::function<void()>& change)
    {
        {
            std::lock_guard lock(mutex);
            change();
        }
        changed.notify_all();
    }

    // Ending wakes receive, waitForUpgrade and waitForDisconnect, which all treat ended as a
    // reason to stop waiting.
    void end() { update([this] { ended = true; }); }

    void accept()
    {
        // The handler does not accept again, so only the first connection is served. An accept
        // error returns without counting anything.
        acceptor.async_accept([self = shared_from_this()](error_code ec, tcp::socket socket) {
            if (ec) return;
            error_code ignored;
            const unsigned short client = socket.remote_endpoint(ignored).port();
            // Capturing by reference is fine here because update runs the change before it
            // returns.
            self->update([&] {
                ++self->accepted;
                self->clientPort = client;
            });
            self->start(std::move(socket));
        });
    }

    void start(tcp::socket socket)
    {
        if (options.mode == Mode::SilentAfterAccept) {
            rawOnly = std::make_shared<tcp::socket>(std::move(socket));
            return discardRaw();
        }
        if (options.mode == Mode::SilentAfterTlsHandshake) {
            tlsOnly = std::make_shared<TlsStream>(beast::tcp_stream(std::move(socket)), ctx);
            tlsOnly->async_handshake(ssl::stream_base::server, [self = shared_from_this()](error_code ec) {
                if (ec) return self->end();
                self->update([&] { ++self->tlsHandshakes; });
                self->discardTls();
            });
            return;
        }
        // Serve mode: a TLS handshake, then the upgrade read on the TLS layer.
        ws = std::make_shared<WsStream>(beast::tcp_stream(std::move(socket)), ctx);
        ws->next_layer().async_handshake(ssl::stream_base::server, [self = shared_from_this()](error_code ec) {
            if (ec) return self->end();
            self->update([&] { ++self->tlsHandshakes; });
            self->readUpgrade();
        });
    }

    // Reads and drops whatever the client sends, to notice when it goes away.
    void discardRaw()
    {
        rawOnly->async_read_some(asio::buffer(discard), [self = shared_from_this()](error_code ec, std::size_t) {
            if (ec) return self->end();
            self->discardRaw();
        });
    }

    void discardTls()
    {
        tlsOnly->async_read_some(asio::buffer(discard), [self = shared_from_this()](error_code ec, std::size_t) {
            if (ec) return self->end();
            self->discardTls();
        });
    }

    void readUpgrade()
    {
        // The request is read by hand rather than by a plain async_accept, so acceptUpgrade can
        // record its fields before answering.
        http::async_read(ws->next_layer(), buffer, request, [self = shared_from_this()](error_code ec, std::size_t) {
            if (ec) return self->end();
            self->acceptUpgrade();
        });
    }

    void acceptUpgrade()
    {
        RelayUpgrade seen;
        seen.target = std::string(request.target());
        // A missing header gives an empty string, which is how an absent extensions field ends up
        // as "".
        seen.host = std::string(request[http::field::host]);
        seen.userAgent = std::string(request[http::field::user_agent]);
        seen.extensions = std::string(request[http::field::sec_websocket_extensions]);
        SSL* handle = ws->next_layer().native_handle();
        // Returns null when the client sent no SNI.
        const char* name = ::SSL_get_servername(handle, TLSEXT_NAMETYPE_host_name);
        seen.serverName = name ? name : "";
        seen.tlsVersion = ::SSL_get_version(handle);
        // seen is captured by value and published only once the upgrade response has gone out
        // successfully.
        ws->async_accept(request, [self = shared_from_this(), seen](error_code ec) {
            if (ec) return self->end();
            self->update([&] { self->upgraded = seen; });
            self->read();
            // Sends whatever was queued before the upgrade finished, since flush waits until ws
            // exists and is open.
            self->flush();
        });
    }

    void read()
    {
        ws->async_read(buffer, [self = shared_from_this()](error_code ec, std::size_t) {
            if (ec) return self->end();
            RelayMessage message{beast::buffers_to_string(self->buffer.data()), self->ws->got_text()};
            // The whole buffer is consumed so that the next read starts empty.
            self->buffer.consume(self->buffer.size());
            self->update([&] { self->inbox.push_back(std::move(message)); });
            self->read();
        });
    }

    void queue(Outgoing out)
    {
        // Posting keeps outbox and writing on the server thread, although send, sendTogether and
        // close are called from the test's thread.
        asio::post(ioc, [self = shared_from_this(), out = std::move(out)]() mutable {
            self->outbox.push_back(std::move(out));
            self->flush();
        });
    }

    // Sends the queued actions one at a time, once the upgrade is done.
    void flush()
    {
        if (writing || outbox.empty() || !ws || !ws->is_open()) return;
        writing = true;
        // The action stays at the front until its handler pops it, so the buffer it points to
        // lives through the write.
        const Outgoing& next = outbox.front();
        if (next.frames) {
            // Below the WebSocket layer, which has no write of its own in progress now.
            asio::async_write(ws->next_layer(), asio::buffer(*next.frames),
                              [self = shared_from_this()](error_code ec, std::size_t) {
                                  self->writing = false;
                                  self->outbox.pop_front();
                                  // After an error flush is not called again, and later actions
                                  // stay queued unsent.
                                  if (!ec) self->flush();
                              });
            return;
        }
        if (!next.message) {
            // The close handler does not flush, so nothing queued after a close is written.
            ws->async_close(websocket::close_code::normal, [self = shared_from_this()](error_code) {
                self->writing = false;
                self->outbox.pop_front();
            });
            return;
        }
        ws->text(next.message->text);
        ws->async_write(asio::buffer(next.message->payload), [self = shared_from_this()](error_code ec, std::size_t) {
            self->writing = false;
            self->outbox.pop_front();
            if (!ec) self->flush();
        });
    }
};

RelayServer::RelayServer(const CertKeyPair& cert, Options options)
    : ioc(std::make_unique<asio::io_context>()), impl(std::make_shared<Impl>(*ioc))
{
    // Options are set before accept is armed, so start sees the mode.
    impl->options = options;
    impl->ctx.use_certificate_chain(asio::buffer(cert.certPem));
    impl->ctx.use_private_key(asio::buffer(cert.keyPem), ssl::context::pem);
    // Setting both the minimum and the maximum to 1.3 refuses every other version.
    if (options.tls13Only) {
        ::SSL_CTX_set_min_proto_version(impl->ctx.native_handle(), TLS1_3_VERSION);
        ::SSL_CTX_set_max_proto_version(impl->ctx.native_handle(), TLS1_3_VERSION);
    }
    // Port 0 lets the system pick a free port, which is read back below.
    const tcp::endpoint endpoint{asio::ip::make_address("127.0.0.1"), 0};
    impl->acceptor.open(endpoint.protocol());
    impl->acceptor.bind(endpoint);
    impl->port = impl->acceptor.local_endpoint().port();
    if (options.mode == Mode::NeverAccept) {
        // With a backlog of 0 the queue holds one connection that nobody accepts; the system
        // drops the SYN of every further one, so their connect neither succeeds nor fails.
        impl->acceptor.listen(0);
        // A blocking connect completes through the kernel's queue even though nothing accepts it.
        impl->filler.connect(impl->acceptor.local_endpoint());
    } else {
        impl->acceptor.listen();
        impl->accept();
    }
    thread = std::thread([context = ioc.get()] { context->run(); });
}

RelayServer::~RelayServer()
{
    // The context is stopped and the thread joined first, so no handler runs while state is torn
    // down. Pending handlers still hold the Impl, so it is freed when the io_context is destroyed
    // after this reference goes.
    ioc->stop();
    thread.join();
    impl.reset();
    ioc.reset();
}

unsigned short RelayServer::port() const { return impl->port; }

std::string RelayServer::connectTo(const std::string& host) const
{
    return host + ":443:127.0.0.1:" + std::to_string(port());
}

std::size_t RelayServer::connections() const
{
    std::lock_guard lock(impl->mutex);
    return impl->accepted;
}

std::size_t RelayServer::tlsHandshakes() const
{
    std::lock_guard lock(impl->mutex);
    return impl->tlsHandshakes;
}

bool RelayServer::waitForConnection() const
{
    std::unique_lock lock(impl->mutex);
    // wait_for returns the predicate's value, so this is false only if the limit passed with
    // nothing accepted.
    return impl->changed.wait_for(lock, kWaitLimit, [this] { return impl->accepted > 0; });
}

bool RelayServer::waitForUpgrade() const
{
    std::unique_lock lock(impl->mutex);
    // The wait also ends when the connection ends, and the second test tells that case apart from
    // a completed upgrade.
    return impl->changed.wait_for(lock, kWaitLimit, [this] { return impl->upgraded.has_value() || impl->ended; }) &&
           impl->upgraded.has_value();
}

std::optional<RelayUpgrade> RelayServer::upgrade() const
{
    std::lock_guard lock(impl->mutex);
    return impl->upgraded;
}

// The message's text flag is the inverse of binary.
void RelayServer::send(const std::string& payload, bool binary) { impl->queue({RelayMessage{payload, !binary}, std::nullopt}); }

void RelayServer::sendTogether(const std::vector<std::string>& payloads)
{
    std::string frames;
    // The frames are joined into one string: "a" and "bc" give 81 01 61 81 02 62 63, written by a
    // single async_write.
    for (const auto& payload : payloads) frames += text_frame(payload);
    impl->queue({std::nullopt, frames});
}

// A message and frames both empty make an action that flush treats as the close.
void RelayServer::close() { impl->queue({std::nullopt, std::nullopt}); }

unsigned short RelayServer::clientPort() const
{
    std::lock_guard lock(impl->mutex);
    return impl->clientPort;
}

std::optional<RelayMessage> RelayServer::receive() const
{
    std::unique_lock lock(impl->mutex);
    // The wait's result is ignored and the inbox decides, so a message that arrived before the end
    // is still returned.
    impl->changed.wait_for(lock, kWaitLimit, [this] { return !impl->inbox.empty() || impl->ended; });
    if (impl->inbox.empty()) return std::nullopt;
    RelayMessage next = std::move(impl->inbox.front());
    impl->inbox.pop_front();
    return next;
}

bool RelayServer::waitForDisconnect() const
{
    std::unique_lock lock(impl->mutex);
    return impl->changed.wait_for(lock, kWaitLimit, [this] { return impl->ended; });
}

}  // namespace tbtools
