#include "net/SSLSessions.hpp"

#include <cstdint>
#include <limits>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "net/ConnectEach.hpp"
#include "net/NetSettings.hpp"

namespace beast = boost::beast;
namespace http = beast::http;
using error_code = boost::system::error_code;

namespace {

// Reading a body of many megabytes back means writing it into fresh memory, which Linux supplies one
// 4 KiB page fault at a time: in a profile of a 50 MB download those faults and the copy cost more
// than the whole transfer. Asking for large pages and for the whole range to be supplied at once
// turns them into a few. A hint only: the content is not touched, and other systems get none.
void prepare_for_filling([[maybe_unused]] char* data, [[maybe_unused]] std::size_t size)
{
#if defined(__linux__)
    constexpr std::size_t kWorthIt = 4u << 20;
    if (size < kWorthIt) return;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(page - 1);
    if (end <= begin) return;
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#if defined(MADV_POPULATE_WRITE)
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#endif
#endif
}

}  // namespace

// The steps both session kinds share; they differ only in where the response body goes.
template <class Session>
struct SessionSteps {
    static auto& body_parser(messageSession& s) { return s.reader; }
    static auto& body_parser(streamedResponseSession& s) { return s.parser; }

    static void fail(Session& s, const char* text, error_code ec)
    {
        s.status = -1;
        s.result = text + ec.message();
        s.responseHeaders.clear();
    }

    // Everything before the first byte goes out: the method, the server name for TLS and the
    // host-name check, the fields in their fixed order (Host, User-Agent, then Content-Length when
    // there is a body or the method is POST or PUT) and last the caller's extra fields. False, with
    // the status and text set, when the server name cannot be set.
    static bool prepare(Session& s, const char* host, const char* target, int version, http::verb method,
                        const char* body, std::size_t bodyLength, const typename Session::Headers& headers)
    {
        s.method = method;
        // Beast reads as much as the buffer's free room (512 bytes at least): room for whole TLS
        // records keeps a large body from being read 512 bytes at a time.
        s.buffer.reserve(64 * 1024);
        if (const error_code ec = netsettings::set_server_identity(s.stream.native_handle(), host)) {
            s.status = -1;
            s.result = ec.message();
            return false;
        }
        s.request.version(version);
        s.request.method(method);
        s.request.target(target);
        s.request.set(http::field::host, host);
        s.request.set(http::field::user_agent, "Boost.Beast/313");
        s.request.body().assign(body, bodyLength);
        if (bodyLength > 0 || method == http::verb::post || method == http::verb::put)
            s.request.content_length(bodyLength);
        // insert keeps an existing field of the same name and places the new one right after it.
        for (const auto& [name, value] : headers) s.request.insert(name, value);
        return true;
    }

    // The lookup has a time limit of its own; when it runs out the lookup is abandoned, not waited for.
    static void resolve(Session& s, const char* host, const char* port)
    {
        const netsettings::Endpoint endpoint = netsettings::connect_target(host, port);
        s.lookupLimit.expires_after(netsettings::time_limits().lookup);
        s.lookupLimit.async_wait([self = s.shared_from_this()](error_code ec) {
            // A limit cleared by a lookup that ended in time may still have expired meanwhile.
            if (ec || self->lookupLimit.expiry() > std::chrono::steady_clock::now()) return;
            self->resolver.abandon();
            fail(*self, "failed to resolve url", beast::error::timeout);
        });
        s.resolver.async_resolve(endpoint.host, endpoint.port,
                                 beast::bind_front_handler(&Session::on_resolve, s.shared_from_this()));
    }

    static void on_resolve(Session& s, error_code ec, const netlookup::Results& results)
    {
        if (s.status != 0) return;  // the lookup's limit ended the exchange first
        s.lookupLimit.expires_at(std::chrono::steady_clock::time_point::max());
        if (ec) return fail(s, "failed to resolve url", ec);
        netdetail::connect_each(beast::get_lowest_layer(s.stream), results, netsettings::time_limits().connect,
                                [self = s.shared_from_this()](error_code ec, const auto&) { self->on_connect(ec); });
    }

    static void on_connect(Session& s, error_code ec)
    {
        if (ec) return fail(s, "failed to connect url", ec);
        beast::get_lowest_layer(s.stream).expires_after(netsettings::time_limits().handshake);
        s.stream.async_handshake(boost::asio::ssl::stream_base::client,
                                 beast::bind_front_handler(&Session::on_handshake, s.shared_from_this()));
    }

    static void on_handshake(Session& s, error_code ec)
    {
        if (ec) return fail(s, "failed on ssl handshake ", ec);
        s.writer.emplace(s.request);
        write_some(s);
    }

    // Like the response, the request goes piece by piece with the limit armed again before each:
    // a slow but steady upload is never cut, a peer that stops taking bytes is.
    static void write_some(Session& s)
    {
        beast::get_lowest_layer(s.stream).expires_after(netsettings::time_limits().write_silence);
        http::async_write_some(s.stream, *s.writer, beast::bind_front_handler(&Session::on_write, s.shared_from_this()));
    }

    static void on_write(Session& s, error_code ec)
    {
        if (ec) return fail(s, "failed to write to socket", ec);
        if (!s.writer->is_done()) return write_some(s);
        read_some(s);
    }

