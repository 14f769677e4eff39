// The two session kinds behind SSLWebRequest: one exchange each, run as an asynchronous chain
// (resolve, connect, TLS handshake, write, read) on the operation's private I/O context. The lookup
// runs on a thread that nobody waits for, so an exchange that gives up on a slow lookup returns at
// once.
// messageSession keeps the body in memory; streamedResponseSession writes it into a file and reads
// it back. Beast is included here: only the network library's own sources and tests use this.
#pragma once

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/file_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/verb.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/optional/optional.hpp>

#include "net/HostLookup.hpp"

template <class Session>
struct SessionSteps;

// What both session kinds hold and do alike: the connection, the request, the outcome and the
// steps up to the response. Each kind adds where the response body goes, its own run and on_read.
template <class Session>
class httpsSession : public std::enable_shared_from_this<Session> {
public:
    using Headers = std::vector<std::tuple<std::string, std::string>>;

    void on_resolve(boost::system::error_code ec, netlookup::Results results);
    void on_connect(boost::system::error_code ec);
    void on_handshake(boost::system::error_code ec);
    void on_write(boost::system::error_code ec, std::size_t bytes);
    void on_shutdown(boost::system::error_code ec);

    // (result, status) and (result, status, responseHeaders); the && forms move them out.
    std::tuple<std::string, int> get_Result() const& { return {result, status}; }
    std::tuple<std::string, int, Headers> get_ResultWithHeaders() const& { return {result, status, responseHeaders}; }
    std::tuple<std::string, int> get_Result() && { return {std::move(result), status}; }
    std::tuple<std::string, int, Headers> get_ResultWithHeaders() &&
    {
        return {std::move(result), status, std::move(responseHeaders)};
    }

protected:
    // resolver and stream are made on ioc and ctx; result empty, status 0, no method.
    httpsSession(boost::asio::io_context& ioc, boost::asio::ssl::context& ctx);

    friend struct SessionSteps<Session>;

    netlookup::HostLookup resolver;
    boost::asio::steady_timer lookupLimit;  // bounds the lookup
    boost::beast::ssl_stream<boost::beast::tcp_stream> stream;
    boost::beast::flat_buffer buffer;
    boost::beast::http::request<boost::beast::http::string_body> request;
    // Writes the request piece by piece, so that the time limit bounds silence, not the whole upload.
    boost::optional<boost::beast::http::request_serializer<boost::beast::http::string_body>> writer;
    std::string result;
    int status = 0;
    Headers responseHeaders;
    boost::optional<boost::beast::http::verb> method;
};

class messageSession : public httpsSession<messageSession> {
public:
    messageSession(boost::asio::io_context& ioc, boost::asio::ssl::context& ctx);

    // Prepares the request and starts resolving; the other steps follow while the I/O context runs.
    // A server name that cannot be set ends the exchange at once (status -1, the error's message).
    void run(const char* host, const char* port, const char* target, int version, boost::beast::http::verb method,
             const char* body, std::size_t bodyLength, Headers headers);

    void on_read(boost::system::error_code ec, std::size_t bytes);

private:
    friend struct SessionSteps<messageSession>;

    boost::beast::http::response<boost::beast::http::string_body> response;
    boost::beast::http::response_parser<boost::beast::http::string_body> reader;  // reads into response
};

class streamedResponseSession : public httpsSession<streamedResponseSession> {
public:
    streamedResponseSession(boost::asio::io_context& ioc, boost::asio::ssl::context& ctx);

    // As messageSession::run; the body goes to the file at path, opened (created or emptied) before
    // resolving. A file that cannot be opened ends the exchange at once, with no network activity.
    void run(const char* host, const char* port, const char* target, int version, boost::beast::http::verb method,
             const char* body, std::size_t bodyLength, Headers headers, const char* path);

    void on_read(boost::system::error_code ec, std::size_t bytes);

private:
    friend struct SessionSteps<streamedResponseSession>;

    boost::beast::http::response_parser<boost::beast::http::file_body> parser;  // body limit lifted
};
