#include "net/Server.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <mutex>
#include <variant>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <stdexcept>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace pemtrix::kwEngine;

struct Frame {
    std::string payload;
    bool text;
    bool operator==(const Frame& o) const { return payload == o.payload && text == o.text; }
};

// A blocking WebSocket client on 127.0.0.1. Reads give up after 30 seconds, so a server that never
// answers fails the test instead of hanging it.
class EchoClient {
public:
    explicit EchoClient(unsigned short port)
    {
        ws.next_layer().connect({asio::ip::make_address("127.0.0.1"), port});
        const timeval limit{30, 0};
        ::setsockopt(ws.next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        websocket::response_type response;
        ws.handshake(response, "127.0.0.1:" + std::to_string(port), "/");
        serverField = std::string(response[http::field::server]);
    }

    void send(const Frame& frame)
    {
        ws.text(frame.text);
        ws.write(asio::buffer(frame.payload));
    }

    // The next message, or the read error's message when the connection ended instead.
    std::variant<Frame, std::string> receive()
    {
        beast::flat_buffer buffer;
        beast::error_code ec;
        ws.read(buffer, ec);
        if (ec) return ec.message();
        return Frame{beast::buffers_to_string(buffer.data()), ws.got_text()};
    }

    std::string serverField;

private:
    asio::io_context ioc;
    websocket::stream<tcp::socket> ws{ioc};
};

bool canConnect(unsigned short port)
{
    asio::io_context ioc;
    tcp::socket socket(ioc);
    beast::error_code ec;
    socket.connect({asio::ip::make_address("127.0.0.1"), port}, ec);
    return !ec;
}

class EchoServerTest : public ::testing::Test {
protected:
    void TearDown() override { kWserverImpl(std::make_unique<serverConfiguration>(1, 0)).StopServer(); }

    static std::unique_ptr<kWserverImpl> makeServer(int threads, int port = 0)
    {
        return std::make_unique<kWserverImpl>(std::make_unique<serverConfiguration>(threads, port, "127.0.0.1"));
    }

    bool start(kWserverImpl& server) { return server.StartServer(errorHandler, requestHandler); }

    std::vector<std::string> errors() const
    {
        std::lock_guard lock(mutex);
        return errorTexts;
    }

    mutable std::mutex mutex;
    std::vector<std::string> errorTexts;
    std::shared_ptr<ErrorHandler> errorHandler = std::make_shared<ErrorHandler>([this](const std::string& text) {
        std::lock_guard lock(mutex);
        errorTexts.push_back(text);
    });
    std::shared_ptr<RequestHandler> requestHandler = std::make_shared<RequestHandler>([](const IRoutedHttpRequest&) {});
};

TEST_F(EchoServerTest, EchoesEveryMessageInItsOwnKindWithAnyThreadCount)
{
    const Frame frames[] = {
        {"hello", true},
        {std::string("\x00\x01\xfe\xff", 4), false},
        {"", true},
        {"", false},
        {"gr\xc3\xb6\xc3\x9f" "e", true},
        {std::string(100000, 'x'), false},
    };
    for (int threads : {-3, 0, 1, 4}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        auto server = makeServer(threads);
        ASSERT_TRUE(start(*server));
        const unsigned short port = kWserverImpl::WaitUntilListening();
        ASSERT_NE(port, 0);

        // Two clients at once, their messages interleaved: each gets back only its own.
        EchoClient first(port), second(port);
        EXPECT_EQ(first.serverField, "Boost.Beast/313 websocket-server-async");
        for (const Frame& frame : frames) {
            first.send(frame);
            second.send({frame.payload + "2", frame.text});
            EXPECT_EQ(std::get<Frame>(second.receive()), (Frame{frame.payload + "2", frame.text}));
            EXPECT_EQ(std::get<Frame>(first.receive()), frame);
        }
        EXPECT_TRUE(server->StopServer());
        EXPECT_TRUE(errors().empty());
    }
}

TEST_F(EchoServerTest, OneServerAtATimeAndStoppedServersStartAgain)
{
    auto server = makeServer(2);
    auto other = makeServer(2);
    EXPECT_FALSE(server->StopServer());

    ASSERT_TRUE(start(*server));
    const unsigned short port = kWserverImpl::WaitUntilListening();
    ASSERT_NE(port, 0);
    EXPECT_FALSE(start(*server));
    EXPECT_FALSE(start(*other));
    EXPECT_EQ(kWserverImpl::WaitUntilListening(), port);

    EchoClient client(port);
    EXPECT_TRUE(other->StopServer());  // the server is process-wide, whichever object stops it
    EXPECT_TRUE(std::holds_alternative<std::string>(client.receive()));
    EXPECT_FALSE(canConnect(port));
    EXPECT_FALSE(server->StopServer());

    ASSERT_TRUE(start(*other));
    const unsigned short again = kWserverImpl::WaitUntilListening();
    ASSERT_NE(again, 0);
    EchoClient next(again);
    next.send({"again", true});
    EXPECT_EQ(std::get<Frame>(next.receive()), (Frame{"again", true}));
    EXPECT_TRUE(server->StopServer());
    EXPECT_TRUE(errors().empty());
}

TEST_F(EchoServerTest, APortInUseGivesAnEmptyErrorAndLeavesTheServerStopped)
{
    asio::io_context ioc;
    tcp::acceptor occupier(ioc, {asio::ip::make_address("127.0.0.1"), 0});
    const unsigned short port = occupier.local_endpoint().port();
    EXPECT_TRUE(port_in_use(port));

    auto server = makeServer(1, port);
    ASSERT_TRUE(start(*server));
    EXPECT_EQ(kWserverImpl::WaitUntilListening(), 0);
    EXPECT_EQ(errors(), std::vector<std::string>{""});
    EXPECT_FALSE(server->StopServer());

    occupier.close();
    EXPECT_FALSE(port_in_use(port));
    ASSERT_TRUE(start(*server));
    EXPECT_EQ(kWserverImpl::WaitUntilListening(), port);
    EchoClient client(port);
    client.send({"free now", true});
    EXPECT_EQ(std::get<Frame>(client.receive()), (Frame{"free now", true}));
    EXPECT_TRUE(server->StopServer());
    EXPECT_EQ(errors(), std::vector<std::string>{""});
}

TEST_F(EchoServerTest, AnInvalidListenAddressCannotStart)
{
    auto server = std::make_unique<kWserverImpl>(std::make_unique<serverConfiguration>(1, 0, "not an address"));
    ASSERT_TRUE(start(*server));
    EXPECT_EQ(kWserverImpl::WaitUntilListening(), 0);
    EXPECT_EQ(errors(), std::vector<std::string>{"failed to Start listening for connections"});
    EXPECT_FALSE(server->StopServer());
}

// Lowers the limit of open files for its lifetime so that exactly `free` more descriptors can be
// opened (new descriptors take the lowest unused numbers below the limit); restores it after.
class FreeDescriptors {
public:
    explicit FreeDescriptors(int free)
    {
        ::getrlimit(RLIMIT_NOFILE, &saved);
        rlimit lower = saved;
        int limit = 0;
        for (int unused = 0; unused < free; ++limit) unused += ::fcntl(limit, F_GETFD) == -1;
        lower.rlim_cur = static_cast<rlim_t>(limit);
        ::setrlimit(RLIMIT_NOFILE, &lower);
    }
    ~FreeDescriptors() { ::setrlimit(RLIMIT_NOFILE, &saved); }
    FreeDescriptors(const FreeDescriptors&) = delete;
    FreeDescriptors& operator=(const FreeDescriptors&) = delete;

private:
    rlimit saved{};
};

// Every descriptor that a start needs fails in turn (the I/O context's, then the listening
// socket's): each such start reports "failed to Start listening for connections" and leaves the
// server stopped, until there are enough and it listens.
TEST_F(EchoServerTest, AListenerThatCannotBeOpenedReportsTheStartFailure)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own checks need the descriptors that this test takes away";
#endif
    // Asio's process-wide signal pipe, which the server's signal set would otherwise open (and
    // throw without) once the listener stands, stays open while this one exists.
    asio::io_context signalHolder;
    asio::signal_set holdSignalPipe(signalHolder);
    auto server = makeServer(1);
    unsigned short port = 0;
    std::size_t failures = 0;
    for (int free = 0; free < 64 && port == 0; ++free) {
        SCOPED_TRACE("free descriptors " + std::to_string(free));
        {
            FreeDescriptors limit(free);
            ASSERT_TRUE(start(*server));
            port = kWserverImpl::WaitUntilListening();
        }
        if (port != 0) break;
        ++failures;
        EXPECT_EQ(errors(), std::vector<std::string>(failures, "failed to Start listening for connections"));
        EXPECT_FALSE(server->StopServer());
    }
    ASSERT_NE(port, 0);
    EXPECT_GE(failures, 2u);  // the context and the listener failed once each at least
    EchoClient client(port);
    client.send({"enough now", true});
    EXPECT_EQ(std::get<Frame>(client.receive()), (Frame{"enough now", true}));
    EXPECT_TRUE(server->StopServer());
}