    // The response is read piece by piece so that the time limit bounds silence, not the whole
    // transfer: the limit is armed again before every piece.
    static void read_some(Session& s)
    {
        beast::get_lowest_layer(s.stream).expires_after(netsettings::time_limits().read_silence);
        http::async_read_some(s.stream, s.buffer, body_parser(s),
                              beast::bind_front_handler(&Session::on_read, s.shared_from_this()));
    }

    // Returns true when the whole response has been read.
    static bool on_read(Session& s, error_code ec)
    {
        if (ec) {
            fail(s, "failed to read response", ec);
            return false;
        }
        if (!body_parser(s).is_done()) {
            read_some(s);
            return false;
        }
        s.status = static_cast<int>(body_parser(s).get().result_int());
        return true;
    }

    template <class Fields>
    static void finish(Session& s, const Fields& fields)
    {
        s.responseHeaders.clear();
        for (const auto& field : fields)
            s.responseHeaders.emplace_back(std::string{field.name_string()}, std::string{field.value()});
        auto& tcp = beast::get_lowest_layer(s.stream);
        tcp.expires_never();
        error_code ignored;
        tcp.socket().close(ignored);
        // The TCP socket is already closed: this shutdown only ends the TLS state and fails at once;
        // no close notification is awaited.
        s.stream.async_shutdown(beast::bind_front_handler(&Session::on_shutdown, s.shared_from_this()));
    }
};

// ---- both kinds

template <class Session>
httpsSession<Session>::httpsSession(boost::asio::io_context& ioc, boost::asio::ssl::context& ctx)
    : resolver(ioc), lookupLimit(ioc), stream(ioc, ctx)
{
}

template <class Session>
void httpsSession<Session>::on_resolve(error_code ec, netlookup::Results results)
{
    SessionSteps<Session>::on_resolve(static_cast<Session&>(*this), ec, results);
}

template <class Session>
void httpsSession<Session>::on_connect(error_code ec)
{
    SessionSteps<Session>::on_connect(static_cast<Session&>(*this), ec);
}

template <class Session>
void httpsSession<Session>::on_handshake(error_code ec)
{
    SessionSteps<Session>::on_handshake(static_cast<Session&>(*this), ec);
}

template <class Session>
void httpsSession<Session>::on_write(error_code ec, std::size_t)
{
    SessionSteps<Session>::on_write(static_cast<Session&>(*this), ec);
}

// The peer's close notification is not awaited and the socket is already closed: any outcome,
// stream_truncated and end of stream included, means nothing to the finished exchange.
template <class Session>
void httpsSession<Session>::on_shutdown(error_code)
{
}

template class httpsSession<messageSession>;
template class httpsSession<streamedResponseSession>;

// ---- messageSession

messageSession::messageSession(boost::asio::io_context& ioc, boost::asio::ssl::context& ctx) : httpsSession(ioc, ctx) {}

void messageSession::run(const char* host, const char* port, const char* target, int version, http::verb method_,
                         const char* body, std::size_t bodyLength, Headers headers)
{
    if (!SessionSteps<messageSession>::prepare(*this, host, target, version, method_, body, bodyLength, headers)) return;
    SessionSteps<messageSession>::resolve(*this, host, port);
}

void messageSession::on_read(error_code ec, std::size_t)
{
    if (!SessionSteps<messageSession>::on_read(*this, ec)) return;
    response = reader.release();
    result = response.body();
    SessionSteps<messageSession>::finish(*this, response);
}

// ---- streamedResponseSession

streamedResponseSession::streamedResponseSession(boost::asio::io_context& ioc, boost::asio::ssl::context& ctx)
    : httpsSession(ioc, ctx)
{
}

void streamedResponseSession::run(const char* host, const char* port, const char* target, int version,
                                  http::verb method_, const char* body, std::size_t bodyLength, Headers headers,
                                  const char* path)
{
    using Steps = SessionSteps<streamedResponseSession>;
    if (!Steps::prepare(*this, host, target, version, method_, body, bodyLength, headers)) return;
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    error_code ec;
    parser.get().body().open(path, beast::file_mode::write, ec);
    if (ec) return Steps::fail(*this, "failed to open tmp file buffer", ec);
    Steps::resolve(*this, host, port);
}

void streamedResponseSession::on_read(error_code ec, std::size_t)
{
    if (!SessionSteps<streamedResponseSession>::on_read(*this, ec)) return;
    // Read the stored body back; errors here are not reported (the status stands).
    auto& file = parser.get().body().file();
    error_code ignored;
    const std::uint64_t size = file.size(ignored);
    if (!ignored && size > 0) {
        file.seek(0, ignored);
        // Appending into reserved room spares a zero-filling pass over a body of many megabytes.
        result.reserve(static_cast<std::size_t>(size));
        prepare_for_filling(result.data(), static_cast<std::size_t>(size));
        char chunk[64 * 1024];
        while (!ignored && result.size() < size) {
            const std::size_t n = file.read(chunk, sizeof chunk, ignored);
            if (n == 0) break;
            result.append(chunk, n);
        }
    }
    SessionSteps<streamedResponseSession>::finish(*this, parser.get());
}
