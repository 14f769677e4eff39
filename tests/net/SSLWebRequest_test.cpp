/*
 * Tests of SSLWebRequest against a local TLS server (LoopbackHttps) that records every request it
 * receives. Each test sets what the server answers, builds a request for kHost with a target and
 * the port "443", and calls Get, Post, Put, Patch or Delete. Each call either returns the body in
 * memory or writes it to a file path. A call gives (body, status), or for Get (body, status,
 * headers). On failure the status is -1 and the body is a step prefix such as "failed to read
 * response" joined, with no blank, to the error message. The sections check the bytes sent, how
 * responses are parsed, failures before and during the exchange, and the certificate checks.
 */
#include "net/SSLWebRequest.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>

#include <boost/asio/error.hpp>

#include "common/ScopedEnv.hpp"
#include "common/TempDir.hpp"
#include "net/NetSettings.hpp"
#include "support/LoopbackHttps.hpp"
#include "tls/TlsServer.hpp"

namespace {

using namespace std::chrono_literals;
using tbtools::RecordedRequest;
using tbtools::ScopedEnv;
using tbtools::ServerReply;
using tbtools::TlsServer;
using Headers = SSLWebRequest::Headers;

constexpr const char* kHost = "tiles.example.test";
// The timeout message the client appends after a step's prefix; some prefixes end in a blank,
// others do not.
const std::string kTimeout = "The socket was closed due to a timeout";
// The TLS message for a failed chain or name check.
const std::string kVerifyFailed = "certificate verify failed (SSL routines)";

// Reads in binary so the file's bytes compare exactly with the body returned.
std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in{path, std::ios::binary};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Builds a reply from a status, a body and header pairs in the order given; other ServerReply
// fields keep their defaults.
ServerReply reply(int status, std::string body, std::vector<std::pair<std::string, std::string>> headers = {})
{
    ServerReply r;
    r.status = status;
    r.body = std::move(body);
    r.headers = std::move(headers);
    return r;
}

// Every test trusts the test CA and sends every host asked for at port 443 to its own server on
// 127.0.0.1, so no test ever resolves a name through DNS.
class SSLWebRequestTest : public ::testing::Test {
protected:
    void serve(TlsServer::Handler handler, TlsServer::Mode mode = TlsServer::Mode::Serve)
    {
        // The leaf is made for kHost, the name every request below asks for.
        serveWith(certs.leaf({kHost}), std::move(handler), mode);
    }
    void serveWith(const tbtools::CertKeyPair& cert, TlsServer::Handler handler,
                   TlsServer::Mode mode = TlsServer::Mode::Serve)
    {
        // Used directly by tests that need a certificate other than a good leaf for kHost.
        https.Serve(cert, std::move(handler), mode);
    }
    void serveReply(ServerReply r)
    {
        // The reply is copied into the handler, so every request to this server gets the same
        // answer.
        serve([r](const RecordedRequest&) { return r; });
    }
    RecordedRequest onlyRequest() const { return https.OnlyRequest(); }
    TlsServer* server() const { return &https.server(); }

