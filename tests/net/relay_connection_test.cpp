#include "net/krv_websocket.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <sys/socket.h>

#include "common/OwnSockets.hpp"
#include "common/ScopedEnv.hpp"
#include "common/StandInWork.hpp"
#include "hostsim/Text.hpp"
#include "net/NetSettings.hpp"
#include "relay/RelayServer.hpp"
#include "support/LookupSeam.hpp"
#include "tls/Certificates.hpp"

namespace {

using korvelin::websockets::websocketconnection;
using tbtools::CertKeyPair;
using tbtools::RelayMessage;
using tbtools::RelayServer;
using tbtools::ScopedEnv;
using namespace std::chrono_literals;
using Mode = RelayServer::Mode;

constexpr const char* kRelayHost = "relay.test";
constexpr const char* kRelayIdText = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";
const API_Guid kRelayId = APIGuidFromString(kRelayIdText);
const std::string kRegistration = R"({"Success":true,"AppId":"3F2504E0-4F89-11D3-9A0C-0305E82C3301"})";
constexpr std::size_t kMessageLimit = 16 * 1024 * 1024;

// Shuts the sending side of the add-on's socket whose local port is `port` (the test and the
// connection share the process and so its descriptors): its next write fails, its reads go on.
void shut_client_writes(unsigned short port)
{
    const int fd = tbtools::own_socket_with_local_port(port);
    ASSERT_GE(fd, 0) << "no socket with local port " << port;
    ASSERT_EQ(::shutdown(fd, SHUT_WR), 0);
}

// What the add-on's two handlers were given, recorded on the relay thread. The fixture keeps it
// until the connection has gone, and so must whatever `decide` and `duringId` use: a test that
// fails returns while the relay thread may still call them.
class Handlers {
public:
    // The message handler's answer; set before the connection starts.
    std::function<bool(const GS::UniString&)> decide = [](const GS::UniString&) { return true; };
    // Extra work inside the id handler; set before the connection starts.
    std::function<void(API_Guid)> duringId = [](API_Guid) {};
    // False: an empty text is recorded in place of each message, which spares copying one of
    // 16 MiB (seconds under the sanitizers); set before the connection starts.
    bool keepMessages = true;

    websocketconnection::MessageHandler messageHandler()
    {
        return [this](const GS::UniString& message) {
            record([&] { messages.push_back(keepMessages ? message : GS::UniString()); });
            return decide(message);
        };
    }

    websocketconnection::IdHandler idHandler()
    {
        return [this](API_Guid id) {
            duringId(id);
            record([&] { ids.push_back(id); });
        };
    }

    std::vector<GS::UniString> waitForMessages(std::size_t count)
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, RelayServer::kWaitLimit, [&] { return messages.size() >= count; });
        return messages;
    }

    std::vector<API_Guid> waitForIds(std::size_t count)
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, RelayServer::kWaitLimit, [&] { return ids.size() >= count; });
        return ids;
    }

    std::vector<GS::UniString> messagesSoFar() { return waitForMessages(0); }
    std::vector<API_Guid> idsSoFar() { return waitForIds(0); }

private:
    void record(const std::function<void()>& change)
    {
        {
            std::lock_guard lock(mutex);
            change();
        }
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<GS::UniString> messages;
    std::vector<API_Guid> ids;
};

// A relay on 127.0.0.1 reached as relay.test:443 through KORVELIN_CONNECT_TO (every other host to a
// closed loopback port), with the test CA trusted through KORVELIN_EXTRA_CA_FILE. Members go in
// reverse order: the connection first.
class RelayConnectionTest : public ::testing::Test {
protected:
    void startRelay(RelayServer::Options options = {}, std::optional<CertKeyPair> cert = std::nullopt)
    {
        relay = std::make_unique<RelayServer>(cert ? *cert : certs.leaf({kRelayHost}), options);
        connectTo.emplace(std::vector<std::string>{relay->connectTo(kRelayHost)});
    }

    void connect()
    {
        connection = std::make_unique<websocketconnection>(GS::UniString(kRelayHost), GS::UniString("ws"),
                                                           handlers.messageHandler(), handlers.idHandler());
    }

