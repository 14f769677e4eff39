// Time limits of the HTTPS client's steps against servers that stall at each step.
#include "SSLWebRequest.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include <boost/asio/ip/tcp.hpp>

#include "LookupSeam.hpp"
#include "NetSettings.hpp"
#include "ScopedEnv.hpp"
#include "TempDir.hpp"
#include "support/LoopbackHttps.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tbtools::RecordedRequest;
using tbtools::ScopedEnv;
using tbtools::ServerReply;
using tbtools::TlsServer;

constexpr const char* kHost = "tiles.example.test";
const std::string kTimeout = "The socket was closed due to a timeout";
constexpr auto kLimit = 400ms;

// An address that refuses connections: a port bound but not listening. It stays bound while the
// object lives, so a test running alongside cannot take the port and answer (or stall) there.
class RefusingAddress {
public:
    RefusingAddress()
    {
        bound.open(boost::asio::ip::tcp::v4());
        bound.bind({boost::asio::ip::make_address("127.0.0.1"), 0});
    }
    boost::asio::ip::tcp::endpoint endpoint() const { return bound.local_endpoint(); }

private:
    boost::asio::io_context ioc;
    boost::asio::ip::tcp::socket bound{ioc};
};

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
    tbtools::Certificates& certs = https.certs;
    netsettings::ScopedTimeLimits limits{{kLimit, kLimit, kLimit, kLimit, kLimit}};
    tbtools::TempDir dir;
    Clock::duration elapsed{};
};

TEST_F(SSLWebRequestLimitsTest, DefaultsSuitAPoorNetwork)
{
    EXPECT_EQ(netsettings::default_time_limits(), (netsettings::TimeLimits{30s, 30s, 60s, 60s, 30s}));
}

// A name server that does not answer: the exchange gives the lookup up at its limit and returns at
// once, without waiting for the lookup (which here would take 30 s) to end.
TEST_F(SSLWebRequestLimitsTest, ALookupThatHangsIsAbandonedAtItsLimit)
{
    nettest::HangingLookup lookup;
    EXPECT_EQ(timed([] { return SSLWebRequest(kHost, "/", "443", 11).Post("x"); }),
              (SSLWebRequest::Result{"failed to resolve url" + kTimeout, -1}));
    EXPECT_GE(elapsed, kLimit);
    EXPECT_LT(elapsed, nettest::HangingLookup::kDuration);

    const auto file = dir.path() / "download";
    auto [body, status, headers] = timed([&] { return SSLWebRequest(kHost, "/", "443", 11).Get(file.string()); });
    EXPECT_EQ(status, -1);
    EXPECT_EQ(body, "failed to resolve url" + kTimeout);
    EXPECT_LT(elapsed, nettest::HangingLookup::kDuration);
}

TEST_F(SSLWebRequestLimitsTest, ConnectThatIsNeverAccepted)
{
    nettest::UnansweredAddress unanswered;
    ScopedEnv to{netsettings::kConnectToVariable, ":443:127.0.0.1:" + std::to_string(unanswered.endpoint().port())};
    EXPECT_EQ(timed([] { return SSLWebRequest(kHost, "/", "443", 11).Post("x"); }),
              (SSLWebRequest::Result{"failed to connect url" + kTimeout, -1}));
    EXPECT_GE(elapsed, kLimit);
}

// A host with two addresses whose first never answers (a broken IPv6 route, say) or refuses: each
// address has a limit of its own, so the second is reached. Only when none answers does the
// exchange fail, with the last address's error.
TEST_F(SSLWebRequestLimitsTest, EveryAddressOfAHostGetsItsOwnConnectLimit)
{
    serve([] {
        ServerReply r;
        r.body = "second address";
        return r;
    }());
    const boost::asio::ip::tcp::endpoint serving{boost::asio::ip::make_address("127.0.0.1"), server()->port()};
    nettest::UnansweredAddress unanswered, unansweredToo;
    const RefusingAddress refusing;
    struct Case {
        const char* what;
        std::vector<boost::asio::ip::tcp::endpoint> addresses;
        SSLWebRequest::Result expected;
    };
    const Case cases[] = {
        {"first never answers", {unanswered.endpoint(), serving}, {"second address", 200}},
        {"first refuses", {refusing.endpoint(), serving}, {"second address", 200}},
        {"both never answer", {unanswered.endpoint(), unansweredToo.endpoint()}, {"failed to connect url" + kTimeout, -1}},
        {"never answers, then refuses", {unanswered.endpoint(), refusing.endpoint()},
         {"failed to connect urlConnection refused", -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        nettest::ScopedLookup lookup{nettest::addresses(c.addresses)};
        EXPECT_EQ(timed([] { return SSLWebRequest(kHost, "/", "443", 11).Post("x"); }), c.expected);
    }
    EXPECT_EQ(server()->requests().size(), 2u);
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

// A server that takes the request in slowly but steadily: the upload lasts longer than the write
// limit, yet no pause reaches it, so it completes.
TEST_F(SSLWebRequestLimitsTest, SlowButSteadyUploadIsNotCut)
{
    constexpr auto kWriteLimit = 1s;
    const netsettings::ScopedTimeLimits writeLimit({10s, 10s, kWriteLimit, 60s, 10s});
    const std::string body(16u << 20, 'u');
    TlsServer slow{certs.leaf({kHost}),
                   [](const RecordedRequest& r) {
                       ServerReply reply;
                       reply.body = std::to_string(r.body.size());
                       return reply;
                   },
                   TlsServer::Mode::Serve, {256u << 10, 50ms}};
    ScopedEnv to{netsettings::kConnectToVariable, slow.connectTo(kHost)};
    const auto start = Clock::now();
    EXPECT_EQ(SSLWebRequest(kHost, "/", "443", 11).Post(body), (SSLWebRequest::Result{std::to_string(body.size()), 200}));
    // Far more than the socket buffers hold went at the server's pace, for longer than the limit.
    EXPECT_GT(Clock::now() - start, kWriteLimit);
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
