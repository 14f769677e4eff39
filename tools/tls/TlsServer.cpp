/*
 * Runs a TLS listener on loopback with Boost.Asio, with a single io_context thread driving the
 * acceptor and every connection. ServerCore::accept keeps re-arming itself, and each socket
 * becomes a Connection that handshakes according to Mode, buffers bytes until a complete head and
 * Content-Length body have arrived, and records the request under the mutex. The Connection then
 * asks the handler for a ServerReply and writes the head, then the body, following the reply's
 * pacing, stall and close options. A connection stays alive through the shared_ptr captured by its
 * pending handler or held in `held`, until the io thread stops in the destructor. Tests read
 * requests() and connections() from their own thread, hence the mutex and the atomic counter.
 */
#include "tls/TlsServer.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include "common/OwnSockets.hpp"

namespace tbtools {

namespace {

namespace beast = boost::beast;
namespace asio = boost::asio;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

// Lengths are compared first, then characters with ASCII case folded.
bool same_name(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Only spaces and tabs are stripped; an all-blank string becomes "".
std::string trim(const std::string& s)
{
    auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// Reads the head of `in` (up to the blank line) into req; returns the head's length, 0 when the
// blank line has not arrived yet.
std::size_t parse_head(const std::string& in, RecordedRequest& req)
{
    // Trace for "GET / HTTP/1.1\r\nHost: a\r\n\r\n": end is 23 and pos is 14. One pass reads
    // "Host: a" and sets pos to 23, which ends the loop, and the function returns 27.
    const auto end = in.find("\r\n\r\n");
    if (end == std::string::npos) return 0;
    std::size_t pos = in.find("\r\n");
    req.requestLine = in.substr(0, pos);
    // Cleared because on_data parses the whole buffer again each time more bytes arrive.
    req.fields.clear();
    while (pos < end) {
        std::size_t next = in.find("\r\n", pos + 2);
        std::string line = in.substr(pos + 2, next - pos - 2);
        auto colon = line.find(':');
        // A line without a colon becomes a field named by the whole line with an empty value.
        req.fields.emplace_back(line.substr(0, colon), colon == std::string::npos ? "" : trim(line.substr(colon + 1)));
        pos = next;
    }
    return end + 4;
}

}  // namespace

std::vector<std::string> RecordedRequest::fieldNames() const
{
    std::vector<std::string> names;
    for (const auto& f : fields) names.push_back(f.first);
    return names;
}

// Every match is returned, so a repeated field yields all its values in wire order.
std::vector<std::string> RecordedRequest::values(const std::string& name) const
{
    std::vector<std::string> out;
    for (const auto& f : fields)
        if (same_name(f.first, name)) out.push_back(f.second);
    return out;
}

namespace {

// Shared state of one server. The handler, mode and pace are set before the thread starts;
// afterwards only the io thread changes anything besides recorded and accepted.
struct ServerCore {
    asio::io_context ioc;
    ssl::context ctx{ssl::context::tls_server};
    tcp::acceptor acceptor{ioc};
    TlsServer::Handler handler;
    TlsServer::Mode mode = TlsServer::Mode::Serve;
    TlsServer::ReadPace pace;
    mutable std::mutex mutex;
    std::vector<RecordedRequest> recorded;
    std::atomic<std::size_t> accepted{0};
    std::vector<std::shared_ptr<void>> held;  // connections kept open without pending work
    std::thread thread;

    void accept();
    void record(const RecordedRequest& req)
    {
        std::lock_guard lock{mutex};
        recorded.push_back(req);
    }
};

// One accepted socket. Every async handler captures shared_from_this, so the object lives while
// work is pending; with no pending work and no entry in held, it is destroyed and its socket
// closes.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(ServerCore& server, tcp::socket socket)
        : server(server), stream(beast::tcp_stream{std::move(socket)}, server.ctx), timer(server.ioc)
    {
    }

    void start()
    {
        // No handshake is started, so the client's hello is never answered.
        if (server.mode == TlsServer::Mode::SilentAfterAccept) return hold();
        stream.async_handshake(ssl::stream_base::server, [self = shared_from_this()](error_code ec) {
            if (ec) return;
            if (self->server.mode == TlsServer::Mode::SilentAfterHandshake) return self->hold();
            self->read();
        });
    }

private:
    // Parks the connection in held. With nothing pending on it, it stays open and idle until the
    // server is destroyed.
    void hold() { server.held.push_back(shared_from_this()); }

    void read()
    {
        // With pacing, a read never goes past the end of the current piece. Example: pieceBytes
        // 1000 and taken 600 allow 400 bytes, and the 16 KiB chunk caps larger pieces.
        const std::size_t room = server.pace.pieceBytes ? std::min(chunk.size(), server.pace.pieceBytes - taken) : chunk.size();
        stream.async_read_some(asio::buffer(chunk.data(), room), [self = shared_from_this()](error_code ec, std::size_t n) {
            if (ec) return;
            self->in.append(self->chunk.data(), n);
            self->taken += n;
            // An unpaced read, or a piece not yet full, is parsed at once. A full piece resets
            // taken and waits the pace delay before parsing and reading more.
            if (!self->server.pace.pieceBytes || self->taken < self->server.pace.pieceBytes) return self->on_data();
            self->taken = 0;
            self->timer.expires_after(self->server.pace.delay);
            self->timer.async_wait([self](error_code ec) {
                if (!ec) self->on_data();
            });
        });
    }

    void on_data()
    {
        RecordedRequest req;
        const std::size_t head = parse_head(in, req);
        if (head == 0) return read();
        std::size_t length = 0;
        // The last Content-Length value wins. A missing field means no body, and strtoull turns
        // text with no leading digits into 0.
        for (const auto& v : req.values("Content-Length")) length = std::strtoull(v.c_str(), nullptr, 10);
        if (in.size() < head + length) return read();
        // One request is answered per connection, so bytes after head + length stay in `in` and
        // are not read further.
        req.raw = in.substr(0, head + length);
        req.body = in.substr(head, length);
        // OpenSSL returns null when the client sent no server name.
        const char* name = ::SSL_get_servername(stream.native_handle(), TLSEXT_NAMETYPE_host_name);
        req.serverName = name ? name : "";
        server.record(req);
        // Without a handler the default reply is 200 with an empty body and "Content-Length: 0".
        reply = server.handler ? server.handler(req) : ServerReply{};
        respond();
    }

    void respond()
    {
        if (reply.silent) return hold();
        // A raw reply is the whole answer, so limit 0 leaves write_body nothing to send. finish
        // then ignores stallAfter and closeAfter and shuts down TLS.
        if (reply.raw) {
            out = *reply.raw;
            limit = 0;
        } else {
            // An empty reason takes Beast's standard phrase, so 404 gives "HTTP/1.1 404 Not
            // Found".
            out = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                  (reply.reason.empty() ? std::string{beast::http::obsolete_reason(beast::http::int_to_status(
                                              static_cast<unsigned>(reply.status)))}
                                        : reply.reason) +
                  "\r\n";
            bool hasLength = false;
            for (const auto& [name, value] : reply.headers) {
                out += name + ": " + value + "\r\n";
                hasLength = hasLength || same_name(name, "Content-Length");
            }
            if (reply.addContentLength && !hasLength) out += "Content-Length: " + std::to_string(reply.bodyToSend().size()) + "\r\n";
            out += "\r\n";
            limit = reply.bodyToSend().size();
            // The body limit is the smallest of the body size, stallAfter and closeAfter. Example:
            // a 100-byte body with stallAfter 40 sends 40 bytes and then holds.
            if (reply.stallAfter) limit = std::min(limit, *reply.stallAfter);
            if (reply.closeAfter) limit = std::min(limit, *reply.closeAfter);
        }
        asio::async_write(stream, asio::buffer(out), [self = shared_from_this()](error_code ec, std::size_t) {
            if (ec) return;
            self->write_body();
        });
    }

    void write_body()
    {
        // Sends the body in pieces of at most pieceBytes, with pieceDelay between pieces but not
        // after the last one.
        if (sent == limit) return finish();
        std::size_t n = limit - sent;
        if (reply.pieceBytes) n = std::min(n, reply.pieceBytes);
        asio::async_write(stream, asio::buffer(reply.bodyToSend().data() + sent, n), [self = shared_from_this()](error_code ec, std::size_t n) {
            if (ec) return;
            self->sent += n;
            if (self->reply.pieceDelay.count() == 0 || self->sent == self->limit) return self->write_body();
            self->timer.expires_after(self->reply.pieceDelay);
            self->timer.async_wait([self](error_code ec) {
                if (!ec) self->write_body();
            });
        });
    }

    void finish()
    {
        // closeAfter drops TCP without a TLS close_notify and wins when stallAfter is also set.
        if (reply.closeAfter && !reply.raw) {
            error_code ignored;
            beast::get_lowest_layer(stream).socket().close(ignored);
            return;
        }
        if (reply.stallAfter && !reply.raw) return hold();
        // The socket is closed after the TLS shutdown whatever its outcome.
        stream.async_shutdown([self = shared_from_this()](error_code) {
            error_code ignored;
            beast::get_lowest_layer(self->stream).socket().close(ignored);
        });
    }

    ServerCore& server;
    beast::ssl_stream<beast::tcp_stream> stream;
    asio::steady_timer timer;
    std::array<char, 16384> chunk{};
    std::string in;
    ServerReply reply;
    std::string out;
    std::size_t limit = 0;
    std::size_t sent = 0;
    std::size_t taken = 0;  // bytes of the current paced piece
};

void ServerCore::accept()
{
    // Each accept arms the next one; an error, for example when the io_context stops, ends the
    // loop.
    acceptor.async_accept([this](error_code ec, tcp::socket socket) {
        if (ec) return;
        ++accepted;
        if (pace.clientSendBuffer) {
            // Before the handshake, which this thread serves: no request byte has been sent yet.
            error_code ignored;
            // The client's local port equals the accepted socket's remote port, and the client's
            // descriptor is looked up by it. A negative result leaves the client's buffer
            // unchanged.
            const int client = own_socket_with_local_port(socket.remote_endpoint(ignored).port());
            if (client >= 0) ::setsockopt(client, SOL_SOCKET, SO_SNDBUF, &pace.clientSendBuffer, sizeof pace.clientSendBuffer);
        }
        std::make_shared<Connection>(*this, std::move(socket))->start();
        accept();
    });
}

}  // namespace

struct TlsServer::Impl : ServerCore {};

TlsServer::TlsServer(const CertKeyPair& cert, Handler handler, Mode mode, ReadPace pace) : impl(std::make_unique<Impl>())
{
    impl->handler = std::move(handler);
    impl->mode = mode;
    impl->pace = pace;
    // Both the chain and the key come from the pair's PEM text, not from its files.
    impl->ctx.use_certificate_chain(asio::buffer(cert.certPem));
    impl->ctx.use_private_key(asio::buffer(cert.keyPem), ssl::context::pem);
    // Port 0 lets the OS choose a free loopback port, which port() reports.
    const tcp::endpoint endpoint{asio::ip::make_address("127.0.0.1"), 0};
    impl->acceptor.open(endpoint.protocol());
    // Accepted sockets inherit it, from their first advertised window on.
    if (pace.pieceBytes) impl->acceptor.set_option(asio::socket_base::receive_buffer_size(static_cast<int>(pace.pieceBytes)));
    impl->acceptor.bind(endpoint);
    impl->acceptor.listen();
    // The first accept is queued before the thread starts, so run() has work and does not return
    // at once.
    impl->accept();
    impl->thread = std::thread([this] { impl->ioc.run(); });
}

TlsServer::~TlsServer()
{
    // stop() makes run() return despite pending accepts and held connections. The join must come
    // before impl is freed, since the thread uses it.
    impl->ioc.stop();
    impl->thread.join();
}

unsigned short TlsServer::port() const { return impl->acceptor.local_endpoint().port(); }

std::string TlsServer::connectTo(const std::string& host) const
{
    return host + ":443:127.0.0.1:" + std::to_string(port());
}

std::vector<RecordedRequest> TlsServer::requests() const
{
    std::lock_guard lock{impl->mutex};
    // Returns a copy taken under the lock, so the io thread can keep appending.
    return impl->recorded;
}

std::size_t TlsServer::connections() const { return impl->accepted; }

}  // namespace tbtools
