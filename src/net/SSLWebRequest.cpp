#include "net/SSLWebRequest.hpp"

#include <boost/asio/ssl/context.hpp>

#include "net/RootCertificates.hpp"
#include "net/SSLSessions.hpp"
#include "text/RequestText.hpp"

namespace http = boost::beast::http;

SSLWebRequest::SSLWebRequest(std::string host_, std::string target_, std::string port_, int version_)
    : host(std::move(host_)), target(std::move(target_)), port(std::move(port_)), version(version_)
{
}

void SSLWebRequest::SetHeader(std::string name, std::string value) { headers.emplace_back(std::move(name), std::move(value)); }

// One exchange: fresh I/O context, TLS context (any TLS version, chain verified against the
// built-in roots) and session; the I/O context runs on this thread until the exchange has ended.
template <class Session, class... Path>
SSLWebRequest::ResultWithHeaders SSLWebRequest::exchange(http::verb method, const std::string& body, const Path&... path) const
{
    // The host and the target go into the request line and the Host field as they are: a request
    // they would reshape is not sent at all.
    if (pemtrix::text::ShapesTheRequest(host)) return {"failed to build request: blank or control character in the host", -1, {}};
    if (pemtrix::text::ShapesTheRequest(target)) return {"failed to build request: blank or control character in the target", -1, {}};
    boost::asio::io_context ioc;
    boost::asio::ssl::context ctx{boost::asio::ssl::context::tls_client};
    ctx.set_verify_mode(boost::asio::ssl::verify_peer);
    load_root_certificates(ctx);
    auto session = std::make_shared<Session>(ioc, ctx);
    session->run(host.c_str(), port.c_str(), target.c_str(), version, method, body.data(),
                 body.size(), headers, path.c_str()...);
    ioc.run();
    return std::move(*session).get_ResultWithHeaders();  // the session ends here: move, not copy
}

namespace {

SSLWebRequest::Result body_and_status(SSLWebRequest::ResultWithHeaders&& r)
{
    return {std::move(std::get<0>(r)), std::get<1>(r)};
}

}  // namespace

SSLWebRequest::ResultWithHeaders SSLWebRequest::Get() { return exchange<messageSession>(http::verb::get, {}); }
SSLWebRequest::Result SSLWebRequest::Post(std::string body) { return body_and_status(exchange<messageSession>(http::verb::post, body)); }
SSLWebRequest::Result SSLWebRequest::Put(std::string body) { return body_and_status(exchange<messageSession>(http::verb::put, body)); }
SSLWebRequest::Result SSLWebRequest::Patch(std::string body) { return body_and_status(exchange<messageSession>(http::verb::patch, body)); }
SSLWebRequest::Result SSLWebRequest::Delete() { return body_and_status(exchange<messageSession>(http::verb::delete_, {})); }

SSLWebRequest::ResultWithHeaders SSLWebRequest::Get(std::string path)
{
    return exchange<streamedResponseSession>(http::verb::get, {}, path);
}
SSLWebRequest::Result SSLWebRequest::Post(std::string body, std::string path)
{
    return body_and_status(exchange<streamedResponseSession>(http::verb::post, body, path));
}
SSLWebRequest::Result SSLWebRequest::Put(std::string body, std::string path)
{
    return body_and_status(exchange<streamedResponseSession>(http::verb::put, body, path));
}
SSLWebRequest::Result SSLWebRequest::Patch(std::string body, std::string path)
{
    return body_and_status(exchange<streamedResponseSession>(http::verb::patch, body, path));
}
SSLWebRequest::Result SSLWebRequest::Delete(std::string path)
{
    return body_and_status(exchange<streamedResponseSession>(http::verb::delete_, {}, path));
}
