// Time limits of the HTTPS client's steps against servers that stall at each step. In each test
// only the limit that it wants reached is short; every other limit is the default, many times what
// its step takes even under sanitizers on a loaded machine.
#include "net/SSLWebRequest.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>

#include <boost/asio/ip/tcp.hpp>

#include "common/BuildSpeed.hpp"
#include "common/ScopedEnv.hpp"
#include "common/TempDir.hpp"
#include "net/NetSettings.hpp"
#include "support/LookupSeam.hpp"
#include "support/LoopbackHttps.hpp"

namespace {

using namespace std::chrono_literals;
using netsettings::TimeLimits;
using tbtools::RecordedRequest;
using tbtools::ScopedEnv;
using tbtools::ServerReply;
using tbtools::TlsServer;

constexpr const char* kHost = "tiles.example.test";
const std::string kTimeout = "The socket was closed due to a timeout";
// The limit that a test wants reached.
constexpr std::chrono::milliseconds kLimit = 400ms;

// A slow but steady transfer: pieces with a pause after each. Each pause stays far below the
// silence limit (a pause on a loaded machine, sanitizers included, takes at most a tenth of it),
// while the kPieces pauses of the whole transfer take longer than the limit.
constexpr std::chrono::milliseconds kPause = 50ms * tbtools::kSlowdown;
constexpr std::chrono::milliseconds kSilenceLimit = 2000ms * tbtools::kSlowdown;
constexpr int kPieces = 50;
static_assert((kPieces - 1) * kPause > kSilenceLimit + kSilenceLimit / 5);

// What the two sockets of an upload hold: the client's send buffer made small, and a paced
// server's receive buffer of one piece. The system doubles either size it is given.
constexpr int kClientSendBuffer = 128 << 10;
constexpr std::size_t kPieceBytes = 128u << 10;
constexpr std::size_t kHeldBySockets = 2 * (kClientSendBuffer + kPieceBytes);

// The default limits with one of them set to `limit`.
TimeLimits with(std::chrono::milliseconds TimeLimits::*which, std::chrono::milliseconds limit = kLimit)
{
    TimeLimits limits = netsettings::default_time_limits();
    limits.*which = limit;
    return limits;
}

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
    void serve(ServerReply reply, TlsServer::Mode mode = TlsServer::Mode::Serve, TlsServer::ReadPace pace = {})
    {
        https.Serve(certs.leaf({kHost}), [reply](const RecordedRequest&) { return reply; }, mode, {}, pace);
    }

    TlsServer* server() const { return &https.server(); }

    testsupport::LoopbackHttps https;
    tbtools::Certificates& certs = https.certs;
    tbtools::TempDir dir;
};

TEST_F(SSLWebRequestLimitsTest, DefaultsSuitAPoorNetwork)
{
    EXPECT_EQ(netsettings::default_time_limits(), (netsettings::TimeLimits{30s, 30s, 60s, 60s, 30s}));
}

// A name server that does not answer: the exchange gives the lookup up at its limit and returns
// without waiting for the lookup, which is still held when both forms have returned.
TEST_F(SSLWebRequestLimitsTest, ALookupThatHangsIsAbandonedAtItsLimit)
{
    testsupport::HangingLookup lookup;
    const netsettings::ScopedTimeLimits limits{with(&TimeLimits::lookup)};
    EXPECT_EQ(SSLWebRequest(kHost, "/", "443", 11).Post("x"), (SSLWebRequest::Result{"failed to resolve url" + kTimeout, -1}));

    const auto file = dir.path() / "download";
    auto [body, status, headers] = SSLWebRequest(kHost, "/", "443", 11).Get(file.string());
    EXPECT_EQ(status, -1);
    EXPECT_EQ(body, "failed to resolve url" + kTimeout);
    EXPECT_EQ(lookup.ended(), 0);
}

TEST_F(SSLWebRequestLimitsTest, ConnectThatIsNeverAccepted)
{
    const netsettings::ScopedTimeLimits limits{with(&TimeLimits::connect)};
    testsupport::UnansweredAddress unanswered;
    ScopedEnv to{netsettings::kConnectToVariable, ":443:127.0.0.1:" + std::to_string(unanswered.endpoint().port())};
    EXPECT_EQ(SSLWebRequest(kHost, "/", "443", 11).Post("x"), (SSLWebRequest::Result{"failed to connect url" + kTimeout, -1}));
}

// A host with two addresses whose first never answers (a broken IPv6 route, say) or refuses: each
// address has a limit of its own, so the second is reached. Only when none answers does the
// exchange fail, with the last address's error. Only the connect limit is short: the handshake
// with the second address must not be cut.
TEST_F(SSLWebRequestLimitsTest, EveryAddressOfAHostGetsItsOwnConnectLimit)
{
    const netsettings::ScopedTimeLimits limits{with(&TimeLimits::connect)};
    serve([] {
        ServerReply r;
        r.body = "second address";
        return r;
    }());
    const boost::asio::ip::tcp::endpoint serving{boost::asio::ip::make_address("127.0.0.1"), server()->port()};
    testsupport::UnansweredAddress unanswered, unansweredToo;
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
        testsupport::ScopedLookup lookup{testsupport::addresses(c.addresses)};
        EXPECT_EQ(SSLWebRequest(kHost, "/", "443", 11).Post("x"), c.expected);
    }
    EXPECT_EQ(server()->requests().size(), 2u);
}

