#include "net/Server.hpp"

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <vector>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/signals2/signal.hpp>

namespace pemtrix::kwEngine {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

class listener;

std::shared_ptr<net::io_context> ioc;
std::shared_ptr<listener> deltaListener;
boost::signals2::signal<void(std::string)> onStartError;
boost::signals2::signal<void()> goTerminate;

std::shared_ptr<std::thread> kWserverImpl::runningServerThread;

namespace {

constexpr const char* kStartFailure = "failed to Start listening for connections";

// Serialises StartServer and StopServer as a whole, joins included. The server threads never take
// it, so a caller may wait for them while holding it.
std::mutex controlLock;

// Guards runningServerThread, ioc, deltaListener and the start state below; taken by callers and
// by the server thread.
std::mutex serverLock;
std::condition_variable startChanged;
enum class StartState { none, starting, listening, failed };
StartState startState = StartState::none;
unsigned short listeningPort = 0;
bool stopRequested = false;

// A server thread whose start failed: it ends on its own; the next start or stop joins it, so no
// thread outlives the server's objects unjoined.
std::shared_ptr<std::thread> endedServerThread;

void joinEndedThread()
{
    std::shared_ptr<std::thread> ended;
    {
        std::lock_guard lock(serverLock);
        ended = std::move(endedServerThread);
    }
    if (ended && ended->joinable()) ended->join();
}

bool stopRunningServer()
{
    std::lock_guard control(controlLock);
    joinEndedThread();
    std::shared_ptr<std::thread> thread;
    {
        std::lock_guard lock(serverLock);
        thread = kWserverImpl::runningServerThread;
        if (!thread) return false;
        stopRequested = true;
        goTerminate();
    }
    if (thread->joinable()) thread->join();
    std::lock_guard lock(serverLock);
    if (kWserverImpl::runningServerThread == thread) kWserverImpl::runningServerThread.reset();
    if (endedServerThread == thread) endedServerThread.reset();
    ioc.reset();
    deltaListener.reset();
    startState = StartState::none;
    startChanged.notify_all();
    return true;
}

void runContext(net::io_context& context)
{
    try {
        context.run();
    } catch (const std::exception&) {
        // Nothing in the sessions throws on purpose; whatever did, the other I/O threads must
        // end too, or the server thread would wait for them forever.
        context.stop();
    }
}

}  // namespace

// Errors of single connections are not reported: a client that goes away is no failure of the
// server.
void fail(beast::error_code, char const*) {}

class session : public std::enable_shared_from_this<session> {
    websocket::stream<beast::tcp_stream> ws;
    beast::flat_buffer buffer;
    kWserverImpl* server;

public:
    session(tcp::socket&& socket, kWserverImpl* server) : ws(std::move(socket)), server(server) {}

    void run()
    {
        net::dispatch(ws.get_executor(), beast::bind_front_handler(&session::on_run, shared_from_this()));
    }

    void on_run()
    {
        ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        ws.set_option(websocket::stream_base::decorator(
            [](websocket::response_type& res) { res.set(http::field::server, "Boost.Beast/313 websocket-server-async"); }));
        ws.async_accept(beast::bind_front_handler(&session::on_accept, shared_from_this()));
    }

    void on_accept(beast::error_code ec)
    {
        if (ec) return fail(ec, "accept");
        do_read();
    }

    void do_read() { ws.async_read(buffer, beast::bind_front_handler(&session::on_read, shared_from_this())); }

    void on_read(beast::error_code ec, std::size_t)
    {
        if (ec) return fail(ec, "read");
        ws.text(ws.got_text());
        ws.async_write(buffer.data(), beast::bind_front_handler(&session::on_write, shared_from_this()));
    }

    void on_write(beast::error_code ec, std::size_t)
    {
        if (ec) return fail(ec, "write");
        buffer.consume(buffer.size());
        do_read();
    }
};

class listener : public std::enable_shared_from_this<listener> {
    net::io_context& ioContext;
    tcp::acceptor acceptor;
    kWserverImpl* server;
    bool initialised = false;

public:
    listener(kWserverImpl* server, net::io_context& context, tcp::endpoint endpoint,
             const std::function<void(std::string)>& onError)
        : ioContext(context), acceptor(net::make_strand(context)), server(server)
    {
        beast::error_code ec;
        acceptor.open(endpoint.protocol(), ec);
        if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
        if (ec) {
            onError(kStartFailure);
            return;
        }
        // Bind and listen failures (a port in use, for one) leave the error text empty.
        acceptor.bind(endpoint, ec);
        if (ec) return;
        acceptor.listen(128, ec);
        if (ec) return;
        initialised = true;
    }

    bool getInitialisedState() const { return initialised; }

    unsigned short port() const
    {
        beast::error_code ec;
        return acceptor.local_endpoint(ec).port();
    }

    void run() { do_accept(); }

    void do_accept()
    {
        acceptor.async_accept(net::make_strand(ioContext),
                              beast::bind_front_handler(&listener::on_accept, shared_from_this()));
    }

