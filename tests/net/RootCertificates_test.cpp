/*
 * Tests of the built-in root bundle and its loading. The bundle is an array of text blocks, each a
 * "# " name line followed by exactly one PEM certificate. load_root_certificates puts every block
 * into the context's certificate store, and also the file named by the extra CA variable. Its
 * error-code form reports an unreadable extra file through ec; the throwing form raises
 * system_error. fetch builds a client the way the add-on does and handshakes with a local
 * TlsServer, which shows whether the test CA is trusted and the host name checked.
 */
#include "net/RootCertificates.hpp"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>

#include "common/ScopedEnv.hpp"
#include "common/TempDir.hpp"
#include "net/NetSettings.hpp"
#include "tls/TlsServer.hpp"

namespace {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
using tbtools::ScopedEnv;

TEST(RootCertificatesTest, EveryBlockIsANameLineAndOnePemCertificate)
{
    // More than 50 blocks guards against an empty or cut-short bundle, which would still pass the
    // loop below.
    ASSERT_GT(detail::kRootBundleBlockCount, 50u);
    for (std::size_t i = 0; i < detail::kRootBundleBlockCount; ++i) {
        const std::string block = detail::kRootBundleBlocks[i];
        // rfind with start 0 finds the prefix only at the very start, so the result is 0 exactly
        // when the block begins with "# ".
        ASSERT_EQ(block.rfind("# ", 0), 0u) << block;
        const auto nameEnd = block.find('\n');
        // A newline past position 2 means at least one character of name follows "# ".
        EXPECT_GT(nameEnd, 2u) << block;
        // 27 is the length of "-----BEGIN CERTIFICATE-----", which must start the line right after
        // the name.
        EXPECT_EQ(block.compare(nameEnd + 1, 27, "-----BEGIN CERTIFICATE-----"), 0) << block;
        // The search starts past the first BEGIN, so any further BEGIN means a second PEM object
        // in the block.
        EXPECT_EQ(block.find("-----BEGIN", nameEnd + 2), std::string::npos) << block;
        EXPECT_NE(block.find("-----END CERTIFICATE-----\n"), std::string::npos) << block;
    }
    // The joined text starts with the first block's name line, so the blocks are joined as they
    // are.
    EXPECT_EQ(detail::root_bundle_text().rfind("# ", 0), 0u);
}

TEST(RootCertificatesTest, LoadsTheWholeBundle)
{
    ssl::context ctx{ssl::context::tls_client};
    EXPECT_NO_THROW(load_root_certificates(ctx));
    X509_STORE* store = SSL_CTX_get_cert_store(ctx.native_handle());
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
    // One store object per block: each block adds one certificate, and none is a duplicate that
    // the store would merge.
    EXPECT_EQ(static_cast<std::size_t>(sk_X509_OBJECT_num(objects)), detail::kRootBundleBlockCount);
}

TEST(RootCertificatesTest, AnUnreadableExtraFileThrowsWithTheErrorCode)
{
    tbtools::TempDir dir;
    ScopedEnv env{netsettings::kExtraCaFileVariable, (dir.path() / "missing.pem").string()};
    ssl::context ctx{ssl::context::tls_client};
    boost::system::error_code ec;
    // The error-code form reports the missing file in ec, and the throwing form turns the same
    // failure into system_error.
    detail::load_root_certificates(ctx, ec);
    EXPECT_TRUE(ec);
    EXPECT_THROW(load_root_certificates(ctx), boost::system::system_error);
}

// Handshake with a raw Asio TLS client set up like the add-on's connections; returns the
// handshake's error (empty on success) and, on success, the first line of the answer.
std::pair<boost::system::error_code, std::string> fetch(const std::string& host, unsigned short port)
{
    asio::io_context ioc;
    ssl::context ctx{ssl::context::tls_client};
    // Without verify_peer an unknown CA or a wrong name would not fail the handshake, and the
    // checks below would prove nothing.
    ctx.set_verify_mode(ssl::verify_peer);
    load_root_certificates(ctx);
    ssl::stream<asio::ip::tcp::socket> stream{ioc, ctx};
    // set_server_identity sets the name the certificate is checked against; its error is returned
    // before any connection is made.
    if (auto ec = netsettings::set_server_identity(stream.native_handle(), host)) return {ec, {}};
    stream.next_layer().connect({asio::ip::make_address("127.0.0.1"), port});
    boost::system::error_code ec;
    stream.handshake(ssl::stream_base::client, ec);
    if (ec) return {ec, {}};
    const std::string request = "GET / HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
    asio::write(stream, asio::buffer(request));
    std::string answer(64, '\0');
    // 15 bytes is the length of "HTTP/1.1 200 OK", the status line that is compared.
    asio::read(stream, asio::buffer(answer.data(), 15), ec);
    return {{}, answer.substr(0, 15)};
}

TEST(RootCertificatesTest, TestCaFromTheExtraFileIsTrustedAndTheHostNameChecked)
{
    tbtools::Certificates certs;
    ScopedEnv env{netsettings::kExtraCaFileVariable, certs.caFile().string()};
    // The leaf names only tiles.example.test; the handler gives a default ServerReply, which the
    // check below expects to arrive as 200 OK.
    tbtools::TlsServer server{certs.leaf({"tiles.example.test"}), [](const tbtools::RecordedRequest&) {
                                      return tbtools::ServerReply{};
                                  }};
    auto [ec, line] = fetch("tiles.example.test", server.port());
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(line, "HTTP/1.1 200 OK");

    // The same server asked under another name must fail verification even though its CA is
    // trusted.
    auto [ec2, line2] = fetch("other.example.test", server.port());
    EXPECT_EQ(ec2.message(), "certificate verify failed (SSL routines)");
}

TEST(RootCertificatesTest, WithoutTheExtraFileTheTestCaIsUnknown)
{
    tbtools::Certificates certs;
    // The same kind of server, but with no extra CA file named: the test CA is not in the bundle,
    // so verification fails.
    tbtools::TlsServer server{certs.leaf({"tiles.example.test"}), {}};
    auto [ec, line] = fetch("tiles.example.test", server.port());
    EXPECT_EQ(ec.message(), "certificate verify failed (SSL routines)");
}

}  // namespace