    // https must be declared before certs, because certs is bound to https.certs when the fixture
    // is built.
    testsupport::LoopbackHttps https;
    tbtools::Certificates& certs = https.certs;
    // Holds the files written by the file forms; it is removed with the fixture.
    tbtools::TempDir dir;
};

// ---- requests on the wire

TEST_F(SSLWebRequestTest, GetSendsHostAndUserAgentOnlyAndReturnsBodyStatusAndHeaders)
{
    // The server adds Content-Length: 9, the length of "tile list", after the given pairs. The
    // client returns all three in arrival order.
    serveReply(reply(200, "tile list", {{"Content-Type", "text/plain"}, {"X-Served-By", "test"}}));
    SSLWebRequest request{kHost, "/v1/tiles?page=2", "443", 11};
    auto [body, status, headers] = request.Get();
    ASSERT_EQ(status, 200) << body;
    EXPECT_EQ(body, "tile list");
    EXPECT_EQ(headers, (Headers{{"Content-Type", "text/plain"}, {"X-Served-By", "test"}, {"Content-Length", "9"}}));
    // The target is sent exactly as given, query included. Host and User-Agent are the only fields
    // the client adds to a GET.
    EXPECT_EQ(onlyRequest().raw,
              "GET /v1/tiles?page=2 HTTP/1.1\r\nHost: tiles.example.test\r\nUser-Agent: Boost.Beast/313\r\n\r\n");
}

TEST_F(SSLWebRequestTest, PostSendsLengthThenCallerPairsInOrderThenBody)
{
    // The body {"a":"é"} is 9 characters, but é takes two bytes in UTF-8, so Content-Length must
    // be 10: the length counts bytes.
    serveReply(reply(201, R"({"id":"7"})"));
    SSLWebRequest request{kHost, "/api/report", "443", 11};
    request.SetHeader("Authorization", "Basic dGVzdDp0ZXN0");
    request.SetHeader("Content-Type", "application/json");
    auto [body, status] = request.Post(R"({"a":"é"})");
    ASSERT_EQ(status, 201) << body;
    EXPECT_EQ(body, R"({"id":"7"})");
    // Content-Length comes right after User-Agent, and the caller's pairs follow in the order
    // SetHeader was called.
    EXPECT_EQ(onlyRequest().raw,
              "POST /api/report HTTP/1.1\r\nHost: tiles.example.test\r\nUser-Agent: Boost.Beast/313\r\n"
              "Content-Length: 10\r\nAuthorization: Basic dGVzdDp0ZXN0\r\nContent-Type: application/json\r\n\r\n"
              "{\"a\":\"\xC3\xA9\"}");
}

TEST_F(SSLWebRequestTest, SameNamePairsAreAllSentNextToEachOther)
{
    serveReply(reply(200, ""));
    SSLWebRequest request{kHost, "/", "443", 11};
    request.SetHeader("X-Tag", "one");
    request.SetHeader("Accept", "*/*");
    // A second SetHeader with the same name adds a pair rather than replacing the first.
    request.SetHeader("X-Tag", "two");
    request.SetHeader("Host", "second.example.test");
    request.Get();
    const auto sent = onlyRequest();
    // Pairs of one name are grouped at the place of the first: the caller's Host joins the
    // built-in Host before User-Agent, and "two" follows "one" ahead of Accept.
    EXPECT_EQ(sent.fields, (std::vector<std::pair<std::string, std::string>>{{"Host", kHost},
                                                                              {"Host", "second.example.test"},
                                                                              {"User-Agent", "Boost.Beast/313"},
                                                                              {"X-Tag", "one"},
                                                                              {"X-Tag", "two"},
                                                                              {"Accept", "*/*"}}));
}

// Each of the ten operations: its method, its body, its length field and its result shape.
TEST_F(SSLWebRequestTest, TenOperations)
{
    // The answer echoes the request line, so each case's body shows which method arrived.
    serve([](const RecordedRequest& r) { return reply(200, "answer to " + r.requestLine); });
    SSLWebRequest request{kHost, "/op", "443", 11};
    const auto file = (dir.path() / "body").string();
    struct Case {
        std::string requestLine;
        std::string body;
        std::vector<std::string> length;  // Content-Length values sent
        std::function<std::tuple<std::string, int>()> call;
        bool toFile;
    };
    // Get returns headers as well; this reduces its result to the two-element form so all cases
    // compare alike. The one header expected is the answer's Content-Length.
    auto withHeaders = [](SSLWebRequest::ResultWithHeaders r) {
        EXPECT_EQ(std::get<2>(r).size(), 1u);  // Content-Length of the answer
        return std::tuple<std::string, int>{std::get<0>(r), std::get<1>(r)};
    };
    // Post and Put send Content-Length even for an empty body ("0"); Patch sends it only for a
    // non-empty body; Get and Delete send none. The second eight rows repeat the first with the
    // file form.
    const Case cases[] = {
        {"GET /op HTTP/1.1", "", {}, [&] { return withHeaders(request.Get()); }, false},
        {"POST /op HTTP/1.1", "p", {"1"}, [&] { return request.Post("p"); }, false},
        {"POST /op HTTP/1.1", "", {"0"}, [&] { return request.Post(""); }, false},
        {"PUT /op HTTP/1.1", "uu", {"2"}, [&] { return request.Put("uu"); }, false},
        {"PUT /op HTTP/1.1", "", {"0"}, [&] { return request.Put(""); }, false},
        {"PATCH /op HTTP/1.1", "x", {"1"}, [&] { return request.Patch("x"); }, false},
        {"PATCH /op HTTP/1.1", "", {}, [&] { return request.Patch(""); }, false},
        {"DELETE /op HTTP/1.1", "", {}, [&] { return request.Delete(); }, false},
        {"GET /op HTTP/1.1", "", {}, [&] { return withHeaders(request.Get(file)); }, true},
        {"POST /op HTTP/1.1", "pp", {"2"}, [&] { return request.Post("pp", file); }, true},
        {"POST /op HTTP/1.1", "", {"0"}, [&] { return request.Post("", file); }, true},
        {"PUT /op HTTP/1.1", "u", {"1"}, [&] { return request.Put("u", file); }, true},
        {"PUT /op HTTP/1.1", "", {"0"}, [&] { return request.Put("", file); }, true},
        {"PATCH /op HTTP/1.1", "xx", {"2"}, [&] { return request.Patch("xx", file); }, true},
        {"PATCH /op HTTP/1.1", "", {}, [&] { return request.Patch("", file); }, true},
        {"DELETE /op HTTP/1.1", "", {}, [&] { return request.Delete(file); }, true},
    };
    std::size_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requestLine + " body '" + c.body + "'" + (c.toFile ? " to file" : ""));
        // Removing the file first means its existence afterwards shows this very call created it.
        std::filesystem::remove(file);
        auto [body, status] = c.call();
        EXPECT_EQ(status, 200) << body;
        EXPECT_EQ(body, "answer to " + c.requestLine);
        EXPECT_EQ(std::filesystem::exists(file), c.toFile);
        if (c.toFile) {
            // The file form also returns the body, which must match what was written.
            EXPECT_EQ(read_file(file), body);
        }
        const auto all = server()->requests();
        ASSERT_EQ(all.size(), ++n);
        EXPECT_EQ(all.back().requestLine, c.requestLine);
        EXPECT_EQ(all.back().body, c.body);
        EXPECT_EQ(all.back().values("Content-Length"), c.length);
        // Two fields are Host and User-Agent; with the length values, nothing else may have been
        // sent.
        EXPECT_EQ(all.back().fieldNames().size(), 2 + c.length.size());
    }
    EXPECT_EQ(server()->connections(), n);  // a fresh connection each time
}

