// A real HTTPS server for tests: TLS on 127.0.0.1 with an OS-chosen port, run by its own thread,
// stopped and joined in the destructor. Each request is read as raw bytes and recorded exactly as
// it came on the wire; a per-test handler scripts the answer (status, header pairs in order, body,
// stalls, slow bodies, a close in the middle of the body, raw bytes). No Beast in this header.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tls/Certificates.hpp"

namespace tbtools {

// One request as received.
struct RecordedRequest {
    std::string raw;          // every byte: request line, fields, blank line, body
    std::string requestLine;  // e.g. "POST /a?b=1 HTTP/1.1"
    std::vector<std::pair<std::string, std::string>> fields;  // in wire order, names as sent
    std::string body;         // Content-Length bytes after the blank line
    std::string serverName;   // the TLS server name (SNI) of its connection, "" when none was sent
    // Names of the fields in wire order.
    std::vector<std::string> fieldNames() const;
    // Values of every field with this name (ASCII case ignored), in order.
    std::vector<std::string> values(const std::string& name) const;
};

// The scripted answer to one request.
struct ServerReply {
    int status = 200;
    std::string reason;  // empty: the standard reason phrase of status
    std::vector<std::pair<std::string, std::string>> headers;  // sent in this order, as given
    std::string body;
    // When set, sent in place of body: a large body served many times is then not copied per request.
    std::shared_ptr<const std::string> sharedBody;
    const std::string& bodyToSend() const { return sharedBody ? *sharedBody : body; }
    // Adds "Content-Length: <body size>" after `headers` unless they already name one.
    bool addContentLength = true;

    // Body pacing: pieces of pieceBytes (0: all at once) with pieceDelay between them.
    std::size_t pieceBytes = 0;
    std::chrono::milliseconds pieceDelay{0};
    // After the head and this many body bytes: stay silent until the server stops.
    std::optional<std::size_t> stallAfter;
    // After the head and this many body bytes: close the TCP connection (no TLS close).
    std::optional<std::size_t> closeAfter;
    // Read the request and never answer.
    bool silent = false;
    // When set: these bytes are the whole answer (head and body), sent as they are.
    std::optional<std::string> raw;
};

// How a server takes a request in: by default as fast as it comes. A paced server reads pieceBytes
// at a time with `delay` after each and keeps its socket's receive buffer near pieceBytes, so that
// a client's upload can only go at that pace.
struct ReadPace {
    std::size_t pieceBytes = 0;  // 0: not paced
    std::chrono::milliseconds delay{0};
    // When not 0 and the client runs in this process (a test's): the send buffer of the client's
    // socket, set as the connection is accepted. The system lets a client's send buffer grow to
    // megabytes and wakes a waiting writer only once a third of it has gone; a small one keeps
    // little of an upload waiting there, so that the client's writes follow the server's reads
    // closely and stop soon when the server stops reading.
    int clientSendBuffer = 0;
};

class TlsServer {
public:
    enum class Mode {
        Serve,                 // handshake, read requests, answer with the handler
        SilentAfterAccept,     // accept and say nothing: no TLS handshake
        SilentAfterHandshake,  // complete the handshake, then neither read nor write
    };
    using Handler = std::function<ServerReply(const RecordedRequest&)>;

    using ReadPace = tbtools::ReadPace;

    // Serves with cert (its PEM chain and key); starts listening before it returns.
    TlsServer(const CertKeyPair& cert, Handler handler, Mode mode = Mode::Serve, ReadPace pace = {});
    // Stops the server thread and joins it; open connections are dropped.
    ~TlsServer();
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    unsigned short port() const;
    // "HOST:443:127.0.0.1:<port>", the KORVELIN_CONNECT_TO entry that sends HOST:443 here.
    std::string connectTo(const std::string& host) const;

    // Every request read so far, in order of completion.
    std::vector<RecordedRequest> requests() const;
    // TCP connections accepted so far.
    std::size_t connections() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace tbtools