    // The relay sends its id; the add-on must register and tell its id handler.
    void registerWithRelay()
    {
        ASSERT_TRUE(relay->waitForUpgrade());
        relay->send(kRelayIdText);
        const auto registration = relay->receive();
        ASSERT_TRUE(registration.has_value());
        ASSERT_EQ(registration->payload, kRegistration);
        ASSERT_EQ(handlers.waitForIds(1).size(), 1u);
    }

    bool connectionEnds() { return connection->waitUntilEnded(RelayServer::kWaitLimit); }

    tbtools::Certificates certs;
    ScopedEnv extraRoots{netsettings::kExtraCaFileVariable, certs.caFile().string()};
    std::unique_ptr<RelayServer> relay;
    std::optional<tbtools::LoopbackRoutes> connectTo;
    Handlers handlers;
    std::unique_ptr<websocketconnection> connection;
};

// The relay's first message, and the id that the registration, getAppId and the id handler
// carry. The whole message is the id: text that is no GUID text, text after a GUID included
// (after a NUL or not), gives the null GUID, and the connection goes on as with any id.
struct IdCase {
    const char* name;
    std::string message;
    const char* id;
};

void PrintTo(const IdCase& c, std::ostream* os) { *os << c.name; }

constexpr const char* kNullIdText = "00000000-0000-0000-0000-000000000000";

const IdCase kIdCases[] = {
    {"GuidText", kRelayIdText, "3F2504E0-4F89-11D3-9A0C-0305E82C3301"},
    {"GuidTextInCapitals", "3F2504E0-4F89-11D3-9A0C-0305E82C3301", "3F2504E0-4F89-11D3-9A0C-0305E82C3301"},
    {"NoGuidText", "relay-id", kNullIdText},
    {"Empty", "", kNullIdText},
    {"TextAfterTheGuid", std::string(kRelayIdText) + "junk", kNullIdText},
    {"ANulAndTextAfterTheGuid", std::string(kRelayIdText) + std::string(1, '\0') + "junk", kNullIdText},
    {"ANulAfterTheGuid", std::string(kRelayIdText) + std::string(1, '\0'), kNullIdText},
};

class RelayConnectionIdTest : public RelayConnectionTest, public ::testing::WithParamInterface<IdCase> {};

TEST_P(RelayConnectionIdTest, RegistersWithTheRelayIdThenAnswersAPackageAddress)
{
    const IdCase& c = GetParam();
    const API_Guid id = APIGuidFromString(c.id);
    startRelay();
    connect();
    ASSERT_TRUE(relay->waitForUpgrade());
    const auto upgrade = *relay->upgrade();
    EXPECT_EQ(upgrade.target, "/ws");
    EXPECT_EQ(upgrade.host, "relay.test:443");
    EXPECT_EQ(upgrade.userAgent, "Boost.Beast/313 websocket-client-async-ssl");
    EXPECT_EQ(upgrade.extensions, "");
    EXPECT_EQ(upgrade.serverName, "relay.test");
    EXPECT_EQ(upgrade.tlsVersion, "TLSv1.2");
    EXPECT_FALSE(connection->getAppId().HasValue());

    relay->send(c.message);
    const auto registration = relay->receive();
    ASSERT_TRUE(registration.has_value());
    EXPECT_EQ(registration->payload, std::string(R"({"Success":true,"AppId":")") + c.id + R"("})");
    EXPECT_TRUE(registration->text);
    EXPECT_EQ(handlers.waitForIds(1), std::vector<API_Guid>{id});
    EXPECT_EQ(connection->getAppId(), GS::Optional<API_Guid>(id));

    relay->send("https://cdn.test/packages/p.zip?sig=a%2Fb&x=1");
    const auto answer = relay->receive();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->payload, R"({"Success":true})");
    EXPECT_TRUE(answer->text);
    EXPECT_EQ(handlers.messagesSoFar(), std::vector<GS::UniString>{"https://cdn.test/packages/p.zip?sig=a%2Fb&x=1"});
}

