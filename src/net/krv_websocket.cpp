#include "net/krv_websocket.hpp"

#include <optional>

#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "json/Converter.hpp"
#include "models/RelayRecords.hpp"
#include "net/ConnectEach.hpp"
#include "net/HostLookup.hpp"
#include "net/NetSettings.hpp"
#include "net/RootCertificates.hpp"
#include "text/RequestText.hpp"
#include "text/WholeBytes.hpp"

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
namespace ssl = net::ssl;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

namespace {

// The largest relay message read; a larger one fails the read and so ends the connection.
constexpr std::size_t kMessageLimit = 16 * 1024 * 1024;

constexpr const char* kUserAgent = "Boost.Beast/313 websocket-client-async-ssl";

}  // namespace

// One relay connection from resolving to its end. Every step starts the next one; a step that
// fails simply starts nothing, so the I/O context runs out of work and the relay thread ends.
class session : public std::enable_shared_from_this<session> {
    netlookup::HostLookup resolver;
    websocket::stream<beast::ssl_stream<beast::tcp_stream>> stream;
    beast::flat_buffer buffer;
    std::string host;
    std::function<std::string(std::string)> messageFunction;
    std::function<void(API_Guid)> idFunction;

    // The relay host alone: the TLS server name and the name the certificate must carry.
    std::string serverName;
    // The port asked for. The Host field names it even when KORVELIN_CONNECT_TO sends the
    // connection elsewhere.
    std::string port;
    // The message being written; it must stay until its write has completed.
    std::string outgoing;
    API_Guid relayId;
    netsettings::TimeLimits limits;

    // Runs one of the caller's handlers. One that throws ends the session like any failed step:
    // nothing further is started, so the connection closes and the relay thread ends. Whatever it
    // throws: the host's own exceptions need not derive from std::exception, and one that left the
    // relay thread would end the host's process.
    template <typename F>
    static bool call(F&& handler)
    {
        try {
            handler();
            return true;
        } catch (...) {
            return false;
        }
    }

public:
    // No strand: only the relay thread runs the context, and the lookup hands its result to the
    // context too, so every handler already runs one after another; a strand only added a
    // scheduler turn to each completion of a message's read and answer.
    session(net::io_context& ioc, ssl::context& ctx) : resolver(ioc), stream(ioc, ctx) {}

    // After a stop: a lookup still pending is left to its own thread.
    void abandonLookup() { resolver.abandon(); }

    void run(const char* host_, const char* port_, std::function<std::string(std::string)> messageFunction_,
             std::function<void(API_Guid)> idFunction_)
    {
        host = host_;
        serverName = host_;
        port = port_;
        messageFunction = std::move(messageFunction_);
        idFunction = std::move(idFunction_);
        limits = netsettings::time_limits();
        const auto target = netsettings::connect_target(host, port);
        resolver.async_resolve(target.host, target.port, beast::bind_front_handler(&session::on_resolve, shared_from_this()));
    }

    void on_resolve(beast::error_code ec, netlookup::Results results)
    {
        if (ec) return;
        netdetail::connect_each(beast::get_lowest_layer(stream), results, limits.connect,
                                beast::bind_front_handler(&session::on_connect, shared_from_this()));
    }

    void on_connect(beast::error_code ec, tcp::endpoint)
    {
        if (ec) return;
        host += ':' + port;
        if (netsettings::set_server_identity(stream.next_layer().native_handle(), serverName)) return;
        beast::get_lowest_layer(stream).expires_after(limits.handshake);
        stream.next_layer().async_handshake(ssl::stream_base::client,
                                            beast::bind_front_handler(&session::on_ssl_handshake, shared_from_this()));
    }

    void on_ssl_handshake(beast::error_code ec)
    {
        if (ec) return;
        // From here the WebSocket stream keeps its own limits: one for the handshake, none while
        // idle, because the relay may stay silent for hours between packages.
        beast::get_lowest_layer(stream).expires_never();
        auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::client);
        timeouts.handshake_timeout = limits.handshake;
        stream.set_option(timeouts);
        stream.set_option(websocket::stream_base::decorator(
            [](websocket::request_type& req) { req.set(http::field::user_agent, kUserAgent); }));
        stream.read_message_max(kMessageLimit);
        stream.async_handshake(host, "/ws", beast::bind_front_handler(&session::on_handshake, shared_from_this()));
    }

    // The first message is the relay id. It is read like any other, so that a stop ends the wait.
    void on_handshake(beast::error_code ec)
    {
        if (ec) return;
        stream.async_read(buffer, beast::bind_front_handler(&session::on_id, shared_from_this()));
    }

    void on_id(beast::error_code ec, std::size_t)
    {
        if (ec) return;
        const std::string text = beast::buffers_to_string(buffer.data());
        buffer.consume(buffer.size());
        // The whole message is the id: a NUL and what follows it, like any other text around the
        // GUID, make it no GUID. The NUL is judged here, since a conversion may stop at it.
        const bool holdsNul = text.find('\0') != std::string::npos;
        relayId = holdsNul ? API_Guid() : APIGuidFromString(GS::UniString(text.data(), text.size(), CC_Default));
        korvelin::websockets::Registration registration;
        registration.Success.Set(true);
        registration.AppId.Set(relayId);
        outgoing = pemtrix::json::Converter<korvelin::websockets::Registration>::ToString(registration, true).ToUtf8();
        stream.text(true);
        stream.async_write(net::buffer(outgoing), beast::bind_front_handler(&session::on_registered, shared_from_this()));
    }

    // The id handler runs only once the relay has the registration.
    void on_registered(beast::error_code ec, std::size_t)
    {
        if (ec) return;
        if (!call([this] { idFunction(relayId); })) return;
        do_read();
    }

    void do_read() { stream.async_read(buffer, beast::bind_front_handler(&session::on_read, shared_from_this())); }

    void on_read(beast::error_code ec, std::size_t)
    {
        if (ec) return;
        if (!call([this] { outgoing = messageFunction(beast::buffers_to_string(buffer.data())); })) return;
        buffer.consume(buffer.size());
        stream.text(true);
        stream.async_write(net::buffer(outgoing), beast::bind_front_handler(&session::on_write, shared_from_this()));
    }

    // The next message is read only now, so answers and messages strictly alternate.
    void on_write(beast::error_code ec, std::size_t)
    {
        if (ec) return;
        do_read();
    }
};

