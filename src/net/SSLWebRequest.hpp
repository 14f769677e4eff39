// The add-on's HTTPS client: one blocking HTTP/1.1 exchange over TLS per call, on the caller's
// thread, over a fresh connection closed once the response has been read. The root bundle, the
// server's host name and every step's time limit are checked (see NetSettings.hpp). Nothing is
// thrown except by the root bundle loader; a failed exchange returns status -1 and the failed
// step's text joined to the error's message. This header pulls in no Asio or Beast.
#pragma once

#include <string>
#include <tuple>
#include <vector>

namespace boost::beast::http {
enum class verb;
}

class SSLWebRequest {
public:
    using Header = std::tuple<std::string, std::string>;
    using Headers = std::vector<Header>;
    using Result = std::tuple<std::string, int>;                        // (body or failure text, status)
    using ResultWithHeaders = std::tuple<std::string, int, Headers>;  // ... and response header pairs

    // host: resolved (unless KORVELIN_CONNECT_TO redirects it), TLS server name and Host field.
    // port: the service connected to ("443"). version: HTTP version times ten (11).
    // A host or target holding a blank or a control character (NUL, CR and LF included) fails
    // every operation before anything is opened or sent: status -1, "failed to build request: blank
    // or control character in the host" (or "... in the target").
    SSLWebRequest(std::string host, std::string target, std::string port, int version);

    // Appends an extra request field; an earlier pair of the same name stays and both are sent.
    void SetHeader(std::string name, std::string value);

    // Body kept in memory, at most 8 MiB (a larger body fails the read).
    ResultWithHeaders Get();
    Result Post(std::string body);
    Result Put(std::string body);
    Result Patch(std::string body);
    Result Delete();

    // Body streamed into the file at path (created or emptied first; no size limit), then read back
    // whole. A path that cannot be opened fails before any network activity.
    ResultWithHeaders Get(std::string path);
    Result Post(std::string body, std::string path);
    Result Put(std::string body, std::string path);
    Result Patch(std::string body, std::string path);
    Result Delete(std::string path);

private:
    template <class Session, class... Path>
    ResultWithHeaders exchange(boost::beast::http::verb method, const std::string& body, const Path&... path) const;

    std::string host;
    std::string target;
    std::string port;
    int version;
    Headers headers;
};