INSTANTIATE_TEST_SUITE_P(Relay, RelayConnectionIdTest, ::testing::ValuesIn(kIdCases),
                         [](const ::testing::TestParamInfo<IdCase>& info) { return std::string(info.param.name); });

// The id handler (the first relay task) may rely on the relay having the registration and on
// getAppId giving the id; another thread reading the id meanwhile sees none or the whole id.
TEST_F(RelayConnectionTest, TheIdIsStoredAndTheRegistrationWrittenBeforeTheIdHandlerRuns)
{
    // What the id handler saw, shared with it: the handler may outlive this body.
    struct Seen {
        std::atomic<websocketconnection*> connection{nullptr};
        std::optional<RelayMessage> relayHad;
        GS::Optional<API_Guid> id;
    };
    const auto seen = std::make_shared<Seen>();
    handlers.duringId = [this, seen](API_Guid) {
        seen->id = seen->connection.load()->getAppId();
        seen->relayHad = relay->receive();
    };
    startRelay();
    connect();
    seen->connection = connection.get();
    ASSERT_TRUE(relay->waitForUpgrade());

    relay->send(kRelayIdText);
    GS::Optional<API_Guid> polled;
    while (!(polled = connection->getAppId()).HasValue() && !connection->waitUntilEnded(0ms)) std::this_thread::yield();
    EXPECT_EQ(polled, GS::Optional<API_Guid>(kRelayId));

    ASSERT_EQ(handlers.waitForIds(1).size(), 1u);
    EXPECT_EQ(seen->id, GS::Optional<API_Guid>(kRelayId));
    ASSERT_TRUE(seen->relayHad.has_value());
    EXPECT_EQ(seen->relayHad->payload, kRegistration);
}

TEST_F(RelayConnectionTest, AnswersEachMessageWithTheHandlersResultAndGoesOnReading)
{
    struct Case {
        const char* what;
        std::string payload;
        bool binary;
        bool accepted;
    };
    const Case cases[] = {
        {"accepted", "https://cdn.test/a.zip", false, true},
        {"refused", "https://cdn.test/b.zip", false, false},
        {"accepted after a refusal", "https://cdn.test/c.zip", false, true},
        {"binary taken as text", "https://cdn.test/d.zip", true, true},
        {"UTF-8 text", "https://cdn.test/gr\xc3\xb6\xc3\x9f" "e.zip", false, true},
        {"a NUL and what follows it", "https://cdn.test/e.zip" + std::string(1, '\0') + ".evil.test/e.zip", false, false},
        {"empty", "", false, false},
    };
    // The handler holds its own copy of the answers, keyed by the whole message: a message cut
    // short, at a NUL or anywhere else, is not among them, throws, and ends the connection.
    std::map<GS::UniString, bool> results;
    for (const Case& c : cases) results[GS::UniString::FromUtf8(c.payload)] = c.accepted;
    handlers.decide = [results](const GS::UniString& message) { return results.at(message); };
    startRelay();
    connect();
    registerWithRelay();

    std::vector<GS::UniString> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        relay->send(c.payload, c.binary);
        const auto answer = relay->receive();
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->payload, c.accepted ? R"({"Success":true})" : R"({"Success":false})");
        EXPECT_TRUE(answer->text);
        expected.push_back(GS::UniString::FromUtf8(c.payload));
    }
    EXPECT_TRUE(handlers.messagesSoFar() == expected);
}

// A message of exactly the size limit is taken like any other, and the connection goes on reading.
// The handler checks it where it is given.
TEST_F(RelayConnectionTest, AMessageOfExactlyTheSizeLimitIsTaken)
{
    handlers.keepMessages = false;
    handlers.decide = [](const GS::UniString& message) {
        return message.GetLength() != kMessageLimit || (message[0] == u'u' && message[kMessageLimit - 1] == u'u');
    };
    startRelay();
    connect();
    registerWithRelay();

    relay->send(std::string(kMessageLimit, 'u'), true);
    relay->send("https://cdn.test/after.zip");
    for (const char* what : {"the largest message", "the next one"}) {
        SCOPED_TRACE(what);
        const auto answer = relay->receive();
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->payload, R"({"Success":true})");
    }
    EXPECT_EQ(handlers.messagesSoFar().size(), 2u);
}