namespace korvelin::websockets {

websocketconnection::websocketconnection(const GS::UniString& host, const GS::UniString&, MessageHandler onMessage,
                                         IdHandler onId)
    : threadEnd(std::make_shared<ThreadEnd>())
{
    std::string hostBytes = pemtrix::text::WholeBytes(host);
    std::string port = "443";
    ioContext = std::make_shared<net::io_context>();

    stopSignal.disconnect_all_slots();
    // A plain pointer: the slot lives in this object, which keeps the context alive.
    stopSignal.connect([context = ioContext.get()] { context->stop(); });

    auto messageAdapter = [onMessage = std::move(onMessage)](std::string bytes) {
        TextureResult result;
        // The whole message: a NUL in it must not hide what follows from the handler.
        result.Success.Set(onMessage ? onMessage(GS::UniString(bytes.data(), bytes.size(), CC_Default)) : false);
        return pemtrix::json::Converter<TextureResult>::ToString(result, true).ToUtf8();
    };
    auto idAdapter = [this, onId = std::move(onId)](API_Guid id) {
        {
            std::lock_guard lock(appIdLock);
            appId = id;
        }
        if (onId) onId(id);
    };

    relayThread = std::make_shared<std::thread>(
        [hostBytes, port, messageAdapter, context = ioContext, idAdapter, end = threadEnd] {
            runWebSocket(hostBytes, port, messageAdapter, context, idAdapter);
            {
                std::lock_guard lock(end->lock);
                end->ended = true;
            }
            end->changed.notify_all();
        });
}

websocketconnection::~websocketconnection()
{
    if (!relayThread) return;
    stopSignal();
    if (relayThread->get_id() == std::this_thread::get_id()) {
        // Joining itself would fail; the thread keeps its own share of everything it still uses
        // and ends as soon as its current handler returns.
        relayThread->detach();
    } else if (relayThread->joinable()) {
        relayThread->join();
    }
    relayThread.reset();
}

GS::Optional<API_Guid> websocketconnection::getAppId() const
{
    std::lock_guard lock(appIdLock);
    return appId;
}

bool websocketconnection::waitUntilEnded(std::chrono::milliseconds limit) const
{
    std::unique_lock lock(threadEnd->lock);
    return threadEnd->changed.wait_for(lock, limit, [this] { return threadEnd->ended; });
}

void websocketconnection::runWebSocket(std::string host, std::string port, std::function<std::string(std::string)> messageFunction,
                                       std::shared_ptr<net::io_context> ioContext, std::function<void(API_Guid)> idFunction)
{
    // The host goes into the upgrade request's Host field and is the name looked up: one that
    // would reshape the request, or that a NUL would cut short, is not connected to at all.
    if (pemtrix::text::ShapesTheRequest(host)) return;
    // The session uses the TLS context, so it is declared after it and goes first.
    std::optional<ssl::context> ctx;
    std::shared_ptr<session> relay;
    try {
        ctx.emplace(ssl::context::tlsv12_client);
        ctx->set_verify_mode(ssl::verify_peer);
        beast::error_code ec;
        ::detail::load_root_certificates(*ctx, ec);
        if (ec) return;
        relay = std::make_shared<session>(*ioContext, *ctx);
        relay->run(host.c_str(), port.c_str(), std::move(messageFunction), std::move(idFunction));
        ioContext->run();
    } catch (const std::exception&) {
        // Making the TLS context can throw; the connection then ends like on any other failure,
        // without ending the host process from this thread.
    }
    // After a stop the lookup may still be pending; it must not reach the context once this
    // thread has ended, since the context goes with the connection.
    if (relay) relay->abandonLookup();
}

}  // namespace korvelin::websockets
