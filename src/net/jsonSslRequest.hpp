// The HTTPS POST shared by the JSON request templates: address and headers in the host's types,
// the JSON body sent as UTF-8, always to port 443 with TLS, whatever scheme and port the address
// names. Returns the answer text (or the failure text) and the status (-1 after a failure). The
// address reaches the request check whole: a U+0000 in its host or target refuses it.
#pragma once

#include <string>
#include <tuple>

#include "GSRoot/HashTable.hpp"
#include "GSRoot/UniString.hpp"
#include "InputOutput/InputOutput.hpp"
#include "net/SSLWebRequest.hpp"
#include "text/WholeBytes.hpp"

namespace pemtrix::httpClient::detail {

inline std::tuple<std::string, int> PostJson(const GS::HashTable<GS::UniString, GS::UniString>& headers,
                                             const IO::URI::URI& address, const GS::UniString& body)
{
    using pemtrix::text::WholeBytes;
    SSLWebRequest request{WholeBytes(address.GetHost()), WholeBytes(address.GetPathAndQuery()), "443", 11};
    for (const auto& entry : headers) request.SetHeader(WholeBytes(entry.key), WholeBytes(entry.value));
    request.SetHeader("Content-Type", "application/json");
    return request.Post(body.ToUtf8());
}

}  // namespace pemtrix::httpClient::detail
