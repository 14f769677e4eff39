// A real TLS WebSocket relay for tests: Beast on 127.0.0.1 with an OS-chosen port, run by its own
// thread, stopped and joined in the destructor. It takes one client connection and lets the test
// script it from its own thread: what the upgrade request and the TLS handshake carried, messages
// to send, messages received, a close. Every wait has a safety limit so that a fault shows as a
// failed expectation rather than a hung test. No Beast in this header.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/BuildSpeed.hpp"
#include "tls/Certificates.hpp"

namespace boost::asio {
class io_context;
}

namespace tbtools {

// What the client sent to open the WebSocket, as the relay saw it.
struct RelayUpgrade {
    std::string target;
    std::string host;
    std::string userAgent;
    std::string extensions;  // the Sec-WebSocket-Extensions field, "" when absent
    std::string serverName;  // the TLS server name (SNI), "" when none was sent
    std::string tlsVersion;  // e.g. "TLSv1.2"
};

struct RelayMessage {
    std::string payload;
    bool text = true;
};

class RelayServer {
public:
    enum class Mode {
        Serve,                    // TLS handshake, WebSocket upgrade, then scripted by the test
        NeverAccept,              // the listen queue is kept full, so a TCP connect never completes
        SilentAfterAccept,        // accept the TCP connection and never start the TLS handshake
        SilentAfterTlsHandshake,  // complete the TLS handshake and never answer the upgrade request
    };
    struct Options {
        Mode mode = Mode::Serve;
        bool tls13Only = false;  // refuse every TLS version but 1.3
    };

    // The longest any wait below lasts before it gives up: many times the longest step waited for
    // (a 16 MiB message: a second in a plain build, up to half a minute under ThreadSanitizer on a
    // loaded machine). Reached only when something has gone wrong, so it costs a passing test
    // nothing.
    static constexpr std::chrono::seconds kWaitLimit{60 * kSlowdown};

    // Serves with cert (its PEM chain and key); listens before it returns.
    RelayServer(const CertKeyPair& cert, Options options);
    ~RelayServer();
    RelayServer(const RelayServer&) = delete;
    RelayServer& operator=(const RelayServer&) = delete;

    unsigned short port() const;
    // "HOST:443:127.0.0.1:<port>", the KORVELIN_CONNECT_TO entry that sends HOST:443 here.
    std::string connectTo(const std::string& host) const;

    // TCP connections accepted so far.
    std::size_t connections() const;
    // TLS handshakes the relay completed so far. A TLS 1.2 server completes its handshake before
    // the client does, so once the client's connection has ended this tells whether it got past
    // its TLS handshake.
    std::size_t tlsHandshakes() const;
    // Waits until a TCP connection has been accepted; false when none was.
    bool waitForConnection() const;
    // Waits for the WebSocket upgrade to complete; false when it did not.
    bool waitForUpgrade() const;
    // The upgrade as received; empty before it completed.
    std::optional<RelayUpgrade> upgrade() const;

    // Queues one message to the client; messages and the close go out in the order given.
    void send(const std::string& payload, bool binary = false);
    // Queues text messages that go out together, in one TLS record, so that the client receives
    // them in one read; they go out in turn with the messages and the close queued otherwise.
    void sendTogether(const std::vector<std::string>& payloads);
    // Queues a normal WebSocket close.
    void close();
    // The client's port of the connection, 0 before one was accepted.
    unsigned short clientPort() const;
    // The next message from the client; empty when the connection ended first or the wait limit
    // passed.
    std::optional<RelayMessage> receive() const;
    // Waits until the client's connection has ended (closed, failed or dropped); false when it
    // has not.
    bool waitForDisconnect() const;

private:
    struct Impl;
    std::unique_ptr<boost::asio::io_context> ioc;
    std::shared_ptr<Impl> impl;
    std::thread thread;
};

}  // namespace tbtools