TEST_F(SSLWebRequestLimitsTest, ServerThatAcceptsAndSaysNothing)
{
    const netsettings::ScopedTimeLimits limits{with(&TimeLimits::handshake)};
    serve({}, TlsServer::Mode::SilentAfterAccept);
    EXPECT_EQ(SSLWebRequest(kHost, "/", "443", 11).Post("x"), (SSLWebRequest::Result{"failed on ssl handshake " + kTimeout, -1}));
}

TEST_F(SSLWebRequestLimitsTest, ServerThatNeverReadsTheRequest)
{
    const netsettings::ScopedTimeLimits limits{with(&TimeLimits::write_silence)};
    // A piece's receive buffer for the server, which reads nothing after the handshake.
    serve({}, TlsServer::Mode::SilentAfterHandshake, {kPieceBytes, 0ms, kClientSendBuffer});
    // Several times what the sockets hold, so the write must wait for the peer.
    const std::string body(8 * kHeldBySockets, 'w');
    EXPECT_EQ(SSLWebRequest(kHost, "/", "443", 11).Post(body), (SSLWebRequest::Result{"failed to write to socket" + kTimeout, -1}));
}

// A server that takes the request in slowly but steadily: the upload lasts longer than the write
// limit, yet no pause reaches it, so it completes. Beyond what the sockets hold, the body is kPieces
// pieces, and the server pauses after each.
TEST_F(SSLWebRequestLimitsTest, SlowButSteadyUploadIsNotCut)
{
    const netsettings::ScopedTimeLimits limits{with(&TimeLimits::write_silence, kSilenceLimit)};
    https.Serve(
        certs.leaf({kHost}),
        [](const RecordedRequest& r) {
            ServerReply reply;
            reply.body = std::to_string(r.body.size());
            return reply;
        },
        TlsServer::Mode::Serve, {}, {kPieceBytes, kPause, kClientSendBuffer});
    const std::string body(kHeldBySockets + kPieces * kPieceBytes, 'u');
    EXPECT_EQ(SSLWebRequest(kHost, "/", "443", 11).Post(body), (SSLWebRequest::Result{std::to_string(body.size()), 200}));
}

TEST_F(SSLWebRequestLimitsTest, ServerThatReadsAndNeverAnswers)
{
    const netsettings::ScopedTimeLimits limits{with(&TimeLimits::read_silence)};
    ServerReply silent;
    silent.silent = true;
    serve(silent);
    auto [body, status, headers] = SSLWebRequest(kHost, "/", "443", 11).Get();
    EXPECT_EQ(status, -1);
    EXPECT_EQ(body, "failed to read response" + kTimeout);
    EXPECT_TRUE(headers.empty());
}

TEST_F(SSLWebRequestLimitsTest, ServerThatStopsInTheMiddleOfTheBody)
{
    const netsettings::ScopedTimeLimits limits{with(&TimeLimits::read_silence)};
    ServerReply stall;
    stall.body = std::string(100000, 's');
    stall.stallAfter = 1000;
    serve(stall);
    EXPECT_EQ(SSLWebRequest(kHost, "/", "443", 11).Post("x"), (SSLWebRequest::Result{"failed to read response" + kTimeout, -1}));

    // The file form keeps what had arrived.
    const auto file = dir.path() / "partial";
    EXPECT_EQ(SSLWebRequest(kHost, "/", "443", 11).Post("x", file.string()),
              (SSLWebRequest::Result{"failed to read response" + kTimeout, -1}));
    EXPECT_EQ(std::filesystem::file_size(file), 1000u);
}

// The answer comes in kPieces pieces with a pause after each, to both forms at once.
TEST_F(SSLWebRequestLimitsTest, SlowButSteadyBodyIsNotCut)
{
    const netsettings::ScopedTimeLimits limits{with(&TimeLimits::read_silence, kSilenceLimit)};
    ServerReply slow;
    slow.body = std::string(kPieces * 200, 'q');
    slow.pieceBytes = 200;
    slow.pieceDelay = kPause;
    serve(slow);
    const auto file = dir.path() / "slow";
    auto toFile = std::async(std::launch::async, [file] { return SSLWebRequest(kHost, "/", "443", 11).Get(file.string()); });
    auto [body, status, headers] = SSLWebRequest(kHost, "/", "443", 11).Get();
    EXPECT_EQ(status, 200) << body;
    EXPECT_EQ(body, slow.body);
    auto [fbody, fstatus, fheaders] = toFile.get();
    EXPECT_EQ(fstatus, 200) << fbody;
    EXPECT_EQ(fbody, slow.body);
}

TEST_F(SSLWebRequestLimitsTest, ServerThatClosesInTheMiddleOfTheBody)
{
    ServerReply cut;
    cut.body = std::string(100000, 'c');
    cut.closeAfter = 5000;
    serve(cut);
    EXPECT_EQ(SSLWebRequest(kHost, "/", "443", 11).Post("x"), (SSLWebRequest::Result{"failed to read responsestream truncated", -1}));
}

}  // namespace