// Each message is handed over alone, whatever its neighbours, and answered in its turn.
TEST_F(RelayConnectionTest, BackToBackMessagesAreHandledOneAtATimeInOrder)
{
    const std::string messages[] = {"https://cdn.test/a-long-first-address.zip", "https://x.test/2", "https://cdn.test/third.zip"};
    handlers.decide = [](const GS::UniString& message) { return message != "https://x.test/2"; };
    startRelay();
    connect();
    registerWithRelay();

    for (const auto& m : messages) relay->send(m);
    for (const char* expected : {R"({"Success":true})", R"({"Success":false})", R"({"Success":true})"}) {
        const auto answer = relay->receive();
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->payload, expected);
    }
    EXPECT_EQ(handlers.messagesSoFar(), (std::vector<GS::UniString>{messages[0].c_str(), messages[1].c_str(), messages[2].c_str()}));
}

// Strict alternation: the next message is read only once the answer to the previous one has been
// written. Here the answer's write fails, so a message that arrived together with the first (in
// the same TLS record, already in the connection's buffer) must never reach the add-on.
TEST_F(RelayConnectionTest, TheNextMessageIsReadOnlyAfterTheAnswerWasWritten)
{
    const std::string first = "https://cdn.test/first.zip";
    handlers.decide = [this, first](const GS::UniString& message) {
        if (message == first.c_str()) shut_client_writes(relay->clientPort());
        return true;
    };
    startRelay();
    connect();
    registerWithRelay();

    relay->sendTogether({first, "https://cdn.test/second.zip"});
    ASSERT_TRUE(connectionEnds());
    EXPECT_EQ(handlers.messagesSoFar(), std::vector<GS::UniString>{first.c_str()});
}