    void on_accept(beast::error_code ec, tcp::socket socket)
    {
        if (ec)
            fail(ec, "accept");
        else
            std::make_shared<session>(std::move(socket), server)->run();
        do_accept();
    }
};

kWserverImpl::kWserverImpl(std::unique_ptr<serverConfiguration> configuration)
    : configuration(std::move(configuration))
{
}

bool kWserverImpl::StartServer(std::shared_ptr<ErrorHandler> errorHandler, std::shared_ptr<RequestHandler> handler)
{
    std::lock_guard control(controlLock);
    requestHandler = std::move(handler);
    joinEndedThread();

    std::lock_guard lock(serverLock);
    if (runningServerThread) return false;
    const int threadCount = std::max(1, configuration->getThreadCount());
    const int port = configuration->getPortNumber();

    onStartError.disconnect_all_slots();
    onStartError.connect([errorHandler](std::string text) {
        // Called without serverLock: the handler is the caller's code.
        if (errorHandler && *errorHandler) (*errorHandler)(text);
        std::lock_guard lock(serverLock);
        deltaListener.reset();
        if (runningServerThread && runningServerThread->get_id() == std::this_thread::get_id())
            endedServerThread = std::move(runningServerThread);
        startState = StartState::failed;
        startChanged.notify_all();
    });

    stopRequested = false;
    startState = StartState::starting;
    runningServerThread = std::make_shared<std::thread>(runit, this, threadCount, port, configuration->getAddress());
    return true;
}

bool kWserverImpl::StopServer() { return stopRunningServer(); }

unsigned short kWserverImpl::WaitUntilListening()
{
    std::unique_lock lock(serverLock);
    startChanged.wait(lock, [] { return startState != StartState::starting; });
    return startState == StartState::listening ? listeningPort : 0;
}

bool port_in_use(unsigned short port)
{
    net::io_context context;
    tcp::acceptor acceptor(context);
    beast::error_code ec;
    const tcp::endpoint endpoint(tcp::v4(), port);
    acceptor.open(endpoint.protocol(), ec);
    if (ec) return false;
    acceptor.bind(endpoint, ec);
    return ec == net::error::address_in_use;
}

void runit(kWserverImpl* server, int threadCount, int port, std::string address)
{
    threadCount = std::max(1, threadCount);
    std::shared_ptr<net::io_context> context;
    beast::error_code ec;
    const auto ip = net::ip::make_address_v4(address, ec);
    if (ec) return onStartError(kStartFailure);
    // A port number that does not fit would bind a different port than the one configured.
    if (port < 0 || port > 0xFFFF) return onStartError(std::string());
    try {
        context = std::make_shared<net::io_context>(threadCount);
    } catch (const std::exception&) {
        return onStartError(kStartFailure);
    }

    {
        // Registered before anything can block, so that a stop that comes while the listener is
        // being made still reaches this context.
        std::lock_guard lock(serverLock);
        ioc = context;
        goTerminate.disconnect_all_slots();
        goTerminate.connect([weak = std::weak_ptr<net::io_context>(context)] {
            if (auto c = weak.lock()) c->stop();
        });
        if (stopRequested) context->stop();
    }

    std::string errorText;
    std::shared_ptr<listener> acceptorOwner;
    try {
        acceptorOwner = std::make_shared<listener>(server, *context, tcp::endpoint(ip, static_cast<unsigned short>(port)),
                                                   [&errorText](std::string text) { errorText = std::move(text); });
    } catch (const std::exception&) {
        // Asio makes the context's reactor with the first socket and throws when it cannot (no
        // descriptor left, for one): the listener could not be opened, and the server thread must
        // not end the process.
        onStartError(kStartFailure);
        std::lock_guard lock(serverLock);
        if (ioc == context) ioc.reset();
        return;
    }
    {
        std::lock_guard lock(serverLock);
        deltaListener = acceptorOwner;
    }
    if (!acceptorOwner->getInitialisedState()) {
        onStartError(errorText);
        std::lock_guard lock(serverLock);
        if (ioc == context) ioc.reset();
        return;
    }

    acceptorOwner->run();
    net::signal_set signals(*context, SIGINT, SIGTERM);
    // A raw pointer: the handler lives inside the context and must not keep it alive.
    signals.async_wait([c = context.get()](const beast::error_code&, int) { c->stop(); });
    {
        std::lock_guard lock(serverLock);
        startState = StartState::listening;
        listeningPort = acceptorOwner->port();
        startChanged.notify_all();
    }

    std::vector<std::thread> workers;
    workers.reserve(static_cast<std::size_t>(threadCount - 1));
    for (int i = 1; i < threadCount; ++i) workers.emplace_back([context] { runContext(*context); });
    runContext(*context);
    for (auto& worker : workers) worker.join();

    std::lock_guard lock(serverLock);
    if (deltaListener == acceptorOwner) deltaListener.reset();
    if (ioc == context) ioc.reset();
    if (startState == StartState::listening) startState = StartState::none;
    startChanged.notify_all();
}

namespace {

// A server still running when the add-on's static objects go would leave a joinable thread behind,
// which ends the process; stop it first. Defined after the globals, so it is destroyed before them.
struct StopAtUnload {
    ~StopAtUnload() { stopRunningServer(); }
} stopAtUnload;

}  // namespace

}  // namespace pemtrix::kwEngine
