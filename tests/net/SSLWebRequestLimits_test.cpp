// Time limits of the HTTPS client's steps against servers that stall at each step.
#include "SSLWebRequest.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include <boost/asio/ip/tcp.hpp>

#include "NetSettings.hpp"
#include "support/ScopedEnv.hpp"
#include "support/TempDir.hpp"
#include "support/LoopbackHttps.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testsupport::RecordedRequest;
using testsupport::ScopedEnv;
using testsupport::ServerReply;
using testsupport::TlsServer;

constexpr const char* kHost = "tiles.example.test";
const std::string kTimeout = "The socket was closed due to a timeout";
constexpr auto kLimit = 400ms;

class SSLWebRequestLimitsTest : public ::testing::Test {
protected:
    void serve(ServerReply reply, TlsServer::Mode mode = TlsServer::Mode::Serve)
    {
        https.Serve(certs.leaf({kHost}), [reply](const RecordedRequest&) { return reply; }, mode);
    }

    // Runs call and returns its result; checks that it ended long before the default limits
    // (generously: sanitizer builds under a loaded CI machine run far slower than the limit).
    template <class Call>
    auto timed(Call call)
    {
        const auto start = Clock::now();
        auto result = call();
        elapsed = Clock::now() - start;
        EXPECT_LT(elapsed, kLimit + 10s);
        return result;
    }

    TlsServer* server() const { return &https.server(); }

    testsupport::LoopbackHttps https;
    testsupport::TestCerts& certs = https.certs;
    netsettings::ScopedTimeLimits limits{{kLimit, kLimit, kLimit, kLimit}};
    testsupport::TempDir dir;
    Clock::duration elapsed{};
};

TEST_F(SSLWebRequestLimitsTest, DefaultsSuitAPoorNetwork)
{
    EXPECT_EQ(netsettings::default_time_limits(), (netsettings::TimeLimits{30s, 30s, 60s, 60s}));
}

TEST_F(SSLWebRequestLimitsTest, ConnectThatIsNeverAccepted)
{
    // A listener with a full backlog: the kernel leaves further connection attempts unanswered.
    boost::asio::io_context ioc;
    boost::asio::ip::tcp::acceptor full{ioc, {boost::asio::ip::make_address("127.0.0.1"), 0}, false};
    full.listen(0);
    boost::asio::ip::tcp::socket filler{ioc};
    filler.connect(full.local_endpoint());
    ScopedEnv to{netsettings::kConnectToVariable, ":443:127.0.0.1:" + std::to_string(full.local_endpoint().port())};
    EXPECT_EQ(timed([] { return SSLWebRequest(kHost, "/", "443", 11).Post("x"); }),
              (SSLWebRequest::Result{"failed to connect url" + kTimeout, -1}));
    EXPECT_GE(elapsed, kLimit);
}

TEST_F(SSLWebRequestLimitsTest, ServerThatAcceptsAndSaysNothing)
{
    serve({}, TlsServer::Mode::SilentAfterAccept);
    EXPECT_EQ(timed([] { return SSLWebRequest(kHost, "/", "443", 11).Post("x"); }),
              (SSLWebRequest::Result{"failed on ssl handshake " + kTimeout, -1}));
    EXPECT_GE(elapsed, kLimit);
}

TEST_F(SSLWebRequestLimitsTest, ServerThatNeverReadsTheRequest)
{
    serve({}, TlsServer::Mode::SilentAfterHandshake);
    // Far more than the loopback socket buffers hold, so the write must wait for the peer.
    const std::string body(32u << 20, 'w');
    EXPECT_EQ(timed([&] { return SSLWebRequest(kHost, "/", "443", 11).Post(body); }),
              (SSLWebRequest::Result{"failed to write to socket" + kTimeout, -1}));
}

TEST_F(SSLWebRequestLimitsTest, ServerThatReadsAndNeverAnswers)
{
    ServerReply silent;
    silent.silent = true;
    serve(silent);
    auto [body, status, headers] = timed([] { return SSLWebRequest(kHost, "/", "443", 11).Get(); });
    EXPECT_EQ(status, -1);
    EXPECT_EQ(body, "failed to read response" + kTimeout);
    EXPECT_TRUE(headers.empty());
    EXPECT_GE(elapsed, kLimit);
}

TEST_F(SSLWebRequestLimitsTest, ServerThatStopsInTheMiddleOfTheBody)
{
    ServerReply stall;
    stall.body = std::string(100000, 's');
    stall.stallAfter = 1000;
    serve(stall);
    EXPECT_EQ(timed([] { return SSLWebRequest(kHost, "/", "443", 11).Post("x"); }),
              (SSLWebRequest::Result{"failed to read response" + kTimeout, -1}));

    // The file form keeps what had arrived.
    const auto file = dir.path() / "partial";
    EXPECT_EQ(timed([&] { return SSLWebRequest(kHost, "/", "443", 11).Post("x", file.string()); }),
              (SSLWebRequest::Result{"failed to read response" + kTimeout, -1}));
    EXPECT_EQ(std::filesystem::file_size(file), 1000u);
}

TEST_F(SSLWebRequestLimitsTest, SlowButSteadyBodyIsNotCut)
{
    ServerReply slow;
    slow.body = std::string(2400, 'q');
    slow.pieceBytes = 200;
    slow.pieceDelay = kLimit / 4;  // 12 pieces: the whole body takes about three limits
    serve(slow);
    const auto start = Clock::now();
    auto [body, status, headers] = SSLWebRequest(kHost, "/", "443", 11).Get();
    EXPECT_EQ(status, 200) << body;
    EXPECT_EQ(body, slow.body);
    EXPECT_GT(Clock::now() - start, 2 * kLimit);

    const auto file = dir.path() / "slow";
    auto [fbody, fstatus, fheaders] = SSLWebRequest(kHost, "/", "443", 11).Get(file.string());
    EXPECT_EQ(fstatus, 200) << fbody;
    EXPECT_EQ(fbody, slow.body);
}

TEST_F(SSLWebRequestLimitsTest, ServerThatClosesInTheMiddleOfTheBody)
{
    ServerReply cut;
    cut.body = std::string(100000, 'c');
    cut.closeAfter = 5000;
    serve(cut);
    EXPECT_EQ(timed([] { return SSLWebRequest(kHost, "/", "443", 11).Post("x"); }),
              (SSLWebRequest::Result{"failed to read responsestream truncated", -1}));
}

}  // namespace