// An exception on one of the I/O threads ends the server thread and its other I/O threads
// instead of the process; the server counts as running until StopServer, then starts again.
TEST_F(EchoServerTest, AnExceptionOnAnIoThreadEndsTheServerNotTheProcess)
{
    auto server = makeServer(3);
    ASSERT_TRUE(start(*server));
    const unsigned short port = kWserverImpl::WaitUntilListening();
    ASSERT_NE(port, 0);
    EchoClient client(port);
    {
        // Held only across the post: the server thread drops its context as soon as the
        // exception has ended it, which may be while this post is still waking an I/O thread;
        // the context must go right after, since its end is what closes the client's session.
        const std::shared_ptr<boost::asio::io_context> context = pemtrix::kwEngine::ioc;
        boost::asio::post(*context, [] { throw std::runtime_error("I/O thread failed"); });
    }
    EXPECT_TRUE(std::holds_alternative<std::string>(client.receive()));
    EXPECT_FALSE(start(*server));
    EXPECT_TRUE(server->StopServer());
    EXPECT_FALSE(canConnect(port));

    ASSERT_TRUE(start(*server));
    const unsigned short again = kWserverImpl::WaitUntilListening();
    ASSERT_NE(again, 0);
    EchoClient next(again);
    next.send({"after", true});
    EXPECT_EQ(std::get<Frame>(next.receive()), (Frame{"after", true}));
    EXPECT_TRUE(server->StopServer());
    EXPECT_TRUE(errors().empty());
}

// A stop signal ends the server thread, but the server keeps counting as running until StopServer.
TEST_F(EchoServerTest, SigintAndSigtermEndTheServerUntilStopped)
{
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE("signal " + std::to_string(signal));
        auto server = makeServer(2);
        ASSERT_TRUE(start(*server));
        const unsigned short port = kWserverImpl::WaitUntilListening();
        ASSERT_NE(port, 0);
        EchoClient client(port);

        ASSERT_EQ(std::raise(signal), 0);
        // The connection drops once the server thread has ended.
        EXPECT_TRUE(std::holds_alternative<std::string>(client.receive()));
        EXPECT_FALSE(start(*server));
        EXPECT_TRUE(server->StopServer());
        EXPECT_FALSE(canConnect(port));
        EXPECT_FALSE(server->StopServer());
    }
}

}  // namespace