// Whatever ends the connection, the thread ends without a report, the id stays as it was, and
// nothing more reaches the add-on.
struct EndCase {
    const char* name;
    bool registerFirst;
    std::function<void(RelayServer&)> act;
    std::size_t messagesHandled;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class RelayConnectionEndTest : public RelayConnectionTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(RelayConnectionEndTest, EndsQuietlyKeepingTheIdItHad)
{
    const EndCase& c = GetParam();
    handlers.decide = [](const GS::UniString& message) -> bool {
        if (message == "throw") throw std::runtime_error("handler failed");
        if (message == "throw-other") throw 7;  // as a host exception that is no std::exception
        return true;
    };
    startRelay();
    connect();
    if (c.registerFirst)
        registerWithRelay();
    else
        ASSERT_TRUE(relay->waitForUpgrade());

    c.act(*relay);
    ASSERT_TRUE(connectionEnds());
    EXPECT_TRUE(relay->waitForDisconnect());
    EXPECT_FALSE(relay->receive().has_value());
    EXPECT_EQ(handlers.idsSoFar().size(), c.registerFirst ? 1u : 0u);
    EXPECT_EQ(connection->getAppId(), c.registerFirst ? GS::Optional<API_Guid>(kRelayId) : GS::Optional<API_Guid>());
    EXPECT_EQ(handlers.messagesSoFar().size(), c.messagesHandled);
}

INSTANTIATE_TEST_SUITE_P(
    Relay, RelayConnectionEndTest,
    ::testing::Values(EndCase{"CloseBeforeTheId", false, [](RelayServer& r) { r.close(); }, 0},
                      EndCase{"CloseAfterRegistration", true, [](RelayServer& r) { r.close(); }, 0},
                      EndCase{"IdOverTheSizeLimit", false, [](RelayServer& r) { r.send(std::string(kMessageLimit + 1, 'i')); }, 0},
                      EndCase{"MessageOverTheSizeLimit", true,
                              [](RelayServer& r) { r.send(std::string(kMessageLimit + 1, 'm'), true); }, 0},
                      EndCase{"HandlerThrows", true, [](RelayServer& r) { r.send("throw"); }, 1},
                      EndCase{"HandlerThrowsSomethingElse", true, [](RelayServer& r) { r.send("throw-other"); }, 1}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// Where a connection can wait on the relay, how the relay makes it wait there, and which limit ends
// that wait (the TLS and the WebSocket handshake share one).
struct WaitCase {
    const char* name;
    Mode mode;
    std::chrono::milliseconds netsettings::TimeLimits::*limit;
    bool relaySeesTheEnd;   // a relay that never accepted the TCP connection sees nothing
    bool pastTheTlsStep;    // the wait comes after a completed TLS handshake
};

void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

const WaitCase kWaitCases[] = {
    {"TcpConnect", Mode::NeverAccept, &netsettings::TimeLimits::connect, false, false},
    {"TlsHandshake", Mode::SilentAfterAccept, &netsettings::TimeLimits::handshake, true, false},
    {"WebSocketHandshake", Mode::SilentAfterTlsHandshake, &netsettings::TimeLimits::handshake, true, true},
};

class RelayConnectionWaitTest : public RelayConnectionTest, public ::testing::WithParamInterface<WaitCase> {};

// Only the limit of the step that waits is short; the steps before it have the defaults. The TLS
// and the WebSocket handshake share one limit, so on a slow machine a short one can end the TLS
// handshake before the WebSocket step is reached: the case then runs again with twice the limit,
// until it is the waiting step that ended the connection.
TEST_P(RelayConnectionWaitTest, AStepThatNeverCompletesEndsAtItsTimeLimit)
{
    const WaitCase& c = GetParam();
    netsettings::TimeLimits shortened = netsettings::default_time_limits();
    for (auto limit = 200ms;; limit *= 2) {
        shortened.*c.limit = limit;
        const netsettings::ScopedTimeLimits limits(shortened);
        startRelay({c.mode});
        connect();
        ASSERT_TRUE(connectionEnds());
        if (c.relaySeesTheEnd) {
            ASSERT_TRUE(relay->waitForDisconnect());
        }
        if (relay->tlsHandshakes() == (c.pastTheTlsStep ? 1u : 0u)) break;
        ASSERT_TRUE(c.pastTheTlsStep) << "a TLS handshake completed with a relay that never starts one";
        ASSERT_LT(limit, 20s) << "the TLS handshake never completed within the limit";
        connection.reset();
    }
    EXPECT_FALSE(relay->upgrade().has_value());
    EXPECT_TRUE(handlers.idsSoFar().empty());
    EXPECT_FALSE(connection->getAppId().HasValue());
}

// With limits far beyond any test run, only the stop can end these waits.
TEST_P(RelayConnectionWaitTest, DestroyingTheConnectionStopsTheWait)
{
    const netsettings::ScopedTimeLimits limits({1h, 1h, 1h, 1h});
    startRelay({GetParam().mode});
    connect();
    if (GetParam().relaySeesTheEnd) {
        ASSERT_TRUE(relay->waitForConnection());
    }
    EXPECT_FALSE(connection->waitUntilEnded(0ms));
    connection.reset();
    if (GetParam().relaySeesTheEnd) {
        EXPECT_TRUE(relay->waitForDisconnect());
    }
    EXPECT_TRUE(handlers.idsSoFar().empty());
}

INSTANTIATE_TEST_SUITE_P(Relay, RelayConnectionWaitTest, ::testing::ValuesIn(kWaitCases),
                         [](const ::testing::TestParamInfo<WaitCase>& info) { return std::string(info.param.name); });

// A name server that never answers: unloading must not wait for it. The lookup is held until the
// test ends, so the connection is gone while it is still held.
TEST_F(RelayConnectionTest, DestroyingTheConnectionDuringAHangingLookupReturnsAtOnce)
{
    testsupport::HangingLookup lookup;
    startRelay();
    connect();
    ASSERT_TRUE(lookup.waitUntilBegun());
    connection.reset();
    EXPECT_EQ(lookup.ended(), 0);
    EXPECT_EQ(relay->connections(), 0u);
}

// A relay host whose first address never answers: the connect limit holds for each address, so the
// second is reached and the connection registers.
TEST_F(RelayConnectionTest, EveryAddressOfTheRelayGetsItsOwnConnectLimit)
{
    const netsettings::ScopedTimeLimits limits({300ms, 30s, 60s, 60s});
    startRelay();
    testsupport::UnansweredAddress unanswered;
    const testsupport::ScopedLookup lookup{testsupport::addresses(
        {unanswered.endpoint(), {boost::asio::ip::make_address("127.0.0.1"), relay->port()}})};
    connect();
    registerWithRelay();
    EXPECT_EQ(connection->getAppId(), GS::Optional<API_Guid>(kRelayId));
}

TEST_F(RelayConnectionTest, DestroyingTheConnectionStopsTheWaitForTheIdAndForMessages)
{
    for (bool registered : {false, true}) {
        SCOPED_TRACE(registered ? "registered" : "awaiting the id");
        startRelay();
        connect();
        if (registered)
            registerWithRelay();
        else
            ASSERT_TRUE(relay->waitForUpgrade());
        EXPECT_FALSE(connection->waitUntilEnded(0ms));
        connection.reset();
        EXPECT_TRUE(relay->waitForDisconnect());
        EXPECT_TRUE(handlers.messagesSoFar().empty());
        relay.reset();
    }
}

// The relay host comes from the settings. One that a NUL would cut short to the relay's own name,
// or that would reshape the upgrade request, is not connected to at all, whichever way the host's
// C-string conversion treats the NUL.
TEST_F(RelayConnectionTest, AHostThatWouldReshapeTheUpgradeIsNotConnectedTo)
{
    startRelay();  // any other host goes to a closed loopback port, never to a name server
    const std::string nul(1, '\0');
    const std::string kHosts[] = {kRelayHost + nul + ".evil.example.net", kRelayHost + nul, std::string(kRelayHost) + "\r\nX-Injected: yes",
                                  std::string(kRelayHost) + " x"};
    for (const bool stopsAtNul : {false, true}) {
        const hostsim::CStrStopsAtNulScope conversion(stopsAtNul);
        for (const std::string& host : kHosts) {
            SCOPED_TRACE(host);
            connection = std::make_unique<websocketconnection>(GS::UniString(host), GS::UniString("ws"), handlers.messageHandler(),
                                                               handlers.idHandler());
            ASSERT_TRUE(connectionEnds());
            connection.reset();
        }
    }
    EXPECT_EQ(relay->connections(), 0u);
    EXPECT_TRUE(handlers.idsSoFar().empty());
}

// The connection refuses every relay it cannot verify as relay.test over TLS 1.2: it never gets as
// far as the upgrade.
TEST_F(RelayConnectionTest, RefusesARelayItCannotVerify)
{
    struct Case {
        const char* what;
        std::function<CertKeyPair(tbtools::Certificates&)> cert;
        bool tls13Only;
    };
    const Case cases[] = {
        {"chain to an unknown CA", [](tbtools::Certificates& c) { return c.untrustedLeaf({kRelayHost}); }, false},
        {"self-signed", [](tbtools::Certificates& c) { return c.selfSignedLeaf({kRelayHost}); }, false},
        {"expired", [](tbtools::Certificates& c) { return c.expiredLeaf({kRelayHost}); }, false},
        {"another host name", [](tbtools::Certificates& c) { return c.leaf({"other.test"}); }, false},
        {"TLS 1.3 only", [](tbtools::Certificates& c) { return c.leaf({kRelayHost}); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startRelay({Mode::Serve, c.tls13Only}, c.cert(certs));
        connect();
        ASSERT_TRUE(connectionEnds());
        EXPECT_EQ(relay->connections(), 1u);
        EXPECT_FALSE(relay->upgrade().has_value());
        EXPECT_FALSE(connection->getAppId().HasValue());
        connection.reset();
        relay.reset();
    }
    EXPECT_TRUE(handlers.idsSoFar().empty());
}

}  // namespace