// ---- responses

TEST_F(SSLWebRequestTest, AnyStatusIsACompletedExchange)
{
    // Error, redirect and no-content statuses still come back with their own code, not -1.
    for (int code : {404, 500, 302, 204}) {
        SCOPED_TRACE(code);
        const std::string page = code == 204 ? "" : "<html>page " + std::to_string(code) + "</html>";
        std::vector<std::pair<std::string, std::string>> fields{{"Content-Type", "text/html"}};
        if (code == 302) fields.emplace_back("Location", "https://elsewhere.example.test/");
        serveReply(reply(code, page, fields));
        auto [body, status, headers] = SSLWebRequest{kHost, "/missing", "443", 11}.Get();
        EXPECT_EQ(status, code);
        EXPECT_EQ(body, page);
        ASSERT_GE(headers.size(), 2u);
        EXPECT_EQ(headers.front(), (SSLWebRequest::Header{"Content-Type", "text/html"}));
        // The count is 1 on each pass: each serveReply gives a server with no recorded requests,
        // and the 302's Location is not followed.
        EXPECT_EQ(server()->requests().size(), 1u);  // no redirect followed
    }
}

TEST_F(SSLWebRequestTest, ResponseFieldsOfOneNameStandTogetherInArrivalOrder)
{
    // Two Set-Cookie pairs arrive with X-B between them.
    serveReply(reply(200, "ok", {{"X-A", "1"}, {"Set-Cookie", "a=1"}, {"X-B", "2"}, {"Set-Cookie", "b=2"}}));
    auto [body, status, headers] = SSLWebRequest{kHost, "/", "443", 11}.Get();
    ASSERT_EQ(status, 200) << body;
    // The returned list groups same-name fields at the place of the first, each group in arrival
    // order. The server's Content-Length (2, the length of "ok") comes last.
    EXPECT_EQ(headers, (Headers{{"X-A", "1"}, {"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}, {"X-B", "2"}, {"Content-Length", "2"}}));
}

TEST_F(SSLWebRequestTest, InMemoryBodyIsLimitedTo8MiBTheFileFormIsNot)
{
    // Shared with the server's handler, which may outlive this body; sent without a copy each.
    const auto exact = std::make_shared<const std::string>(8u << 20, 'a');
    // 8u << 20 is 8388608 bytes; this body is one byte more, which is enough to pass the in-memory
    // limit.
    const auto over = std::make_shared<const std::string>((8u << 20) + 1, 'b');
    serve([exact, over](const RecordedRequest& r) {
        ServerReply big;
        big.sharedBody = r.requestLine.find("/over") != std::string::npos ? over : exact;
        return big;
    });

    auto [b1, s1, h1] = SSLWebRequest{kHost, "/exact", "443", 11}.Get();
    EXPECT_EQ(s1, 200);
    EXPECT_EQ(b1.size(), exact->size());

    auto [b2, s2, h2] = SSLWebRequest{kHost, "/over", "443", 11}.Get();
    EXPECT_EQ(s2, -1);
    // One byte over the limit fails the whole in-memory read, and no headers are returned.
    EXPECT_EQ(b2, "failed to read responsebody limit exceeded");
    EXPECT_TRUE(h2.empty());

    const auto file = dir.path() / "big";
    auto [b3, s3, h3] = SSLWebRequest{kHost, "/over", "443", 11}.Get(file.string());
    EXPECT_EQ(s3, 200);
    // The file form has no such limit and returns the full body as well. Comparing with == keeps a
    // failure from printing megabytes.
    EXPECT_TRUE(b3 == *over);
    EXPECT_EQ(std::filesystem::file_size(file), over->size());
}

TEST_F(SSLWebRequestTest, FileFormWithAnEmptyBody)
{
    serveReply(reply(204, ""));
    const auto file = dir.path() / "empty";
    // Existing content shows that the file form truncates the file, leaving 0 bytes when the
    // answer is empty.
    std::ofstream{file} << "old content";
    auto [body, status, headers] = SSLWebRequest{kHost, "/", "443", 11}.Get(file.string());
    EXPECT_EQ(status, 204);
    EXPECT_EQ(body, "");
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
}

TEST_F(SSLWebRequestTest, MalformedAndOversizedResponsesFailTheRead)
{
    ServerReply garbage;
    // "HTTX" is not an HTTP version, so parsing fails with "bad version".
    garbage.raw = "HTTX/1.1 200 OK\r\n\r\n";
    serveReply(garbage);
    EXPECT_EQ(SSLWebRequest(kHost, "/", "443", 11).Post("x"), (SSLWebRequest::Result{"failed to read responsebad version", -1}));

    // A 9000-byte header value is over the client's header limit, which fails the read rather than
    // being cut.
    serveReply(reply(200, "x", {{"X-Big", std::string(9000, 'h')}}));
    EXPECT_EQ(SSLWebRequest(kHost, "/", "443", 11).Post("x"),
              (SSLWebRequest::Result{"failed to read responseheader limit exceeded", -1}));
}

// ---- failures before and during the exchange

TEST_F(SSLWebRequestTest, FileThatCannotBeOpenedFailsWithoutNetworkActivity)
{
    serveReply(reply(200, "never sent"));
    // The folder does not exist, so the file cannot be opened.
    const auto path = dir.path() / "no-such-folder" / "file";
    auto [body, status, headers] = SSLWebRequest{kHost, "/", "443", 11}.Get(path.string());
    EXPECT_EQ(status, -1);
    EXPECT_EQ(body, "failed to open tmp file bufferNo such file or directory");
    EXPECT_TRUE(headers.empty());
    // Opening the file comes before any connection: the server saw none.
    EXPECT_EQ(server()->connections(), 0u);
}

TEST_F(SSLWebRequestTest, FailedResolutionJoinsTheResolverMessageWithoutBlank)
{
    // A service name that does not exist fails resolution without asking any name server.
    ScopedEnv to{netsettings::kConnectToVariable, ":443:127.0.0.1:no-such-service"};
    // The rule maps port 443 to a service name that does not exist, so the lookup fails locally
    // and the expected text can be built from the same error code.
    const std::string expected =
        "failed to resolve url" + boost::system::error_code{boost::asio::error::service_not_found}.message();
    EXPECT_EQ(SSLWebRequest(kHost, "/", "443", 11).Post("x"), (SSLWebRequest::Result{expected, -1}));

    const auto file = dir.path() / "download";
    auto [body, status, headers] = SSLWebRequest{kHost, "/", "443", 11}.Get(file.string());
    EXPECT_EQ(status, -1);
    EXPECT_EQ(body, expected);
    ASSERT_TRUE(std::filesystem::exists(file));
    // The file form creates the file, empty, before resolving: opening precedes the lookup.
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
}

TEST_F(SSLWebRequestTest, EmptyHostFailsWithTheTlsMessageAlone)
{
    serveReply(reply(200, "never sent"));
    // An empty host fails when the TLS server name is set, before any connection, and the message
    // carries no step prefix.
    auto [body, status, headers] = SSLWebRequest{"", "/", "443", 11}.Get();
    EXPECT_EQ(status, -1);
    EXPECT_EQ(body, "ssl3 ext invalid servername (SSL routines)");
    const auto file = dir.path() / "not-made";
    EXPECT_EQ(SSLWebRequest("", "/", "443", 11).Post("x", file.string()),
              (SSLWebRequest::Result{"ssl3 ext invalid servername (SSL routines)", -1}));
    // Unlike a failed lookup, this failure comes before the file is opened, so no file is made.
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(server()->connections(), 0u);
}

// A host or target that would add lines to the request or split its request line never goes out,
// in either form; other bytes, UTF-8 included, go as they are.
TEST_F(SSLWebRequestTest, AHostOrTargetThatWouldReshapeTheRequestIsNeverSent)
{
    serve([](const RecordedRequest& r) { return reply(200, "sent " + r.requestLine); });
    // A host and a target are rejected with different messages, so the cases show which check
    // caught each one.
    const std::string inHost = "failed to build request: blank or control character in the host";
    const std::string inTarget = "failed to build request: blank or control character in the target";
    struct Case {
        std::string host;
        std::string target;
        std::string failure;  // empty: sent
    };
    // Rejected bytes include CR, LF, blank, tab, NUL, DEL (0x7f) and ESC (0x1b). The NUL cases
    // pass a length so the string keeps its NUL. The last case sends UTF-8, percent signs and
    // quotes unchanged.
    const Case cases[] = {
        {kHost, "/p/red.zip\r\nX-Injected: yes", inTarget},
        {kHost, "/p/red.zip?a=1\nX-Injected: yes", inTarget},
        {kHost, "/p/red.zip\rX", inTarget},
        {kHost, "/a b", inTarget},
        {kHost, "/a HTTP/1.0", inTarget},
        {kHost, "/a\tb", inTarget},
        {kHost, std::string("/a\0b", 4), inTarget},
        {kHost, "/a\x7f", inTarget},
        {kHost, "/\x1b[0m", inTarget},
        {std::string(kHost) + "\r\nX-Injected: yes", "/", inHost},
        {std::string(kHost) + " evil.example.test", "/", inHost},
        {std::string(kHost) + std::string("\0.evil", 6), "/", inHost},
        {std::string("\t") + kHost, "/", inHost},
        {kHost, "/caf\xC3\xA9?q=%20x&y=\"1\"", ""},
    };
    std::size_t sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.host) + " " + ::testing::PrintToString(c.target));
        const auto file = dir.path() / "download";
        std::filesystem::remove(file);
        auto [body, status, headers] = SSLWebRequest{c.host, c.target, "443", 11}.Get();
        auto [fileBody, fileStatus, fileHeaders] = SSLWebRequest{c.host, c.target, "443", 11}.Get(file.string());
        if (c.failure.empty()) {
            // Both forms of an accepted case connect, so each one adds two connections.
            sent += 2;
            EXPECT_EQ(status, 200) << body;
            EXPECT_EQ(fileStatus, 200) << fileBody;
            EXPECT_EQ(body, "sent GET " + c.target + " HTTP/1.1");
            continue;
        }
        // Whole tuples are compared so a rejected Get must also return no headers.
        EXPECT_EQ(SSLWebRequest::ResultWithHeaders(body, status, headers), SSLWebRequest::ResultWithHeaders(c.failure, -1, {}));
        EXPECT_EQ(SSLWebRequest::ResultWithHeaders(fileBody, fileStatus, fileHeaders),
                  SSLWebRequest::ResultWithHeaders(c.failure, -1, {}));
        EXPECT_EQ(SSLWebRequest(c.host, c.target, "443", 11).Post("x"), (SSLWebRequest::Result{c.failure, -1}));
        // A rejected request fails before the file form opens its file.
        EXPECT_FALSE(std::filesystem::exists(file)) << "nothing opened";
    }
    // Only the accepted case's two requests reached the server.
    EXPECT_EQ(server()->connections(), sent);
}

TEST_F(SSLWebRequestTest, RefusedConnection)
{
    unsigned short closedPort = 0;
    {
        TlsServer gone{certs.leaf({kHost}), {}};
        // The server is destroyed at the end of this scope, so its port is closed and a connection
        // there is refused.
        closedPort = gone.port();
    }
    // Port 443 of any host goes to the closed port; the refusal text is joined to the prefix
    // without a blank.
    ScopedEnv to{netsettings::kConnectToVariable, ":443:127.0.0.1:" + std::to_string(closedPort)};
    EXPECT_EQ(SSLWebRequest(kHost, "/", "443", 11).Post("x"),
              (SSLWebRequest::Result{"failed to connect urlConnection refused", -1}));
}

// ---- certificate checks

TEST_F(SSLWebRequestTest, CertificateForAnotherNameFailsTheHandshake)
{
    // A leaf for another name, from the trusted CA, fails only the name check.
    serveWith(certs.leaf({"other.example.test"}), {});
    auto [body, status, headers] = SSLWebRequest{kHost, "/", "443", 11}.Get();
    EXPECT_EQ(status, -1);
    EXPECT_EQ(body, "failed on ssl handshake " + kVerifyFailed);
    // The handshake failed before any request was sent.
    EXPECT_TRUE(server()->requests().empty());
}

TEST_F(SSLWebRequestTest, SelfSignedExpiredAndUntrustedCertificatesFailTheHandshake)
{
    // Self-signed, expired and untrusted leaves all fail with the same verify message, and none of
    // them receives a request.
    for (auto cert : {certs.selfSignedLeaf({kHost}), certs.expiredLeaf({kHost}), certs.untrustedLeaf({kHost})}) {
        serveWith(cert, {});
        EXPECT_EQ(SSLWebRequest(kHost, "/", "443", 11).Post("x"),
                  (SSLWebRequest::Result{"failed on ssl handshake " + kVerifyFailed, -1}));
        EXPECT_TRUE(server()->requests().empty());
    }
}

TEST_F(SSLWebRequestTest, WithoutTheExtraRootsTheTestCaIsNotTrusted)
{
    serveReply(reply(200, "ok"));
    // The fixture otherwise trusts the test CA through this variable; an empty value names no
    // file, so only the bundle is trusted.
    ScopedEnv noExtra{netsettings::kExtraCaFileVariable, ""};
    EXPECT_EQ(SSLWebRequest(kHost, "/", "443", 11).Post("x"),
              (SSLWebRequest::Result{"failed on ssl handshake " + kVerifyFailed, -1}));
}

TEST_F(SSLWebRequestTest, AddressLiteralIsCheckedAgainstTheCertificateAddress)
{
    serveWith(certs.leaf({"127.0.0.1"}), [](const RecordedRequest&) { return reply(200, "by address"); });
    // The server's real port is used, so no connect rule applies and the client connects to the
    // address itself.
    SSLWebRequest request{"127.0.0.1", "/", std::to_string(server()->port()), 11};
    EXPECT_EQ(request.Post("x"), (SSLWebRequest::Result{"by address", 200}));
    EXPECT_EQ(onlyRequest().values("Host"), std::vector<std::string>{"127.0.0.1"});
    // The Host field carries the address, but no TLS server name is sent; the address is checked
    // against the certificate's address instead.
    EXPECT_EQ(onlyRequest().serverName, "");  // no server name is sent for an address

    // A certificate for another address fails that check.
    serveWith(certs.leaf({"127.0.0.2"}), {});
    EXPECT_EQ(SSLWebRequest("127.0.0.1", "/", std::to_string(server()->port()), 11).Post("x"),
              (SSLWebRequest::Result{"failed on ssl handshake " + kVerifyFailed, -1}));
}

TEST_F(SSLWebRequestTest, ConnectToKeepsTheAskedHostForServerNameAndHostField)
{
    serveReply(reply(200, "ok"));
    // A rule for the exact host redirects the connection only.
    ScopedEnv exact{netsettings::kConnectToVariable, std::string{kHost} + ":443:127.0.0.1:" + std::to_string(server()->port())};
    EXPECT_EQ(SSLWebRequest(kHost, "/x", "443", 11).Post(""), (SSLWebRequest::Result{"ok", 200}));
    // The Host field keeps the host asked for, not the address the rule gives.
    EXPECT_EQ(onlyRequest().values("Host"), std::vector<std::string>{kHost});
    // The TLS server name too: a server that picks its certificate by name must see the asked host.
    EXPECT_EQ(onlyRequest().serverName, kHost);
}

}  // namespace
